/*
 * Checks ListedTwins through TellApart, feeding a list of lines to a fresh instance and comparing
 * what they become. Small cases cover the numbering rules, and a long run of equal lines makes the
 * table grow.
 */
#include "pkunzip/listed_twins.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace pkunzip {
namespace {

std::vector<std::string> TellApartAll(const std::vector<std::string>& lines) {
  // A new instance for each list: the lines taken are its state and would affect the next case's
  // numbers.
  ListedTwins twins;
  std::vector<std::string> out;
  // A copy, since TellApart rewrites the line in place.
  for (std::string line : lines) {
    twins.TellApart(line);
    out.push_back(line);
  }
  return out;
}

TEST(ListedTwins, LinesAlikeAreNumberedInArchiveOrder) {
  struct Case {
    const char* label;
    std::vector<std::string> lines;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"twins numbered before the extension", {"??.TXT", "??.TXT", "??.TXT"}, {"??.TXT", "??~2.TXT", "??~3.TXT"}},
      {"lines without a stand-in are left alike", {"SAME.TXT", "SAME.TXT"}, {"SAME.TXT", "SAME.TXT"}},
      {"a number another line holds is passed over",
       {"A?~2.TXT", "A?.TXT", "A?.TXT", "A?.TXT"},
       {"A?~2.TXT", "A?.TXT", "A?~3.TXT", "A?~4.TXT"}},
      {"a numbered twin of a numbered line", {"A?~2.TXT", "A?.TXT", "A?.TXT", "A?~2.TXT"},
       {"A?~2.TXT", "A?.TXT", "A?~3.TXT", "A?~2~2.TXT"}},
      {"both separators alike, the extension of the last part",
       {"D.IR/??", "D.IR\\??", "D/.??", "D\\.??"},
       {"D.IR/??", "D.IR\\??~2", "D/.??", "D\\.??~2"}},
      {"trailing blanks do not count", {"?? ", "??"}, {"?? ", "??~2"}},
      {"case tells lines apart", {"?.txt", "?.TXT"}, {"?.txt", "?.TXT"}},
  };
  for (const auto& c : cases) EXPECT_EQ(TellApartAll(c.lines), c.expected) << c.label;
}

TEST(ListedTwins, TwentyThousandTwinsGetTwentyThousandLines) {
  const std::vector<std::string> lines(20000, "DIR/??.TXT");
  const std::vector<std::string> out = TellApartAll(lines);
  EXPECT_EQ(std::set<std::string>(out.begin(), out.end()).size(), lines.size());
  EXPECT_EQ(out.back(), "DIR/??~20000.TXT");
}

}  // namespace
}  // namespace pkunzip
