// /U: removing this installer's application as the install log records it.
//
// The installation is the newest live section of the application together
// with the older live sections of the application in the same installation
// path (an upgrade's earlier versions). Its desktop objects are destroyed by
// their object ids, its CONFIG.SYS edits reversed, its files deleted and its
// directories removed when empty, deepest first; but only what the log shows
// to be this installation's own:
//
// - a file where it is the installation path plus a relative path of a
//   member of this installer (or one the section recorded a check for), and
//   still of the recorded (else the member's) size and CRC;
// - a directory that is the installation path or one of its parents (from a
//   <NewDir> line), or a folder below the installation path that its files
//   needed;
// - a CONFIG.SYS line of a kind this installer's header writes, and a line
//   put back only where the section's own <CFAddLine> replaced it;
// - nothing that another live section also installed, created or added: it
//   goes with the last section that uses it.
//
// Everything refused is listed as "kept: WHAT (why)". The log is only
// appended to: a closing section
//
//   [Application]
//   <Version>,version
//   <Uninstalled>,N          N: line number of a removed section's "[" line
//   <FileKept>,path          one per file kept
//   <End>
//
// marks the removed sections, so a second /U does not find them again.

#include <os2.h>
#include <os2crt.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ace/ace.h"
#include "common/ascii.h"
#include "state/install_log.h"
#include "state/install_log_tags.h"
#include "installer/installer.h"
#include "system/entry_list.h"
#include "system/system.h"
#include "toolkit/toolkit.h"

namespace {

// The most of the install log that is read.
constexpr size_t log_read_limit = size_t{64} << 20;

// dir is top or below it (top may be a root such as D:\).
bool inside(const std::string& dir, const std::string& top) {
  const std::string d = ascii_upper(dir), t = ascii_upper(top);
  if (t.empty()) return false;
  if (t.back() == '\\') return d.compare(0, t.size(), t) == 0 || d + "\\" == t;
  return d == t || (d.size() > t.size() && d.compare(0, t.size(), t) == 0 && d[t.size()] == '\\');
}

// A full path (drive, root, names) with no empty, "." or ".." name in it:
// one that names the place its text shows.
bool plain_path(const std::string& p) {
  if (p.size() < 3 || p[1] != ':' || p[2] != '\\' || !std::isalpha(static_cast<unsigned char>(p[0]))) return false;
  if (p.size() == 3) return true;
  for (size_t at = 3;;) {
    const size_t slash = p.find('\\', at);
    const std::string part = p.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos) return false;
    if (slash == std::string::npos) return true;
    at = slash + 1;
  }
}

size_t depth(const std::string& path) { return static_cast<size_t>(std::count(path.begin(), path.end(), '\\')); }

// --- Reading the log ------------------------------------------------------------

// 0 with the log's lines (none when there is no log), 1 with a message
// when it is there but cannot be read whole.
int read_log(std::vector<std::string>& lines, std::string& error) {
  lines.clear();
  if (!crt::exists(install_log_path)) return 0;
  std::FILE* f = crt::fopen(install_log_path, "rb");
  if (!f) {
    error = "it cannot be opened";
    return 1;
  }
  std::string text;
  char chunk[8192];
  size_t got;
  while ((got = crt::fread(chunk, 1, sizeof chunk, f)) > 0 && text.size() <= log_read_limit) text.append(chunk, got);
  const bool failed = crt::ferror(f) != 0;
  crt::fclose(f);
  if (failed) error = "it cannot be read";
  if (text.size() > log_read_limit) error = "it is larger than 64 MB";
  if (!error.empty()) return 1;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string::npos ? text.size() : lf;
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return 0;
}

// The fields of a log line after its tag: at most `count`, the last running
// to the line end.
std::vector<std::string> fields(const std::string& line, size_t count) {
  std::vector<std::string> out;
  size_t at = line.find(',');
  while (at != std::string::npos && out.size() + 1 < count) {
    size_t next = line.find(',', at + 1);
    if (next == std::string::npos) break;
    out.push_back(line.substr(at + 1, next - at - 1));
    at = next;
  }
  if (at != std::string::npos) out.push_back(line.substr(at + 1));
  return out;
}

struct file_record {
  std::string path;
  bool checked = false;  // a <FileCheck> line gave size and CRC
  ULONG size = 0, crc = 0;
};

// One CONFIG.SYS change of a section: a line taken out or put in, or a path
// entry (<CFPath>) with the lines it changed.
struct config_change {
  log_tag tag = log_tag::version;
  std::string line;  // <CFRemLine>/<CFAddLine>: the line; <CFPath>: "name,dir"
  std::string name, dir;
};

struct section {
  size_t first = 0, end = 0;  // lines [first, end)
  std::string head, application, version;
  std::string install_path;  // recorded, or the common root of its files
  bool live = false;
  std::vector<file_record> files;
  std::vector<std::string> new_dirs;
  std::vector<std::string> objects;  // the <WPS...Add> lines
  std::vector<config_change> config;
  std::vector<size_t> marks;  // <Uninstalled>,N
  std::string label() const { return application + " " + version; }
};

// The deepest directory that holds every file; "" without files.
std::string common_root(const std::vector<file_record>& files) {
  std::string root;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& p = files[i].path;
    const size_t slash = p.rfind('\\');
    std::string dir = slash == std::string::npos ? "" : p.substr(0, slash);
    if (i == 0) {
      root = dir;
      continue;
    }
    while (!root.empty() && !inside(dir, root)) {
      const size_t up = root.rfind('\\');
      root = up == std::string::npos ? "" : root.substr(0, up);
    }
  }
  if (root.size() == 2 && root[1] == ':') root += '\\';
  return root;
}

void read_body(const std::vector<std::string>& lines, section& s) {
  for (size_t i = s.first + 1; i < s.end; ++i) {
    const std::string& l = lines[i];
    log_tag tag = log_tag::version;
    if (!log_tag_of(l, tag)) continue;
    const std::vector<std::string> f = fields(l, log_tags[static_cast<size_t>(tag)].fields);
    switch (tag) {
      case log_tag::version:
        if (i == s.first + 1 && !f.empty()) s.version = f[0];
        break;
      case log_tag::install_path:
        if (!f.empty() && s.install_path.empty()) s.install_path = f[0];
        break;
      case log_tag::new_dir:
        if (!f.empty()) s.new_dirs.push_back(f[0]);
        break;
      case log_tag::file_inst:
        if (!f.empty()) s.files.push_back({f[0]});
        break;
      case log_tag::file_check:
        // It belongs to the <FileInst> line just before it.
        if (f.size() == 2 && i > s.first + 1 && lines[i - 1].rfind(log_tag_text(log_tag::file_inst), 0) == 0) {
          char* end_size = nullptr;
          char* end_crc = nullptr;
          const unsigned long size = std::strtoul(f[0].c_str(), &end_size, 10);
          const unsigned long crc = std::strtoul(f[1].c_str(), &end_crc, 16);
          if (!f[0].empty() && !f[1].empty() && *end_size == '\0' && *end_crc == '\0')
            s.files.back() = {s.files.back().path, true, static_cast<ULONG>(size), static_cast<ULONG>(crc)};
        }
        break;
      case log_tag::wps_folder_add:
      case log_tag::wps_program_add:
      case log_tag::wps_shadow_add:
      case log_tag::wps_object_add:
        s.objects.push_back(l);
        break;
      case log_tag::cf_path:
      case log_tag::cf_rem_line:
      case log_tag::cf_add_line: {
        // Only edits of the boot drive's CONFIG.SYS.
        if (f.size() < 2 || !ascii_equal_nocase(f[0], config_sys_path)) break;
        config_change c{tag, f[1], "", ""};
        if (tag == log_tag::cf_path) {
          if (f.size() != 3) break;
          c.name = f[1];
          c.dir = f[2];
        }
        s.config.push_back(c);
        break;
      }
      case log_tag::uninstalled:
        if (!f.empty()) s.marks.push_back(static_cast<size_t>(std::strtoul(f[0].c_str(), nullptr, 10)));
        break;
      default:
        break;
    }
  }
}

// Every section of the log, with which are live: an install section
// ("[" line, then "<Version>") that was not rolled back (<Removed>), is no
// closing section itself, and that no closing section of the same "[" line
// marks as uninstalled.
std::vector<section> read_sections(const std::vector<std::string>& lines) {
  std::vector<section> sections;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty() || lines[i][0] != '[') continue;
    if (!sections.empty()) sections.back().end = i;
    section s;
    s.first = i;
    s.end = lines.size();
    s.head = lines[i];
    const size_t close = s.head.find(']');
    s.application = s.head.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    sections.push_back(s);
  }
  std::set<std::pair<std::string, size_t>> marked;  // (head, line number)
  for (section& s : sections) {
    read_body(lines, s);
    for (size_t n : s.marks) marked.insert({s.head, n});
  }
  for (section& s : sections) {
    s.live = s.end - s.first >= 2 && lines[s.first + 1].rfind(log_tag_text(log_tag::version), 0) == 0 &&
             s.marks.empty() && marked.count({s.head, s.first + 1}) == 0;
    for (size_t i = s.first + 2; s.live && i < s.end; ++i)
      s.live = lines[i].rfind(log_tag_text(log_tag::removed), 0) != 0;
    if (s.install_path.empty()) s.install_path = common_root(s.files);
    if (!plain_path(s.install_path)) s.install_path.clear();
  }
  return sections;
}

// --- What this installer holds ----------------------------------------------------

struct member {
  ULONG size;
  ULONG crc;
};

struct members {
  std::multimap<std::string, member> files;  // by stored name, upper case
  std::vector<std::string> unreadable;       // packages that could not be read
};

// Every file entry of the packages; a package whose archive is missing or
// damaged is listed instead of ending the run.
members package_members() {
  members m;
  for (int p = 1; p < installer_header.archive_count && p <= installer_package_slots; ++p) {
    if (installer_find_archive(p) < 0) {
      m.unreadable.push_back(std::string(installer_package_name(p)) + " (its archive is missing)");
      continue;
    }
    std::vector<installer_entry> entries;
    std::string error;
    if (installer_archive_entries(p, entries, error) != 0)
      m.unreadable.push_back(std::string(installer_package_name(p)) + " (" + error + ")");
    for (const installer_entry& e : entries)
      if (e.crc_ok && !(e.attributes & ace_attr_directory))
        m.files.emplace(ascii_upper(e.name), member{e.size, e.crc32});
  }
  return m;
}

// The size and CRC of the file at path; false when it cannot be read.
bool file_check(const std::string& path, unsigned long long& size, ULONG& crc) {
  std::FILE* f = crt::fopen(path.c_str(), "rb");
  if (!f) return false;
  crc = ace_crc_start;
  size = 0;
  unsigned char buffer[8192];
  size_t got;
  while ((got = crt::fread(buffer, 1, sizeof buffer, f)) > 0) {
    crc = ace_crc32(crc, buffer, static_cast<ULONG>(got));
    size += got;
  }
  const bool ok = crt::ferror(f) == 0;
  crt::fclose(f);
  return ok;
}

// The path below root ("" when it is not below it, or either names a place
// other than its text shows).
std::string relative_path(const std::string& path, const std::string& root) {
  if (!plain_path(path) || !plain_path(root) || !inside(path, root) || ascii_equal_nocase(path, root)) return "";
  return path.substr(root.back() == '\\' ? root.size() : root.size() + 1);
}

// --- What other installations use ------------------------------------------------

// The live sections outside the installation being removed, by what they use.
struct users {
  std::map<std::string, std::string> files, dirs, lines, paths, objects;  // upper-case key -> "APP VERSION"

  const std::string* of(const std::map<std::string, std::string>& m, const std::string& key) const {
    auto it = m.find(ascii_upper(key));
    return it == m.end() ? nullptr : &it->second;
  }
  const std::string* dir(const std::string& d) const {
    if (const std::string* u = of(dirs, d)) return u;
    // A folder that holds another installation's file or folder.
    for (const auto& [f, who] : files)
      if (inside(f, d) && !ascii_equal_nocase(f, d)) return &who;
    for (const auto& [other, who] : dirs)
      if (inside(other, d)) return &who;
    return nullptr;
  }
};

std::string object_id(const std::string& l) {
  log_tag tag = log_tag::version;
  if (!log_tag_of(l, tag)) return "";
  const std::vector<std::string> f = fields(l, log_tags[static_cast<size_t>(tag)].fields);
  const size_t id_field = tag == log_tag::wps_program_add ? 4 : 3;
  return f.size() > id_field ? f[id_field] : "";
}

users users_outside(const std::vector<section>& sections, const std::vector<size_t>& group) {
  users u;
  for (size_t i = 0; i < sections.size(); ++i) {
    const section& s = sections[i];
    if (!s.live || std::find(group.begin(), group.end(), i) != group.end()) continue;
    const std::string who = s.label();
    for (const file_record& f : s.files) u.files[ascii_upper(f.path)] = who;
    for (const std::string& d : s.new_dirs) u.dirs[ascii_upper(d)] = who;
    if (!s.install_path.empty()) u.dirs[ascii_upper(s.install_path)] = who;
    for (const std::string& o : s.objects)
      if (!object_id(o).empty()) u.objects[ascii_upper(object_id(o))] = who;
    for (const config_change& c : s.config) {
      if (c.tag == log_tag::cf_add_line) u.lines[ascii_upper(c.line)] = who;
      if (c.tag == log_tag::cf_path) u.paths[ascii_upper(c.name + "," + c.dir)] = who;
    }
  }
  return u;
}

// --- The plan ---------------------------------------------------------------------

// What /U does, step by step; a dry run prints it and does nothing.
struct uninstall_run {
  bool dry = false;
  std::vector<std::string> kept;
  std::vector<std::string> kept_files;
  size_t deleted = 0;

  void removed(const std::string& what) { std::printf("%s %s\n", dry ? "would remove:" : "removed:", what.c_str()); }
  void keep(const std::string& what, const std::string& why) { kept.push_back(what + " (" + why + ")"); }
};

// --- Desktop objects --------------------------------------------------------------

void remove_objects(uninstall_run& run, const std::vector<std::string>& objects, const users& others) {
  // The last made first (the folder after what it holds).
  for (size_t i = objects.size(); i-- > 0;) {
    const std::string& l = objects[i];
    const std::vector<std::string> f = fields(l, 2);
    const std::string title = f.empty() ? "" : f[0];
    const std::string id = object_id(l);
    const std::string what = "desktop object \"" + title + "\"" + (id.empty() ? "" : " " + id);
    if (id.empty()) {
      run.keep(what, "it has no object id");
    } else if (const std::string* who = others.of(others.objects, id)) {
      run.keep(what, "in use by " + *who);
    } else if (const HOBJECT object = WinQueryObject(installer_api_text(id.c_str())); object != 0) {
      if (run.dry || WinDestroyObject(object)) run.removed(what);
    }
  }
}

// --- CONFIG.SYS -------------------------------------------------------------------

// The name of a "name=value" statement in upper case, "SET " before a
// variable's name; "" without "=".
std::string statement_key(const std::string& line) {
  std::string u = ascii_upper(line);
  const size_t eq = u.find('=');
  if (eq == std::string::npos) return "";
  const size_t b = u.find_first_not_of(' ');
  const bool set = u.compare(b, 4, "SET ") == 0;
  std::string name;
  for (size_t i = set ? b + 4 : b; i < eq; ++i)
    if (u[i] != ' ') name += u[i];
  return set ? "SET " + name : name;
}

// What this installer's header writes into CONFIG.SYS, expanded for the
// installation path in force: the lines of field 10, the "SET name=value"
// statements of field 8, and the directories of field 9 by statement name.
struct header_config {
  std::vector<std::string> lines;
  std::map<std::string, std::vector<std::string>> dirs;  // upper-case name -> directories
  std::set<std::string> variables;                       // upper-case "SET NAME"

  bool line(const std::string& l) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& x) { return ascii_equal_nocase(x, l); });
  }
  bool dir(const std::string& name, const std::string& d) const {
    auto it = dirs.find(ascii_upper(name));
    return it != dirs.end() && std::any_of(it->second.begin(), it->second.end(),
                                           [&](const std::string& x) { return ascii_equal_nocase(x, d); });
  }
};

header_config header_edits() {
  const installer_header_record& h = installer_header;
  header_config c;
  for (const entry_list::entry& e : entry_list::split(h.config_lines, 2))
    if (e.items.size() == 2 && !e.items[1].empty()) c.lines.push_back(installer_expand(e.items[1]));
  for (const entry_list::entry& e : entry_list::split(h.config_variables, 4)) {
    if (e.items.size() < 3) continue;
    c.lines.push_back("SET " + e.items[1] + "=" + installer_expand(e.items[2]));
    c.variables.insert("SET " + ascii_upper(e.items[1]));
  }
  for (const entry_list::entry& e : entry_list::split(h.config_paths, 3))
    if (e.items.size() == 3) c.dirs[ascii_upper(e.items[1])].push_back(installer_expand(e.items[2]));
  return c;
}

// The statement a path entry of dir leaves: the one it replaced with the
// directory added, or a new one.
bool path_shape(const std::string* removed, const std::string& added, const std::string& name, const std::string& dir) {
  if (!removed) return ascii_equal_nocase(added, name + "=" + dir + ";");
  const std::string sep = removed->empty() || removed->back() != ';' ? ";" : "";
  return ascii_equal_nocase(added, *removed + sep + dir + ";");
}

// An added line this installer writes (a path statement only with the line
// it replaced, `removed`: its own shape), and whether a line it replaced may
// go back (a line of field 10 only when it is that line, a variable's only
// when it is the same statement).
bool writes(const header_config& header, const std::string& added, const std::string* removed) {
  if (header.line(added)) return true;
  const std::string key = statement_key(added);
  auto it = header.dirs.find(key);
  if (it == header.dirs.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](const std::string& d) { return path_shape(removed, added, key, d); });
}
bool replaces(const header_config& header, const std::string& removed, const std::string& added) {
  const std::string key = statement_key(added);
  if (header.variables.count(key) || header.dirs.count(key)) return !key.empty() && statement_key(removed) == key;
  return ascii_equal_nocase(removed, added);
}

// The lines a <CFPath> entry (config[at]) changed: the statement it replaced
// and the one it put in, right after it; none when it changed nothing, or
// when what follows is no statement of its name. `last` is the index of the
// last line that belongs to it.
std::vector<config_log_edit> path_edits(const section& s, size_t at, size_t& last) {
  const config_change& p = s.config[at];
  const std::string key = ascii_upper(p.name);
  last = at;
  std::vector<config_log_edit> out;
  for (size_t i = at + 1; i < s.config.size() && s.config[i].tag != log_tag::cf_path; ++i) {
    const config_change& c = s.config[i];
    if (statement_key(c.line) != key) break;
    if (c.tag == log_tag::cf_rem_line) {
      out.push_back({false, c.line});
      continue;
    }
    // One statement replaced by itself with the directory added, or a new one.
    if (out.size() > 1 || !path_shape(out.empty() ? nullptr : &out[0].line, c.line, p.name, p.dir)) return {};
    out.push_back({true, c.line, p.name, p.dir});
    last = i;
    return out;
  }
  return {};
}

// The lines earlier installations, removed since, added: each went with its
// section (or was left to another that used it) and is not put back.
std::set<std::string> gone_lines(const std::vector<section>& sections, size_t before) {
  std::set<std::string> gone;
  for (size_t d = 0; d < before; ++d)
    if (!sections[d].live)
      for (const config_change& c : sections[d].config)
        if (c.tag == log_tag::cf_add_line) gone.insert(ascii_upper(c.line));
  return gone;
}

// The path entry's edits to undo: its own, or, when the directory was there
// already, those of the earlier installation, removed since, that put it in
// and left it for this one; none when the user had it.
std::vector<config_log_edit> path_adder(const std::vector<section>& sections, size_t g, size_t at) {
  size_t last;
  std::vector<config_log_edit> own = path_edits(sections[g], at, last);
  if (!own.empty()) return own;
  const config_change& c = sections[g].config[at];
  std::vector<config_log_edit> adder;
  for (size_t d = 0; d < g; ++d) {
    const section& o = sections[d];
    if (o.live) continue;
    for (size_t k = 0; k < o.config.size(); ++k)
      if (o.config[k].tag == log_tag::cf_path && ascii_equal_nocase(o.config[k].name, c.name) &&
          ascii_equal_nocase(o.config[k].dir, c.dir))
        if (std::vector<config_log_edit> e = path_edits(o, k, last); !e.empty()) adder = e;
  }
  return adder;
}

struct config_plan {
  std::vector<config_log_edit> edits;  // in log order
  std::vector<std::string> removed;    // what they take out, reported once CONFIG.SYS is written
};

// The edits of the installation's sections that /U undoes.
config_plan plan_config(uninstall_run& run, const std::vector<section>& sections, const std::vector<size_t>& group,
                        const users& others) {
  const header_config header = header_edits();
  const std::set<std::string> gone = gone_lines(sections, group.back());
  const std::string file = config_sys_path;
  config_plan plan;
  std::vector<config_log_edit>& edits = plan.edits;
  auto put_back = [&](const config_log_edit& r) {
    if (gone.count(ascii_upper(r.line)) == 0) edits.push_back(r);
  };
  for (size_t g : group) {
    const section& s = sections[g];
    std::vector<config_log_edit> pending;  // <CFRemLine> lines before their <CFAddLine>
    for (size_t i = 0; i < s.config.size(); ++i) {
      const config_change& c = s.config[i];
      if (c.tag == log_tag::cf_path) {
        size_t last;
        path_edits(s, i, last);
        const std::vector<config_log_edit> adder = path_adder(sections, g, i);
        i = last;
        const std::string what = file + " entry " + c.dir + " of " + c.name;
        if (!header.dir(c.name, c.dir)) {
          run.keep(what, "not an entry this installer writes");
        } else if (const std::string* who = others.of(others.paths, c.name + "," + c.dir)) {
          run.keep(what, "in use by " + *who);
        } else if (!adder.empty()) {
          for (const config_log_edit& e : adder) e.added ? edits.push_back(e) : put_back(e);
          plan.removed.push_back(what);
        }
        continue;
      }
      if (c.tag == log_tag::cf_rem_line) {
        pending.push_back({false, c.line});
        continue;
      }
      // <CFAddLine>, with the lines it replaced.
      const std::vector<config_log_edit> replaced = std::move(pending);
      pending.clear();
      const std::string what = file + " line " + c.line;
      if (!writes(header, c.line, replaced.size() == 1 ? &replaced[0].line : nullptr)) {
        run.keep(what, "not a line this installer writes");
        continue;
      }
      if (const std::string* who = others.of(others.lines, c.line)) {
        run.keep(what, "in use by " + *who);
        continue;
      }
      for (const config_log_edit& r : replaced) {
        if (replaces(header, r.line, c.line))
          put_back(r);
        else
          run.keep(file + " line " + r.line, "not replaced by this installation");
      }
      edits.push_back({true, c.line});
      plan.removed.push_back(what);
    }
    for (const config_log_edit& r : pending) run.keep(file + " line " + r.line, "not replaced by this installation");
  }
  return plan;
}

void undo_config(uninstall_run& run, const config_plan& plan) {
  const std::vector<config_log_edit>& edits = plan.edits;
  if (edits.empty()) return;
  std::vector<std::string> missing;
  if (run.dry) {
    if (config_read(config_sys_path) != 0) {
      run.keep(config_sys_path, "it cannot be read, so it would not be changed");
      return;
    }
    std::vector<std::string> lines = config_lines();
    config_reverse_edits(lines, edits, missing);
  } else if (config_undo(edits, missing) != 0) {
    run.keep(config_sys_path, "it could not be read or written, not changed");
    return;
  } else {
    std::printf("restored the lines of %s (the previous file is %s)\n", config_sys_path, config_backup_path);
  }
  for (const std::string& r : plan.removed)
    if (std::none_of(missing.begin(), missing.end(), [&](const std::string& m) { return r.ends_with(" line " + m); }))
      run.removed(r);
  for (const std::string& m : missing)
    run.keep(std::string(config_sys_path) + " line " + m, "changed since the install");
}

// --- Files and directories --------------------------------------------------------

struct owned_file {
  file_record record;
  std::string root;  // its section's installation path
};

// The installation's files: the newest record of each path.
std::vector<owned_file> group_files(const std::vector<section>& sections, const std::vector<size_t>& group) {
  std::vector<owned_file> files;
  std::map<std::string, size_t> index;
  for (size_t g : group) {
    const section& s = sections[g];
    for (const file_record& f : s.files) {
      auto [it, fresh] = index.emplace(ascii_upper(f.path), files.size());
      if (fresh)
        files.push_back({f, s.install_path});
      else
        files[it->second] = {f, s.install_path};
    }
  }
  return files;
}

void remove_files(uninstall_run& run, const std::vector<owned_file>& files, const members& m, const users& others,
                  std::set<std::string>& removed_files) {
  for (const owned_file& o : files) {
    const std::string& path = o.record.path;
    const std::string rel = relative_path(path, o.root);
    if (rel.empty()) {
      run.keep(path, "outside the installation path");
      continue;
    }
    auto member_it = m.files.find(ascii_upper(rel));
    const bool is_member = member_it != m.files.end();
    if (!o.record.checked && !is_member) {
      run.keep(path,
               m.unreadable.empty() ? "not a file of this installer" : "cannot be checked: " + m.unreadable.front());
      continue;
    }
    if (const std::string* who = others.of(others.files, path)) {
      run.keep(path, "in use by " + *who);
      run.kept_files.push_back(path);
      continue;
    }
    if (!crt::exists(path.c_str())) continue;
    unsigned long long size = 0;
    ULONG crc = 0;
    if (!file_check(path, size, crc)) {
      run.keep(path, "it cannot be read");
      run.kept_files.push_back(path);
      continue;
    }
    bool unchanged;
    if (o.record.checked) {
      unchanged = size == o.record.size && crc == o.record.crc;
    } else {
      unchanged = false;
      auto range = m.files.equal_range(ascii_upper(rel));
      for (auto it = range.first; it != range.second; ++it)
        unchanged = unchanged || (it->second.size == size && it->second.crc == crc);
    }
    if (!unchanged) {
      run.keep(path, "changed since the install");
      run.kept_files.push_back(path);
      continue;
    }
    if (!run.dry && crt::remove(path.c_str()) != 0) {
      run.keep(path, "it could not be deleted");
      run.kept_files.push_back(path);
      continue;
    }
    removed_files.insert(ascii_upper(path));
    ++run.deleted;
    if (run.dry) run.removed(path);
  }
}

// Whether dir holds nothing once the files and folders removed are gone.
bool empty_after(const std::string& dir, const std::set<std::string>& removed) {
  crt::DIR* d = crt::opendir(dir.c_str());
  if (!d) return false;
  bool empty = true;
  while (crt::dirent* e = crt::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (removed.count(ascii_upper(dir + "\\" + name)) == 0) empty = false;
  }
  crt::closedir(d);
  return empty;
}

void remove_dirs(uninstall_run& run, const std::vector<section>& sections, const std::vector<size_t>& group,
                 const std::vector<owned_file>& files, const users& others, std::set<std::string>& removed) {
  std::vector<std::string> candidates;
  std::set<std::string> logged;  // from <NewDir> lines: listed when they stay
  auto add = [&](const std::string& d) {
    if (std::none_of(candidates.begin(), candidates.end(),
                     [&](const std::string& c) { return ascii_equal_nocase(c, d); }))
      candidates.push_back(d);
  };
  auto creates = [](const section& s, const std::string& d) {
    return plain_path(d) && d.size() > 3 && !s.install_path.empty() && inside(s.install_path, d);
  };
  for (size_t g : group) {
    const section& s = sections[g];
    for (const std::string& d : s.new_dirs) {
      if (!creates(s, d)) {
        run.keep(d, "not the installation path or one of its parents");
        continue;
      }
      add(d);
      logged.insert(ascii_upper(d));
    }
  }
  // The directories of the installation path that an installation removed
  // since made and left to this one.
  const std::string& path = sections[group.back()].install_path;
  for (size_t d = 0; d < group.back(); ++d) {
    const section& o = sections[d];
    if (o.live) continue;
    for (const std::string& nd : o.new_dirs)
      if (creates(o, nd) && !path.empty() && inside(path, nd) && ascii_equal_nocase(o.install_path, path)) add(nd);
  }
  // The folders below the installation path that its files needed.
  for (const owned_file& o : files) {
    const std::string rel = relative_path(o.record.path, o.root);
    for (size_t slash = rel.find('\\'); slash != std::string::npos; slash = rel.find('\\', slash + 1))
      add(o.root + (o.root.back() == '\\' ? "" : "\\") + rel.substr(0, slash));
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const std::string& a, const std::string& b) { return depth(a) > depth(b); });
  for (const std::string& d : candidates) {
    if (!crt::exists(d.c_str())) continue;
    const bool listed = logged.count(ascii_upper(d)) != 0;
    if (const std::string* who = others.dir(d)) {
      if (listed) run.keep(d, "in use by " + *who);
      continue;
    }
    const bool empty = empty_after(d, removed);
    if (empty && (run.dry || crt::rmdir(d.c_str()) == 0)) {
      removed.insert(ascii_upper(d));
      run.removed(d);
    } else if (listed) {
      run.keep(d, "not empty");
    }
  }
}

int confirm(const installer_response* response, const std::string& version) {
  const installer_header_record& h = installer_header;
  if (response) return response->confirm_uninstall == 1;
  const std::string question = "Do you wish to remove " + h.application + " " + version + " from your system?";
  return zt_yesno(h.title.c_str(), question.c_str()) == 1;
}

// The installation to remove: the newest live section of the application
// and the older live ones in the same installation path; oldest first.
std::vector<size_t> find_installation(const std::vector<section>& sections) {
  const std::string head = "[" + installer_header.application + "]";
  std::vector<size_t> group;
  size_t newest = sections.size();
  for (size_t i = 0; i < sections.size(); ++i)
    if (sections[i].live && sections[i].head == head) newest = i;
  if (newest == sections.size()) return group;
  const std::string& path = sections[newest].install_path;
  for (size_t i = 0; i < newest; ++i)
    if (sections[i].live && sections[i].head == head && !path.empty() &&
        ascii_equal_nocase(sections[i].install_path, path))
      group.push_back(i);
  group.push_back(newest);
  return group;
}

void write_closing_section(const std::vector<section>& sections, const std::vector<size_t>& group,
                           const uninstall_run& run) {
  const section& newest = sections[group.back()];
  install_log_line("[%s]", installer_header.application.c_str());
  install_log_line("%s,%s", log_tag_text(log_tag::version), newest.version.c_str());
  for (size_t i = group.size(); i-- > 0;)
    install_log_line("%s,%zu", log_tag_text(log_tag::uninstalled), sections[group[i]].first + 1);
  for (const std::string& path : run.kept_files)
    install_log_line("%s,%s", log_tag_text(log_tag::file_kept), path.c_str());
  install_log_line("%s", log_tag_text(log_tag::end));
  install_log_close();
}

}  // namespace

int installer_run_uninstall(const installer_response* response, bool dry_run) {
  const installer_header_record& h = installer_header;
  std::vector<std::string> lines;
  std::string error;
  if (read_log(lines, error) != 0) {
    installer_message("The install log \"%s\" cannot be read: %s. Nothing was removed.", install_log_path,
                      error.c_str());
    return 1;
  }
  const std::vector<section> sections = read_sections(lines);
  const std::vector<size_t> group = find_installation(sections);
  if (group.empty()) {
    installer_message("No installation of %s was found in %s.", h.application.c_str(), install_log_path);
    return exit_nothing_to_remove;
  }
  const section& newest = sections[group.back()];
  uninstall_run run;
  run.dry = dry_run;
  if (dry_run) {
    std::printf("%s %s in %s: what an uninstall would remove (nothing is changed)\n", h.application.c_str(),
                newest.version.c_str(), newest.install_path.c_str());
  } else if (!confirm(response, newest.version)) {
    installer_message("%s", response ? "Nothing was removed: the response file does not say ConfirmUninstall = yes."
                                     : "Nothing was removed.");
    return exit_declined;
  }
  // The header's CONFIG.SYS lines name the installation path.
  installer_copy_text(install_path, sizeof install_path, newest.install_path.c_str());
  const members m = package_members();
  if (!dry_run && install_log_open() != 0) {
    installer_message("Log file \"%s\" open failed! Nothing was removed.", install_log_path);
    return 1;
  }

  const users others = users_outside(sections, group);
  std::vector<std::string> objects;
  for (size_t g : group) objects.insert(objects.end(), sections[g].objects.begin(), sections[g].objects.end());
  remove_objects(run, objects, others);

  undo_config(run, plan_config(run, sections, group, others));

  const std::vector<owned_file> files = group_files(sections, group);
  std::set<std::string> removed;
  remove_files(run, files, m, others, removed);
  remove_dirs(run, sections, group, files, others, removed);
  std::printf("%s %zu files\n", dry_run ? "would delete" : "deleted", run.deleted);

  if (!dry_run) write_closing_section(sections, group, run);
  for (const std::string& k : run.kept) std::printf("kept: %s\n", k.c_str());
  if (dry_run) return 0;

  std::string summary = h.application + " " + newest.version + " has been removed.";
  if (!run.kept.empty() && installer_message_sink != nullptr) {
    summary += " Kept: " + std::to_string(run.kept.size()) + " (listed above).";
  } else if (!run.kept.empty()) {
    summary += " Kept:";
    for (const std::string& k : run.kept) summary += "\n" + k;
  }
  installer_message("%s", summary.c_str());
  return 0;
}
