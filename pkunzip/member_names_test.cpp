#include "pkunzip/member_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pkunzip {
namespace {

struct NameCase {
  const char* label;
  std::string raw;
  std::string strict;  // what the strict reading gives
  std::string listed;
  std::string host;
};

TEST(NameFromArchive, ListedAndHostFormsOfBothEncodings) {
  const std::vector<NameCase> cases = {
      {"plain ASCII", "DOCS/A.TXT", "DOCS/A.TXT", "DOCS/A.TXT", "DOCS/A.TXT"},
      {"old DOS name kept as stored", "\x82T\x9A.TXT", "\xC3\xA9T\xC3\x9C.TXT", "\x82T\x9A.TXT", "\xC3\xA9T\xC3\x9C.TXT"},
      // Bytes that happen to be valid UTF-8 in an unflagged name are still code page 437.
      {"ambiguous DOS name", "\xC3\xA9.TXT", "\xE2\x94\x9C\xE2\x8C\x90.TXT", "\xC3\xA9.TXT", "\xE2\x94\x9C\xE2\x8C\x90.TXT"},
      {"UTF-8 name converted", "\xC3\xA9t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.txt", "\x82t\x82.txt", "\xC3\xA9t\xC3\xA9.txt"},
      {"no code page 437 form", "\xE6\x97\xA5.txt", "\xE6\x97\xA5.txt", "?.txt", "\xE6\x97\xA5.txt"},
      {"line breaks and Ctrl-Z stand in", "A\rB\nC\x1A", "A\rB\nC\x1A", "A?B?C?", "A\rB\nC\x1A"},
      // The list reader drops NUL bytes: listed as they are, such a name could never be asked for.
      {"a NUL stands in", std::string("A\0B", 3), std::string("A\0B", 3), "A?B", std::string("A\0B", 3)},
  };
  for (const auto& c : cases) {
    const MemberName name = NameFromArchive(c.raw, c.strict);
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

TEST(SafeComponents, NamesThatStayInsideTheFolder) {
  using Parts = std::vector<std::string>;
  EXPECT_EQ(SafeComponents("A.TXT"), Parts{"A.TXT"});
  EXPECT_EQ(SafeComponents("docs/sub\\x.txt"), (Parts{"docs", "sub", "x.txt"}));
  EXPECT_EQ(SafeComponents("..a/b..txt"), (Parts{"..a", "b..txt"}));
  EXPECT_EQ(SafeComponents("ab:c"), Parts{"ab:c"});  // a colon later in the name is no drive

  for (const char* hostile : {"", "/etc/passwd", "\\WINDOWS\\X", "C:\\X.TXT", "c:x.txt", "x:y", "../x", "a/../../x", "a/..",
                              "..\\x", "a//b", "a/./b", ".", "a/"}) {
    EXPECT_EQ(SafeComponents(hostile), std::nullopt) << '"' << hostile << '"';
  }
  EXPECT_EQ(SafeComponents(std::string("docs/a\0b.txt", 12)), std::nullopt);
}

TEST(Printable, ControlsAndBrokenSequencesBecomeQuestionMarks) {
  EXPECT_EQ(Printable("a\x1b[2Jb"), "a?[2Jb");
  EXPECT_EQ(Printable("\xC2\x9B" "31m"), "?31m");  // the one-character CSI
  EXPECT_EQ(Printable("\xE6\x97\xA5\xFF.txt"), "\xE6\x97\xA5?.txt");
  EXPECT_EQ(Printable("ok \xC3\xA9"), "ok \xC3\xA9");
}

}  // namespace
}  // namespace pkunzip
