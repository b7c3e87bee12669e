#include "pkunzip/container/member_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pkunzip {
namespace {

struct NameCase {
  const char* label;
  std::string stored;
  bool utf8;
  std::string listed;
  std::string host;
};

TEST(NameFromEntry, ListedAndHostFormsOfBothEncodings) {
  const std::vector<NameCase> cases = {
      {"plain ASCII", "DOCS/A.TXT", false, "DOCS/A.TXT", "DOCS/A.TXT"},
      {"old DOS name kept as stored", "\x82T\x9A.TXT", false, "\x82T\x9A.TXT", "\xC3\xA9T\xC3\x9C.TXT"},
      {"UTF-8 name converted", "\xC3\xA9t\xC3\xA9.txt", true, "\x82t\x82.txt", "\xC3\xA9t\xC3\xA9.txt"},
      {"no code page 437 form", "\xE6\x97\xA5.txt", true, "?.txt", "\xE6\x97\xA5.txt"},
      {"line breaks and Ctrl-Z stand in", "A\rB\nC\x1A", true, "A?B?C?", "A\rB\nC\x1A"},
      // The list reader drops NUL bytes: listed as they are, such a name could never be asked for.
      {"a NUL stands in", std::string("A\0B", 3), false, "A?B", std::string("A\0B", 3)},
  };
  for (const auto& c : cases) {
    const MemberName name = NameFromEntry(c.stored, c.utf8);
    EXPECT_EQ(name.listed, c.listed) << c.label;
    EXPECT_EQ(name.host, c.host) << c.label;
  }
}

struct MatchCase {
  const char* request;
  const char* listed;
  bool matches;
};

TEST(NamesMatch, RequestAgainstListedName) {
  const std::vector<MatchCase> cases = {
      {"A.TXT", "A.TXT", true},
      {"a.txt", "A.TXT", true},
      {"DOCS\\LETTERS\\A.TXT", "docs/letters/a.txt", true},
      {"DOCS/A.TXT", "DOCS\\A.TXT", true},          // a DOS-made name with backslashes
      {"\x90T\x8E.TXT", "\x82t\x84.txt", true},     // É/é and Ä/ä are case pairs
      {"\x9A\xA5\x8F", "\x81\xA4\x86", true},       // Ü/ü, Ñ/ñ, Å/å
      {"\xE1", "SS", false},                        // ß has no capital: no pair
      {"A.TXT", "A.TXT   ", true},                  // the list drops trailing blanks
      {"?.TXT", "?.txt", true},                     // a stand-in as listed
      {"?.TXT", "A.TXT", false},                    // "?" is no wildcard
      {"*.TXT", "A.TXT", false},
      {"A.TX", "A.TXT", false},
      {"A.TXT", "A.TXT.BAK", false},
      {"B.TXT", "A.TXT", false},
      {"DOCS\\A.TXT", "A.TXT", false},
      {" A.TXT", "A.TXT", false},                   // leading blanks count
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NamesMatch(c.request, c.listed), c.matches) << "request \"" << c.request << "\", listed \"" << c.listed << '"';
  }
}

std::vector<size_t> Indexes(const std::vector<Candidate>& chosen) {
  std::vector<size_t> indexes;
  for (const auto& c : chosen) indexes.push_back(c.index);
  return indexes;
}

Candidate Member(size_t index, const std::string& listed, const std::string& host) {
  return Candidate{index, MemberName{listed, host}};
}

TEST(ChooseMembers, DuplicatesCaseTwinsAndStandIns) {
  const std::vector<Candidate> members = {
      Member(0, "A.TXT", "A.TXT"),     Member(1, "a.txt", "a.txt"),     Member(2, "A.TXT", "A.TXT"),
      Member(3, "?.txt", "\xE6\x97\xA5.txt"), Member(4, "?.txt", "\xE6\x9C\xAC.txt"),
      Member(5, "D/B.TXT", "D/B.TXT"), Member(6, "D\\B.TXT", "D\\B.TXT"), Member(7, "C.TXT", "C.TXT"),
  };
  // Exact spelling wins over case twins; of two copies at one path the later one.
  EXPECT_EQ(Indexes(ChooseMembers("A.TXT", members)), (std::vector<size_t>{2}));
  EXPECT_EQ(Indexes(ChooseMembers("a.txt", members)), (std::vector<size_t>{1}));
  // A third spelling matches both twins, which land at different paths: each restored.
  EXPECT_EQ(Indexes(ChooseMembers("A.txt", members)), (std::vector<size_t>{1, 2}));
  // Stand-ins for different real names: each under its own name.
  EXPECT_EQ(Indexes(ChooseMembers("?.TXT", members)), (std::vector<size_t>{3, 4}));
  // The two separators name one path: the later member.
  EXPECT_EQ(Indexes(ChooseMembers("D\\B.TXT", members)), (std::vector<size_t>{6}));
  EXPECT_EQ(Indexes(ChooseMembers("c.txt", members)), (std::vector<size_t>{7}));
  EXPECT_TRUE(ChooseMembers("E.TXT", members).empty());
}

TEST(RestorePathOf, InfoZipRulesKeepEveryNameInsideTheFolder) {
  using Parts = std::vector<std::string>;
  struct Case {
    std::string name;
    Parts components;
    bool unsafePartsDropped;
  };
  const std::vector<Case> cases = {
      {"A.TXT", {"A.TXT"}, false},
      {"docs/sub\\x.txt", {"docs", "sub", "x.txt"}, false},
      {"..a/b..txt", {"..a", "b..txt"}, false},
      {"ab:c", {"ab:c"}, false},  // a colon later in the name is no drive
      // What bsdtar writes for "." and what a doubled separator gives: harmless, dropped quietly.
      {"./docs/a.txt", {"docs", "a.txt"}, false},
      {"a//b", {"a", "b"}, false},
      {"a/./b", {"a", "b"}, false},
      {"/etc/passwd", {"etc", "passwd"}, true},
      {"\\WINDOWS\\X", {"WINDOWS", "X"}, true},
      {"C:\\X.TXT", {"X.TXT"}, true},
      {"c:x.txt", {"x.txt"}, true},
      {"../x", {"x"}, true},
      {"a/../../x", {"a", "x"}, true},
      {"..\\x", {"x"}, true},
      {"", {}, false},
      {".", {}, false},
      {"/..", {}, true},
      {"C:", {}, true},
      {"./..//.", {}, true},
      {"...", {"..."}, false},
      {"C:/../x", {"x"}, true},
  };
  for (const auto& c : cases) {
    const auto path = RestorePathOf(c.name);
    ASSERT_TRUE(path) << '"' << c.name << '"';
    EXPECT_EQ(path->components, c.components) << '"' << c.name << '"';
    EXPECT_EQ(path->unsafePartsDropped, c.unsafePartsDropped) << '"' << c.name << '"';
    EXPECT_EQ(LandsNowhere(c.name), c.components.empty()) << '"' << c.name << '"';
  }
  EXPECT_FALSE(RestorePathOf(std::string("docs/a\0b.txt", 12)).has_value());
  EXPECT_EQ(LandingPath("./docs\\a.txt"), "docs/a.txt");
}

TEST(Printable, ControlsAndBrokenSequencesBecomeQuestionMarks) {
  EXPECT_EQ(Printable("a\x1b[2Jb"), "a?[2Jb");
  EXPECT_EQ(Printable("\xC2\x9B" "31m"), "?31m");  // the one-character CSI
  EXPECT_EQ(Printable("\xE6\x97\xA5\xFF.txt"), "\xE6\x97\xA5?.txt");
  EXPECT_EQ(Printable("ok \xC3\xA9"), "ok \xC3\xA9");
}

}  // namespace
}  // namespace pkunzip
