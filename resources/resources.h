// The program's own pointer and bitmap resources, drawn in code and handed
// to Presentation Manager's resource table.
#pragma once

// Pointer ids and the bitmap id of the program.
inline constexpr unsigned resource_installer_icon = 2000;  // 16, 20, 32 and 40 pixels square
inline constexpr unsigned resource_file_icon = 3800;       // 40 x 40
inline constexpr unsigned resource_folder_icon = 3810;     // 40 x 40, the directory chooser's icon
inline constexpr unsigned resource_side_bitmap = 2001;     // 100 x 275, 16 colours

// Registers every resource; later calls do nothing.
void resources_register();
