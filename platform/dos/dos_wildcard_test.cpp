// The wildcard rule for the long names of host folders, pinned row by row.
#include "platform/dos/dos_wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::detail {
namespace {

TEST(Wildcard, TheRule) {
  const struct {
    std::string pattern, name;
    bool matches;
  } rows[] = {
      // "*" is any run, the empty one included.
      {"*", "ANYTHING.AT.ALL", true},
      {"*.ZIP", "backup.zip", true},
      {"*.ZIP", ".zip", true},
      {"*.ZIP", "backup.zipx", false},
      {"*.ZIP", "zip", false},
      {"A*B*C", "AxxBxxC", true},
      {"A*B*C", "ABC", true},
      {"A*B*C", "AxxCxxB", false},
      {"**A", "bbbA", true},
      {"*a*a*a*a*a*a*b", std::string(200, 'a'), false},
      // "?" is exactly one character, also at the end.
      {"?.TXT", "A.TXT", true},
      {"?.TXT", "AB.TXT", false},
      {"?.TXT", ".TXT", false},
      {"AB?", "AB", false},
      {"A?C", "a?c", true},
      // A trailing ".*" may also match nothing, so "*.*" matches every name.
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"README.*", "README", true},
      {"README.*", "readme.txt", true},
      {"README.*", "READMEX", false},
      // "*." has no meaning of its own: the dot must be there.
      {"*.", "name.", true},
      {"*.", "name", false},
      // Letters ignore case, code page 437 pairs included (e acute 0x82, E acute 0x90).
      {"CAF\x82.*", "caf\x90.txt", true},
      {"\x87*", "\x80x", true},
      {"\x82", "e", false},
      // Everything else matches only itself.
      {"a b", "a b", true},
      {"a b", "a_b", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(MatchesWildcard(row.pattern, row.name), row.matches)
        << "pattern \"" << row.pattern << "\" on \"" << row.name << "\"";
  }
}

TEST(Wildcard, OnlyStarAndQuestionMarkAreWildcards) {
  EXPECT_TRUE(HasWildcards("*.ZIP"));
  EXPECT_TRUE(HasWildcards("A?"));
  EXPECT_FALSE(HasWildcards("[a].txt"));
  EXPECT_FALSE(HasWildcards("a.txt"));
}

}  // namespace
}  // namespace platform::detail
