// Manifest reading: TOML keys to header fields and archive plans, with every
// value checked against what the header can carry.

#include "tools/mkinstaller/mkinstaller.h"

#include "tools/acepack/acepack.h"

#include "platform/dos/codepage.h"
#include "common/edit_distance.h"

#include <toml++/toml.h>

#include <algorithm>
#include <optional>

namespace mk {

// The two defaults are defined apart. Changing only one stops compilation here, before manifests
// and the ace command could pack at different levels.
static_assert(default_pack_level == acepack::default_level, "a manifest without a level packs at the default");

// A new archive key needs an entry here and a branch in read_archive: without the entry the key is
// refused before the branches are reached, and without the branch the last else refuses it.
const char* const archive_keys[8] = {"name", "dir", "ace", "solid", "method", "level", "text", "in_codepage"};
// These feed the spelling suggestions only; read_manifest compares the three keys by literal, so
// an entry added here is not yet accepted there.
const char* const top_keys[3] = {"archive", "header", "codepage"};

namespace {

// The limit is inclusive: 20 archives pass, archive 0 among them, and 21 are refused. The error
// text in read_manifest spells out the 20 and has to change with it.
constexpr size_t package_slots = 20;

// The keys a manifest's top level takes: the header fields before the
// archive count, the archive list and the verbatim header.
std::vector<const char*> top_level_keys() {
  std::vector<const char*> keys(field_names, field_names + 14);
  keys.insert(keys.end(), std::begin(top_keys), std::end(top_keys));
  return keys;
}

// "unknown field 'verison' (did you mean 'version'?)"
template <typename Names>
std::string unknown_field(const std::string& field, const std::string& key, const Names& names) {
  const char* nearest = nearest_name(key, names);
  std::string error = "unknown field '" + field + "'";
  // field must end in key, because the prefix is found by cutting key's length off the end:
  // "archive[1].nmae" loses 4 of 15 characters, and "archive[1]." plus "name" makes the
  // suggestion. A top-level key is passed as both, so its prefix is empty.
  if (nearest != nullptr) error += " (did you mean '" + field.substr(0, field.size() - key.size()) + nearest + "'?)";
  return error;
}

// A header value ends at "-" or "~", and the stub keeps texts NUL-terminated.
bool check_value(const std::string& value, const std::string& field, std::string& error) {
  // Runs byte by byte on UTF-8 text, before conversion to the code page. Bytes of a multi-byte
  // character are 0x80 or above and cannot match these ASCII characters.
  for (char c : value) {
    // compose_header joins values with "-" and ends with "~", without escaping. A version "1-2"
    // would read as two values and shift every field after it.
    if (c == '-' || c == '~' || c == '\0') {
      error = "field '" + field + "' holds " +
              (c == '\0' ? std::string("a NUL byte") : "\"" + std::string(1, c) + "\"") +
              ", which the installer header cannot carry";
      return false;
    }
  }
  return true;
}

// On a wrong type, out is left as it was. The type check also guarantees that the optional read
// below holds a value.
bool get_string(const toml::node& node, const std::string& field, std::string& out, std::string& error) {
  if (!node.is_string()) {
    error = "field '" + field + "' must be a string";
    return false;
  }
  out = *node.value<std::string>();
  return true;
}

// The loop checks each key by itself; rules that involve several keys wait until after it, since
// they need the whole table. On failure plan may be half filled, and read_manifest discards it.
bool read_archive(const toml::table& table, size_t index, const std::filesystem::path& base, archive_plan& plan,
                  std::string& error) {
  const std::string where = "archive[" + std::to_string(index) + "]";
  bool have_name = false;
  bool have_level = false;
  // Together with have_level this records whether the key was given at all, which plan.store and
  // plan.level cannot tell once they hold defaults. The check on ready archives needs that.
  std::string method;
  for (auto&& [key, node] : table) {
    const std::string k(key.str());
    const std::string field = where + "." + k;
    if (std::find(std::begin(archive_keys), std::end(archive_keys), k) == std::end(archive_keys)) {
      error = unknown_field(field, k, archive_keys);
      return false;
    }
    std::string text;
    if (k == "name") {
      if (!get_string(node, field, plan.name, error)) return false;
      have_name = true;
    } else if (k == "dir" || k == "ace") {
      if (!get_string(node, field, text, error)) return false;
      // Joined to the base, an empty text would name the manifest's own folder. Other relative
      // paths start at that folder too, while an absolute path replaces the base.
      if (text.empty()) {
        error = "field '" + field + "' is empty";
        return false;
      }
      (k == "dir" ? plan.dir : plan.ace) = base / std::filesystem::path(text);
    } else if (k == "solid") {
      if (!node.is_boolean()) {
        error = "field '" + field + "' must be true or false";
        return false;
      }
      plan.solid = *node.value<bool>();
    } else if (k == "level") {
      // A value of another type becomes nullopt here, so level = "3" and level = 9 get the same
      // message.
      const std::optional<int64_t> level = node.is_integer() ? node.value<int64_t>() : std::nullopt;
      if (!level || *level < acepack::min_level || *level > acepack::max_level) {
        error = "field '" + field + "' must be a number from " + std::to_string(acepack::min_level) + " (fastest) to " +
                std::to_string(acepack::max_level) + " (smallest)";
        return false;
      }
      plan.level = static_cast<int>(*level);
      have_level = true;
    } else if (k == "in_codepage") {
      if (!node.is_boolean()) {
        error = "field '" + field + "' must be true or false";
        return false;
      }
      plan.in_codepage = *node.value<bool>();
    } else if (k == "text") {
      const toml::array* list = node.as_array();
      // The homogeneity check lets the loop below dereference each item's string without testing
      // it.
      if (list == nullptr || !list->is_homogeneous(toml::node_type::string)) {
        error = "field '" + field + "' must be a list of member names";
        return false;
      }
      for (const toml::node& item : *list) plan.text.push_back(*item.value<std::string>());
    } else if (k == "method") {
      if (!get_string(node, field, method, error)) return false;
      if (method != "store" && method != "lz77") {
        error = "field '" + field + "' must be \"store\" or \"lz77\"";
        return false;
      }
      plan.store = method == "store";
    } else {
      error = "unknown field '" + field + "'";
      return false;
    }
  }
  // Archive 0 may have an empty name, but the key must still be there; later archives need a text
  // in it.
  if (!have_name || (index > 0 && plan.name.empty())) {
    error = "field '" + where + ".name' is missing: every archive needs a name";
    return false;
  }
  if (!check_value(plan.name, where + ".name", error)) return false;
  // Equal emptiness means that both or neither were given; one of each makes the two sides differ
  // and passes.
  if (plan.dir.empty() == plan.ace.empty()) {
    error = "archive[" + std::to_string(index) + "] needs exactly one of 'dir' and 'ace'";
    return false;
  }
  if (index == 0 && plan.solid) {
    error =
        "field 'archive[0].solid': archive 0 holds the page scripts, which the installer reads one member "
        "at a time, so it cannot be solid";
    return false;
  }
  if (index > 0 && (plan.in_codepage || !plan.text.empty())) {
    error = "field '" + where + (plan.text.empty() ? ".in_codepage" : ".text") +
            "': only archive 0's texts are converted to the code page; package files never are";
    return false;
  }
  // Giving method or level at all is refused, even at its default, but solid is judged by value,
  // so "solid = false" beside "ace" passes.
  if (!plan.ace.empty() && (plan.solid || !method.empty() || have_level)) {
    error = "field '" + where + ".ace' names a ready archive: 'solid', 'method' and 'level' do not apply";
    return false;
  }
  return true;
}

}  // namespace

// Reads all keys first, then converts texts, then checks rules between keys. out should arrive
// fresh, since archives are appended to it, and may be partly filled when the result is false.
bool read_manifest(const std::filesystem::path& path, manifest& out, std::string& error) {
  toml::table root;
  try {
    root = toml::parse_file(path.string());
  } catch (const toml::parse_error& e) {
    const auto& where = e.source().begin;
    error = path.string() + ":" + std::to_string(where.line) + ":" + std::to_string(where.column) + ": " +
            std::string(e.description());
    return false;
  }
  const std::filesystem::path base = path.parent_path();
  bool any_field = false;
  for (auto&& [key, node] : root) {
    const std::string k(key.str());
    if (k == "archive") {
      const toml::array* list = node.as_array();
      if (list == nullptr || !list->is_array_of_tables()) {
        error = "field 'archive' must be a list of tables ([[archive]])";
        return false;
      }
      for (const toml::node& item : *list) {
        archive_plan plan;
        // A plan is appended only after it was read, so the current size is this table's index: 0
        // for the first, which gets archive 0's special rules.
        if (!read_archive(*item.as_table(), out.archives.size(), base, plan, error)) return false;
        out.archives.push_back(std::move(plan));
      }
      continue;
    }
    if (k == "header") {
      if (!get_string(node, "header", out.header_body, error)) return false;
      out.verbatim = true;
      continue;
    }
    if (k == "codepage") {
      const std::optional<int64_t> page = node.is_integer() ? node.value<int64_t>() : std::nullopt;
      // The sign is tested before the cast, which would turn -1 into a large positive number.
      if (!page || *page < 0 || !codepage::is_known(static_cast<unsigned>(*page))) {
        std::string known;
        for (unsigned p : codepage::known_pages) known += (known.empty() ? "" : ", ") + std::to_string(p);
        error = "field 'codepage' must be one of the code pages " + known;
        return false;
      }
      out.codepage = static_cast<unsigned>(*page);
      continue;
    }
    int index = -1;
    // Only text fields are searched, so archive_count stays unmatched and gets its own message
    // below instead of a spelling suggestion.
    for (int i = 0; i < installer_header_text_fields; ++i)
      if (k == field_names[i]) index = i;
    if (index < 0) {
      error = k == "archive_count" ? "field 'archive_count' comes from the archives and cannot be given"
                                   : unknown_field(k, k, top_level_keys());
      return false;
    }
    if (!get_string(node, k, out.fields[index], error) || !check_value(out.fields[index], k, error)) return false;
    any_field = true;
  }
  // The header's texts in the installer's code page.
  for (int i = 0; i < installer_header_text_fields && !out.verbatim; ++i) {
    std::string cp;
    // Conversion waits for the end of the key loop because "codepage" may be visited after the
    // texts it governs. A verbatim header skips it and keeps its text as given.
    if (!to_codepage(out.fields[i], out.codepage, "field '" + std::string(field_names[i]) + "'", cp, error))
      return false;
    out.fields[i] = cp;
  }
  for (size_t i = 0; i < out.archives.size(); ++i) {
    archive_plan& plan = out.archives[i];
    plan.codepage = out.codepage;
    std::string cp;
    // Unlike the fields, archive names are converted even beside a verbatim header.
    if (!to_codepage(plan.name, out.codepage, "field 'archive[" + std::to_string(i) + "].name'", cp, error))
      return false;
    plan.name = cp;
  }
  // Either key may be visited first, so the conflict can be seen only now. Archives may still be
  // listed with a verbatim header.
  if (out.verbatim && any_field) {
    error = "field 'header' gives the whole header body: the single fields cannot be given with it";
    return false;
  }
  if (out.archives.size() > package_slots) {
    error =
        "field 'archive' lists " + std::to_string(out.archives.size()) + " archives: the header has room for 20 names";
    return false;
  }
  return true;
}

std::string compose_header(const manifest& m) {
  // The verbatim body goes out untouched: no archive count, names or closing "~" are added.
  if (m.verbatim) return m.header_body;
  std::string body;
  // An empty field still writes its "-", which keeps later fields in position. With a last field
  // "x" and archives named "" and "MAIN", the header ends in "x-2--MAIN~".
  for (const std::string& field : m.fields) body += field + "-";
  body += std::to_string(m.archives.size());
  for (const archive_plan& a : m.archives) body += "-" + a.name;
  return body + "~";
}

}  // namespace mk
