#pragma once
// Names parameterised rows after their "what", so a failing row says which it is and
// `ctest -R` can pick it out.

#include <algorithm>
#include <cctype>
#include <string>

namespace test_support {

// For INSTANTIATE_TEST_SUITE_P: every character that may not stand in a test name
// becomes "_".
struct CaseName {
  template <typename Info>
  std::string operator()(const Info& testInfo) const {
    std::string name = testInfo.param.what;
    std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
    return name;
  }
};

}  // namespace test_support
