// The references hold what the code holds: a heading for every script
// function of the registration table and none for a function that does not
// exist, each with its arguments, result, errors and an example; a row for
// every prelude line with its number and value; a heading for every
// manifest key; the exit codes and the names of the trust policy. A
// function, constant or key added to the code without its documentation
// fails here.

#include "state/install_log_tags.h"
#include "installer/installer.h"
#include "script/internal.h"
#include "script/script.h"
#include "tools/mkinstaller/mkinstaller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> doc_lines(const char* name) {
  std::ifstream in(std::string(DOCS_DIR) + "/" + name);
  EXPECT_TRUE(in) << "docs/" << name << " is missing";
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The names of the "### name ..." headings (a name in backticks or bare).
std::multiset<std::string> headings(const std::vector<std::string>& lines, const std::regex& name) {
  std::multiset<std::string> out;
  std::smatch m;
  for (const std::string& line : lines)
    if (std::regex_search(line, m, name)) out.insert(m[1]);
  return out;
}

std::string listed(const std::set<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += " " + n;
  return out;
}

// Both ways: nothing of the code undocumented, nothing documented twice or
// without its counterpart in the code.
void expect_same(const std::set<std::string>& code, const std::multiset<std::string>& documented, const char* file) {
  std::set<std::string> missing, extra, twice;
  for (const std::string& n : code)
    if (documented.count(n) == 0) missing.insert(n);
  for (const std::string& n : documented) {
    if (code.count(n) == 0) extra.insert(n);
    if (documented.count(n) > 1) twice.insert(n);
  }
  EXPECT_TRUE(missing.empty()) << file << " does not document:" << listed(missing);
  EXPECT_TRUE(extra.empty()) << file << " documents what the code does not have:" << listed(extra);
  EXPECT_TRUE(twice.empty()) << file << " documents more than once:" << listed(twice);
}

TEST(Docs, EveryScriptFunctionHasItsHeadingAndNoOtherIsDocumented) {
  std::set<std::string> code;
  for (const script_function& f : script_functions) code.insert(f.name);
  ASSERT_EQ(code.size(), std::size(script_functions));
  expect_same(code, headings(doc_lines("functions.md"), std::regex(R"(^### `?([a-z_]+))")), "docs/functions.md");
}

// Every function's section says how many arguments it takes, what it returns
// and how it fails, and shows a call.
TEST(Docs, EveryFunctionSectionHasArgumentsResultErrorsAndAnExample) {
  const std::regex heading(R"(^### `?([a-z_]+))");
  struct section {
    std::string name;
    bool arguments = false, result = false, errors = false, example = false;
  };
  std::vector<section> sections;
  std::smatch m;
  for (const std::string& line : doc_lines("functions.md")) {
    if (std::regex_search(line, m, heading)) {
      sections.push_back({m[1]});
      continue;
    }
    if (line.rfind("## ", 0) == 0) sections.push_back({});  // a group's introduction
    if (sections.empty() || sections.back().name.empty()) continue;
    section& s = sections.back();
    s.arguments |= line.rfind("- **At least:**", 0) == 0 || line.rfind("- **Arguments:**", 0) == 0;
    s.result |= line.rfind("- **Result:**", 0) == 0;
    s.errors |= line.rfind("- **Errors:**", 0) == 0;
    s.example |= line == "```rexx";
  }
  for (const section& s : sections) {
    if (s.name.empty()) continue;
    EXPECT_TRUE(s.arguments) << s.name << ": no \"At least:\" or \"Arguments:\" line";
    EXPECT_TRUE(s.result) << s.name << ": no \"Result:\" line";
    EXPECT_TRUE(s.errors) << s.name << ": no \"Errors:\" line";
    EXPECT_TRUE(s.example) << s.name << ": no example";
  }
}

TEST(Docs, EveryPreludeLineIsDocumentedWithItsNumberAndValue) {
  // Rows: | line | `NAME` | value | meaning |
  std::map<std::string, std::pair<int, std::string>> rows;
  std::multiset<std::string> names;
  const std::regex row(R"(^\| *(\d+) *\| *`([A-Z_]+)` *\| *([^|]*?) *\|)");
  std::smatch m;
  for (const std::string& line : doc_lines("prelude.md")) {
    if (!std::regex_search(line, m, row)) continue;
    rows[m[2]] = {std::stoi(m[1]), m[3]};
    names.insert(m[2]);
  }

  std::set<std::string> code;
  std::istringstream prelude(script_prelude());
  int number = 0;
  for (std::string line; std::getline(prelude, line);) {
    ++number;
    const size_t eq = line.find(" = ");
    if (eq == std::string::npos) continue;  // the comment line
    const std::string name = line.substr(0, eq);
    std::string value = line.substr(eq + 3);
    if (!value.empty() && value.back() == '\r') value.pop_back();
    code.insert(name);
    auto it = rows.find(name);
    if (it == rows.end()) continue;  // reported below
    EXPECT_EQ(it->second.first, number) << name << ": line number";
    // Header values are empty here; the row names the header field instead.
    if (value != "\"\"") {
      EXPECT_EQ(it->second.second, value) << name << ": value";
    }
  }
  EXPECT_EQ(number, 52);
  expect_same(code, names, "docs/prelude.md");
}

TEST(Docs, EveryManifestKeyHasItsHeading) {
  std::set<std::string> code(std::begin(mk::top_keys), std::end(mk::top_keys));
  for (int i = 0; i < 14; ++i) code.insert(mk::field_names[i]);
  for (const char* key : mk::archive_keys) code.insert(std::string("archive.") + key);
  expect_same(code, headings(doc_lines("manifest.md"), std::regex(R"(^### `([a-z_.]+)`)")), "docs/manifest.md");

  // Each header field's section begins with its index, as the build's
  // messages and `mkinstaller list` number it.
  const std::vector<std::string> lines = doc_lines("manifest.md");
  for (int i = 0; i < 14; ++i) {
    const std::string heading = std::string("### `") + mk::field_names[i] + "`";
    auto at = std::find(lines.begin(), lines.end(), heading);
    if (at == lines.end()) continue;  // reported above
    while (++at != lines.end() && at->empty()) {
    }
    ASSERT_NE(at, lines.end()) << heading;
    EXPECT_EQ(at->rfind("Field " + std::to_string(i) + ".", 0), 0u) << heading << " is followed by: " << *at;
  }
}

// The install log's table in switches.md: a row for every line tag, with as
// many fields as the tag has, and none for a tag the code does not write.
TEST(Docs, EveryLogTagHasItsRow) {
  std::set<std::string> code;
  for (const log_tag_entry& e : log_tags) code.insert(e.text);
  std::multiset<std::string> rows;
  const std::regex row(R"(^\| `(<[A-Za-z]+>)` \| ([^|]+) \|)");
  std::smatch m;
  for (const std::string& line : doc_lines("switches.md")) {
    if (!std::regex_search(line, m, row)) continue;
    rows.insert(m[1]);
    log_tag tag = log_tag::version;
    ASSERT_TRUE(log_tag_of(std::string(m[1]), tag)) << m[1];
    const std::string fields = m[2];
    const size_t documented =
        fields.rfind("none", 0) == 0 ? 0 : static_cast<size_t>(std::count(fields.begin(), fields.end(), ',')) + 1;
    EXPECT_EQ(documented, log_tags[static_cast<size_t>(tag)].fields) << m[1] << ": " << fields;
  }
  expect_same(code, rows, "docs/switches.md");
}

}  // namespace

// The exit codes of the switch runs and the signature check, each a row of
// the exit code tables; the trust variable and the signer's install
// variables where users look them up.
TEST(Docs, ExitCodesAndTrustNamesAreDocumented) {
  const std::string docs = DOCS_DIR;
  auto text_of = [](const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path << " is missing";
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  const std::string readme = text_of(docs + "/../README.md"), switches = text_of(docs + "/switches.md"),
                    machine = text_of(docs + "/machine-setup.md"), functions = text_of(docs + "/functions.md");
  for (int code :
       {exit_usage, exit_bad_response, exit_damaged, exit_nothing_to_remove, exit_declined, exit_untrusted}) {
    const std::string row = "\n| " + std::to_string(code) + " | ";
    EXPECT_NE(readme.find(row), std::string::npos) << "README.md has no row for exit code " << code;
    EXPECT_NE(switches.find(row), std::string::npos) << "docs/switches.md has no row for exit code " << code;
  }
  EXPECT_NE(machine.find("\n| " + std::to_string(exit_untrusted) + " | "), std::string::npos);
  const std::string variable = std::string("| `") + installer_trust_variable + "` |";
  EXPECT_NE(machine.find(variable), std::string::npos) << "docs/machine-setup.md: " << variable;
  EXPECT_NE(readme.find(variable), std::string::npos) << "README.md: " << variable;
  for (const char* name : {installer_signer_var, installer_fingerprint_var})
    EXPECT_NE(functions.find(std::string("`") + name + "`"), std::string::npos) << "docs/functions.md: " << name;
}
