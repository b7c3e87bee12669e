// The keys of the list: moves and their bounds, pages, the first-letter jump, tagging,
// finishing and cancelling, and the beep for extended keys without a command.

#include <gtest/gtest.h>

#include "screen/screen.h"
#include "taglist/taglist_test_support.h"

namespace taglist::testing {
namespace {
using platform::virt::ToneEvent;
using platform::virt::VirtualPlatform;

struct WindowAfter {
  std::string cursorItem;
  std::string firstShown;
};

// Types the keys into a list of these names, then Enter; reports what the window
// showed just before the Enter.
WindowAfter RunKeys(ListCall& call, const std::vector<std::string>& keys) {
  // Built afresh here, so a test can call RunKeys several times without one run's screen or keys
  // reaching the next.
  VirtualPlatform vp;
  WindowAfter after;
  vp.WaitMs(100);
  for (const auto& key : keys) vp.Key(key).WaitMs(40);
  // Keys, waits and this step are only queued here. They take effect in order inside call.Run(),
  // so the window is read while the list is still open and after is filled by the time Run
  // returns.
  vp.Do([&] {
    after.cursorItem = CursorItem(vp, call);
    after.firstShown = ItemText(vp, call, 1);
  });
  // Queued last because it closes the list, which lets Run return.
  vp.Key(platform::key::Enter);
  call.Run();
  return after;
}

struct MoveCase {
  const char* name;
  int itemCount;
  std::vector<std::string> keys;
  std::string cursorItem, firstShown;
  friend void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }
};

class CursorMoves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(CursorMoves, StayWithinTheListAndScrollOnlyWhenTheCursorLeavesTheWindow) {
  const MoveCase& c = GetParam();
  ListCall call = ListCall::Of(LetterNames(c.itemCount));
  const WindowAfter after = RunKeys(call, c.keys);
  EXPECT_EQ(after.cursorItem, c.cursorItem);
  EXPECT_EQ(after.firstShown, c.firstShown);
}

// The window has ten rows, so at the end of 25 items it starts at item 16. From there two PgUp go
// 25, 20, 15, and item 15 becomes the top row. A page is the item count over five, rounded: 2
// items give 0.4 and no move, 12 give 2.4 and two, 13 give 2.6 and three, 8 give 1.6 and two.
// Targets past either end are clamped, as with Down on the second item and then PgUp: 2 - 5
// becomes 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, CursorMoves,
    ::testing::Values(
        MoveCase{"UpOnTheFirst", 25, {Up()}, "A01.DAT", "A01.DAT"},
        MoveCase{"DownThree", 25, {Down(), Down(), Down()}, "D04.DAT", "A01.DAT"},
        MoveCase{"DownOnTheLast", 25, {End(), Down()}, "Y25.DAT", "P16.DAT"},
        MoveCase{"UpInsideTheWindowDoesNotScroll", 25, {End(), Up(), Up()}, "W23.DAT", "P16.DAT"},
        MoveCase{"UpOutOfTheWindowLandsOnTheFirstRow", 25,
                 {End(), PgUp(), PgUp()}, "O15.DAT", "O15.DAT"},
        MoveCase{"PgDnIsAFifthOfTheList", 25, {PgDn()}, "F06.DAT", "A01.DAT"},
        MoveCase{"PgDnStopsAtTheEnd", 25, {PgDn(), PgDn(), PgDn(), PgDn(), PgDn(), PgDn()},
                 "Y25.DAT", "P16.DAT"},
        MoveCase{"PgUpStopsAtTheTop", 25, {Down(), PgUp()}, "A01.DAT", "A01.DAT"},
        MoveCase{"HomeFromTheEnd", 25, {End(), Home()}, "A01.DAT", "A01.DAT"},
        MoveCase{"PgDnOnTwoItemsStays", 2, {PgDn()}, "A01.DAT", "A01.DAT"},
        MoveCase{"PgDnOnTwelveItemsMovesTwo", 12, {PgDn()}, "C03.DAT", "A01.DAT"},
        MoveCase{"PgDnOnThirteenItemsMovesThree", 13, {PgDn()}, "D04.DAT", "A01.DAT"},
        MoveCase{"PgUpOnEightItemsMovesTwo", 8, {End(), PgUp()}, "F06.DAT", "A01.DAT"}),
    ByName());

TEST(CursorMoves, AtABoundRedrawNoItemRow) {
  // A mark written over an item row survives Up on the first item and Down on the last.
  for (const bool atEnd : {false, true}) {
    SCOPED_TRACE(atEnd ? "Down on the last" : "Up on the first");
    VirtualPlatform vp;
    ListCall call = ListCall::Of(LetterNames(25));
    std::string row;
    vp.WaitMs(100);
    // End has to come before the mark is written, since scrolling to the end redraws the rows and
    // would wipe it.
    if (atEnd) vp.Key(End()).WaitMs(40);
    // The mark goes straight to the text buffer, behind the list's back, so any redraw of that row
    // replaces it with the list's own text.
    vp.Do([&] { screen::PrintAt("X", 12, 30, 7); });
    vp.Key(atEnd ? Down() : Up()).WaitMs(40).Do([&] { row = vp.console.Text(12, 30, 30); });
    vp.Key(platform::key::Enter);
    call.Run();
    EXPECT_EQ(row, "X");
  }
}

struct JumpCase {
  const char* name;
  std::vector<std::string> keys;
  std::string cursorItem, firstShown;
  // Counted from 1 at the top of the window, not from the top of the screen.
  int cursorRow;
  friend void PrintTo(const JumpCase& c, std::ostream* os) { *os << c.name; }
};

class FirstLetter : public ::testing::TestWithParam<JumpCase> {};

TEST_P(FirstLetter, PutsTheFirstMatchOnTheTopRowUnlessTheListEndsFirst) {
  const JumpCase& c = GetParam();
  VirtualPlatform vp;
  ListCall call = ListCall::Of(LetterNames(25));
  WindowAfter after;
  int cursorRow = 0;
  std::string upper, lower;
  vp.WaitMs(100);
  for (const auto& key : c.keys) vp.Key(key).WaitMs(40);
  vp.Do([&] {
    after.cursorItem = CursorItem(vp, call);
    after.firstShown = ItemText(vp, call, 1);
    cursorRow = CursorRow(vp, call);
  });
  vp.Key(platform::key::Enter);
  call.Run();
  EXPECT_EQ(after.cursorItem, c.cursorItem);
  EXPECT_EQ(after.firstShown, c.firstShown);
  EXPECT_EQ(cursorRow, c.cursorRow);
}

// A found item goes to the top row if ten items remain from it on. Item 16 just fits, as 16 + 9 is
// 25. Item 20 would need rows up to 29, so the window is pinned to 16 through 25 and the cursor
// sits on row 20 - 16 + 1 = 5. The case without a match moves down first, so that a jump to item 1
// would be noticed.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstLetter,
    ::testing::Values(JumpCase{"Item3", {"C"}, "C03.DAT", "C03.DAT", 1},
                      JumpCase{"Item20ShowsTheEnd", {"T"}, "T20.DAT", "P16.DAT", 5},
                      JumpCase{"Item16IsStillOnTop", {"P"}, "P16.DAT", "P16.DAT", 1},
                      JumpCase{"LowerCaseKeyIsUpperCased", {"c"}, "C03.DAT", "C03.DAT", 1},
                      JumpCase{"SearchStartsAtItem1", {End(), "C"}, "C03.DAT", "C03.DAT", 1},
                      JumpCase{"NoMatchChangesNothing", {Down(), "Z", "?"}, "B02.DAT", "A01.DAT", 2}),
    ByName());

TEST(FirstLetter, FindsNoLowerCaseItemAndDoesNotCycle) {
  // Items are compared as they are; the same letter again goes back to the first match;
  // digits and punctuation are found like letters, after leading blanks.
  ListCall call = ListCall::Of({"  1ST", "BA", "BB", "BC", "_UNDER", "apple"});
  // Down moves on to BB, and the second B returns to BA; a search that went on from the cursor
  // would stop at BC.
  EXPECT_EQ(RunKeys(call, {"B", Down(), "B"}).cursorItem, "BA");
  call = ListCall::Of({"  1ST", "BA", "BB", "BC", "_UNDER", "apple"});
  // The typed a is upper-cased to A, which does not equal the small a of apple, so the cursor
  // stays where B put it.
  EXPECT_EQ(RunKeys(call, {"B", "a"}).cursorItem, "BA");
  call = ListCall::Of({"  1ST", "BA", "BB", "BC", "_UNDER", "apple"});
  // Starting from the last item shows that the search finds an item above the cursor; the blanks
  // it skips remain part of the item's text.
  EXPECT_EQ(RunKeys(call, {End(), "1"}).cursorItem, "  1ST");
  call = ListCall::Of({"  1ST", "BA", "BB", "BC", "_UNDER", "apple"});
  EXPECT_EQ(RunKeys(call, {"_"}).cursorItem, "_UNDER");
}

TEST(FirstLetter, RedrawsTheMoreMarksForTheNewWindow) {
  VirtualPlatform vp;
  ListCall call = ListCall::Of(LetterNames(25));
  std::string marks;
  vp.WaitMs(100).Key("T").WaitMs(40).Do([&] { marks = Shown(vp, 7, 23, 25) + Shown(vp, 18, 23, 25); });
  vp.Key(platform::key::Enter);
  call.Run();
  // With items 16 to 25 shown there is more above but nothing below, so the top edge carries the
  // arrow and the bottom edge is plain line. The jump draws its window itself instead of through
  // RefreshList, so it has to refresh these marks on its own.
  EXPECT_EQ(marks, " ▲ ───");
}

struct EndingCase {
  const char* name;
  // Indexed by item number from 1, so six items need seven entries; entry 0 belongs to no item.
  std::vector<int16_t> tagsBefore;
  std::vector<std::string> keys;
  int16_t taggedCount;
  std::vector<int16_t> tagsAfter;
  friend void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }
};

class Ending : public ::testing::TestWithParam<EndingCase> {};

TEST_P(Ending, FinishKeepsTheTagsAndCancelClearsThem) {
  const EndingCase& c = GetParam();
  VirtualPlatform vp;
  ListCall call = ListCall::Of(LetterNames(6));
  call.tags = c.tagsBefore;
  // No waits between the keys: they are all queued before the list opens and are handled in order.
  for (const auto& key : c.keys) vp.Key(key);
  call.Run();
  EXPECT_EQ(call.taggedCount, c.taggedCount);
  EXPECT_EQ(call.tags, c.tagsAfter);
}

const std::vector<int16_t> kNone{0, 0, 0, 0, 0, 0, 0};

// Space turns a 1 into 0 and anything else here into 1, then moves on. Enter leaves a tag of 2 as
// it was, yet the count is 0. Escape clears even item 6, which was tagged before the call. On the
// last item the cursor cannot advance, so two Spaces there tag and untag item 6, and after Up the
// third tags item 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, Ending,
    ::testing::Values(
        EndingCase{"EnterWithoutTagging", {0, 0, 2, 0, 0, 0, 0}, {"\r"}, 0, {0, 0, 2, 0, 0, 0, 0}},
        EndingCase{"SpaceTagsAndMovesOn", kNone, {" ", " ", Down(), " ", "\r"}, 3,
                   {0, 1, 1, 0, 1, 0, 0}},
        EndingCase{"SpaceUntags", {0, 1, 0, 0, 0, 0, 0}, {" ", "\r"}, 0, kNone},
        EndingCase{"SpaceMakesAnOddTagOne", {0, 2, 0, 0, 0, 0, 0}, {" ", "\r"}, 1,
                   {0, 1, 0, 0, 0, 0, 0}},
        EndingCase{"UpperCaseHotKey", kNone, {" ", "E"}, 1, {0, 1, 0, 0, 0, 0, 0}},
        EndingCase{"LowerCaseHotKey", kNone, {" ", "e"}, 1, {0, 1, 0, 0, 0, 0, 0}},
        EndingCase{"EscapeAfterTagging", {0, 1, 0, 0, 0, 0, 1}, {" ", " ", " ", "\x1b"}, 0, kNone},
        EndingCase{"SpaceOnTheLastStaysThere", kNone, {End(), " ", " ", Up(), " ", "\r"}, 1,
                   {0, 0, 0, 0, 0, 1, 0}}),
    ByName());

TEST(Ending, TheHotKeyComesBeforeTheItemOfItsLetter) {
  // "E05.DAT" cannot be reached by its letter: "e" finishes at once.
  VirtualPlatform vp;
  ListCall call = ListCall::Of(LetterNames(6));
  vp.Keys("e").Key(Down()).Keys("\r");
  call.Run();
  EXPECT_EQ(vp.keyboard.Waiting(), 2u);  // Down and Enter were never read
  EXPECT_EQ(call.taggedCount, 0);
}

TEST(Ending, AHotKeyPastThePromptsEndLeavesTheLetterToTheJump) {
  ListCall call = ListCall::Of(LetterNames(6));
  // The prompt has no character at this position, so E is no longer taken as the hot key and
  // reaches the first-letter search.
  call.hotKeyPos = 40;
  EXPECT_EQ(RunKeys(call, {"E"}).cursorItem, "E05.DAT");
}

TEST(Space, OnTheLastItemShowsItsNewMarkAtOnce) {
  VirtualPlatform vp;
  ListCall call = ListCall::Of(LetterNames(25));
  std::string mark, row;
  uint8_t attribute = 0;
  // End puts item 25 on the window's tenth row, screen row 17. Space cannot move the cursor from
  // there, so the mark appears only because ToggleAndAdvance resets prevCursor to force a redraw.
  vp.WaitMs(100).Key(End()).Key(" ").WaitMs(40).Do([&] {
    mark = Shown(vp, 17, 6, 6);
    attribute = vp.console.At(17, 6).attribute;
    row = CursorItem(vp, call);
  });
  vp.Key(platform::key::Enter);
  call.Run();
  EXPECT_EQ(mark, "►");
  EXPECT_EQ(attribute, 11);
  EXPECT_EQ(row, "Y25.DAT");
}

struct TwinCase {
  uint8_t scanCode;
  uint8_t twin;
};

// The second byte of an extended key is upper-cased like a typed letter, which lowers codes 97 to
// 122 by 32: 103 becomes 71, the scan code of Home.
TEST(ExtendedKeys, ScanCodes97To122ActAsTheirUpperCasedTwins) {
  // From the middle of a 100-item list, so that every move shows.
  const std::vector<TwinCase> cases{{103, platform::key::Home}, {104, platform::key::Up},
                                    {105, platform::key::PgUp}, {111, platform::key::End},
                                    {112, platform::key::Down}, {113, platform::key::PgDn}};
  for (const TwinCase& c : cases) {
    SCOPED_TRACE("scan code " + std::to_string(c.scanCode));
    ListCall lowered = ListCall::Of(LetterNames(100));
    ListCall twin = ListCall::Of(LetterNames(100));
    // A page of 100 items is 20, so two of them take the cursor from 1 to 41, away from both ends.
    const std::vector<std::string> start{PgDn(), PgDn()};
    const WindowAfter viaLowered = RunKeys(
        lowered, {start[0], start[1], platform::key::Extended(c.scanCode)});
    const WindowAfter viaTwin = RunKeys(twin, {start[0], start[1], platform::key::Extended(c.twin)});
    EXPECT_EQ(viaLowered.cursorItem, viaTwin.cursorItem);
    EXPECT_EQ(viaLowered.firstShown, viaTwin.firstShown);
    // Without this the comparison would also pass if both keys were ignored.
    EXPECT_NE(viaLowered.cursorItem, "O41.DAT");  // the key did move the cursor
  }
}

TEST(ExtendedKeys, WithoutACommandBeepAndChangeNothing) {
  namespace key = platform::key;
  const std::vector<uint8_t> scanCodes{key::Left, key::Right, key::Ins, key::Del, key::F1,
                                       key::F12, 0 /* Ctrl-Break */, 97 /* as 65, F7 */};
  for (const uint8_t scanCode : scanCodes) {
    for (const int16_t sound : {int16_t{1}, int16_t{0}}) {
      SCOPED_TRACE("scan code " + std::to_string(scanCode) + ", sound " + std::to_string(sound));
      VirtualPlatform vp;
      ListCall call = ListCall::Of(LetterNames(25));
      call.sound = sound;
      std::string cursorItem;
      std::vector<ToneEvent> tones;
      // The cursor leaves item 1 first, so an unwanted move to the top would show. Clearing the
      // log here leaves only what the tested key sounds.
      vp.WaitMs(100).Key(Down()).WaitMs(40).Do([&] { vp.speaker.ClearEvents(); });
      vp.Key(key::Extended(scanCode)).WaitMs(100).Do([&] {
        tones = vp.speaker.Events();
        cursorItem = CursorItem(vp, call);
      });
      vp.Key(key::Enter);
      call.Run();
      EXPECT_EQ(cursorItem, "B02.DAT");
      // With sound off the key is still refused, but nothing reaches the speaker.
      if (sound == 0) {
        EXPECT_TRUE(tones.empty());
      } else {
        // Stops the test before the indexing below if the beep did not log exactly its two notes,
        // 700 Hz and then 880 Hz.
        ASSERT_EQ(tones.size(), 2u);
        EXPECT_EQ(tones[0].kind, ToneEvent::Kind::Sound);
        EXPECT_EQ(tones[0].toneHz, 700);
        EXPECT_EQ(tones[0].durationTicks, 0.2);
        EXPECT_EQ(tones[1].toneHz, 880);
        EXPECT_EQ(tones[1].durationTicks, 0.3);
      }
    }
  }
}

// Only extended keys without a command beep. A character that matches no item falls through the
// first-letter search without a sound or a redraw, and the log is checked over the whole run,
// closing Enter included.
TEST(OrdinaryKeys, ThatMatchNoItemAreSilent) {
  VirtualPlatform vp;
  ListCall call = ListCall::Of(LetterNames(6));
  vp.Keys("Z9!\r");
  call.Run();
  EXPECT_TRUE(vp.speaker.Events().empty());
}

}  // namespace
}  // namespace taglist::testing
