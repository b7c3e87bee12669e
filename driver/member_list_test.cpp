/*
 * Checks how list.txt becomes the program's items and how those items are ordered. The loading
 * tests write exact bytes to the virtual drive C, call InstallErrorHandler for a fresh state, run
 * LoadMemberList and read the result from the shared State(). Refused lists are seen from outside,
 * as a ProgramExit and a message on the virtual screen. The sorting tests hand SortItems a vector
 * directly and need no platform. Entry 0 is an unused slot throughout, so names begin at index 1.
 */
#include <algorithm>
#include <random>

#include "driver/run_fixture.h"

namespace driver::testing {
namespace {

struct ListCase {
  const char* what;
  // Held as a std::string so that a case can carry a NUL; such cases give the length, because a
  // bare literal would stop at the NUL.
  std::string bytes;
  int16_t itemCount;
  int16_t itemWidth;
  std::vector<std::string> items;  // 1 to itemCount, sorted, without trailing blanks
};
// GoogleTest finds this by argument lookup and prints the label when a case fails, instead of the
// raw bytes of the struct.
void PrintTo(const ListCase& c, std::ostream* out) { *out << c.what; }


class LoadMemberListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(LoadMemberListTest, ReadsCountsAndSortsAsPadded) {
  const ListCase& c = GetParam();
  VirtualPlatform vp;
  WriteFile(vp.DriveC() / "list.txt", c.bytes);
  InstallErrorHandler();
  LoadMemberList();
  const ProgramState& state = State();
  EXPECT_EQ(state.ItemCount, c.itemCount);
  EXPECT_EQ(state.ItemWidth, c.itemWidth);
  // An assertion that stops the test here, because the lines below read entry 0 and step to
  // begin() + 1, which an empty vector does not have.
  ASSERT_EQ(state.Items.size(), c.items.size() + 1);
  EXPECT_EQ(state.Items[0], "");
  EXPECT_EQ(std::vector<std::string>(state.Items.begin() + 1, state.Items.end()), c.items);
  EXPECT_EQ(state.Tags, std::vector<int16_t>(c.items.size() + 1, 0));
}

// Expected items follow from where lines end. "B\r\rA\r" gives "B", "" and "A", and the last CR
// opens no fourth line. In "A\r\n\nB\r\n" the first LF belongs to the CR before it, while the
// second starts the next name, so "\nB" has width 2 and sorts before "A".
INSTANTIATE_TEST_SUITE_P(
    LineRules, LoadMemberListTest,
    ::testing::Values(
        ListCase{"three names", "B.TXT\r\nA.TXT\r\nDIR/C.TXT\r\n", 3, 9,
                 {"A.TXT", "B.TXT", "DIR/C.TXT"}},
        ListCase{"capitals first", "a.txt\r\nB.TXT\r\n", 2, 5, {"B.TXT", "a.txt"}},
        ListCase{"prefix first", "ABC\r\nAB\r\n", 2, 3, {"AB", "ABC"}},
        // Padded, "AB" is "AB " and its blank sorts after a tab or any other byte below 32.
        ListCase{"order as padded with blanks", "AB\r\nAB\t\r\nAB\x01Z\r\nAB!\r\n", 4, 4,
                 {"AB\x01Z", "AB\t", "AB", "AB!"}},
        ListCase{"trailing blanks not counted", "X.TXT      \r\nLONGER\r\n", 2, 6,
                 {"LONGER", "X.TXT"}},
        ListCase{"empty line is a member", "B\r\n\r\nA\r\n", 3, 1, {"", "A", "B"}},
        ListCase{"last line without CR", "B\r\nA", 2, 1, {"A", "B"}},
        ListCase{"single line", "ONLY.TXT", 1, 8, {"ONLY.TXT"}},
        ListCase{"all blank", "   \r\n \r\n", 2, 0, {"", ""}},
        ListCase{"lone LF stays in the line", "A\nB\r\nC\r\n", 2, 3, {"A\nB", "C"}},
        ListCase{"CR after a lone LF stays too", "A\n\rB\r\nC", 2, 4, {"A\n\rB", "C"}},
        ListCase{"LF after a line end starts the next line", "A\r\n\nB\r\n", 2, 2, {"\nB", "A"}},
        ListCase{"LF alone all through is one line", "A\nB\nC\n", 1, 6, {"A\nB\nC\n"}},
        ListCase{"CR alone ends a line, two make an empty one", "B\r\rA\r", 3, 1, {"", "A", "B"}},
        ListCase{"NUL between CR and LF is not there", std::string("B\r\0\nA\r\n", 7), 2, 1, {"A", "B"}},
        ListCase{"Ctrl-Z ends the file", "B\r\nA\r\n\x1aZZZ\r\n", 2, 1, {"A", "B"}},
        ListCase{"NUL dropped, tab kept", std::string("A\0B\r\nC\t\r\n", 9), 2, 2, {"AB", "C\t"}},
        ListCase{"header lines count", "Archive: X.ZIP\r\nA.TXT\r\n", 2, 14,
                 {"A.TXT", "Archive: X.ZIP"}}),
    CaseName{});

// The loader refuses once it has counted 32,767 lines and the file still goes on, so the 16-bit
// count is not raised past its limit.
TEST(LoadMemberList, RefusesMoreLinesThanTheCountHolds) {
  VirtualPlatform vp;
  std::string bytes;
  for (int i = 0; i < 32768; ++i) bytes += "N\r\n";
  WriteFile(vp.DriveC() / "list.txt", bytes);
  InstallErrorHandler();
  try {
    LoadMemberList();
    FAIL() << "a list of 32,768 lines was taken";
  } catch (const platform::ProgramExit& exit) {
    // Code 0 shows that the error handler ended the run; the fallback behind it in RefuseList
    // would exit with 255.
    EXPECT_EQ(exit.exitCode, 0);
  }
  // The blank after the 7 is part of the check: "Error : 75" would also fill these ten columns.
  EXPECT_EQ(vp.console.Text(1, 1, 10), "Error : 7 ");
}

// ItemWidth is a 16-bit count too: a name of 32,767 characters loads, a longer one
// is refused through the error handler instead of wrapping the width.
TEST(LoadMemberList, NameLengthUpToTheWidthLimit) {
  for (const size_t length : {size_t{32767}, size_t{32768}}) {
    VirtualPlatform vp;
    WriteFile(vp.DriveC() / "list.txt", "A.TXT\r\n" + std::string(length, 'N') + "\r\n");
    InstallErrorHandler();
    try {
      LoadMemberList();
      // Reached only if the load came back, so length 32,768 fails here, just as a refused 32,767
      // fails in the handler below.
      EXPECT_EQ(length, 32767u) << "a name of " << length << " characters was taken";
      EXPECT_EQ(State().ItemWidth, 32767);
      // The long name is entry 2 because "A.TXT" sorts before it.
      EXPECT_EQ(State().Items[2], std::string(32767, 'N'));
    } catch (const platform::ProgramExit& exit) {
      EXPECT_EQ(length, 32768u) << "a name of " << length << " characters was refused";
      EXPECT_EQ(exit.exitCode, 0);
      EXPECT_EQ(vp.console.Text(1, 1, 10), "Error : 7 ");
    }
  }
}

// The remainder by 97 makes many equal names, N0 to N96, so the sort also meets long runs of
// duplicates at full size.
TEST(LoadMemberList, TakesTheLargestCount) {
  VirtualPlatform vp;
  std::string bytes;
  for (int i = 0; i < 32767; ++i) bytes += "N" + std::to_string(i % 97) + "\r\n";
  WriteFile(vp.DriveC() / "list.txt", bytes);
  InstallErrorHandler();
  LoadMemberList();
  EXPECT_EQ(State().ItemCount, 32767);
  EXPECT_EQ(State().Items[1], "N0");
  EXPECT_EQ(State().Items[32767], "N96");
}

// ---- sorting ----

struct SortCase {
  const char* what;
  std::vector<std::string> items;  // index 0 included
  // May be smaller than the number of names given; entries past it must keep their places.
  int16_t count;
  std::vector<std::string> sorted;
};
void PrintTo(const SortCase& c, std::ostream* out) { *out << c.what; }


class SortItemsTest : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortItemsTest, SortsEntriesOneToCountInByteOrder) {
  std::vector<std::string> items = GetParam().items;
  SortItems(items, GetParam().count);
  EXPECT_EQ(items, GetParam().sorted);
}

// The "0" past count would sort ahead of "A" if it were included, so its staying last proves the
// bound. Byte 0x82 is 130 unsigned but negative as a signed char, which would put it before "zz".
INSTANTIATE_TEST_SUITE_P(
    ByteOrder, SortItemsTest,
    ::testing::Values(
        SortCase{"capitals before small letters", {"", "a.txt", "B.TXT"}, 2, {"", "B.TXT", "a.txt"}},
        SortCase{"dot before slash before digits",
                 {"", "A1", "A/", "A."}, 3, {"", "A.", "A/", "A1"}},
        SortCase{"backslash after capitals", {"", "\\X", "Z "}, 2, {"", "Z ", "\\X"}},
        SortCase{"bytes compare unsigned", {"", "\x82X", "zz"}, 2, {"", "zz", "\x82X"}},
        SortCase{"entry 0 and those past count untouched",
                 {"zero", "C", "B", "A", "0"}, 3, {"zero", "A", "B", "C", "0"}},
        SortCase{"one entry compares nothing", {"", "B", "A"}, 1, {"", "B", "A"}},
        SortCase{"no entries", {"", "B", "A"}, 0, {"", "B", "A"}}),
    CaseName{});

TEST(SortItems, AgreesWithAPlainByteSortForManyLengths) {
  std::mt19937 random(7);
  for (const int16_t count : std::initializer_list<int16_t>{2, 3, 5, 10, 17, 250, 1001}) {
    std::vector<std::string> items(static_cast<size_t>(count) + 1);
    for (size_t i = 1; i < items.size(); ++i) {
      // Every name has four characters, so blank padding never matters and a plain byte comparison
      // is a valid yardstick; what varies is the length of the list.
      for (int k = 0; k < 4; ++k) items[i] += static_cast<char>("aB./\\ \x82\xff"[random() % 8]);
    }
    std::vector<std::string> expected = items;
    std::sort(expected.begin() + 1, expected.end(), [](const std::string& a, const std::string& b) {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                          [](char x, char y) { return uint8_t(x) < uint8_t(y); });
    });
    SortItems(items, count);
    EXPECT_EQ(items, expected) << "count " << count;
  }
}

// Orders real archives hold: already sorted, reversed, documents and their pictures in
// pairs, and two sorted halves interleaved. Each sorts to the same byte order.
TEST(SortItems, ArchiveOrdersSortToTheSameResult) {
  constexpr int kPairs = 700;
  std::vector<std::string> sorted{""};
  // Starting at 10000 keeps all numbers five digits wide, so counting order is also byte order and
  // this list can serve as the expected result.
  for (int i = 0; i < kPairs; ++i) sorted.push_back("DOCS/ITEM" + std::to_string(10000 + i) + ".DOC");
  for (int i = 0; i < kPairs; ++i) sorted.push_back("PICS/ITEM" + std::to_string(10000 + i) + ".JPG");
  const auto count = static_cast<int16_t>(sorted.size() - 1);
  std::vector<std::string> reversed{""}, pairs{""}, interleaved{""};
  // Stopping one short of rend() leaves out the empty entry 0, which is already at the front.
  reversed.insert(reversed.end(), sorted.rbegin(), sorted.rend() - 1);
  for (int i = 0; i < kPairs; ++i) {
    pairs.push_back(sorted[static_cast<size_t>(1 + i)]);
    pairs.push_back(sorted[static_cast<size_t>(1 + kPairs + i)]);
  }
  // Takes indexes 1, 3, up to 1399, then the next loop 2, 4, up to 1400: two rising runs, one
  // after the other.
  for (int i = 0; i < 2 * kPairs; i += 2) interleaved.push_back(sorted[static_cast<size_t>(1 + i)]);
  for (int i = 1; i < 2 * kPairs; i += 2) interleaved.push_back(sorted[static_cast<size_t>(1 + i)]);
  for (auto* order : {&sorted, &reversed, &pairs, &interleaved}) {
    // Sorted as a copy, because SortItems works in place and the sorted list is both an input and
    // the yardstick.
    std::vector<std::string> items = *order;
    SortItems(items, count);
    EXPECT_EQ(items, sorted);
  }
}

}  // namespace
}  // namespace driver::testing
