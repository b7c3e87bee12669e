/*
 * Pushes windows and bare regions onto a save stack, pops them again, and checks both the raw
 * words of the stack and the cells on the screen. The fixture fills the screen with a known
 * pattern and keeps a copy, which supplies the expected record words as well as the expected
 * screen after a restore. Stacks meant for a push start zeroed, because a zero in word 0 means
 * empty.
 */
#include <vector>

#include "screen/screen.h"
#include "screen/screen_test_support.h"

namespace screen {
namespace {

using platform::Cell;
using platform::virt::ToneEvent;
using platform::virt::VirtualPlatform;
using testing::Background;
using testing::Rect;

class SaveStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A screen whose every cell differs, so a cell restored to the wrong place shows.
    for (int i = 0; i < platform::kRows * platform::kColumns; ++i) {
      // The character repeats every 256 cells, but by then the attribute has moved on because 251
      // is smaller: cell 0 is (0, 0) and cell 256 is (0, 1).
      vp.console.Active()[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i / 251)};
    }
    before = vp.console.Active();
  }
  static uint16_t WordOf(const Cell& cell) { return static_cast<uint16_t>(cell.character | cell.attribute << 8); }
  // Corners are stored zero-based, so (5, 5) becomes 4 * 256 + 4 = 1028.
  static uint16_t Corner(int row, int column) { return static_cast<uint16_t>((row - 1) * 256 + column - 1); }

  VirtualPlatform vp;
  platform::TextBuffer before{};
};

TEST_F(SaveStackTest, RecordLayoutOfAWindowWithoutShadow) {
  SaveStack stack(2001, 0);
  SaveAndDrawBox("List", 1, 5, 5, 10, 40, 112, 1, 0, 0, stack);

  ASSERT_EQ(stack[0], 438);  // 2 * 216 + 6
  size_t word = 1;
  for (int row = 5; row <= 10; ++row) {
    for (int column = 5; column <= 40; ++column) {
      // Compared with the copy, not the live screen, because the window already covers these
      // cells; a match shows that saving came before drawing.
      ASSERT_EQ(stack[word++], WordOf(before[platform::CellIndex(row, column)])) << row << "," << column;
    }
  }
  EXPECT_EQ(stack[217], 4 * 256 + 4);
  EXPECT_EQ(stack[218], 9 * 256 + 39);
  EXPECT_EQ(stack[219], 0);  // the flag word, at the header's byte offset
  for (size_t i = 220; i < stack.size(); ++i) ASSERT_EQ(stack[i], 0) << i;
  EXPECT_EQ(vp.console.At(5, 5), (Cell{201, 112}));  // and the window is drawn
}

TEST_F(SaveStackTest, SavedRegionWidensByTheShadowAndStopsAtTheScreensEdge) {
  struct Row {
    int16_t top, left, bottom, right, shadow;
    int savedTop, savedLeft, savedBottom, savedRight;
  };
  // Shadow 4 adds a row below and two columns to the right, so 10, 40 becomes 11, 42; a negative
  // shadow widens like its absolute value, and shadow 1 adds nothing. The last two rows are
  // clamped: top 0 and left -1 become 1, and bottom 26 and right 82 become 25 and 80.
  for (const Row& r : {Row{5, 5, 10, 40, 0, 5, 5, 10, 40}, Row{5, 5, 10, 40, 4, 5, 5, 11, 42},
                       Row{5, 5, 10, 40, -2, 4, 3, 10, 40}, Row{5, 5, 10, 40, 3, 4, 5, 10, 42},
                       Row{5, 5, 10, 40, -5, 5, 3, 11, 40}, Row{5, 5, 10, 40, 1, 5, 5, 10, 40},
                       Row{1, 1, 5, 10, 2, 1, 1, 5, 10}, Row{20, 70, 25, 80, 4, 20, 70, 25, 80}}) {
    SCOPED_TRACE(::testing::Message() << r.top << "," << r.left << " shadow " << r.shadow);
    // The rows share one fixture, so the pattern is put back before each.
    vp.console.Active() = before;
    SaveStack stack(2001, 0);
    SaveAndDrawBox("", 0, r.top, r.left, r.bottom, r.right, 112, 2, r.shadow, 0, stack);
    const int cells = (r.savedBottom - r.savedTop + 1) * (r.savedRight - r.savedLeft + 1);
    ASSERT_EQ(stack[0], 2 * cells + 6);
    EXPECT_EQ(stack[1], WordOf(before[platform::CellIndex(r.savedTop, r.savedLeft)]));
    EXPECT_EQ(stack[cells], WordOf(before[platform::CellIndex(r.savedBottom, r.savedRight)]));
    EXPECT_EQ(stack[cells + 1], Corner(r.savedTop, r.savedLeft));
    EXPECT_EQ(stack[cells + 2], Corner(r.savedBottom, r.savedRight));

    RestoreBox(stack);
    EXPECT_EQ(stack[0], 0);
    EXPECT_EQ(vp.console.Active(), before);  // the shadow went with the window
  }
}

TEST_F(SaveStackTest, NestedWindowsRestoreInReverseOrder) {
  SaveStack stack(2001, 0);
  SaveAndDrawBox("Outer", 1, 3, 3, 15, 60, 112, 1, 4, 0, stack);
  PrintAt("written inside the outer window", 5, 5, 113);
  // Taken after the text is printed, since closing the inner window must bring that text back too.
  const platform::TextBuffer withOuter = vp.console.Active();
  const uint16_t outerHeader = stack[0];

  SaveAndDrawBox("Inner", 2, 10, 40, 20, 75, 116, 2, -4, 0, stack);
  PrintAt("and inside the inner one", 12, 42, 127);
  // Shadow -4 widens rows 10-20 to 10-21 and columns 40-75 to 40-77, hence 12 * 38 cells.
  EXPECT_EQ(stack[0], outerHeader + 2 * (12 * 38) + 6);

  RestoreBox(stack);
  EXPECT_EQ(stack[0], outerHeader);
  EXPECT_EQ(vp.console.Active(), withOuter);
  RestoreBox(stack);
  EXPECT_EQ(stack[0], 0);
  EXPECT_EQ(vp.console.Active(), before);

  RestoreBox(stack);  // an empty stack: nothing happens
  EXPECT_EQ(vp.console.Active(), before);
}

TEST_F(SaveStackTest, OnlyAWindowThatOpenedWithTheSweepClosesWithTheFallingOne) {
  struct Row {
    int16_t shadow, sound;
    uint16_t flag;
  };
  // The flag needs both a negative shadow and a sound whose low byte is 1; 257 is 0x0101, so it
  // counts as 1.
  for (const Row& r : {Row{-4, 1, 1}, Row{-4, 2, 0}, Row{-4, 3, 0}, Row{4, 1, 0}, Row{-4, 257, 1}}) {
    SCOPED_TRACE(::testing::Message() << "shadow " << r.shadow << " sound " << r.sound);
    VirtualPlatform fresh;
    SaveStack stack(2001, 0);
    SaveAndDrawBox("", 0, 10, 10, 14, 70, 116, 2, r.shadow, r.sound, stack);
    EXPECT_EQ(stack[stack[0] / 2], r.flag);
    const size_t openingEvents = fresh.speaker.Events().size();
    EXPECT_EQ(openingEvents, r.flag ? 20u : (r.sound == 2 ? 2u : 0u));

    const uint64_t closing = fresh.clock.Now();
    RestoreBox(stack);
    // Skips the opening sounds, leaving only what the restore played.
    const std::vector<ToneEvent> events(fresh.speaker.Events().begin() + static_cast<long>(openingEvents),
                                        fresh.speaker.Events().end());
    if (r.flag) {
      ASSERT_EQ(events.size(), 20u);
      EXPECT_EQ(events.front(), (ToneEvent{ToneEvent::Kind::On, closing, 100}));
      EXPECT_EQ(events.back(), (ToneEvent{ToneEvent::Kind::Off, closing + 139500}));
    } else {
      EXPECT_TRUE(events.empty());
      EXPECT_EQ(fresh.clock.Now(), closing);  // the restore itself is instant
    }
  }
}

// The header becomes 2 * 20 + 6 = 46, so the array needs an index 23: 24 words suffice and 23 do
// not.
TEST_F(SaveStackTest, ARecordFitsExactlyWhenTheStackHasRoomForItsLastWord) {
  // 4 rows of 5 cells: the record's flag word lands at word 20 + 3 = 23.
  SaveStack fits(24, 0);
  SaveRegion(1, 1, 4, 5, false, 0, fits);
  EXPECT_EQ(fits[0], 46);

  SaveStack tooSmall(23, 0);
  SaveRegion(1, 1, 4, 5, false, 0, tooSmall);
  EXPECT_EQ(tooSmall, SaveStack(23, 0));
}

TEST_F(SaveStackTest, ARefusedPushLeavesTheStackAsItWasAndDrawsTheWindow) {
  SaveStack stack(300, 0);
  SaveAndDrawBox("", 0, 2, 2, 4, 11, 112, 1, 0, 0, stack);  // 30 cells: fits
  const SaveStack afterOuter = stack;

  // The header would grow from 66 to 66 + 2 * 756 + 6 = 1584, which is word 792 of a 300-word
  // array.
  SaveAndDrawBox("", 0, 10, 10, 20, 70, 116, 2, 4, 0, stack);  // 12 x 63 cells: does not
  EXPECT_EQ(stack, afterOuter);
  EXPECT_EQ(vp.console.At(10, 10), (Cell{218, 116}));

  // The next restore closes the newest record that was saved: the outer window.
  RestoreBox(stack);
  EXPECT_EQ(stack[0], 0);
  EXPECT_EQ(vp.console.At(10, 10), (Cell{218, 116}));  // the unsaved window stays
  for (const auto& [row, column] : Rect(2, 2, 4, 11)) {
    EXPECT_EQ(vp.console.At(row, column), before[platform::CellIndex(row, column)]);
  }
}

TEST_F(SaveStackTest, StacksNoPushCouldHaveWrittenAreLeftAlone) {
  struct Row {
    const char* name;
    SaveStack stack;
  };
  SaveStack beforeTheCells(10, 0);  // corners of a 5 x 5 region behind a header of 16
  // A header of 16 puts the flag at word 8 and the corners at words 6 and 7. The 25 cells would
  // need 50 bytes in front of them, more than there are.
  beforeTheCells[0] = 16, beforeTheCells[6] = Corner(1, 1), beforeTheCells[7] = Corner(5, 5);
  SaveStack reversed(10, 0);
  reversed[0] = 16, reversed[6] = Corner(5, 5), reversed[7] = Corner(1, 1);
  // Each stack fails a different check in RestoreBox: 7 is odd, 400 points to word 200 of 3, and 4
  // is even and inside the array but below the minimum of 6.
  for (Row& r : std::vector<Row>{{"empty array", {}},
                                 {"odd header", {7, 0, 0, 0, 0, 0}},
                                 {"header past the array", {400, 0, 0}},
                                 {"header too small", {4, 0, 0, 0}},
                                 {"cells before byte 2", beforeTheCells},
                                 {"corners reversed", reversed}}) {
    SCOPED_TRACE(r.name);
    const SaveStack original = r.stack;
    RestoreBox(r.stack);
    EXPECT_EQ(r.stack, original);
    EXPECT_EQ(vp.console.Active(), before);
    EXPECT_TRUE(vp.speaker.Events().empty());
  }

  SaveStack none;
  SaveRegion(1, 1, 2, 2, false, 0, none);  // no header word to read: refused
  EXPECT_TRUE(none.empty());
  SaveStack offScreen(100, 0);
  // Row 26 lies below the screen's last row; the next call has its corners reversed.
  SaveRegion(24, 1, 26, 5, false, 0, offScreen);
  SaveRegion(5, 9, 4, 5, false, 0, offScreen);
  EXPECT_EQ(offScreen, SaveStack(100, 0));
}

}  // namespace
}  // namespace screen
