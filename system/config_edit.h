// The CONFIG.SYS edit on a text in memory: the file's lines, the three kinds
// of change and the log lines they make. No file and no installer state:
// config_sys.cpp reads and writes the file and supplies the path macros and
// the package test; the fuzz target supplies its own.
#pragma once

#include <string>
#include <vector>

inline constexpr size_t config_max_lines = 8196;
inline constexpr size_t config_line_capacity = 8195;

struct config_edit {
  std::vector<std::string> lines;  // without their line ends, in file order
  std::vector<std::string> log;    // "<CFRemLine>,file,line" and "<CFAddLine>,...", in order
  std::string file_name;           // the first field of every log line
  // The path macros applied to a text: a new text (malloc), or nullptr to keep it.
  char* (*expand)(const char* text) = nullptr;
  // Whether the entry of this package item applies.
  bool (*selected)(const std::string& package_item) = nullptr;
};

// The lines of a file's bytes: each cut at its LF, and its text ends at its
// first CR (the CR of a CR LF line end, or one inside the line, after which
// the rest is not kept); a last line without a line end is a line too. False, with no lines, when a
// line is longer than config_line_capacity or there are more than
// config_max_lines lines: writing such a text back would split or cut a line.
bool config_edit_read(config_edit& edit, const std::string& text);

// The bytes to write: every line followed by CR LF.
std::string config_edit_text(const config_edit& edit);

// The edit operations. A change that would make a line longer than
// config_line_capacity or the list longer than config_max_lines is refused:
// nothing changes and nothing is logged.
void config_edit_remove_line(config_edit& edit, const std::string& text);
void config_edit_set_variable(config_edit& edit, const std::string& name, const std::string& raw_value, int mode);
void config_edit_add_to_path(config_edit& edit, const std::string& name, const std::string& raw_directory);

// Header fields 10 (lines), 8 (variables) and 9 (paths), in that order; a
// field of entry_list::field_capacity characters or more is passed over.
void config_edit_fields(config_edit& edit, const std::string& lines_field, const std::string& variables_field,
                        const std::string& paths_field);
