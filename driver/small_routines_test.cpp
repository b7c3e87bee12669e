/*
 * Checks the driver's small helpers directly, without a whole run. A test that needs a screen or
 * drives creates its own VirtualPlatform first, because the helpers work on the current platform;
 * FixSlashes needs none. The tables pair an input with its expected result, with edge cases beside
 * the ordinary ones.
 */
#include "driver/run_fixture.h"
#include "platform/errors.h"

namespace driver::testing {
namespace {

// The column is half of 80 minus the length: 21 leaves 59, and 29.5 goes up to 30, while 35 leaves
// 45, and 22.5 goes down to 22.
TEST(CenterLine, StartColumnRoundsHalfToEven) {
  // Length of the text -> the column its first character lands in.
  const std::vector<std::pair<int, int>> table = {{21, 30}, {35, 22}, {40, 20}, {44, 18}, {45, 18},
                                                  {47, 16}, {49, 16}, {78, 1}};
  for (const auto& [length, column] : table) {
    VirtualPlatform vp;
    // The distinct first character shows a shift by one column, which a row of equal letters could
    // hide.
    const std::string text = "<" + std::string(static_cast<size_t>(length - 1), 'x');
    CenterLine(text, 11, 112);
    EXPECT_TRUE(TextAt(vp.console.Active(), 11, column, text, 112)) << "length " << length;
    if (column > 1) {
      EXPECT_EQ(vp.console.At(11, column - 1), platform::Cell{}) << "length " << length;
    }
  }
}

// One spare column halves to 0.5, which rounds to 0.
TEST(CenterLine, ColumnZeroStartsAtTheEndOfTheRowAbove) {
  VirtualPlatform vp;
  const std::string text = "<" + std::string(78, 'x');  // 79 characters: column 0
  CenterLine(text, 11, 112);
  EXPECT_EQ(vp.console.At(10, 80).character, '<');
  EXPECT_EQ(vp.console.Text(11, 1, 78), std::string(78, 'x'));
  EXPECT_EQ(vp.console.At(11, 79), platform::Cell{});
}

TEST(CenterLine, EmptyTextWritesNothing) {
  VirtualPlatform vp;
  const platform::TextBuffer before = vp.console.Active();
  CenterLine("", 11, 112);
  EXPECT_EQ(vp.console.Active(), before);
}

TEST(FileExists, AnyMatchingEntryCounts) {
  VirtualPlatform vp;
  fs::create_directory(vp.DriveC() / "backups");
  WriteFile(vp.DriveC() / "backups" / "disk1.zip", "PK");
  WriteFile(vp.DriveC() / "backups" / ".hidden", "");
  const std::vector<std::pair<std::string, int16_t>> table = {
      {"C:\\BACKUPS\\DISK1.ZIP", -1},  // a file, any case
      {"C:\\BACKUPS", -1},             // a directory alone
      {"BACKUPS\\*.ZIP", -1},          // a pattern with a match
      {"BACKUPS\\DISK?.ZIP", -1},
      {"BACKUPS\\*.ARJ", 0},           // a pattern without one
      {"C:\\BACKUPS\\.HIDDEN", -1},    // hidden entries qualify
      {"C:\\NOSUCH\\DISK1.ZIP", 0},    // through a missing folder
      {"", 0},
  };
  for (const auto& [path, expected] : table) {
    EXPECT_EQ(FileExists(path), expected) << '"' << path << '"';
  }
}

// The folder behind drive A is not created, which stands for a drive without its disk. The error
// has to pass through FileExists; a 0 would wrongly say that the file is missing.
TEST(FileExists, DriveNotReadyIsAnErrorNotAnAnswer) {
  test_support::ScratchFolder temp;
  platform::DriveMap drives;
  drives[0] = temp.Path() / "no-diskette";
  drives[2] = temp.Path();
  VirtualPlatform vp(drives, temp.Path());
  try {
    FileExists("A:\\BACKUP.ZIP");
    FAIL() << "an empty drive gave an answer";
  } catch (const platform::DosError& error) {
    EXPECT_EQ(error.Number(), platform::error::DiskNotReady);
  }
}

TEST(FixSlashes, TurnsEverySlashIntoABackslash) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"DOCS/LETTERS/A.TXT", "DOCS\\LETTERS\\A.TXT"},
      {"A.TXT", "A.TXT"},
      {"/ROOT.TXT", "\\ROOT.TXT"},
      {"", ""},
      {std::string("A/\0/B", 5), std::string("A\\\0\\B", 5)},
  };
  // Taken by value, since FixSlashes changes its argument in place and the table is const. The
  // entry with a zero byte shows that the length, not a terminator, ends the loop.
  for (auto [name, expected] : table) {
    FixSlashes(name);
    EXPECT_EQ(name, expected);
  }
}

}  // namespace
}  // namespace driver::testing
