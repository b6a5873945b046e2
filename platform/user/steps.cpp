// The steps file: one step a line, "#" starts a comment (but "#12" after
// focus is a window id), texts in double quotes.
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <sstream>

#include "user.h"

namespace os2user {

namespace {

// The count is checked only for verbs that reach the end of make_step; timeout, free, key and
// focus with an id return earlier from branches of their own.
struct verb_rule {
  const char* verb;
  int texts;  // quoted texts the step takes
};
// focus takes one text or an id; timeout and key take a word.
constexpr verb_rule kVerbs[] = {
    {"click", 1},   {"answer", 2},     {"select", 1}, {"deselect", 1}, {"check", 1},
    {"uncheck", 1}, {"open", 1},       {"focus", 1},  {"type", 1},     {"key", 0},
    {"wait", 1},    {"screenshot", 1}, {"tree", 1},   {"timeout", 0},  {"expect-screenshot", 1},
    {"free", 0},
};
// make_step compares these names exactly, so case matters: "Tab" is a key, "tab" is not.
constexpr const char* kKeys[] = {"Tab",   "Enter", "Space", "Escape", "Backspace", "Delete",  "Left",
                                 "Right", "Up",    "Down",  "Home",   "End",       "BackTab", "Alt+F4"};

// The flag keeps a quoted text apart from a bare word with the same letters. A quoted text may be
// empty, a bare word has at least one character.
struct token {
  std::string text;
  bool quoted = false;
};

// Splits a line into words and quoted texts; false for an open quote.
bool tokenize(const std::string& line, std::vector<token>* out, std::string* error) {
  size_t i = 0;
  while (i < line.size()) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (c == '"') {
      // There is no escape character: the next quote ends the text, so a text cannot contain one.
      size_t end = line.find('"', i + 1);
      if (end == std::string::npos) {
        *error = "a text without its closing quote";
        return false;
      }
      out->push_back({line.substr(i + 1, end - i - 1), true});
      i = end + 1;
    } else if (c == '#' && !(i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1])))) {
      // Only a # where a token would start gets here. In a word such as a#b it is an ordinary
      // character, and "#12" goes on as a word.
      break;  // comment
    } else {
      // The first character is neither a space nor a quote, so the word takes at least one
      // character and the outer loop moves on. A quote also ends a word: click"OK" gives two
      // tokens.
      size_t end = i;
      while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])) && line[end] != '"') ++end;
      out->push_back({line.substr(i, end - i), false});
      i = end;
    }
  }
  return true;
}

// Accepts one to nine digits and no sign, so the largest value, 999999999, fits even a 32-bit
// long. On failure *out is left alone.
bool parse_number(const std::string& s, long* out) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  *out = std::strtol(s.c_str(), nullptr, 10);
  return true;
}

// One step from its tokens; "" or the reason it is malformed.
std::string make_step(const std::vector<token>& t, step* s) {
  // t must hold at least one token; parse_steps skips lines without tokens. A quoted verb matches
  // no rule and is reported as unknown.
  const verb_rule* rule = nullptr;
  for (const verb_rule& r : kVerbs) {
    if (!t[0].quoted && t[0].text == r.verb) rule = &r;
  }
  if (!rule) return "unknown step \"" + t[0].text + "\"";
  s->verb = rule->verb;
  std::vector<token> args(t.begin() + 1, t.end());
  // focus #12 sets value to 12 and leaves texts empty. A quoted "#12" fails this test and is taken
  // as an ordinary text below.
  if (s->verb == "focus" && args.size() == 1 && !args[0].quoted && args[0].text.size() > 1 && args[0].text[0] == '#') {
    if (!parse_number(args[0].text.substr(1), &s->value)) return "focus needs a text or #ID";
    s->by_id = true;
    return "";
  }
  if (s->verb == "timeout") {
    if (args.size() != 1 || args[0].quoted || !parse_number(args[0].text, &s->value) || s->value == 0)
      return "timeout needs a number of seconds";
    return "";
  }
  if (s->verb == "free") {
    // free D 72851456: the free space drive D reports, in KB.
    const bool letter = args.size() == 2 && !args[0].quoted && !args[1].quoted &&
                        std::isalpha(static_cast<unsigned char>(args[0].text[0])) &&
                        (args[0].text.size() == 1 || args[0].text == std::string(1, args[0].text[0]) + ":");
    // letter comes first because it is false unless there are two arguments, which guards args[1].
    // Eighteen digits are allowed here, more than parse_number takes, and still fit a 64-bit long.
    // As an example, "free d: 72851456" ends as text "D" and value 72851456.
    if (!letter || args[1].text.empty() || args[1].text.size() > 18 ||
        args[1].text.find_first_not_of("0123456789") != std::string::npos)
      return "free needs a drive letter and a number of KB";
    s->texts.push_back(std::string(1, char(std::toupper(static_cast<unsigned char>(args[0].text[0])))));
    s->value = std::strtol(args[1].text.c_str(), nullptr, 10);
    return "";
  }
  if (s->verb == "key") {
    if (args.size() != 1 || args[0].quoted) return "key needs a key name";
    for (const char* k : kKeys) {
      if (args[0].text == k) {
        s->texts.push_back(k);
        return "";
      }
    }
    return "unknown key \"" + args[0].text + "\"";
  }
  // The number of arguments is checked before their quoting, so a bare word in the right place
  // gets the second message.
  if (int(args.size()) != rule->texts) return s->verb + " needs " + std::to_string(rule->texts) + " quoted text(s)";
  for (const token& a : args) {
    if (!a.quoted) return s->verb + " needs quoted texts";
    s->texts.push_back(a.text);
  }
  // The text becomes a file name inside a folder, so separators, an empty name and a leading dot
  // are refused; this also keeps ".." from leaving the folder.
  if ((s->verb == "screenshot" || s->verb == "tree" || s->verb == "expect-screenshot") &&
      (s->texts[0].empty() || s->texts[0].find_first_of("/\\") != std::string::npos || s->texts[0][0] == '.'))
    return s->verb + " needs a plain file name";
  return "";
}

}  // namespace

std::vector<std::string> step_verbs() {
  std::vector<std::string> out;
  for (const verb_rule& r : kVerbs) out.push_back(r.verb);
  return out;
}

// "48,0.001" gives channel 48 and percent 0.001, while "48" alone keeps the default percent. *out
// changes only when the whole text is valid.
bool parse_tolerance(const std::string& text, tolerance* out) {
  const size_t comma = text.find(',');
  long channel = 0;
  if (!parse_number(text.substr(0, comma), &channel) || channel > 255) return false;
  double percent = tolerance{}.percent;
  if (comma != std::string::npos) {
    const std::string p = text.substr(comma + 1);
    // Letting only digits and points through shuts out signs, exponents, "inf" and "nan", which
    // from_chars could otherwise accept. The end check below then refuses leftovers, as in
    // "1.2.3".
    if (p.empty() || p.find_first_not_of("0123456789.") != std::string::npos) return false;
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), percent);
    if (ec != std::errc() || end != p.data() + p.size() || percent > 100) return false;
  }
  out->channel = int(channel);
  out->percent = percent;
  return true;
}

// The folder sits beside the steps file: "tests/a.txt" gives "tests/references", and a bare
// "a.txt" gives "references", relative to the current directory.
std::string default_references(const std::string& steps_file) {
  const size_t slash = steps_file.rfind('/');
  return slash == std::string::npos ? "references" : steps_file.substr(0, slash + 1) + "references";
}

std::vector<std::string> key_names() { return {std::begin(kKeys), std::end(kKeys)}; }

// Gives the step back in the form it has in a steps file. The id case comes first because such a
// step has no texts to print.
std::string step::shown() const {
  std::string out = verb;
  if (by_id) return out + " #" + std::to_string(value);
  if (verb == "timeout") return out + " " + std::to_string(value);
  if (verb == "key") return out + " " + texts[0];
  if (verb == "free") return out + " " + texts[0] + " " + std::to_string(value);
  for (const std::string& t : texts) out += " \"" + t + "\"";
  return out;
}

// Steps collect in a local list, so *out is replaced only when every line parses; the first
// malformed line ends the work. Both out and error may be null.
bool parse_steps(const std::string& text, std::vector<step>* out, std::string* error) {
  std::istringstream in(text);
  std::string line;
  int line_no = 0;
  std::vector<step> steps;
  while (std::getline(in, line)) {
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<token> tokens;
    std::string why;
    if (!tokenize(line, &tokens, &why)) {
      if (error) *error = "line " + std::to_string(line_no) + ": " + why;
      return false;
    }
    if (tokens.empty()) continue;
    step s;
    s.line = line_no;
    s.number = int(steps.size()) + 1;
    why = make_step(tokens, &s);
    if (!why.empty()) {
      if (error) *error = "line " + std::to_string(line_no) + ": " + why;
      return false;
    }
    steps.push_back(std::move(s));
  }
  if (out) *out = std::move(steps);
  return true;
}

}  // namespace os2user
