// The outputs of mkinstaller test: JUnit XML for CI systems and one HTML
// page for people. Every text comes from an installer and its transcript,
// so from strangers: it is made valid UTF-8 (other bytes read as Latin-1),
// stripped of control characters and escaped before it is written.
#include "tools/mkinstaller/test_run.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace mk {

namespace {

namespace fs = std::filesystem;

// The length of the valid UTF-8 sequence at s[i], 0 when there is none.
size_t utf8_length(const std::string& s, size_t i) {
  // Plain char may be signed, so bytes are compared as unsigned; otherwise 0xE9 could read as a
  // negative number and miss the range tests.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
  // A sequence cut off by the end of the string counts as none. This also keeps the reads of the
  // following bytes, including the one at i + 1, inside s.
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  // For these four lead bytes the range of the second byte alone decides. For example, ED A0 80
  // would be U+D800 and F4 90 80 80 would be U+110000, though both have well-formed continuation
  // bytes.
  const unsigned char d = byte(i + 1);
  if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0) || (c == 0xF0 && d < 0x90) || (c == 0xF4 && d >= 0x90))
    return 0;  // overlong, a surrogate, or beyond U+10FFFF
  return n;
}

// Valid UTF-8 without control characters (but tab and line end), escaped
// for HTML and XML text and attributes.
std::string escaped(const std::string& s) {
  // The loop advances by a whole sequence for non-ASCII text and by one byte for ASCII, so a
  // multi-byte character is copied in one piece and its later bytes never reach the switch.
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      if (size_t n = utf8_length(s, i)) {
        out.append(s, i, n);
        i += n;
      } else {
        // A byte that starts no sequence is taken as the code point of the same number and written
        // as two bytes: 0xE9 becomes 0xC3 0xA9. Only this one byte is consumed, so the next one is
        // examined afresh as a possible lead byte.
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
        ++i;
      }
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        // The numeric reference works in both HTML and XML, so one function can serve both
        // reports.
        out += "&#39;";
        break;
      case '\t':
      case '\n':
        out += char(c);
        break;
      // Carriage returns are dropped rather than replaced, which turns CR LF line ends into plain
      // LF.
      case '\r':
        break;
      default:
        // Other control characters become U+FFFD, so the reader can see that something stood
        // there. XML 1.0 forbids most of them even as character references, so escaping them would
        // not do.
        out += c < 0x20 || c == 0x7F ? std::string("\xEF\xBF\xBD") : std::string(1, char(c));
    }
    ++i;
  }
  return out;
}

std::string base64(const std::string& bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each group of three bytes, also an incomplete last one, gives four characters: 4 bytes need (4
  // + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Up to three bytes are packed into the top of a 24-bit value, and missing ones stay zero. The
    // single byte "M" (0x4D) gives the digits 19 and 16, then two pad characters: "TQ==".
    uint32_t v = uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) v |= uint32_t(static_cast<unsigned char>(bytes[i + 2]));
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? digits[v & 63] : '=';
  }
  return out;
}

// A file that cannot be opened gives an empty string, not an error. html_pictures relies on
// png_size to turn that down.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A PNG file: its signature and the IHDR chunk's width and height.
bool png_size(const std::string& png, unsigned* width, unsigned* height) {
  // 24 bytes cover the signature (8), the chunk's length (4) and type (4), then width and height
  // (4 each), hence the offsets 12, 16 and 20. The size is tested first because be32 reads without
  // a check of its own. On false, the outputs are left as they were.
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || png.compare(12, 4, "IHDR") != 0) return false;
  // PNG stores integers with the high byte first: 00 00 02 80 is 640.
  auto be32 = [&](size_t at) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(png[at + k]);
    return v;
  };
  *width = be32(16);
  *height = be32(20);
  return true;
}

// Three decimals throughout, so 1.5 becomes "1.500".
std::string seconds_text(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", s);
  return buf;
}

bool write_file(const fs::path& file, const std::string& text, std::string& error) {
  // The text goes to a neighbour of the target first and is renamed over it only when complete. A
  // failed write therefore leaves an earlier report as it was, though the .part file may remain.
  // Being in the same folder, the rename need not cross file systems.
  const fs::path part = file.string() + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffered rest, so the stream is tested only afterwards; a full disk
    // might not show before that.
    out.close();
    if (!out) {
      error = "'" + file.string() + "' cannot be written";
      return false;
    }
  }
  std::error_code ec;
  fs::rename(part, file, ec);
  if (ec) error = "'" + file.string() + "' cannot be written: " + ec.message();
  return !ec;
}

// Takes pointers so that it can count the whole list as well as the members of one suite without
// copying runs.
size_t failures(const std::vector<const test_run*>& runs) {
  size_t n = 0;
  for (const test_run* r : runs) n += r->passed ? 0 : 1;
  return n;
}

// --- HTML -------------------------------------------------------------------------

constexpr const char kStyle[] = R"css(
body { font: 14px/1.4 "DejaVu Sans", sans-serif; margin: 24px; color: #1d1d1d; background: #fafafa; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 18px; margin: 0 0 8px; }
h3 { font-size: 15px; margin: 16px 0 6px; }
table.runs { border-collapse: collapse; margin: 12px 0 24px; }
table.runs td, table.runs th { border: 1px solid #ccc; padding: 4px 10px; text-align: left; vertical-align: top; }
section.run { background: #fff; border: 1px solid #ccc; border-left: 6px solid #2e7d32; padding: 12px 16px;
  margin: 0 0 24px; }
section.run.failed { border-left-color: #c62828; }
.badge { font-size: 13px; padding: 1px 8px; border-radius: 3px; color: #fff; background: #2e7d32; }
.failed .badge, tr.failed .badge { background: #c62828; }
p.failure { background: #fdecea; border: 1px solid #f5c2c0; padding: 6px 10px; font-family: "DejaVu Sans Mono", monospace;
  white-space: pre-wrap; }
.shots { display: flex; flex-wrap: wrap; gap: 12px; }
figure { margin: 0; }
figure img { width: 384px; height: auto; border: 1px solid #999; display: block; }
figcaption { font-size: 12px; color: #444; }
pre { background: #f3f3f3; border: 1px solid #ddd; padding: 8px; overflow: auto; max-height: 360px;
  white-space: pre-wrap; overflow-wrap: anywhere;
  font: 12px/1.35 "DejaVu Sans Mono", monospace; }
pre .add { background: #dff3e0; display: block; }
pre .del { background: #fbe1e1; display: block; }
.none { color: #777; font-style: italic; }
)css";

std::string html_block(const std::string& heading, const std::string& text, const std::string& empty) {
  std::string out = "<h3>" + escaped(heading) + "</h3>\n";
  // The empty case gets a visible word instead of an empty box. The callers pass raw text, as the
  // heading, text and placeholder are all escaped here.
  if (text.empty()) return out + "<p class=\"none\">" + escaped(empty) + "</p>\n";
  return out + "<pre>" + escaped(text) + "</pre>\n";
}

std::string html_diff(const std::string& diff) {
  std::string out = "<h3>CONFIG.SYS</h3>\n";
  if (diff.empty()) return out + "<p class=\"none\">unchanged</p>\n";
  out += "<pre class=\"diff\">";
  std::istringstream in(diff);
  for (std::string line; std::getline(in, line);) {
    // The marker includes the space after the sign, so a line such as "+x" is shown as unchanged
    // context. The line is classified before escaping, on its raw text.
    const char* kind = line.rfind("+ ", 0) == 0 ? "add" : line.rfind("- ", 0) == 0 ? "del" : nullptr;
    // Marked lines get no line end because kStyle makes their spans blocks, which break by
    // themselves; a "\n" inside the pre would add an empty line after each.
    if (kind)
      out += std::string("<span class=\"") + kind + "\">" + escaped(line) + "</span>";
    else
      out += escaped(line) + "\n";
  }
  return out + "</pre>\n";
}

std::string html_pictures(const test_run& run) {
  std::string out = "<h3>Screenshots</h3>\n";
  if (run.pictures.empty()) return out + "<p class=\"none\">none</p>\n";
  out += "<div class=\"shots\">\n";
  for (const test_picture& p : run.pictures) {
    const std::string png = read_bytes(p.file);
    unsigned w = 0, h = 0;
    // An unreadable or foreign file costs only its own picture: a note with the caption takes its
    // place and the loop goes on.
    if (!png_size(png, &w, &h)) {
      out += "<p class=\"none\">" + escaped(p.caption) + ": not a PNG file</p>\n";
      continue;
    }
    // The base64 alphabet has no quotes or markup characters, so the data needs no escaping in the
    // attribute. Width and height carry the picture's real size, while kStyle scales the display
    // to 384 pixels wide.
    out += "<figure><img src=\"data:image/png;base64," + base64(png) + "\" width=\"" + std::to_string(w) +
           "\" height=\"" + std::to_string(h) + "\" alt=\"" + escaped(p.caption) + "\"><figcaption>" +
           escaped(p.caption) + " (" + std::to_string(w) + "x" + std::to_string(h) + ")</figcaption></figure>\n";
  }
  return out + "</div>\n";
}

std::string html_run(const test_run& run, size_t index) {
  const char* result = run.passed ? "passed" : "FAILED";
  // The id counts from 1 and must match the links that write_html_report puts in its table: index
  // 0 is "run-1" in both places. The class "failed" is what switches the border and badge to red.
  std::string out = "<section class=\"run" + std::string(run.passed ? "" : " failed") + "\" id=\"run-" +
                    std::to_string(index + 1) + "\">\n";
  out += "<h2>" + escaped(run.name) + " <span class=\"badge\">" + result + "</span></h2>\n";
  out += "<p>installer " + escaped(run.installer.string()) + ", exit code " + std::to_string(run.exit_code) +
         " (expected " + std::to_string(run.expected_exit) + "), " + seconds_text(run.seconds) + " s, started " +
         escaped(run.started) + " UTC</p>\n";
  if (!run.passed) out += "<p class=\"failure\">" + escaped(run.failure) + "</p>\n";
  out += html_pictures(run);
  out += html_block("Transcript", run.transcript, "none");
  out += html_diff(run.config_diff);
  out += html_block("Desktop objects", run.desktop, "none");
  // With nothing installed this stays empty, so html_block shows "none".
  std::string files;
  for (const std::string& f : run.installed) files += f + "\n";
  out += html_block("Installed files (new or changed on the machine)", files, "none");
  out += html_block("Output of the installer and the machine's set-up", run.output, "none");
  return out + "</section>\n";
}

// --- JUnit ------------------------------------------------------------------------

std::string junit_case(const test_run& run) {
  std::string out = "    <testcase name=\"" + escaped(run.name) + "\" classname=\"" + escaped(run.suite) +
                    "\" time=\"" + seconds_text(run.seconds) + "\">\n";
  if (!run.passed) {
    // The failure text appears twice, as the attribute and as the element's content.
    out += "      <failure message=\"" + escaped(run.failure) + "\" type=\"exit code " + std::to_string(run.exit_code) +
           "\">" + escaped(run.failure) + "</failure>\n";
  }
  // Written even when the transcript is empty, unlike system-err below, which is left out when
  // there is no output.
  out += "      <system-out>" + escaped(run.transcript) + "</system-out>\n";
  if (!run.output.empty()) out += "      <system-err>" + escaped(run.output) + "</system-err>\n";
  return out + "    </testcase>\n";
}

}  // namespace

bool write_junit(const std::vector<test_run>& runs, const std::filesystem::path& file, std::string& error) {
  // One suite per installer, in the order they were given.
  std::vector<std::pair<std::string, std::vector<const test_run*>>> suites;
  double total = 0;
  for (const test_run& r : runs) {
    total += r.seconds;
    // Runs of one suite need not be adjacent: suites A, B, A give A with two members and B with
    // one. The linear search keeps the order of first appearance, which a sorted map would lose.
    auto it = std::find_if(suites.begin(), suites.end(), [&](const auto& s) { return s.first == r.suite; });
    // Inserting can move the vector's elements, so the iterator is taken anew from insert before
    // it is used.
    if (it == suites.end()) it = suites.insert(suites.end(), {r.suite, {}});
    // The address of an element of runs is stored, not a copy; this holds because r is a reference
    // and runs stays unchanged during the call.
    it->second.push_back(&r);
  }
  std::vector<const test_run*> all;
  for (const test_run& r : runs) all.push_back(&r);
  // Every run that did not pass is counted as a failure, so errors is a constant 0 here and in
  // each suite.
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"mkinstaller test\" tests=\"" +
                    std::to_string(runs.size()) + "\" failures=\"" + std::to_string(failures(all)) +
                    "\" errors=\"0\" time=\"" + seconds_text(total) + "\">\n";
  for (const auto& [name, members] : suites) {
    double time = 0;
    for (const test_run* r : members) time += r->seconds;
    // A suite is created only together with its first member, so front() exists. The timestamp is
    // the start of the run listed first.
    out += "  <testsuite name=\"" + escaped(name) + "\" tests=\"" + std::to_string(members.size()) + "\" failures=\"" +
           std::to_string(failures(members)) + "\" errors=\"0\" skipped=\"0\" time=\"" + seconds_text(time) +
           "\" timestamp=\"" + escaped(members.front()->started) + "\">\n";
    for (const test_run* r : members) out += junit_case(*r);
    out += "  </testsuite>\n";
  }
  out += "</testsuites>\n";
  return write_file(file, out, error);
}

bool write_html_report(const std::vector<test_run>& runs, const std::filesystem::path& file, std::string& error) {
  std::vector<const test_run*> all;
  for (const test_run& r : runs) all.push_back(&r);
  const size_t failed = failures(all);
  // Made only of numbers and fixed words, so it goes into the title and the body unescaped. One
  // passed run reads "1 run: 1 passed, 0 failed".
  const std::string summary = std::to_string(runs.size()) + " run" + (runs.size() == 1 ? "" : "s") + ": " +
                              std::to_string(runs.size() - failed) + " passed, " + std::to_string(failed) + " failed";
  // The policy blocks scripts and every outside fetch, and permits just what the page uses: data:
  // pictures and the inline style sheet. Anything new that loads otherwise would need an entry
  // here.
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
      "style-src 'unsafe-inline'\">\n<title>mkinstaller test: " +
      summary + "</title>\n<style>" + kStyle +
      "</style>\n</head>\n<body>\n<h1>mkinstaller test</h1>\n<p class=\"summary\">" + summary + "</p>\n";
  out += "<table class=\"runs\">\n<tr><th>steps file</th><th>installer</th><th>result</th><th>time</th></tr>\n";
  for (size_t i = 0; i < runs.size(); ++i) {
    const test_run& r = runs[i];
    out += std::string("<tr") + (r.passed ? "" : " class=\"failed\"") + "><td><a href=\"#run-" + std::to_string(i + 1) +
           "\">" + escaped(r.name) + "</a></td><td>" + escaped(r.suite) + "</td><td>" + "<span class=\"badge\">" +
           (r.passed ? "passed" : "FAILED") + "</span>" + (r.passed ? "" : " " + escaped(r.failure)) + "</td><td>" +
           seconds_text(r.seconds) + " s</td></tr>\n";
  }
  out += "</table>\n";
  // The same index as in the table above goes to html_run, which keeps links and section ids in
  // step even when two runs share a name.
  for (size_t i = 0; i < runs.size(); ++i) out += html_run(runs[i], i);
  out += "</body>\n</html>\n";
  return write_file(file, out, error);
}

}  // namespace mk
