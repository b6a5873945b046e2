// Packing an archive with its names in the installer's code page, and
// archive 0 with its page scripts and text members converted as well.

#include "tools/mkinstaller/packager.h"

#include "platform/dos/codepage.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace mk {

namespace {

bool ends_with_cmd(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".cmd";
}

bool read_host_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return static_cast<bool>(in) || out.empty();
}

}  // namespace

bool pack_in_codepage(const archive_plan& plan, bool pages, std::vector<acepack::pack_input>& inputs,
                      const acepack::pack_options& options, std::FILE* out, uint64_t& size, uint32_t& files,
                      std::string& error) {
  for (acepack::pack_input& in : inputs) {
    const std::string host = (plan.dir / in.name).string();
    std::string name;
    if (!to_codepage(in.name, plan.codepage, "the name of '" + host + "'", name, error)) return false;
    in.name = name;
  }
  std::string why;
  if (!pages || plan.in_codepage) {
    if (acepack::pack_file(inputs, options, out, size, files, why)) return true;
    error = why;
    return false;
  }
  // Archive 0: the page scripts and the listed text members converted, the
  // rest as it is; small enough to be packed from memory.
  std::vector<std::vector<uint8_t>> contents(inputs.size());
  std::vector<std::string> listed = plan.text;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const acepack::pack_input& in = inputs[i];
    if (in.directory) continue;
    std::string bytes;
    if (!read_host_file(in.host_path, bytes)) {
      error = "cannot read " + in.host_path;
      return false;
    }
    const auto named = std::find_if(listed.begin(), listed.end(), [&](const std::string& t) {
      std::string cp;
      return codepage::from_utf8(t, plan.codepage, cp) && codepage::equal_ignoring_case(cp, in.name, plan.codepage);
    });
    const bool text = named != listed.end();
    if (text) listed.erase(named);
    if (text || ends_with_cmd(in.name)) {
      std::string converted;
      if (!text_to_codepage(bytes, plan.codepage, in.host_path, converted, error)) return false;
      bytes = converted;
    }
    contents[i].assign(bytes.begin(), bytes.end());
  }
  if (!listed.empty()) {
    error = "field 'archive[0].text' names '" + listed.front() + "', which '" + plan.dir.string() + "' does not hold";
    return false;
  }
  std::vector<uint8_t> archive;
  if (!acepack::pack_memory(inputs, contents, options, archive, files, why)) {
    error = why;
    return false;
  }
  size = archive.size();
  if (std::fwrite(archive.data(), 1, archive.size(), out) != archive.size()) {
    error = "cannot write the packed archive";
    return false;
  }
  return true;
}

}  // namespace mk
