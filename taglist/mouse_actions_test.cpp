// The list with the mouse switched on: pointing and clicking, dragging, the chords with
// the right button, the prompt line, the scroll bar and its auto-repeat on the virtual
// clock, and what an idle pass costs.

#include <gtest/gtest.h>

#include <algorithm>

#include "taglist/taglist_test_support.h"

namespace taglist::testing {
namespace {
using platform::virt::ToneEvent;
using platform::virt::VirtualPlatform;

// The program's window with the mouse on: item rows 8 to 17, lower separator 18,
// prompt 19, scroll bar in column 42 (up arrow 8, track 9 to 16, down arrow 17).
ListCall MouseList(int itemCount) {
  ListCall call = ListCall::Of(LetterNames(itemCount));
  call.mouseOn = 1;
  return call;
}

// The pointer rests on the cell, the left button goes down and comes up again.
void Click(VirtualPlatform& vp, int column, int row, int buttonsHeld = 0) {
  // The rest before the press matters: a pass that sees no button down records pressColumn and the
  // press time and sets repeatCount to 0. Without it a click on the scroll bar would not count as
  // begun there. With buttonsHeld 2 the press reads as 2 | 1 = 3, both buttons, and no pass sees
  // them all up.
  vp.Mouse(column, row, buttonsHeld).WaitMs(5).Mouse(column, row, buttonsHeld | 1).WaitMs(30);
  vp.Mouse(column, row, buttonsHeld).WaitMs(30);
}

// The item's number as its name gives it ("C03.DAT" is 3), or 0 for none.
int Number(const std::string& item) { return item.empty() ? 0 : std::stoi(item.substr(1)); }

// One warning is a tone of 700 Hz followed by one of 880 Hz, so counting the first counts warnings
// and not tones.
size_t Beeps(const VirtualPlatform& vp) {
  return static_cast<size_t>(std::count_if(vp.speaker.Events().begin(), vp.speaker.Events().end(),
                                           [](const ToneEvent& e) { return e.toneHz == 700; }));
}

// Row 10 is the third item row, so the press puts the cursor on item 1 + (10 - 8) = 3. The tag
// waits for the release, which is why the mark is read once before it and once after. Its
// attribute 11 is the cursor row's colour, in which DrawTagMark writes the cell.
TEST(MouseClick, MovesTheCursorWhilePressedAndTogglesTheTagOnRelease) {
  VirtualPlatform vp;
  ListCall call = MouseList(25);
  std::string whilePressed, markWhilePressed, afterRelease, mark;
  uint8_t markAttribute = 0;
  vp.WaitMs(100).Mouse(20, 10, 0).WaitMs(5).Mouse(20, 10, 1).WaitMs(30).Do([&] {
    whilePressed = CursorItem(vp, call);
    markWhilePressed = Shown(vp, 10, 6, 6);
  });
  vp.Mouse(20, 10, 0).WaitMs(30).Do([&] {
    afterRelease = CursorItem(vp, call);
    mark = Shown(vp, 10, 6, 6);
    markAttribute = vp.console.At(10, 6).attribute;
  });
  vp.Key(platform::key::Enter);
  call.Run();
  EXPECT_EQ(whilePressed, "C03.DAT");
  EXPECT_EQ(markWhilePressed, " ");
  EXPECT_EQ(afterRelease, "C03.DAT");
  EXPECT_EQ(mark, "►");
  EXPECT_EQ(markAttribute, 11);
  EXPECT_EQ(call.Tagged(), std::vector<int>{3});
}

// The press starts on row 9, item 2, and each pass with the button down moves the cursor to the
// pointer's row. One release is counted at the end, so item 5 alone is tagged and the rows passed
// on the way stay as they were.
TEST(MouseClick, DragMovesTheCursorAlongAndTheReleaseTagsWhereItEnded) {
  VirtualPlatform vp;
  ListCall call = MouseList(25);
  std::vector<std::string> path;
  vp.WaitMs(100).Mouse(20, 9, 0).WaitMs(5).Mouse(20, 9, 1).WaitMs(20);
  for (const int row : {10, 11, 12}) {
    vp.Mouse(25, row, 1).WaitMs(20).Do([&] { path.push_back(CursorItem(vp, call)); });
  }
  vp.Mouse(25, 12, 0).WaitMs(30).Key(platform::key::Enter);
  call.Run();
  EXPECT_EQ(path, (std::vector<std::string>{"C03.DAT", "D04.DAT", "E05.DAT"}));
  EXPECT_EQ(call.Tagged(), std::vector<int>{5});
}

TEST(MouseClick, ThatNoPassSawDoesNotMoveTheCursor) {
  // Press and release between two passes: with no press seen yet nothing happens; after a
  // seen click the release toggles the current item, wherever the pointer is.
  VirtualPlatform vp;
  ListCall call = MouseList(25);
  std::string afterFirst, afterSecond, afterThird;
  // No wait stands between press and release, so a pass finds a release count of 1 with no button
  // down. lastButtons is still 0, and neither the single tag nor tagging all applies.
  vp.WaitMs(100).Mouse(20, 12, 1).Mouse(20, 12, 0).WaitMs(30).Do([&] {
    afterFirst = CursorItem(vp, call) + Shown(vp, 12, 6, 6) + Shown(vp, 8, 6, 6);
  });
  Click(vp, 20, 10);
  vp.Do([&] { afterSecond = CursorItem(vp, call) + Shown(vp, 10, 6, 6); });
  // lastButtons keeps the 1 of the earlier click and the cursor has not moved, so the release on
  // row 14 takes the tag off item 3.
  vp.Mouse(20, 14, 1).Mouse(20, 14, 0).WaitMs(30).Do([&] {
    afterThird = CursorItem(vp, call) + Shown(vp, 10, 6, 6) + Shown(vp, 14, 6, 6);
  });
  vp.Key(platform::key::Enter);
  call.Run();
  EXPECT_EQ(afterFirst, "A01.DAT  ");
  EXPECT_EQ(afterSecond, "C03.DAT►");
  EXPECT_EQ(afterThird, "C03.DAT  ");
  EXPECT_TRUE(call.Tagged().empty());
}

TEST(MouseClick, HidesThePointerForTheMarkOnlyWhenItStandsOnTheMarkCell) {
  auto hidesForClickAt = [](int column) {
    VirtualPlatform vp;
    ListCall call = MouseList(25);
    // Pressed on the row first, so that the release pass itself moves no cursor.
    vp.WaitMs(100).Mouse(column, 10, 0).WaitMs(5).Mouse(column, 10, 1).WaitMs(30);
    size_t before = 0, after = 0;
    // Counted from here on because the press itself moved the cursor to item 3, and RefreshList
    // hides the pointer for that.
    vp.Do([&] { before = vp.mouse.Requests().size(); });
    vp.Mouse(column, 10, 0).WaitMs(30).Do([&] {
      // Request 2 hides the pointer.
      after = static_cast<size_t>(std::count(vp.mouse.Requests().begin() + static_cast<long>(before),
                                             vp.mouse.Requests().end(), int16_t{2}));
    });
    vp.Key(platform::key::Enter);
    call.Run();
    EXPECT_EQ(call.Tagged(), std::vector<int>{3});
    return after;
  };
  // Column 6 is the mark cell, just inside the frame side in column 5.
  EXPECT_EQ(hidesForClickAt(6), 1u);
  EXPECT_EQ(hidesForClickAt(20), 0u);
}

// ReadMouse looks at the right button's releases before it reads the position, so the place of the
// click does not matter. The cancel clears the tag set by the click as well as the one set before
// the call. A counter of 0 at the end means that each hiding in the list was matched by a showing;
// one too few would leave the caller without a pointer.
TEST(MouseButtons, RightClickAnywhereCancelsAndLeavesThePointerShown) {
  VirtualPlatform vp;
  int16_t ax = 1, bx = 0, cx = 0, dx = 0;
  vp.mouse.Interrupt33(ax, bx, cx, dx);  // the caller shows the pointer
  ListCall call = MouseList(25);
  call.tags[7] = 1;
  vp.WaitMs(100);
  Click(vp, 20, 9);
  vp.Mouse(70, 24, 0).WaitMs(5).Mouse(70, 24, 2).WaitMs(30).Mouse(70, 24, 0);
  call.Run();
  EXPECT_EQ(call.taggedCount, 0);
  EXPECT_TRUE(call.Tagged().empty());
  EXPECT_EQ(vp.mouse.PointerCounter(), 0);
}

// With the right button down lastButtons is above 1, so each left release flips all the tags
// together: on, off, on. The cursor does not follow the pointer, since that takes the left button
// alone. The right button is never released before the end, and so nothing cancels.
TEST(MouseButtons, RightHeldWithLeftClicksTagsAllThenUntagsAllThenFinishesOutside) {
  VirtualPlatform vp;
  ListCall call = MouseList(25);
  std::string marksAfterFirst, marksAfterSecond, marksAfterThird;
  auto marks = [&] {
    std::string m;
    for (int row = 8; row <= 17; ++row) m += Shown(vp, row, 6, 6);
    return m;
  };
  vp.WaitMs(100).Mouse(20, 10, 2).WaitMs(20);
  Click(vp, 20, 10, 2);
  vp.Do([&] { marksAfterFirst = marks(); });
  Click(vp, 20, 12, 2);
  vp.Do([&] { marksAfterSecond = marks(); });
  Click(vp, 20, 12, 2);
  vp.Do([&] { marksAfterThird = marks(); });
  // Outside the window a left release with buttons still at 2 closes the list as finished, and the
  // 25 tags of the third flip are kept and counted.
  Click(vp, 60, 3, 2);  // outside the window, the right button still held
  call.Run();
  EXPECT_EQ(marksAfterFirst, "►►►►►►►►►►");
  EXPECT_EQ(marksAfterSecond, "          ");
  EXPECT_EQ(marksAfterThird, "►►►►►►►►►►");
  EXPECT_EQ(call.taggedCount, 25);
}

TEST(MouseButtons, LettingTheRightGoFirstAfterTagAllCancels) {
  VirtualPlatform vp;
  ListCall call = MouseList(25);
  vp.WaitMs(100).Mouse(20, 10, 2).WaitMs(20);
  Click(vp, 20, 10, 2);
  // The release of the right button counts as a cancel even after it served in a chord, and the
  // close then clears the 25 tags just set.
  vp.Mouse(20, 10, 0).WaitMs(30);
  call.Run();
  EXPECT_EQ(call.taggedCount, 0);
  EXPECT_TRUE(call.Tagged().empty());
}

TEST(PromptLine, AClickFinishesButOnTheFrameSideItBeeps) {
  VirtualPlatform vp;
  ListCall call = MouseList(25);
  size_t beepsAfterFrameClick = 0;
  vp.WaitMs(100);
  Click(vp, 20, 9);
  // Column 42 is the right frame side. There a release below the item rows beeps and returns
  // before the test for the prompt row is reached, so the list stays open.
  Click(vp, 42, 19);
  vp.WaitMs(50).Do([&] { beepsAfterFrameClick = Beeps(vp); });
  Click(vp, 30, 19);
  call.Run();
  EXPECT_EQ(beepsAfterFrameClick, 1u);
  EXPECT_EQ(call.Tagged(), std::vector<int>{2});
  EXPECT_EQ(call.taggedCount, 1);
}

struct PlaceCase {
  const char* name;
  int column, row;
  size_t beeps;
};

// The window's inside starts below row 7 and right of column 5, so the upper separator and the
// left side count as outside and beep. The lower separator counts as inside, where a release off
// the item rows and off the prompt has no effect. The click in the scroll bar column does move the
// cursor; what is checked is that it neither beeps nor tags.
TEST(MouseClick, OnAPlaceWithoutMeaningBeepsOrDoesNothing) {
  const std::vector<PlaceCase> cases{
      {"title", 20, 6, 1},          {"upper separator", 20, 7, 1},
      {"top frame line", 20, 5, 1}, {"bottom frame line", 20, 20, 1},
      {"left frame side", 5, 10, 1}, {"far outside", 70, 24, 1},
      {"lower separator", 20, 18, 0}, {"lower separator at the frame side", 42, 18, 1},
      {"scroll bar column at an item row", 42, 12, 0}};
  for (const PlaceCase& c : cases) {
    // With sound 0, Beep returns before it reaches the speaker, so the same places must stay
    // silent.
    for (const int16_t sound : {int16_t{1}, int16_t{0}}) {
      SCOPED_TRACE(std::string(c.name) + ", sound " + std::to_string(sound));
      VirtualPlatform vp;
      ListCall call = MouseList(25);
      call.sound = sound;
      vp.WaitMs(100);
      Click(vp, c.column, c.row);
      vp.WaitMs(50).Key(platform::key::Enter);
      call.Run();
      EXPECT_EQ(Beeps(vp), sound == 0 ? 0 : c.beeps);
      EXPECT_TRUE(call.Tagged().empty());
    }
  }
}

// A track row leads to (row - 9) * 100 / 7 + 1, rounded. Row 10 gives 15.3 and so item 15, and row
// 15 gives 86.7 and so item 87. Row 16 gives 101, which is held to the last item, 100.
TEST(ScrollBar, TrackRowsDivideTheListEvenly) {
  // 100 items: the track rows 9 to 16 lead to items 1, 15, 30, 44, 58, 72, 87 and 100.
  const std::vector<int> expected{1, 15, 30, 44, 58, 72, 87, 100};
  std::vector<int> reached;
  VirtualPlatform vp;
  ListCall call = MouseList(100);
  vp.WaitMs(100);
  for (int row = 16; row >= 9; --row) {
    Click(vp, 42, row);
    // The rows are clicked from the bottom up, so inserting at the front leaves the results in the
    // order of the rows.
    vp.Do([&] { reached.insert(reached.begin(), Number(CursorItem(vp, call))); });
  }
  vp.Key(platform::key::Enter);
  call.Run();
  EXPECT_EQ(reached, expected);
  EXPECT_TRUE(call.Tagged().empty());  // a release on the scroll bar tags nothing
}

// Rows 8 and 17 do not use the track formula but take the item before or after the cursor. The
// target is then held between 1 and the item count: the first click stays on item 1, and the last
// one, after End, on item 25.
TEST(ScrollBar, ArrowsStepOneItemAndStopAtTheEnds) {
  VirtualPlatform vp;
  ListCall call = MouseList(25);
  std::vector<int> reached;
  auto note = [&] { reached.push_back(Number(CursorItem(vp, call))); };
  vp.WaitMs(100);
  Click(vp, 42, 8);
  vp.Do(note);
  Click(vp, 42, 17);
  vp.Do(note);
  Click(vp, 42, 17);
  vp.Do(note);
  Click(vp, 42, 8);
  vp.Do(note);
  vp.Key(End()).WaitMs(30);
  Click(vp, 42, 17);
  vp.Do(note);
  vp.Key(platform::key::Enter);
  call.Run();
  EXPECT_EQ(reached, (std::vector<int>{1, 2, 3, 2, 25}));
}

TEST(ScrollBar, PressBegunElsewhereDoesNotScrollWhenDraggedOntoIt) {
  VirtualPlatform vp;
  ListCall call = MouseList(100);
  std::string cursorItem;
  vp.WaitMs(100).Mouse(20, 10, 0).WaitMs(5).Mouse(20, 10, 1).WaitMs(20);
  // pressColumn is still 20 from the last pass before the press, so ScrollBarClick is not called.
  // The wait of 800 ms is longer than the repeat delay, so a repeat that started by mistake would
  // show as well. In this column the cursor does not follow the pointer either and stays on item
  // 3.
  vp.Mouse(42, 16, 1).WaitMs(800).Do([&] { cursorItem = CursorItem(vp, call); });
  vp.Mouse(42, 16, 0).WaitMs(30).Key(platform::key::Enter);
  call.Run();
  EXPECT_EQ(cursorItem, "C03.DAT");
}

// The first pass acts because repeatCount is 1, and the later ones return until half a second has
// gone by. At 600 ms about 100 passes have repeated, which takes the cursor from 2 to about 102.
// The list is long enough that its end does not stop the count.
TEST(ScrollBar, HeldArrowActsAtOnceWaitsHalfASecondThenRepeatsEveryPass) {
  // Every pass lets one virtual millisecond pass; the time of day is single precision,
  // so the half second is met to within a few milliseconds.
  VirtualPlatform vp;
  ListCall call = MouseList(250);
  int at100 = 0, at450 = 0, at600 = 0, atRelease = 0, later = 0;
  auto cursor = [&] { return Number(CursorItem(vp, call)); };
  vp.WaitMs(100).Mouse(42, 17, 0).WaitMs(5).Mouse(42, 17, 1);
  vp.WaitMs(100).Do([&] { at100 = cursor(); });
  vp.WaitMs(350).Do([&] { at450 = cursor(); });
  vp.WaitMs(150).Do([&] { at600 = cursor(); });
  // Read just after the release rather than before it, so that passes still running with the
  // button down do not count as a late repeat.
  vp.WaitMs(10).Mouse(42, 17, 0).WaitMs(2).Do([&] { atRelease = cursor(); });
  vp.WaitMs(300).Do([&] { later = cursor(); });
  vp.Key(platform::key::Enter);
  call.Run();
  EXPECT_EQ(at100, 2);
  EXPECT_EQ(at450, 2);
  EXPECT_GE(at600, 2 + 100 - 8);
  EXPECT_LE(at600, 2 + 100 + 8);
  EXPECT_EQ(later, atRelease);
}

// After midnight the clock starts again near 0 while pressTime is about 86399.9. The difference is
// far below half a second, and with repeatCount past 1 each pass returns without a step. A pass
// with the button up takes a new pressTime and sets the count to 0, so the next press steps at
// once and repeats again.
TEST(ScrollBar, RepeatHeldAcrossMidnightStopsUntilTheNextPress) {
  VirtualPlatform vp;
  vp.clock.SetTimeOfDay(86399.8);
  ListCall call = MouseList(250);
  int afterMidnight = 0, newPress = 0, newPressRepeating = 0;
  auto cursor = [&] { return Number(CursorItem(vp, call)); };
  vp.WaitMs(95).Mouse(42, 17, 0).WaitMs(5).Mouse(42, 17, 1);  // pressed at 23:59:59.9
  vp.WaitMs(1300).Do([&] { afterMidnight = cursor(); });
  vp.Mouse(42, 17, 0).WaitMs(100).Mouse(42, 17, 1).WaitMs(50).Do([&] { newPress = cursor(); });
  vp.WaitMs(550).Do([&] { newPressRepeating = cursor(); });
  vp.Mouse(42, 17, 0).WaitMs(30).Key(platform::key::Enter);
  call.Run();
  EXPECT_EQ(afterMidnight, 2);
  EXPECT_EQ(newPress, 3);
  // The new press has been held for 600 ms, which leaves about 100 ms of repeats; the bound is far
  // lower and so does not depend on exact timing.
  EXPECT_GT(newPressRepeating, 30);
}

// The track divisor is the number of rows less 3, here -2, -1 and 0, and ScrollBarClick returns
// before it divides. That return also comes before the arrow rows are looked at, so they do not
// step either. The hold of 700 ms outlasts the repeat delay, and each item row is tried in turn.
TEST(ScrollBar, WithFewerThanFourRowsAPressOnTheFrameSideDoesNothing) {
  for (const int16_t rows : {int16_t{1}, int16_t{2}, int16_t{3}}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    VirtualPlatform vp;
    ListCall call = ListCall::Of(LetterNames(5), rows);
    call.mouseOn = 1;
    std::vector<std::string> cursorItems;
    vp.WaitMs(100);
    for (int row = call.ItemRow(1); row <= call.ItemRow(rows); ++row) {
      vp.Mouse(42, row, 0).WaitMs(5).Mouse(42, row, 1).WaitMs(700).Mouse(42, row, 0).WaitMs(20);
      vp.Do([&] { cursorItems.push_back(CursorItem(vp, call)); });
    }
    vp.Key(platform::key::Enter);
    call.Run();
    EXPECT_EQ(cursorItems, std::vector<std::string>(static_cast<size_t>(rows), "A01.DAT"));
  }
}

TEST(MouseButtons, WithTheMouseOnButNoDriverTheKeysStillWork) {
  // Unanswered release requests must not read as a right-button release (a cancel).
  VirtualPlatform vp;
  // mouseOn stays 1 while no driver answers, so OpenList sets mouseAnswers to false and ReadMouse
  // ignores the button number left in place of the right button's count.
  vp.script.SetMousePresent(false);
  ListCall call = MouseList(25);
  vp.WaitMs(100).Keys(" \r");
  call.Run();
  EXPECT_EQ(call.Tagged(), std::vector<int>{1});
  EXPECT_EQ(call.taggedCount, 1);
}

// An idle pass asks for the left releases, the right releases and then the position, which are the
// requests 6, 6 and 3. Any hiding or showing of the pointer would break this pattern, and any
// drawing would be expected to raise the count of presents.
TEST(PollingLoop, AnIdlePassCostsOnePollAndThreeMouseRequests) {
  VirtualPlatform vp;
  ListCall call = MouseList(25);
  uint64_t polls[2]{};
  size_t requests[2]{};
  int presents[2]{};
  std::vector<int16_t> slice;
  // The first 200 ms let the opening and its drawing finish, so the two readings enclose idle
  // passes alone.
  vp.WaitMs(200).Do([&] {
    polls[0] = vp.keyboard.Polls();
    requests[0] = vp.mouse.Requests().size();
    presents[0] = vp.console.Presents();
  });
  vp.WaitMs(100).Do([&] {
    polls[1] = vp.keyboard.Polls();
    requests[1] = vp.mouse.Requests().size();
    presents[1] = vp.console.Presents();
    slice.assign(vp.mouse.Requests().begin() + static_cast<long>(requests[0]), vp.mouse.Requests().end());
  });
  vp.Key(platform::key::Enter);
  call.Run();
  const uint64_t passes = polls[1] - polls[0];
  EXPECT_NEAR(static_cast<double>(passes), 100, 1);  // one virtual millisecond each
  ASSERT_EQ(requests[1] - requests[0], 3 * passes);
  // Comparing in groups of three checks the order within each pass and not just the totals; a
  // group out of step would fail with its pass number.
  for (size_t i = 0; i < slice.size(); i += 3) {
    ASSERT_EQ(std::vector<int16_t>(slice.begin() + static_cast<long>(i), slice.begin() + static_cast<long>(i) + 3),
              (std::vector<int16_t>{6, 6, 3}))
        << "pass " << i / 3;
  }
  EXPECT_EQ(presents[1], presents[0]);
}

}  // namespace
}  // namespace taglist::testing
