// Readable names for parameterised tests: INSTANTIATE_TEST_SUITE_P(...,
// testsupport::by_name) names each case after its `name` field.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace testsupport {

// A test name from any text: letters and digits kept, every other run of
// characters one '_' ("over-first keeping" gives "over_first_keeping").
inline std::string test_name(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0)
      out += c;
    else if (!out.empty() && out.back() != '_')
      out += '_';
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out.empty() ? "unnamed" : out;
}

// Name generator for parameters that have a `name` field.
struct by_name {
  template <typename Param>
  std::string operator()(const testing::TestParamInfo<Param>& p) const {
    return test_name(p.param.name);
  }
};

}  // namespace testsupport
