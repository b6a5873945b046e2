// CONFIG.SYS editing in memory: the lines of a text, the three kinds of
// change, and the log lines each change makes.
#include "system/config_edit.h"

#include <cstdlib>

#include "common/ascii.h"
#include "state/install_log_tags.h"
#include "system/entry_list.h"

namespace {

// The line is only collected in e.log here; config_apply passes the collected lines to the install
// log after the new file is in place, so a failed write logs no edits.
void log_line(config_edit& e, log_tag tag, const std::string& line) {
  e.log.push_back(std::string(log_tag_text(tag)) + "," + e.file_name + "," + line);
}

std::string expand(const config_edit& e, const std::string& text) {
  // Without a callback, or when it returns null, the text is used as it stands. The returned block
  // is owned here and freed once copied.
  char* expanded = e.expand != nullptr ? e.expand(text.c_str()) : nullptr;
  if (!expanded) return text;
  std::string result(expanded);
  std::free(expanded);
  return result;
}

bool selected(const config_edit& e, const std::string& package_item) {
  // Without a callback no package counts as selected, so the header fields change nothing.
  return e.selected != nullptr && e.selected(package_item);
}

// Collects up to `count` characters that are not a space, starting at `from`;
// `stop` receives the index after the last character looked at.
std::string collect_nonblank(const std::string& line, size_t from, size_t count, size_t& stop) {
  std::string got;
  size_t i = from;
  // For "PA TH = C:\OS2" and a count of 5 this gives "PATH=" and leaves stop at 7, just behind the
  // "=".
  while (i < line.size() && got.size() < count) {
    if (line[i] != ' ') got += line[i];
    ++i;
  }
  stop = i;
  return got;
}

bool fits(const std::string& line) { return line.size() <= config_line_capacity; }

void apply_lines_field(config_edit& edit, const std::string& field) {
  for (const entry_list::entry& e : entry_list::split(field, 2)) {
    if (e.items.size() != 2 || (!e.complete && e.items[1].empty())) continue;
    if (!selected(edit, e.items[0])) continue;
    std::string line = expand(edit, e.items[1]);
    if (!fits(line)) continue;
    bool present = false;
    for (const std::string& l : edit.lines) present = present || ascii_equal_nocase(l, line);
    // A line that is already there is taken out before it is added again, so only a new one needs
    // room in a full list.
    if (!present && edit.lines.size() >= config_max_lines) continue;
    // All earlier copies go first, so the line ends up once, at the end of the list. The removals
    // are thus logged before the addition, and config_reverse_edits, which goes backwards, takes
    // out the added line before it puts the old ones back.
    config_edit_remove_line(edit, line);
    edit.lines.push_back(line);
    log_line(edit, log_tag::cf_add_line, line);
  }
}

void apply_variables_field(config_edit& edit, const std::string& field) {
  for (const entry_list::entry& e : entry_list::split(field, 4)) {
    if (e.items.size() != 4) continue;
    if (!selected(edit, e.items[0])) continue;
    // An empty fourth item reads as the terminator and gives -48, which is not 1 and so leaves an
    // existing variable alone.
    int mode = static_cast<unsigned char>(e.items[3][0]) - '0';
    config_edit_set_variable(edit, e.items[1], e.items[2], mode);
  }
}

void apply_paths_field(config_edit& edit, const std::string& field) {
  for (const entry_list::entry& e : entry_list::split(field, 3)) {
    if (e.items.size() != 3) continue;
    if (!selected(edit, e.items[0])) continue;
    config_edit_add_to_path(edit, e.items[1], e.items[2]);
  }
}

}  // namespace

bool config_edit_read(config_edit& edit, const std::string& text) {
  edit.lines.clear();
  bool fits_list = true;
  size_t start = 0;
  // A text that ends in LF stops here with start at its size, so it gives no extra empty line.
  while (start < text.size() && fits_list) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string::npos ? text.size() : lf;
    size_t next = lf == std::string::npos ? text.size() : lf + 1;
    if (end > start && text[end - 1] == '\r') --end;  // CR of a CR LF line end
    // The length is measured before the cut at an inner CR, so an overlong line is refused even if
    // little of it would be kept. The line is still pushed below, but the loop then ends and the
    // list is cleared.
    fits_list = end - start <= config_line_capacity && edit.lines.size() < config_max_lines;
    // The line's text ends at its first CR: after a CR inside the line the
    // rest of it is not kept.
    size_t cr = text.find('\r', start);
    // For "A\rB\r\n" the end is first moved before the last CR, then to the first one, which
    // leaves "A".
    if (cr != std::string::npos && cr < end) end = cr;
    edit.lines.push_back(text.substr(start, end - start));
    start = next;
  }
  if (!fits_list) edit.lines.clear();
  return fits_list;
}

std::string config_edit_text(const config_edit& edit) {
  std::string text;
  // The last line gets a CR LF too, even if the text that was read had none there.
  for (const std::string& line : edit.lines) text += line + "\r\n";
  return text;
}

// Matches are found without regard to case, and every one is removed. The wanted text must not be
// an element of edit.lines, since erasing would change or destroy it during the search.
void config_edit_remove_line(config_edit& edit, const std::string& wanted) {
  std::vector<std::string>& lines = edit.lines;
  for (size_t i = 0; i < lines.size();) {
    if (ascii_equal_nocase(lines[i], wanted)) {
      // Logged before the erase and in the line's own spelling, so that undoing restores the text
      // that stood in the file.
      log_line(edit, log_tag::cf_rem_line, lines[i]);
      // The next line moves to index i, so i stays; stepping on would skip the second of two equal
      // neighbours.
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

void config_edit_set_variable(config_edit& edit, const std::string& name, const std::string& raw_value, int mode) {
  std::string value = expand(edit, raw_value);
  std::string key = name + "=";
  std::string statement = "SET " + key + value;
  for (std::string& line : edit.lines) {
    if (line.size() < key.size()) continue;
    // The position found in the upper-case copy is used on the line itself, which relies on both
    // having the same length.
    size_t set = ascii_upper(line).find("SET ");
    if (set == std::string::npos) continue;
    size_t stop;
    // Blanks around the name do not matter: "set  tmp = D:\T" matches the key "TMP=".
    if (!ascii_equal_nocase(collect_nonblank(line, set + 4, key.size(), stop), key)) continue;
    // Mode 1 replaces the statement where it stands; other modes keep the existing value.
    if (mode == 1 && fits(statement)) {
      log_line(edit, log_tag::cf_rem_line, line);
      line = statement;
      log_line(edit, log_tag::cf_add_line, line);
    }
    // The first match ends the search even when nothing was changed, so an existing variable does
    // not get a second statement.
    return;
  }
  if (!fits(statement) || edit.lines.size() >= config_max_lines) return;
  edit.lines.push_back(statement);
  log_line(edit, log_tag::cf_add_line, statement);
}

void config_edit_add_to_path(config_edit& edit, const std::string& name, const std::string& raw_directory) {
  std::string dir = expand(edit, raw_directory);
  std::string key = name + "=";
  // The entry itself, before the lines it changes (if any): the uninstall
  // keeps the directory while another installation still needs it.
  const std::string entry = name + "," + dir;
  for (std::string& line : edit.lines) {
    if (line.size() < key.size()) continue;
    size_t stop;
    // The name must open the line: "LIBPATH = C:\" matches LIBPATH, "SET LIBPATH=" does not. Only
    // the first matching statement is looked at.
    if (!ascii_equal_nocase(collect_nonblank(line, 0, key.size(), stop), key)) continue;
    if (ascii_upper(line.substr(stop)).find(ascii_upper(dir)) != std::string::npos) {
      // The line needs no change, but the install still depends on the entry, so it is logged
      // alone.
      log_line(edit, log_tag::cf_path, entry);
      return;
    }
    std::string changed = line;
    // Adding D:\APP to "PATH=C:\OS2" gives "PATH=C:\OS2;D:\APP;"; a list that already ends in ";"
    // gets no second one.
    if (changed.empty() || changed.back() != ';') changed += ';';
    changed += dir + ";";
    // This test comes before the first log call, so a refused change leaves no <CFPath> line
    // either.
    if (!fits(changed)) return;
    log_line(edit, log_tag::cf_path, entry);
    // The old text has to be logged before the assignment overwrites it.
    log_line(edit, log_tag::cf_rem_line, line);
    line = changed;
    log_line(edit, log_tag::cf_add_line, line);
    return;
  }
  // No statement of that name was found, so a new one is started with this directory alone.
  std::string added = key + dir + ";";
  if (!fits(added) || edit.lines.size() >= config_max_lines) return;
  edit.lines.push_back(added);
  log_line(edit, log_tag::cf_path, entry);
  log_line(edit, log_tag::cf_add_line, added);
}

void config_edit_fields(config_edit& edit, const std::string& lines_field, const std::string& variables_field,
                        const std::string& paths_field) {
  // Each field is checked by itself, so an overlong one does not stop the others. Lines come
  // first, so a SET or path statement they add is found and edited by the later two steps.
  if (lines_field.size() < entry_list::field_capacity) apply_lines_field(edit, lines_field);
  if (variables_field.size() < entry_list::field_capacity) apply_variables_field(edit, variables_field);
  if (paths_field.size() < entry_list::field_capacity) apply_paths_field(edit, paths_field);
}
