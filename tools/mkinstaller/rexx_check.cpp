// The REXX syntax of a page script, without running it: the stub's own
// syntax read (script/syntax.h) of the page behind a prelude of the stub's
// length. What the interpreter finds it writes to the standard error itself,
// so that is taken through a file.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "script/page_lines.h"
#include "script/syntax.h"
#include "tools/mkinstaller/packager.h"

namespace mk {

namespace {

// Runs read() with the standard error going to a file; what was written.
template <typename Read>
std::string standard_error_of(Read read) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) {
    read();
    return "";
  }
  std::fflush(stderr);
  const int saved = ::dup(2);
  if (saved >= 0) ::dup2(::fileno(file), 2);
  read();
  std::fflush(stderr);
  if (saved >= 0) {
    ::dup2(saved, 2);
    ::close(saved);
  }
  std::string text;
  std::rewind(file);
  char buffer[512];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

// " line N" of an error whose place is only in its message text
// ("Error 64.1: [Syntax error at line 3]"); "" when none says it.
std::string line_in_text(const std::vector<std::string>& lines) {
  static const std::string marker = "at line ";
  for (const std::string& line : lines) {
    const size_t at = line.find(marker);
    if (at == std::string::npos) continue;
    size_t end = at + marker.size();
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
    if (end > at + marker.size()) return " line " + line.substr(at + marker.size(), end - at - marker.size());
  }
  return "";
}

// "Error 14 running "page1.cmd", line 3: Incomplete DO/SELECT/IF" and its
// detail lines as one finding: "page1.cmd line 3: REXX error 14, ...".
std::string finding(const std::string& member, const std::vector<std::string>& lines) {
  const std::string& first = lines.front();
  std::string where = member;
  std::string what = first;
  const size_t number_end = first.find(' ', 6);
  const std::string number = first.substr(6, number_end == std::string::npos ? 0 : number_end - 6);
  const size_t at = first.find("\", line ");
  const size_t colon = first.find(": ", at == std::string::npos ? 6 : at);
  if (at != std::string::npos && colon != std::string::npos) {
    where += " line " + first.substr(at + 8, colon - at - 8);
  } else {
    where += line_in_text(lines);
  }
  if (colon != std::string::npos) what = first.substr(colon + 2);
  std::string text = "archive 0, " + where + ": REXX error " + number + ", " + what;
  for (size_t i = 1; i < lines.size(); ++i) {
    const size_t detail = lines[i].find(": ");
    text += "; " + (detail == std::string::npos ? lines[i] : lines[i].substr(detail + 2));
  }
  return text;
}

}  // namespace

std::vector<std::string> rexx_syntax_findings(const std::string& member, const std::string& script) {
  // The page's first line is the 53rd, as in the stub. The prelude's lines
  // are clauses as the stub's are (the interpreter fails on a program that
  // has none when an exit is set).
  std::string text = "/* REXX Script */\r\n";
  for (int line = 2; line <= script_prelude_lines; ++line) text += "NOP\r\n";
  text += script;

  long status = 0;
  const std::string said =
      standard_error_of([&] { status = rexx_read_only(member.c_str(), text.data(), text.size()); });

  std::vector<std::string> findings;
  if (status == 0) return findings;
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < said.size()) {
    size_t end = said.find('\n', begin);
    if (end == std::string::npos) end = said.size();
    std::string line = script_page_line(std::string_view(said).substr(begin, end - begin));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    begin = end + 1;
    if (line.compare(0, 6, "Error ") != 0) continue;
    const bool detail = line.find('.') < line.find(' ', 6);  // "Error 15.4: ..."
    if (!detail && !lines.empty()) {
      findings.push_back(finding(member, lines));
      lines.clear();
    }
    if (detail && lines.empty()) continue;
    lines.push_back(line);
  }
  if (!lines.empty()) findings.push_back(finding(member, lines));
  if (findings.empty()) findings.push_back("archive 0, " + member + ": the REXX interpreter cannot read it");
  return findings;
}

}  // namespace mk
