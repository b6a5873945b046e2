// Fuzz target: the CONFIG.SYS editor on a text in memory. The input holds
// header fields 10, 8 and 9 and the file, separated by NUL bytes. Checked:
//   the lines read back from the bytes the editor would write;
//   after the edit no line is longer than the limit and the list no longer;
//   every line of the file that no log line took out is still there, in order;
//   every log line names the file (a line taken out, put in, or a path entry).

#include "state/install_log_tags.h"
#include "system/config_edit.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern "C" const char* __asan_default_options() { return "quarantine_size_mb=4:malloc_context_size=4"; }

namespace {

const std::string file_name = "C:\\CONFIG.SYS";

// %INSTALLPATH% as the installer expands it, and one macro long enough to
// push a line past the limit.
char* expand(const char* text) {
  std::string out(text);
  const std::pair<std::string, std::string> macros[] = {{"%INSTALLPATH%", "C:\\APP"},
                                                        {"%ANYSTRING%", std::string(1000, 'x')}};
  for (const auto& [token, value] : macros) {
    for (size_t at = out.find(token); at != std::string::npos && out.size() < (1u << 14);
         at = out.find(token, at + value.size()))
      out.replace(at, token.size(), value);
  }
  char* copy = static_cast<char*>(std::malloc(out.size() + 1));
  if (copy != nullptr) std::memcpy(copy, out.c_str(), out.size() + 1);
  return copy;
}

// Odd package numbers are selected.
bool selected(const std::string& item) {
  const long n = std::strtol(item.c_str(), nullptr, 10);
  return n >= 1 && n <= 19 && n % 2 == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  std::string parts[4];
  const char* p = reinterpret_cast<const char*>(data);
  const char* end = p + size;
  for (int part = 0; part < 3; ++part) {
    const char* nul = static_cast<const char*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
    if (nul == nullptr) break;
    parts[part].assign(p, nul);
    p = nul + 1;
  }
  parts[3].assign(p, end);
  config_edit edit;
  edit.file_name = file_name;
  edit.expand = expand;
  edit.selected = selected;
  if (!config_edit_read(edit, parts[3])) return 0;
  const std::vector<std::string> original = edit.lines;

  config_edit again;
  if (!config_edit_read(again, config_edit_text(edit)) || again.lines != original) std::abort();

  config_edit_fields(edit, parts[0], parts[1], parts[2]);
  if (edit.lines.size() > config_max_lines) std::abort();
  for (const std::string& line : edit.lines) {
    if (line.size() > config_line_capacity) std::abort();
  }

  std::map<std::string, int> removed;
  const std::string rem = std::string(log_tag_text(log_tag::cf_rem_line)) + "," + file_name + ",";
  const std::string add = std::string(log_tag_text(log_tag::cf_add_line)) + "," + file_name + ",";
  const std::string path = std::string(log_tag_text(log_tag::cf_path)) + "," + file_name + ",";
  for (const std::string& l : edit.log) {
    if (l.rfind(rem, 0) == 0) {
      ++removed[l.substr(rem.size())];
    } else if (l.rfind(add, 0) != 0 && l.rfind(path, 0) != 0) {
      std::abort();
    }
  }
  size_t at = 0;
  for (const std::string& line : original) {
    auto r = removed.find(line);
    if (r != removed.end() && r->second > 0) {
      --r->second;
      continue;
    }
    while (at < edit.lines.size() && edit.lines[at] != line) ++at;
    if (at == edit.lines.size()) {
      std::fprintf(stderr, "a line was lost: %s\n", line.c_str());
      std::abort();
    }
    ++at;
  }
  return 0;
}
