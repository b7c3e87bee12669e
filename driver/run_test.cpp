// Whole runs that reach the tag list: the screen, the unzip program's runs, the layout.

#include "driver/run_fixture.h"
#include "platform/keyboard.h"

namespace driver::testing {
namespace {

using platform::key::Enter;
using platform::key::Escape;
using platform::key::Space;
const std::string kDown = platform::key::Extended(platform::key::Down);

// Drive C with the archive C:\BACKUP.ZIP; the unzip program lists these names.
struct Backup {
  // The two bytes merely give the driver a file to find; the names come from the player that
  // PlayUnzip sets up. A test that needs another player can replace it before the run starts, as
  // the cleared-screen test does.
  explicit Backup(const std::vector<std::string>& names) {
    WriteFile(vp.DriveC() / "BACKUP.ZIP", "PK");
    PlayUnzip(vp, ListBytes(names));
  }
  // The screen while the tag list waits for its first key.
  Backup& Snapshot() {
    // Script steps are played in the order they are queued, so this has to be queued before the
    // first key; after a key that closes the list, the picture would show a later screen. The
    // callback holds this, so the Backup must stay at its address until the run is over.
    vp.WaitMs(3000).Do([this] { duringList = vp.console.Active(); });
    return *this;
  }
  VirtualPlatform vp;
  platform::TextBuffer duringList{};
};

TEST(Run, ScreenTableWhileTheListRunsAndAtTheEnd) {
  // The window takes six rows more than it shows names: three names starting from row 5 give 5 to
  // 13, and the box follows directly below.
  Backup backup({"B.TXT", "A.TXT", "DIR/C.TXT"});  // VisibleRows 3: box rows 14 to 16
  backup.Snapshot().vp.Key(Enter);
  EXPECT_EQ(RunToEnd(backup.vp, "backup.zip"), 0);

  const platform::TextBuffer& list = backup.duringList;
  EXPECT_TRUE(TextAt(list, 2, 1, "Reading ZIP file.....", 14));
  EXPECT_EQ(Text(list, 3, 1, 15), "Listing archive");  // the unzip program's output from row 3
  // The tag list's window: rows 5 to 13, columns 5 to 42, title and prompt inside.
  EXPECT_EQ(Text(list, 5, 5, 5), "\xda");
  EXPECT_EQ(Text(list, 5, 42, 42), "\xbf");
  EXPECT_EQ(Text(list, 13, 5, 5), "\xc0");
  // Names of up to 35 characters leave the window at 38 columns, and the longest here, DIR/C.TXT,
  // has 9.
  EXPECT_TRUE(TextAt(list, 6, 6, kListTitle, 112));
  EXPECT_EQ(Text(list, 12, 6, 40), "Enter or 'E' to settle tagged items");
  // The instruction box below it: frame of blanks in 112, lines at column 6 in 113.
  EXPECT_TRUE(TextAt(list, 14, 6, "SPACE BAR on highlighted menu items", 113));
  EXPECT_TRUE(TextAt(list, 15, 6, "to extract that file, or ESCape to", 113));
  EXPECT_TRUE(TextAt(list, 16, 6, std::string("quit. ") + kCopyright, 113));
  // The longest line has 35 characters and runs from column 6 to 40, so columns 41 and 42 must
  // still show the blank attribute, as column 5 does on the left.
  for (int row = 14; row <= 16; ++row) {
    EXPECT_TRUE(RowAttrs(list, row, 5, 5, 112));
    EXPECT_TRUE(RowAttrs(list, row, 41, 42, 112));
  }
  // The shadow lies one row lower and two columns further right than the box: columns 5 to 42
  // become 7 to 44, with 43 and 44 sticking out beside it.
  EXPECT_TRUE(RowAttrs(list, 17, 7, 44, 8));  // shadow down and to the right
  EXPECT_TRUE(RowAttrs(list, 15, 43, 44, 8));

  const platform::virt::VirtualConsole& end = backup.vp.console;
  EXPECT_TRUE(TextAt(end.Active(), 14, 6, "BACKUP DISK RESCUE v2.0", 113));
  EXPECT_TRUE(TextAt(end.Active(), 15, 6, kCopyright, 113));
  EXPECT_TRUE(TextAt(end.Active(), 16, 6, kContactLine, 113));
  // The title has 23 characters and ends in column 28; the rest of the box row stays blank.
  EXPECT_TRUE(RowAttrs(end.Active(), 14, 29, 42, 112));
  // The tag list put back what lay under its window.
  EXPECT_EQ(end.Text(5, 1, 80), std::string(80, ' '));
  // Shutdown sets this position just before the program exits.
  EXPECT_EQ(end.CursorRow(), 23);
  EXPECT_EQ(end.CursorColumn(), 1);
}

// The narrowest window is 38 columns; less one frame column on either side, 36 remain for text. A
// longer text would run into the frame.
TEST(Run, OwnTextsFitTheNarrowestBox) {
  EXPECT_LE(std::string("quit. ").size() + std::string(kCopyright).size(), 36u);
  EXPECT_LE(std::string(kCopyright).size(), 36u);
  EXPECT_LE(std::string(kContactLine).size(), 36u);
}

// One row of the table: the command tail, the names in archive order, the keys, and the expected
// program runs in order, starting with the listing run. The keys act on the sorted list, not on
// the order of names.
struct ArgumentCase {
  const char* what;
  std::string tail;
  std::vector<std::string> names;
  std::vector<std::string> keys;
  Runs runs;
};
// GoogleTest finds this by argument-dependent lookup and shows the case's description in its
// messages instead of the raw bytes of the struct.
void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.what; }


class RunArguments : public ::testing::TestWithParam<ArgumentCase> {};

// Both drives hold an archive of the same name and the run starts on C, so a lost drive letter
// would still find a file; the recorded arguments are what reveals it.
TEST_P(RunArguments, ListingAndRestoringRunsGetTheirArgumentsWhole) {
  const ArgumentCase& c = GetParam();
  test_support::ScratchFolder temp;
  fs::create_directories(temp.Path() / "c");
  fs::create_directories(temp.Path() / "a");
  WriteFile(temp.Path() / "a" / "backup.zip", "PK");
  WriteFile(temp.Path() / "c" / "backup.zip", "PK");
  platform::DriveMap drives;
  // The index counts drives from A: 0 is A and 2 is C.
  drives[0] = temp.Path() / "a";
  drives[2] = temp.Path() / "c";
  VirtualPlatform vp(drives, temp.Path() / "c");
  PlayUnzip(vp, ListBytes(c.names));
  for (const auto& key : c.keys) vp.Key(key);
  EXPECT_EQ(RunToEnd(vp, c.tail), 0);
  // The whole sequence is compared, so an extra run, a missing one or a changed order fails too.
  EXPECT_EQ(vp.runner.Runs(), c.runs);
}

const std::string kLongest = "FOLDER/" + std::string(40, 'L') + ".TXT";  // exactly ItemWidth
// This has 94 characters, while the list shows at most 73. The expected argument can therefore
// come from the stored name alone, not from the screen.
const std::string kTooWide = std::string(90, 'W') + ".DAT";               // wider than the screen

// Space tags the highlighted name and moves to the next one. With A.TXT, FOLDER/... and Z.TXT in
// sorted order, Down, Space, Space tags the last two. A leading blank sorts before letters, so
// there the first Space hits the name with blanks. Slashes in names reach the unzip program as
// backslashes.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunArguments,
    ::testing::Values(
        ArgumentCase{"drive letter and case",
                     "a:\\backup.zip",
                     {"DOCS/LETTERS/A.TXT", "MY FILE <1> | 2.TXT", "ZZ.TXT"},
                     {Space, Space, Enter},
                     {{"pkunzip", "A:\\BACKUP.ZIP", "-@list.txt"},
                      {"pkunzip", "A:\\BACKUP.ZIP", "DOCS\\LETTERS\\A.TXT", "-d"},
                      {"pkunzip", "A:\\BACKUP.ZIP", "MY FILE <1> | 2.TXT", "-d"}}},
        ArgumentCase{"leading blanks dropped, trailing blank kept",
                     "   backup.zip ",
                     {"A.TXT"},
                     {Space, Enter},
                     {{"pkunzip", "BACKUP.ZIP ", "-@list.txt"},
                      {"pkunzip", "BACKUP.ZIP ", "A.TXT", "-d"}}},
        ArgumentCase{"a name of exactly ItemWidth, in sorted order",
                     "backup.zip",
                     {"Z.TXT", kLongest, "A.TXT"},
                     {kDown, Space, Space, Enter},
                     {{"pkunzip", "BACKUP.ZIP", "-@list.txt"},
                      {"pkunzip", "BACKUP.ZIP", "FOLDER\\" + std::string(40, 'L') + ".TXT", "-d"},
                      {"pkunzip", "BACKUP.ZIP", "Z.TXT", "-d"}}},
        ArgumentCase{"a name cut on the screen is restored whole",
                     "backup.zip",
                     {kTooWide, "A.TXT"},
                     {kDown, Space, Enter},
                     {{"pkunzip", "BACKUP.ZIP", "-@list.txt"},
                      {"pkunzip", "BACKUP.ZIP", kTooWide, "-d"}}},
        ArgumentCase{"a name that starts with blanks keeps them",
                     "backup.zip",
                     {"  LEAD.TXT", "A.TXT"},
                     {Space, Enter},
                     {{"pkunzip", "BACKUP.ZIP", "-@list.txt"},
                      {"pkunzip", "BACKUP.ZIP", "  LEAD.TXT", "-d"}}},
        ArgumentCase{"cancel runs nothing",
                     "backup.zip",
                     {"A.TXT", "B.TXT"},
                     {Space, Space, Escape},
                     {{"pkunzip", "BACKUP.ZIP", "-@list.txt"}}},
        ArgumentCase{"finish with nothing tagged runs nothing",
                     "backup.zip",
                     {"A.TXT", "B.TXT"},
                     {Enter},
                     {{"pkunzip", "BACKUP.ZIP", "-@list.txt"}}}),
    CaseName{});

TEST(Run, EachRestoringRunStartsOnAClearedScreen) {
  Backup backup({"B.TXT", "A.TXT"});
  std::vector<std::string> screens;
  // This replaces the player set by Backup, so it has to write list.txt itself; without that file
  // there would be no names to tag.
  backup.vp.runner.SetPlayer([&](const std::string&, const std::vector<std::string>& args) {
    if (args.back() == "-@list.txt") {
      WriteFile(backup.vp.files->CurrentHostFolder() / "list.txt", ListBytes({"B.TXT", "A.TXT"}));
      return;
    }
    std::string screen;
    for (int row = 1; row <= 25; ++row) screen += backup.vp.console.Text(row);
    screens.push_back(screen);
    EXPECT_EQ(backup.vp.console.CursorRow(), 1);
    // Leaves text on the screen, so the second picture is blank only if the driver clears the
    // screen between the two runs.
    backup.vp.console.Teletype("Inflating " + args[1]);
  });
  backup.vp.Key(Space).Key(Space).Key(Enter);
  EXPECT_EQ(RunToEnd(backup.vp, "backup.zip"), 0);
  // An assertion that stops the test, because the next lines index both entries.
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0], std::string(80 * 25, ' '));
  EXPECT_EQ(screens[1], std::string(80 * 25, ' '));
}

// The same script gives the same screens, tones and clock, every time: what the
// tests assert about a run is a property of the run, not of the moment.
TEST(Run, TheSameScriptGivesTheSameRunEveryTime) {
  struct Recorded {
    std::vector<platform::TextBuffer> frames;
    std::vector<platform::virt::ToneEvent> tones;
    uint64_t endCounts;
    Runs runs;
  };
  // Builds a new Backup for each call, so the two recordings share no console, clock or key
  // script.
  const auto once = [] {
    Backup backup({"B.TXT", "A.TXT", "DIR/C.TXT", "Q.TXT"});
    backup.vp.console.Record(true);
    // The two Space presses tag different names, which gives the two restoring runs counted at the
    // end.
    backup.vp.Key(kDown).Key(Space).Key("Q").WaitMs(250).Key(kDown).Key(Space).Key(Enter);
    EXPECT_EQ(RunToEnd(backup.vp, "backup.zip"), 0);
    return Recorded{backup.vp.console.Frames(), backup.vp.speaker.Events(), backup.vp.clock.Now(),
                    backup.vp.runner.Runs()};
  };
  const Recorded first = once();
  const Recorded second = once();
  // Guards the comparison below: two empty recordings would be equal as well.
  ASSERT_GT(first.frames.size(), 10u);
  // Through EXPECT_TRUE a mismatch reports just false instead of printing both recordings.
  EXPECT_TRUE(first.frames == second.frames);
  EXPECT_TRUE(first.tones == second.tones);
  EXPECT_EQ(first.endCounts, second.endCounts);
  EXPECT_EQ(first.runs, second.runs);
  EXPECT_EQ(first.runs.size(), 3u);  // the listing and two restoring runs
}

TEST(Layout, VisibleRowsAndWindowWidthFromTheirWorkedValues) {
  // The row count follows the item count up to 10 and stays there.
  for (const auto& [count, rows] : std::vector<std::pair<int16_t, int16_t>>{
           {1, 1}, {3, 3}, {10, 10}, {11, 10}, {250, 10}, {32767, 10}}) {
    EXPECT_EQ(VisibleRowsFor(count), rows) << "ItemCount " << count;
  }
  // The width is the item width plus 3, held between 38 and 76: 36 gives 39, 73 gives 76, and 74
  // is already cut. The largest int16_t value checks that adding 3 does not wrap round to a
  // negative width.
  for (const auto& [itemWidth, width] : std::vector<std::pair<int16_t, int16_t>>{
           {0, 38}, {12, 38}, {35, 38}, {36, 39}, {50, 53}, {73, 76}, {74, 76}, {32767, 76}}) {
    EXPECT_EQ(WindowWidthFor(kListTitle, itemWidth), width) << "ItemWidth " << itemWidth;
  }
}

TEST(Layout, LongListOfWideNamesPlacesWindowAndBox) {
  std::vector<std::string> names;
  for (int i = 0; i < 250; ++i) {
    // Counting from 1000 keeps four digits throughout, so text order equals number order and N1000
    // comes first.
    names.push_back("N" + std::to_string(1000 + i) + std::string(45, 'x'));  // 50 wide
  }
  Backup backup(names);
  backup.Snapshot().vp.Key(Escape);
  EXPECT_EQ(RunToEnd(backup.vp, "backup.zip"), 0);
  const platform::TextBuffer& list = backup.duringList;
  // VisibleRows 10, WindowWidth 53: window rows 5 to 20 and columns 5 to 57, box rows 21 to 23.
  EXPECT_EQ(Text(list, 5, 57, 57), "\xbf");
  EXPECT_EQ(Text(list, 20, 5, 5), "\xc0");
  EXPECT_EQ(Text(list, 20, 57, 57), "\xd9");
  EXPECT_TRUE(TextAt(list, 21, 6, "SPACE BAR on highlighted menu items", 113));
  EXPECT_TRUE(RowAttrs(list, 21, 41, 57, 112));
  EXPECT_TRUE(RowAttrs(list, 23, 41, 57, 112));
  // Names start in row 8, column 7; 50 characters end in column 56, right before the frame.
  EXPECT_EQ(Text(list, 8, 7, 56), "N1000" + std::string(45, 'x'));
}

TEST(Layout, NamesWiderThanTheScreenKeepTheWindowOnIt) {
  // A.TXT sorts first, so it takes row 8 and the wide name row 9.
  Backup backup({std::string(100, 'W'), "A.TXT"});
  backup.Snapshot().vp.Key(Escape);
  EXPECT_EQ(RunToEnd(backup.vp, "backup.zip"), 0);
  const platform::TextBuffer& list = backup.duringList;
  // WindowWidth 76: the right frame in column 80, the name cut to 73 characters.
  EXPECT_EQ(Text(list, 5, 80, 80), "\xbf");
  // The short name is padded to the full 73 columns: 5 characters and 68 blanks.
  EXPECT_EQ(Text(list, 8, 7, 79), "A.TXT" + std::string(68, ' '));
  EXPECT_EQ(Text(list, 9, 7, 79), std::string(73, 'W'));
  EXPECT_EQ(Text(list, 9, 80, 80), "\xb3");
  // Two names put the window in rows 5 to 12 and the box in 13 to 15, so this is its middle row.
  EXPECT_TRUE(RowAttrs(list, 14, 41, 80, 112));
}

}  // namespace
}  // namespace driver::testing
