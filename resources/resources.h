/* The program's pointer and bitmap resource ids, shared by the resource
   script (resources.rc) and the code. */
#pragma once

#define IDP_INSTALLER 2000 /* the installer's icon: 16, 20, 32 and 40 pixels square */
#define IDB_SIDE 2001      /* the side picture of the pages: 100 x 275, 16 colours */
#define IDP_FILE 3800      /* a file: 40 x 40 */
#define IDP_FOLDER 3810    /* a folder, the directory chooser's icon: 40 x 40 */
