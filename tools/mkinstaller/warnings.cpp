// Packager warnings: what builds but would not work as the packager meant.
// They are read from the built installer itself (header and archive 0, with
// the installer's own extractor), so field and verbatim manifests and ready
// archives are checked alike.

#include "tools/mkinstaller/packager.h"

#include "common/edit_distance.h"

#include "ace/ace.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unistd.h>

namespace mk {

namespace {

// The reader fills the text chunk by chunk as the archive is decoded; the checks then use the
// names to resolve references and the texts of the .cmd members as scripts.
struct member {
  std::string name;
  std::string text;
};

// Compares byte by byte without regard to case, so "Page1.CMD" matches "page1.cmd". The length
// test comes first because the loop indexes both strings with the same i.
bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The length must exceed 4, so a member named just ".cmd" is not a script.
bool script_name(const std::string& name) { return name.size() > 4 && same_name(name.substr(name.size() - 4), ".cmd"); }

bool holds(const std::vector<member>& members, const std::string& name) {
  for (const member& m : members)
    if (same_name(m.name, name)) return true;
  return false;
}

// Members of archive 0 with their contents (an undecodable archive gives
// what could be read).
std::vector<member> read_members(const payload_archive& a) {
  std::vector<member> out;
  ace_memory_sink sink;
  // A null name is stored as an empty string; such a member fails the later .cmd test and is not
  // checked as a script.
  sink.begin = [&](const ace_entry_info& e) { out.push_back({e.name ? e.name : "", {}}); };
  // Chunks belong to the member begun last, so the begin callback must have run first; bytes that
  // arrive before it are dropped.
  sink.data = [&](const UCHAR* bytes, ULONG count) {
    if (!out.empty()) out.back().text.append(reinterpret_cast<const char*>(bytes), count);
  };
  sink.error = [](const char*) {};
  if (!a.data.empty()) ace_decode_memory(a.data.data(), static_cast<ULONG>(a.data.size()), sink);
  return out;
}

// ---------------------------------------------------------------------------
// Entry lists: every entry's package number must name a package

struct list_field {
  int index;
  int items;  // per entry, the package number included
};
// Pairs of header field index and items per entry. From index 8 up a short last entry is reported
// as ignored, below 8 it is checked like a full one, so the index matters beyond the lookup.
constexpr list_field list_fields[] = {{4, 6}, {5, 7}, {6, 5}, {7, 6}, {8, 4}, {9, 3}, {10, 2}};

// The package number as the installer reads it: leading blanks, digits.
long package_number(const std::string& item, bool& digits) {
  size_t i = 0;
  while (i < item.size() && (item[i] == ' ' || item[i] == '\t')) ++i;
  long n = 0;
  digits = false;
  // The bound on n stops the loop after six significant digits, so a long digit string cannot
  // overflow: 1234567 is read as 123456, which is still far out of range for a package. Text after
  // the digits is ignored, so "2x" gives 2.
  for (; i < item.size() && std::isdigit(static_cast<unsigned char>(item[i])) && n < 100000; ++i) {
    n = n * 10 + (item[i] - '0');
    digits = true;
  }
  return n;
}

// Splits the field at commas, gathers f.items items into an entry and tests the first of them as
// the package number. With archive_count 3 and two items per entry, "1,A,3,B" gives the entries
// "1,A" and "3,B"; the second is reported because the packages are 1 to 2.
void check_entries(const payload& p, const list_field& f, std::vector<std::string>& out) {
  const std::string& text = *installer_header_text(p.header, f.index);
  if (text.empty()) return;
  // Archive 0 holds the page scripts and is not a package, hence the minus one. With a count of 1
  // or less the upper limit is below 1, so every number is refused.
  const int packages = std::min(p.header.archive_count, installer_package_slots) - 1;
  const std::string field = "field '" + std::string(field_names[f.index]) + "' (" + std::to_string(f.index) + ")";
  std::vector<std::string> items;
  size_t start = 0;
  int entry = 0;
  // Reads items[0], so it has to run before the items are cleared. It also advances the entry
  // number that the messages show, counted from 1.
  auto check = [&](const std::string& whole) {
    ++entry;
    bool digits = false;
    const long n = package_number(items[0], digits);
    if (digits && n >= 1 && n <= packages) return;
    std::string why = !digits ? "its package number \"" + items[0] + "\" is no number"
                              : "package " + std::to_string(n) + " does not exist";
    why += packages >= 1 ? " (the packages are 1 to " + std::to_string(packages) + ")"
                         : " (the installer has no packages)";
    out.push_back(field + ", entry " + std::to_string(entry) + " \"" + whole + "\": " + why +
                  ", so the entry never takes effect");
  };
  size_t entry_start = 0;
  // Runs one step past the last character so that the end of the text closes the last item the way
  // a comma does.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ',') continue;
    items.push_back(text.substr(start, i - start));
    start = i + 1;
    // An entry closes when it is full or the text ends. A comma at the very end leaves one empty
    // item and an empty whole, for which nothing is reported.
    if (static_cast<int>(items.size()) == f.items || i == text.size()) {
      const std::string whole = text.substr(entry_start, i - entry_start);
      const bool complete = static_cast<int>(items.size()) == f.items;
      // A short remainder counts as the installer counts it: ignored for
      // CONFIG.SYS entries, applied with empty items for desktop entries.
      const bool applied = complete || (f.index < 8 && !items[0].empty());
      if (applied && !(items.size() == 1 && items[0].empty())) {
        check(whole);
      } else if (!whole.empty() && f.index >= 8) {
        // The lambda is not called on this path, so the entry is counted here.
        ++entry;
        out.push_back(field + ", entry " + std::to_string(entry) + " \"" + whole + "\": it has " +
                      std::to_string(items.size()) + " of its " + std::to_string(f.items) +
                      " items, so the installer ignores it");
      }
      items.clear();
      entry_start = i + 1;
    }
  }
}

// ---------------------------------------------------------------------------
// Page scripts: literal member names in the installer functions' calls

struct named_call {
  const char* function;
  size_t argument;  // which argument names a member
  const char* what;
  bool page;  // the member is run as a page
};
constexpr named_call named_calls[] = {
    {"inst_start", 0, "the closing script", true},        {"inst_setbutton", 1, "the button's script", true},
    {"inst_viewfile", 0, "the member to show", false},    {"inst_mleview", 0, "the member to show", false},
    {"inst_grabfile", 0, "the member to extract", false},
};

// The script with its comments blanked (line ends kept, so lines still count).
std::string without_comments(const std::string& text) {
  std::string out = text;
  int depth = 0;
  char quote = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    if (depth == 0 && quote == 0 && (out[i] == '\'' || out[i] == '"')) {
      quote = out[i];
    } else if (quote != 0) {
      // A doubled quote inside a literal closes it here and opens it again on the next character,
      // which leaves the state right without a special case.
      if (out[i] == quote) quote = 0;
    } else if (out[i] == '/' && i + 1 < out.size() && out[i + 1] == '*') {
      ++depth;
      out[i] = out[i + 1] = ' ';
      ++i;
    } else if (depth > 0 && out[i] == '*' && i + 1 < out.size() && out[i + 1] == '/') {
      --depth;
      out[i] = out[i + 1] = ' ';
      ++i;
    } else if (depth > 0 && out[i] != '\n') {
      out[i] = ' ';
    }
    // A literal ends with its line at the latest; otherwise one unmatched quote would hide the
    // comments in all the lines after it.
    if (out[i] == '\n') quote = 0;
  }
  return out;
}

// The characters . ! ? count as part of a name, so "my.inst_start" is one word and not a call of
// inst_start.
bool identifier_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '!' || c == '?';
}

// The literal text of argument `index` of a call whose arguments start at
// `at` (after the name); false when that argument is not a plain literal.
bool literal_argument(const std::string& line, size_t at, size_t index, std::string& name) {
  size_t i = at;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  // The parenthesis is optional, which covers both inst_start('a.cmd') and CALL inst_start
  // 'a.cmd'.
  if (i < line.size() && line[i] == '(') ++i;
  for (size_t arg = 0;; ++arg) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t begin = i;
    char quote = 0;
    int parens = 0;
    for (; i < line.size(); ++i) {
      const char c = line[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == '(') {
        ++parens;
      } else if (c == ')' && parens > 0) {
        // Closes a nested parenthesis. Commas inside one do not separate arguments, so f(1,2)
        // stays a single argument; a closing parenthesis at depth 0 ends the call in the branch
        // below.
        --parens;
      } else if ((c == ',' || c == ')' || c == ';' || c == '\r') && parens == 0) {
        break;
      }
    }
    std::string piece = line.substr(begin, i - begin);
    while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) piece.pop_back();
    if (arg == index) {
      if (piece.size() < 2 || (piece[0] != '\'' && piece[0] != '"') || piece.back() != piece[0]) return false;
      name = piece.substr(1, piece.size() - 2);
      // An inner quote of the same kind means an expression such as 'a' || 'b' or a doubled quote.
      // Its value is not worked out, so it is passed over.
      return name.find(piece[0]) == std::string::npos;
    }
    // The argument ended at something other than a comma, so the call has fewer arguments than the
    // one asked for.
    if (i >= line.size() || line[i] != ',') return false;
    ++i;
  }
}

// Every literal member name of a named call, with its line and the call.
struct named_member {
  int line;
  const named_call* call;
  std::string name;
};
std::vector<named_member> named_members(const member& script) {
  std::vector<named_member> found;
  const std::string text = without_comments(script.text);
  size_t line_start = 0;
  for (int line_number = 1; line_start <= text.size(); ++line_number) {
    size_t end = text.find('\n', line_start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(line_start, end - line_start);
    std::string lower = line;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const named_call& call : named_calls) {
      const std::string fn = call.function;
      for (size_t at = lower.find(fn); at != std::string::npos; at = lower.find(fn, at + 1)) {
        if ((at > 0 && identifier_char(lower[at - 1])) ||
            (at + fn.size() < lower.size() && identifier_char(lower[at + fn.size()])))
          continue;
        std::string name;
        if (!literal_argument(line, at + fn.size(), call.argument, name)) continue;
        // "exit" is no member: the runner ends the installer on it.
        if (same_name(name, "exit") && call.page) continue;
        found.push_back({line_number, &call, name});
      }
    }
    line_start = end + 1;
  }
  return found;
}

void check_script(const member& script, const std::vector<member>& members, std::vector<std::string>& out) {
  for (const named_member& m : named_members(script))
    if (!holds(members, m.name))
      out.push_back("archive 0, " + script.name + " line " + std::to_string(m.line) + ": " + m.call->function +
                    " names " + m.call->what + " \"" + m.name + "\", which archive 0 does not hold");
}

// ---------------------------------------------------------------------------
// CONFIG.SYS path entries for variables that CONFIG.SYS sets with "SET "

// List-valued variables that OS/2's CONFIG.SYS sets with "SET ". A path entry
// matches only a statement that begins with its name, never a SET line, so
// for these it appends a second statement instead of extending the list.
constexpr const char* set_variables[] = {"PATH",      "DPATH",   "HELP", "BOOKSHELF", "GLOSSARY", "EPMPATH",
                                         "CLASSPATH", "INCLUDE", "LIB",  "SOMIR",     "ULSPATH",  "NLSPATH"};

// Takes the second item of each three-item entry of field 9 as the variable name. "1,PATH,x" is
// reported because PATH is in set_variables; MYPATH is not, since the whole name must match.
void check_set_paths(const payload& p, std::vector<std::string>& out) {
  const std::string& text = *installer_header_text(p.header, 9);
  std::vector<std::string> items;
  size_t start = 0;
  int entry = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ',') continue;
    items.push_back(text.substr(start, i - start));
    start = i + 1;
    // At the end of the text a shorter remainder still goes on, and the size test below protects
    // the access to items[1].
    if (items.size() < 3 && i < text.size()) continue;
    ++entry;
    if (items.size() >= 2) {
      std::string name = items[1];
      while (!name.empty() && name.front() == ' ') name.erase(0, 1);
      std::string upper = name;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // Tested on the upper case copy, so "set path" is caught too.
      const bool set_keyword = upper.compare(0, 4, "SET ") == 0;
      bool listed = false;
      for (const char* v : set_variables) listed = listed || upper == v;
      if (set_keyword || listed)
        out.push_back("field 'config_paths' (9), entry " + std::to_string(entry) + " names \"" + name + "\": " +
                      (set_keyword ? "a path entry never matches a \"SET \" statement"
                                   : "CONFIG.SYS sets " + upper + " with \"SET " + upper +
                                         "=\", which a path entry never extends") +
                      ", so the installer appends a new line \"" + name + "=...\" instead");
    }
    items.clear();
  }
}

// ---------------------------------------------------------------------------
// Page scripts: calls of installer and toolkit functions that do not exist

constexpr const char* installer_function_names[] = {
#define SCRIPT_FUNCTION(name, handler, min_arguments, max_arguments, summary) #name,
#include "script/function_list.h"
#undef SCRIPT_FUNCTION
};

std::string lower_case(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Every name a script calls (name( or CALL name), lower case, with its line.
struct called_word {
  int line;
  std::string word;
};
std::vector<called_word> called_words(const member& script) {
  const std::string text = without_comments(script.text);
  std::vector<called_word> out;
  int line_number = 1;
  std::string previous;  // the word before, lower case
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\n') {
      ++line_number;
      previous.clear();
      ++i;
      continue;
    }
    if (c == '\'' || c == '"') {
      const size_t end = text.find_first_of(std::string(1, c) + "\n", i + 1);
      i = end == std::string::npos || text[end] == '\n' ? (end == std::string::npos ? text.size() : end) : end + 1;
      previous.clear();
      continue;
    }
    if (!identifier_char(c)) {
      if (c != ' ' && c != '\t') previous.clear();
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && identifier_char(text[end])) ++end;
    const std::string word = lower_case(text.substr(i, end - i));
    if ((end < text.size() && text[end] == '(') || previous == "call") out.push_back({line_number, word});
    previous = word;
    i = end;
  }
  return out;
}

// A name with the prefix of the installer's functions (inst_, zt_) that is
// called but is none of them: the call would fail with "Routine not found"
// unless archive 0 holds a member of that name.
void check_function_names(const member& script, const std::vector<member>& members, std::vector<std::string>& out) {
  for (const called_word& call : called_words(script)) {
    const std::string& word = call.word;
    const bool prefixed = word.compare(0, 5, "inst_") == 0 || word.compare(0, 3, "zt_") == 0;
    if (!prefixed || holds(members, word + ".cmd")) continue;
    const char* nearest = nearest_name(word, installer_function_names);
    if (nearest != nullptr && word == nearest) continue;
    out.push_back("archive 0, " + script.name + " line " + std::to_string(call.line) + ": \"" + word +
                  "\" is no function of the installer" +
                  (nearest != nullptr ? " (did you mean " + std::string(nearest) + "?)" : std::string()) +
                  ", so the call fails with \"Routine not found\"");
  }
}

// The members archive 0 runs as REXX programs: page1.cmd, every page and
// closing script a literal call names, every shared routine called, and
// every .cmd member that starts with "/*" as an OS/2 REXX program does.
std::vector<bool> program_members(const std::vector<member>& members) {
  std::vector<bool> program(members.size(), false);
  auto mark = [&](const std::string& name) {
    for (size_t i = 0; i < members.size(); ++i)
      if (same_name(members[i].name, name)) program[i] = true;
  };
  mark("page1.cmd");
  for (size_t i = 0; i < members.size(); ++i) {
    if (!script_name(members[i].name)) continue;
    if (members[i].text.compare(0, 2, "/*") == 0) program[i] = true;
    for (const named_member& m : named_members(members[i]))
      if (m.call->page) mark(m.name);
    for (const called_word& call : called_words(members[i]))
      mark(call.word.find('.') == std::string::npos ? call.word + ".cmd" : call.word);
  }
  return program;
}

// A page starts the install, but no page names the install window: the
// worker has nowhere to hand its end over to.
void check_hand_off(const std::vector<member>& members, std::vector<std::string>& out) {
  const member* starts = nullptr;
  int start_line = 0;
  bool window = false;
  for (const member& m : members) {
    if (!script_name(m.name)) continue;
    for (const called_word& call : called_words(m)) {
      if (call.word == "inst_setwindow") window = true;
      if (call.word == "inst_start" && starts == nullptr) starts = &m, start_line = call.line;
    }
  }
  if (starts != nullptr && !window)
    out.push_back("archive 0, " + starts->name + " line " + std::to_string(start_line) +
                  ": inst_start starts the install, but no page calls inst_setwindow: the files would be copied "
                  "and then nothing (no questions, no desktop objects, no CONFIG.SYS entries, no closing page)");
}

}  // namespace

packager_findings packager_check(const payload& p) {
  packager_findings found;
  std::vector<std::string>& out = found.warnings;
  for (const list_field& f : list_fields) check_entries(p, f, out);
  check_set_paths(p, out);

  const int count = p.header.archive_count;
  for (int n = 1; n < count && n < installer_package_slots; ++n) {
    if (n >= p.header.package_name_count || p.header.package_names[n].empty())
      out.push_back("field 'archive_count' (14) is " + std::to_string(count) + ", but archive " + std::to_string(n) +
                    " has no package name (field " + std::to_string(15 + n) + ")");
  }
  if (count > installer_package_slots)
    out.push_back("field 'archive_count' (14) is " + std::to_string(count) + ": the installer has room for " +
                  std::to_string(installer_package_slots) + " archives");
  if (count > static_cast<int>(p.archives.size()))
    out.push_back("field 'archive_count' (14) is " + std::to_string(count) + ", but the installer holds " +
                  std::to_string(p.archives.size()) + " archives: installing archive " +
                  std::to_string(p.archives.size()) + " would stop the installer");

  if (p.archives.empty()) {
    out.push_back(
        "no archives: the installer cannot start (archive 0 holds its page scripts); a header alone is "
        "built as asked");
    return found;
  }
  const std::vector<member> members = read_members(p.archives[0]);
  if (!holds(members, "page1.cmd"))
    out.push_back("archive 0 (\"" + p.header.package_names[0] +
                  "\") holds no member \"page1.cmd\": the installer would show no page");
  const std::vector<bool> program = program_members(members);
  for (size_t i = 0; i < members.size(); ++i) {
    const member& m = members[i];
    if (!script_name(m.name)) continue;
    // A program that does not parse would fail the installer when it runs;
    // another .cmd member may be a batch file shipped as data.
    for (std::string& finding : rexx_syntax_findings(m.name, m.text))
      (program[i] ? found.errors : out).push_back(std::move(finding));
    check_script(m, members, out);
    check_function_names(m, members, out);
  }
  check_hand_off(members, out);
  return found;
}

int build_checked(const manifest& m, const std::filesystem::path& stub, const std::filesystem::path& output,
                  bool werror, const std::string& manifest_path, std::ostream& err) {
  const std::filesystem::path folder = output.parent_path().empty() ? "." : output.parent_path();
  const std::filesystem::path staged =
      folder / ("." + output.filename().string() + ".build-" + std::to_string(::getpid()));
  std::string error;
  if (!build_installer(m, stub, staged, error)) {
    err << "mkinstaller: " << manifest_path << ": " << error << "\n";
    return 2;
  }
  payload p;
  packager_findings found;
  if (read_payload(staged, p, error)) {
    found = packager_check(p);
  } else {
    found.warnings.push_back(error);
  }
  for (const std::string& e : found.errors) err << "mkinstaller: " << manifest_path << ": error: " << e << "\n";
  for (const std::string& w : found.warnings)
    err << "mkinstaller: " << manifest_path << ": " << (werror ? "error: " : "warning: ") << w << "\n";
  std::error_code ec;
  if (!found.errors.empty() || (werror && !found.warnings.empty())) {
    std::filesystem::remove(staged, ec);
    return 2;
  }
  std::filesystem::rename(staged, output, ec);
  if (ec) {
    std::filesystem::remove(staged, ec);
    err << "mkinstaller: " << manifest_path << ": output '" << output.string() << "' cannot be written\n";
    return 2;
  }
  return 0;
}

// Returns an empty function when standard error is no terminal, so the caller must test it before
// calling.
std::function<void(uint64_t, uint64_t)> archive_progress(const std::string& name) {
  if (!::isatty(2)) return nullptr;
  struct bar_state {
    std::string name;
    // No percentage equals -1, so the first call draws the bar even at 0%.
    int shown = -1;
    bool ended = false;
  };
  // Copies of a std::function copy its captures; the shared pointer lets them all work on one
  // state.
  auto state = std::make_shared<bar_state>();
  // The format pads to 24 characters but does not cut, so a longer name would push the bar out of
  // line.
  state->name = name.size() > 24 ? name.substr(0, 24) : name;
  return [state](uint64_t done, uint64_t total) {
    // A total of zero would divide by zero below. After the end, further calls must not draw the
    // bar again on a new line.
    if (state->ended || total == 0) return;
    constexpr int width = 40;
    const int percent = static_cast<int>(done * 100 / total);
    // Skips redraws that would show the same percentage, except at the end, which must get through
    // to write the line end.
    if (percent == state->shown && done < total) return;
    state->shown = percent;
    // With done 30 and total 120 this gives 10 of 40 marks, next to 25%.
    const int filled = static_cast<int>(done * width / total);
    std::fprintf(stderr, "\r  %-24s [%s%s] %3d%%  %6.1f MB", state->name.c_str(), std::string(filled, '#').c_str(),
                 std::string(width - filled, '.').c_str(), percent, static_cast<double>(total) / 1e6);
    if (done >= total) {
      std::fputc('\n', stderr);
      state->ended = true;
    }
    std::fflush(stderr);
  };
}

}  // namespace mk
