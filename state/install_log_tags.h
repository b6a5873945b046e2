// The line tags of the install log, in one table that the writers (the
// worker, the extraction's file record, the desktop objects, the CONFIG.SYS
// edit, the uninstall's closing section) and the uninstall's reader share.
//
// A section starts with a "[application]" line; every other line is a tag
// and its fields, each after a ",", unquoted; the last field runs to the
// line end. The rollback of a failed install reads only "[", "<Version>",
// "<FileInst>" (the text after the first ",") and "<End>", as substrings:
// no other tag may contain one of those texts.
#pragma once

#include <cstddef>
#include <string_view>

enum class log_tag {
  version,          // <Version>,version
  start,            // <Start>
  new_dir,          // <NewDir>,directory the run created
  install_path,     // <InstallPath>,the installation directory
  file_inst,        // <FileInst>,path of an installed file
  file_check,       // <FileCheck>,size,CRC (8 hex digits) of the <FileInst> line before it
  wps_folder_add,   // <WPSFolderAdd>,title,icon,location,object id,setup
  wps_program_add,  // <WPSProgramAdd>,title,program,icon,location,object id,setup
  wps_shadow_add,   // <WPSShadowAdd>,title,shadowed object,location,object id
  wps_object_add,   // <WPSObjectAdd>,title,class,location,object id,setup
  cf_path,          // <CFPath>,file,name,directory: a path entry the install needs (changed or there)
  cf_rem_line,      // <CFRemLine>,file,line taken out
  cf_add_line,      // <CFAddLine>,file,line put in
  removed,          // <Removed>: the files of a failed run were deleted
  end,              // <End>
  uninstalled,      // <Uninstalled>,N: the section whose "[" line is line N (from 1) is removed
  file_kept,        // <FileKept>,path left in place by the uninstall
};

struct log_tag_entry {
  log_tag tag;
  const char* text;
  size_t fields;  // fields after the tag; the last runs to the line end
};

inline constexpr log_tag_entry log_tags[] = {
    {log_tag::version, "<Version>", 1},
    {log_tag::start, "<Start>", 0},
    {log_tag::new_dir, "<NewDir>", 1},
    {log_tag::install_path, "<InstallPath>", 1},
    {log_tag::file_inst, "<FileInst>", 1},
    {log_tag::file_check, "<FileCheck>", 2},
    {log_tag::wps_folder_add, "<WPSFolderAdd>", 5},
    {log_tag::wps_program_add, "<WPSProgramAdd>", 6},
    {log_tag::wps_shadow_add, "<WPSShadowAdd>", 4},
    {log_tag::wps_object_add, "<WPSObjectAdd>", 5},
    {log_tag::cf_path, "<CFPath>", 3},
    {log_tag::cf_rem_line, "<CFRemLine>", 2},
    {log_tag::cf_add_line, "<CFAddLine>", 2},
    {log_tag::removed, "<Removed>", 0},
    {log_tag::end, "<End>", 0},
    {log_tag::uninstalled, "<Uninstalled>", 1},
    {log_tag::file_kept, "<FileKept>", 1},
};

inline constexpr size_t log_tag_count = sizeof log_tags / sizeof log_tags[0];

constexpr bool log_tags_in_order() {
  for (size_t i = 0; i < log_tag_count; ++i)
    if (static_cast<size_t>(log_tags[i].tag) != i) return false;
  return true;
}
static_assert(log_tags_in_order(), "log_tags is indexed by log_tag");

// The rollback finds its lines by substring: no tag may hold another's text.
constexpr bool log_tags_distinct() {
  for (const log_tag_entry& a : log_tags)
    for (const log_tag_entry& b : log_tags)
      if (a.tag != b.tag && std::string_view(a.text).find(b.text) != std::string_view::npos) return false;
  return true;
}
static_assert(log_tags_distinct(), "a tag holds another tag's text");

constexpr const char* log_tag_text(log_tag tag) { return log_tags[static_cast<size_t>(tag)].text; }

// The tag a line starts with, followed by "," or the line end; false when
// it starts with none.
constexpr bool log_tag_of(std::string_view line, log_tag& tag) {
  for (const log_tag_entry& e : log_tags) {
    const std::string_view text = e.text;
    if (line.substr(0, text.size()) == text && (line.size() == text.size() || line[text.size()] == ',')) {
      tag = e.tag;
      return true;
    }
  }
  return false;
}
