// One session as the program runs it: 250 members, its window and colours, worked
// from the keyboard, with the screen of each step pictured.

#include <gtest/gtest.h>

#include <cstdio>

#include "screen/screen.h"
#include "taglist/taglist_test_support.h"

namespace taglist::testing {
namespace {
using platform::virt::VirtualPlatform;

// "ADIR/FILE001.DAT" to "YDIR/FILE250.DAT": ten members to each first letter.
std::vector<std::string> MemberNames() {
  std::vector<std::string> names;
  for (int i = 1; i <= 250; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%cDIR/FILE%03d.DAT", 'A' + (i - 1) / 10, i);
    names.emplace_back(name);
  }
  return names;
}

struct Shot {
  std::vector<std::string> rows;
  std::vector<std::string> colours;
  size_t beeps = 0;
};

// The colours of the window with the cursor on the given item row (1 to 10).
std::vector<std::string> ColoursWithCursorOn(int cursorRow) {
  const std::string plain(38, 'n');
  std::vector<std::string> colours(16, plain);
  colours[1] = "n" + std::string(35, 'T') + "nn";
  colours[14] = "nH" + std::string(36, 'n');
  colours[static_cast<size_t>(2 + cursorRow)] = "n" + std::string(36, 'C') + "n";
  return colours;
}

TEST(Session, TwoHundredFiftyMembersWorkedFromTheKeyboard) {
  VirtualPlatform vp;
  // What the program has on the screen under the list: its instruction box.
  const int16_t boxRow = 22, boxColumn = 3, boxAttribute = 14;
  screen::PrintAt("Space tags a member, Esc cancels", boxRow, boxColumn, boxAttribute);
  for (int16_t row = 5; row <= 20; ++row) {
    const int16_t column = 1;
    screen::PrintAt(std::string(80, '\xB1'), row, column, boxAttribute);
  }
  const platform::TextBuffer before = vp.console.Active();

  ListCall call = ListCall::Of(MemberNames());
  ASSERT_EQ(call.visibleRows, 10);
  std::vector<Shot> shots;
  auto shoot = [&] {
    Shot shot;
    for (int row = 5; row <= 20; ++row) {
      shot.rows.push_back(Shown(vp, row, 5, 42));
      shot.colours.push_back(Colours(vp, row, 5, 42, kListColours));
    }
    shot.beeps = vp.speaker.Events().size();
    shots.push_back(shot);
  };

  vp.WaitMs(100).Do(shoot);                                              // 0 opening
  for (int i = 0; i < 12; ++i) vp.Key(Down());
  vp.Keys("   ").WaitMs(50).Do(shoot);                                   // 1 tagged 13-15
  vp.Keys("c").WaitMs(50).Do(shoot);                                     // 2 first C
  vp.Key(PgDn()).WaitMs(50).Do(shoot);                                   // 3 fifty on
  vp.Key(End()).WaitMs(50).Do(shoot);                                    // 4 the end
  vp.Keys("y").WaitMs(50).Do(shoot);                                     // 5 first Y
  vp.Key(platform::key::Extended(platform::key::Left)).WaitMs(100).Do(shoot);  // 6 beep
  vp.Key(Home()).WaitMs(50).Do(shoot);                                   // 7 home
  vp.Keys("e");
  call.Run();

  ASSERT_EQ(shots.size(), 8u);
  EXPECT_EQ(shots[0].rows, (std::vector<std::string>{
      "┌────────────────────────────────────┐",
      "│        BACKUP DISK RESCUE          │",
      "╞════════════════════════════════════╡",
      "│ ADIR/FILE001.DAT                   │",
      "│ ADIR/FILE002.DAT                   │",
      "│ ADIR/FILE003.DAT                   │",
      "│ ADIR/FILE004.DAT                   │",
      "│ ADIR/FILE005.DAT                   │",
      "│ ADIR/FILE006.DAT                   │",
      "│ ADIR/FILE007.DAT                   │",
      "│ ADIR/FILE008.DAT                   │",
      "│ ADIR/FILE009.DAT                   │",
      "│ ADIR/FILE010.DAT                   │",
      "├───────────────── ▼ ────────────────┤",
      "│Enter or 'E' to settle tagged items │",
      "└────────────────────────────────────┘",
  }));
  EXPECT_EQ(shots[0].colours, ColoursWithCursorOn(1));

  // Twelve times Down, then Space on 13, 14 and 15: the cursor on 16 at the bottom row.
  EXPECT_EQ(shots[1].rows, (std::vector<std::string>{
      "┌────────────────────────────────────┐",
      "│        BACKUP DISK RESCUE          │",
      "╞═════════════════ ▲ ════════════════╡",
      "│ ADIR/FILE007.DAT                   │",
      "│ ADIR/FILE008.DAT                   │",
      "│ ADIR/FILE009.DAT                   │",
      "│ ADIR/FILE010.DAT                   │",
      "│ BDIR/FILE011.DAT                   │",
      "│ BDIR/FILE012.DAT                   │",
      "│►BDIR/FILE013.DAT                   │",
      "│►BDIR/FILE014.DAT                   │",
      "│►BDIR/FILE015.DAT                   │",
      "│ BDIR/FILE016.DAT                   │",
      "├───────────────── ▼ ────────────────┤",
      "│Enter or 'E' to settle tagged items │",
      "└────────────────────────────────────┘",
  }));
  EXPECT_EQ(shots[1].colours, ColoursWithCursorOn(10));

  struct Window {
    int first;
    int cursorRow;
  };
  // The first shown item's name: after "│" (three bytes) and the mark column.
  auto firstShown = [](const Shot& shot) { return shot.rows[3].substr(4, 16); };
  const std::vector<std::pair<size_t, Window>> windows{
      {2, {21, 1}}, {3, {62, 10}}, {4, {241, 10}}, {5, {241, 1}}, {6, {241, 1}}, {7, {1, 1}}};
  for (const auto& [index, window] : windows) {
    SCOPED_TRACE("shot " + std::to_string(index));
    char expected[32];
    std::snprintf(expected, sizeof expected, "%cDIR/FILE%03d.DAT", 'A' + (window.first - 1) / 10,
                  window.first);
    EXPECT_EQ(firstShown(shots[index]), expected);
    EXPECT_EQ(shots[index].colours, ColoursWithCursorOn(window.cursorRow));
  }
  EXPECT_EQ(shots[2].rows[2], "╞═════════════════ ▲ ════════════════╡");
  EXPECT_EQ(shots[2].rows[13], "├───────────────── ▼ ────────────────┤");
  EXPECT_EQ(shots[4].rows, (std::vector<std::string>{
      "┌────────────────────────────────────┐",
      "│        BACKUP DISK RESCUE          │",
      "╞═════════════════ ▲ ════════════════╡",
      "│ YDIR/FILE241.DAT                   │",
      "│ YDIR/FILE242.DAT                   │",
      "│ YDIR/FILE243.DAT                   │",
      "│ YDIR/FILE244.DAT                   │",
      "│ YDIR/FILE245.DAT                   │",
      "│ YDIR/FILE246.DAT                   │",
      "│ YDIR/FILE247.DAT                   │",
      "│ YDIR/FILE248.DAT                   │",
      "│ YDIR/FILE249.DAT                   │",
      "│ YDIR/FILE250.DAT                   │",
      "├────────────────────────────────────┤",
      "│Enter or 'E' to settle tagged items │",
      "└────────────────────────────────────┘",
  }));
  EXPECT_EQ(shots[5].rows, shots[4].rows);  // "y" moves the cursor, not the window
  EXPECT_EQ(shots[6].rows, shots[5].rows);  // Left beeps and changes nothing
  EXPECT_EQ(shots[6].beeps - shots[5].beeps, 2u);
  EXPECT_EQ(shots[5].beeps, 0u);
  EXPECT_EQ(shots[7].rows, shots[0].rows);

  // "e" is the hot key: finished with the three tags; the screen is as it was.
  EXPECT_EQ(call.taggedCount, 3);
  EXPECT_EQ(call.Tagged(), (std::vector<int>{13, 14, 15}));
  EXPECT_EQ(call.items[13], "BDIR/FILE013.DAT");
  EXPECT_EQ(call.items[250], "YDIR/FILE250.DAT");
  EXPECT_TRUE(vp.console.Active() == before);
}

}  // namespace
}  // namespace taglist::testing
