// The list's window: its opening screen, the more marks and the thumb, the display
// fields, pre-set tags, and the screen and items handed back at the close.

#include <gtest/gtest.h>

#include "screen/screen.h"
#include "taglist/taglist_test_support.h"

namespace taglist::testing {
namespace {
using platform::virt::VirtualPlatform;

// Reads the window from frame side to frame side, bottom line included, one string per screen row,
// so entry 0 is row call.top. It has to run inside a Do step while the list is open, because
// CloseList puts the old screen back.
std::vector<std::string> WindowRows(const VirtualPlatform& vp, const ListCall& call) {
  std::vector<std::string> rows;
  for (int row = call.top; row <= call.Bottom(); ++row) {
    rows.push_back(Shown(vp, row, call.left, call.Right()));
  }
  return rows;
}

// Covers the same cells as WindowRows with one letter per column, so an index names the same row
// in both results.
std::vector<std::string> WindowColours(const VirtualPlatform& vp, const ListCall& call) {
  std::vector<std::string> rows;
  for (int row = call.top; row <= call.Bottom(); ++row) {
    rows.push_back(Colours(vp, row, call.left, call.Right(), kListColours));
  }
  return rows;
}

// Both pictures are taken in one Do step, so text and colours belong to the same moment. The
// script is queued before Run, and the Enter at its end is what lets the polling loop finish.
TEST(ListWindow, OpensWithTitlePromptHotKeyAndTheFirstItemsUnderTheCursor) {
  VirtualPlatform vp;
  ListCall call = ListCall::Of(LetterNames(12));
  std::vector<std::string> rows, colours;
  vp.WaitMs(100).Do([&] {
    rows = WindowRows(vp, call);
    colours = WindowColours(vp, call);
  });
  vp.Key(platform::key::Enter);
  call.Run();

  const std::vector<std::string> expectedRows{
      "┌────────────────────────────────────┐",
      "│        BACKUP DISK RESCUE          │",
      "╞════════════════════════════════════╡",
      "│ A01.DAT                            │",
      "│ B02.DAT                            │",
      "│ C03.DAT                            │",
      "│ D04.DAT                            │",
      "│ E05.DAT                            │",
      "│ F06.DAT                            │",
      "│ G07.DAT                            │",
      "│ H08.DAT                            │",
      "│ I09.DAT                            │",
      "│ J10.DAT                            │",
      "├───────────────── ▼ ────────────────┤",
      "│Enter or 'E' to settle tagged items │",
      "└────────────────────────────────────┘",
  };
  const std::string plain(38, 'n');
  // The title's 35 cells start at floor((5 + 42) / 2) - 17 = column 6, which leaves one normal
  // cell before the right frame side. The cursor row is coloured over 36 cells, the mark column
  // and the 35 of the name, and the frame keeps its own colour.
  const std::vector<std::string> expectedColours{
      plain,
      "n" + std::string(35, 'T') + "nn",
      plain,
      "n" + std::string(36, 'C') + "n",
      plain, plain, plain, plain, plain, plain, plain, plain, plain,
      plain,
      "nH" + std::string(36, 'n'),
      plain,
  };
  EXPECT_EQ(rows, expectedRows);
  EXPECT_EQ(colours, expectedColours);
}

TEST(ListWindow, TitleAndPromptArePlacedByFloorOfTheirHalves) {
  // Window columns 3 to 12 (width 10): the title of 3 centres on floor(15 / 2) - 1 = 6;
  // the prompt of 5 starts at 3 + 1 + floor(4 - 2.5) = 5, its fourth letter in the
  // hot-key colour, and that letter finishes the list.
  VirtualPlatform vp;
  ListCall call = ListCall::Of({"AB", "CD"});
  call.left = 3;
  call.width = 10;
  call.title = "TTL";
  call.prompt = "GO ON";
  call.hotKeyPos = 4;
  std::string titleRow, promptRow, promptColours;
  vp.WaitMs(100).Do([&] {
    titleRow = vp.console.Text(call.top + 1, 3, 12);
    promptRow = vp.console.Text(call.PromptRow(), 3, 12);
    promptColours = Colours(vp, call.PromptRow(), 3, 12, kListColours);
  });
  // DispatchKey works on upper-cased strings, so the small letter matches the O that OpenList cut
  // from the prompt. That O stands at column 5 + 4 - 1 = 8, the sixth cell of the row read above.
  vp.Key("o");
  call.Run();
  EXPECT_EQ(titleRow, "\xB3  TTL   \xB3");
  EXPECT_EQ(promptRow, "\xB3 GO ON  \xB3");
  EXPECT_EQ(promptColours, "nnnnnHnnnn");
}

// One script of keys and the window expected after it. cursorRow counts from 1 within the window,
// not on the screen, and above and below say which separators carry a mark.
struct MarksCase {
  const char* name;
  int itemCount;
  std::vector<std::string> keys;
  std::string firstShown, lastShown;
  int cursorRow;
  bool above, below;
  friend void PrintTo(const MarksCase& c, std::ostream* os) { *os << c.name; }
};

class MoreMarks : public ::testing::TestWithParam<MarksCase> {};

// Runs with the mouse off, the mode in which RefreshIndicators writes the marks. The picture is
// taken before Enter, when the window still stands where the keys left it.
TEST_P(MoreMarks, ShowWhetherItemsLieBeyondTheWindow) {
  const MarksCase& c = GetParam();
  VirtualPlatform vp;
  ListCall call = ListCall::Of(LetterNames(c.itemCount));
  std::vector<std::string> shown;
  int cursorRow = 0;
  std::string upper, lower;
  vp.WaitMs(100);
  for (const auto& key : c.keys) vp.Key(key).WaitMs(20);
  vp.Do([&] {
    shown = ShownItems(vp, call);
    cursorRow = CursorRow(vp, call);
    upper = Shown(vp, call.top + 2, call.left, call.Right());
    // The lower separator is row 5 + 10 + 3 = 18. A mark replaces three cells of its line, blank,
    // arrow, blank, from column 5 + floor(37 / 2) = 23 on.
    lower = Shown(vp, call.top + call.visibleRows + 3, call.left, call.Right());
  });
  vp.Key(platform::key::Enter);
  call.Run();

  ASSERT_EQ(shown.size(), 10u);
  EXPECT_EQ(shown.front(), c.firstShown);
  EXPECT_EQ(shown.back(), c.lastShown);
  EXPECT_EQ(cursorRow, c.cursorRow);
  EXPECT_EQ(upper, c.above ? "╞═════════════════ ▲ ════════════════╡"
                           : "╞════════════════════════════════════╡");
  EXPECT_EQ(lower, c.below ? "├───────────────── ▼ ────────────────┤"
                           : "├────────────────────────────────────┤");
}

// The window moves no further than the cursor forces it. Ten times Down puts the cursor on item
// 11, so the last row becomes 11 and the first 11 - 10 + 1 = 2. End gives 25 and 16, and Home from
// there pulls the first row back to 1. With 10 items both ends are in view, so neither mark may
// appear, however the cursor moves.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoreMarks,
    ::testing::Values(
        MarksCase{"Opening25", 25, {}, "A01.DAT", "J10.DAT", 1, false, true},
        MarksCase{"CursorOnItem11", 25, std::vector<std::string>(10, Down()), "B02.DAT", "K11.DAT",
                  10, true, true},
        MarksCase{"CursorOnItem25", 25, {End()}, "P16.DAT", "Y25.DAT", 10, true, false},
        MarksCase{"BackAtTheTop", 25, {End(), Home()}, "A01.DAT", "J10.DAT", 1, false, true},
        MarksCase{"FitsAtOpening", 10, {}, "A01.DAT", "J10.DAT", 1, false, false},
        MarksCase{"FitsAfterMoves", 10, {End(), Up()}, "A01.DAT", "J10.DAT", 9, false, false}),
    ByName());

TEST(MoreMarks, AreRewrittenAtEveryRefreshEvenWhenTheCursorStays) {
  // Something written over a mark is mended by the next key, though Up on the first
  // item moves nothing; the item rows themselves are not redrawn.
  VirtualPlatform vp;
  ListCall call = ListCall::Of(LetterNames(25));
  std::string lower, itemRow;
  vp.WaitMs(100).Do([&] {
    // Overwrites exactly the three cells of the lower mark, columns 23 to 25. The second X lands
    // on the period of A01.DAT, whose name starts in column 7.
    screen::PrintAt("XXX", 18, 23, 7);
    screen::PrintAt("X", 8, 10, 7);
  });
  // The cursor equals prevCursor after this key, so RefreshList skips DrawItems and goes straight
  // to RefreshIndicators. That is why the mark comes back while the X in the item row stays.
  vp.Key(Up()).WaitMs(20).Do([&] {
    lower = Shown(vp, 18, 22, 26);
    itemRow = vp.console.Text(8, 6, 11);
  });
  vp.Key(platform::key::Enter);
  call.Run();
  EXPECT_EQ(lower, "─ ▼ ─");
  EXPECT_EQ(itemRow, " A01XD");
}

struct ThumbCase {
  int item;
  int row;
};

// The thumb row is 9 + (item - 1) * 7 / 14, half a row for each item. Item 2 gives 9.5 and item 4
// gives 10.5, and both round to the even 10; item 6 gives 11.5 and item 8 gives 12.5, and both
// round to 12. Rounding halves upwards would put items 4 and 8 one row lower.
TEST(ScrollBar, ThumbRowIsRoundedHalfToEvenOverTheTrack) {
  // 14 items, top 5, 10 rows: the track is rows 9 to 16 in column 42.
  const std::vector<ThumbCase> cases{{1, 9}, {2, 10}, {3, 10}, {4, 10}, {6, 12}, {8, 12}, {14, 16}};
  for (const ThumbCase& c : cases) {
    SCOPED_TRACE("item " + std::to_string(c.item));
    VirtualPlatform vp;
    ListCall call = ListCall::Of(LetterNames(14));
    call.mouseOn = 1;
    std::string track, arrows;
    vp.WaitMs(100);
    for (int i = 1; i < c.item; ++i) vp.Key(Down());
    vp.WaitMs(50).Do([&] {
      // Turns the track into one character per row, with # for the thumb glyph 178, so a missing,
      // doubled or misplaced thumb shows up in a single comparison.
      for (int row = 9; row <= 16; ++row) track += vp.console.At(row, 42).character == 178 ? '#' : '.';
      // The arrows are drawn once, at the opening. They must outlive the redraws that follow,
      // which write rows 9 to 16 and leave rows 8 and 17 alone.
      arrows = vp.console.Text(8, 42, 42) + vp.console.Text(17, 42, 42);
    });
    vp.Key(platform::key::Enter);
    call.Run();
    std::string expected(8, '.');
    // The track starts at row 9, so the row less 9 is the index into the string.
    expected[c.row - 9] = '#';
    EXPECT_EQ(track, expected);
    EXPECT_EQ(arrows, "\x18\x19");
  }
}

TEST(ScrollBar, TrackIsRedrawnOnlyWhenTheThumbMoves) {
  // 14 items: items 2 to 4 put the thumb on row 10, item 5 on row 11.
  VirtualPlatform vp;
  ListCall call = ListCall::Of(LetterNames(14));
  call.mouseOn = 1;
  std::string thumbStayed, thumbMoved;
  // Row 14 lies on the track but away from the thumb. Drawing the items cannot mend the X either,
  // since their fields end at column 41.
  vp.WaitMs(100).Key(Down()).WaitMs(20).Do([&] { screen::PrintAt("X", 14, 42, 7); });
  vp.Key(Down()).Key(Down()).WaitMs(20).Do([&] { thumbStayed = vp.console.Text(14, 42, 42); });
  // Item 5 moves the thumb to 9 + 4 * 7 / 14 = 11. The row now differs from lastThumbRow, so the
  // whole track is written again and the X goes.
  vp.Key(Down()).WaitMs(20).Do([&] { thumbMoved = Shown(vp, 14, 42, 42); });
  vp.Key(platform::key::Enter);
  call.Run();
  EXPECT_EQ(thumbStayed, "X");
  EXPECT_EQ(thumbMoved, "░");
}

// OpenList draws arrows when there are more items than rows, and 10 is not more than 10. The track
// and thumb come from RefreshIndicators, which asks about the mouse and not about the length of
// the list, so rows 8 and 17 keep the frame side.
TEST(ScrollBar, AListThatFitsGetsTrackAndThumbButNoArrows) {
  VirtualPlatform vp;
  ListCall call = ListCall::Of(LetterNames(10));
  call.mouseOn = 1;
  std::string rightSide, marks;
  vp.WaitMs(100).Do([&] {
    rightSide = Shown(vp, 8, 42, 42);
    for (int row = 9; row <= 16; ++row) rightSide += Shown(vp, row, 42, 42);
    rightSide += Shown(vp, 17, 42, 42);
    marks = Shown(vp, 7, 22, 26) + Shown(vp, 18, 22, 26);
  });
  vp.Key(platform::key::Enter);
  call.Run();
  EXPECT_EQ(rightSide, "│▓░░░░░░░│");
  EXPECT_EQ(marks, "═════─────");  // with a mouse there are no more marks
}

// The list is long enough for a scroll bar, so the flag mouseOn alone keeps it away, both at the
// opening and at each refresh.
TEST(ScrollBar, IsNotDrawnWithoutTheMouse) {
  VirtualPlatform vp;
  ListCall call = ListCall::Of(LetterNames(25));
  std::string rightSide;
  vp.WaitMs(100).Do([&] {
    for (int row = 8; row <= 17; ++row) rightSide += Shown(vp, row, 42, 42);
  });
  vp.Key(platform::key::Enter);
  call.Run();
  EXPECT_EQ(rightSide, "││││││││││");
  EXPECT_TRUE(vp.mouse.Requests().empty());  // every mouse request carried the flag 0
}

// shownText is given without its trailing blanks, which the test adds up to the 35 columns of the
// field. handedBack is the item after CloseList has trimmed it.
struct FieldCase {
  const char* name;
  std::string item;
  std::string shownText;  // columns 7 to 41
  std::string handedBack;
  friend void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }
};

class DisplayFields : public ::testing::TestWithParam<FieldCase> {};

// The screen is read before the key that closes the list, since trimming happens at the close:
// leading blanks are still displayed but are gone from the item afterwards. Items count from 1, so
// the case's item is items[1]. The second item shows that a neighbour comes through unchanged.
TEST_P(DisplayFields, CutTheItemOnTheScreenAndHandItBackWholeAndTrimmed) {
  const FieldCase& c = GetParam();
  VirtualPlatform vp;
  ListCall call = ListCall::Of({c.item, "ZZ"});
  std::string shown;
  vp.WaitMs(100).Do([&] { shown = vp.console.Text(8, 7, 41); });
  vp.Key(platform::key::Enter);
  call.Run();
  EXPECT_EQ(shown, c.shownText + std::string(35 - c.shownText.size(), ' '));
  EXPECT_EQ(call.items[1], c.handedBack);
  EXPECT_EQ(call.items[2], "ZZ");
}

const std::string k35 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678";  // width - 3 characters

// The item of exactly 35 characters fills its field with nothing cut. The longer one also has a
// blank inside, which has to survive, because trimming works on the two ends. Tabs do not count as
// blanks, and an item of blanks alone comes back empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayFields,
    ::testing::Values(FieldCase{"WidthLessThree", k35, k35, k35},
                      FieldCase{"LongerIsCutOnTheScreenOnly", k35 + "9 " + k35, k35, k35 + "9 " + k35},
                      FieldCase{"LeadingBlanks", "  LEAD", "  LEAD", "LEAD"},
                      FieldCase{"TabsAreKept", "\tTAB\t", "\tTAB\t", "\tTAB\t"},
                      FieldCase{"AllBlank", "   ", "", ""}),
    ByName());

TEST(ListWindow, ItemLongerThanItsFieldIsCutOnTheScreenAndHandedBackWhole) {
  // 36 characters in a field of 35: cut on the screen, where the right frame side
  // stays intact, and handed back whole.
  VirtualPlatform vp;
  ListCall call = ListCall::Of({k35 + "9"});
  std::string row;
  vp.WaitMs(100).Do([&] { row = vp.console.Text(8, 5, 42); });
  vp.Key(platform::key::Enter);
  call.Run();
  EXPECT_EQ(row, "\xB3 " + k35 + "\xB3");
  EXPECT_EQ(call.items[1], k35 + "9");
}

// The tags count from 1 like the items, so the leading 0 belongs to no item and item 1 has the
// first 1. The number after each mark is the cell's attribute: 11 on the cursor row, 113 on the
// others.
TEST(ListWindow, PresetTagsShowAtOnceAndCountWhenTheUserFinishes) {
  // Only a tag of exactly 1 is a tag: 2 and -1 show no mark and do not count, and the
  // finish leaves them as they were.
  VirtualPlatform vp;
  ListCall call = ListCall::Of(LetterNames(5));
  call.tags = {0, 1, 0, 2, 1, -1};
  std::vector<std::string> marks;
  vp.WaitMs(100).Do([&] {
    for (int n = 1; n <= 5; ++n) {
      const platform::Cell cell = vp.console.At(call.ItemRow(n), 6);
      marks.push_back(Shown(vp, call.ItemRow(n), 6, 6) + std::to_string(cell.attribute));
    }
  });
  vp.Key(platform::key::Enter);
  call.Run();
  EXPECT_EQ(marks, (std::vector<std::string>{"►11", " 113", " 113", "►113", " 113"}));
  // Items 1 and 4 are counted. Enter is no cancel, so CloseList clears nothing and the vector
  // comes back value for value.
  EXPECT_EQ(call.taggedCount, 2);
  EXPECT_EQ(call.tags, (std::vector<int16_t>{0, 1, 0, 2, 1, -1}));
}

// Each row gets its own attribute and the letters shift by one from row to row, so a cell put back
// in the wrong place or the wrong colour would make the buffers differ.
TEST(ListWindow, ClosingPutsBackTheScreenUnderTheWindow) {
  VirtualPlatform vp;
  for (int row = 1; row <= 25; ++row) {
    std::string line;
    for (int column = 1; column <= 80; ++column) line += static_cast<char>('a' + (row + column) % 26);
    const int16_t r = static_cast<int16_t>(row), one = 1, attribute = static_cast<int16_t>(row);
    screen::PrintAt(line, r, one, attribute);
  }
  // Held as a value of its own, so drawing the window later does not change it.
  const platform::TextBuffer before = vp.console.Active();
  ListCall call = ListCall::Of(LetterNames(25));
  // Tags the first item, jumps to the end and tags again, so the close is tested after the window
  // has scrolled and been redrawn.
  vp.Keys(" ").Key(End()).Keys(" \r");
  call.Run();
  EXPECT_TRUE(vp.console.Active() == before);
  EXPECT_EQ(call.taggedCount, 2);
}

}  // namespace
}  // namespace taglist::testing
