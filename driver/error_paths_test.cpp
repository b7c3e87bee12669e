// Runs that end early or through the error handler, and the user's own list.txt.

#include <sys/stat.h>

#include "driver/run_fixture.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"

namespace driver::testing {
namespace {

using platform::key::Enter;
using platform::key::Escape;
using platform::key::Space;

// The error box: frame rows 10 to bottom, columns 10 to 70, title in the top edge.
void ExpectErrorBox(const platform::TextBuffer& screen, int bottom) {
  EXPECT_EQ(Text(screen, 10, 10, 18), "\xda\xc4\xb4" "ERROR\xc3");
  EXPECT_TRUE(RowAttrs(screen, 10, 10, 70, 116));
  EXPECT_EQ(Text(screen, 10, 70, 70), "\xbf");
  EXPECT_EQ(Text(screen, bottom, 10, 10), "\xc0");
  EXPECT_EQ(Text(screen, bottom, 70, 70), "\xd9");
  EXPECT_TRUE(RowAttrs(screen, bottom + 1, 12, 72, 8));  // shadow down and to the right
}

TEST(ErrorPaths, ArchiveMissingShowsTheBoxWaitsAndRunsNothing) {
  for (const std::string tail : {"", "nosuch.zip", "   "}) {
    VirtualPlatform vp;
    PlayUnzip(vp, ListBytes({"A.TXT"}));
    platform::TextBuffer waiting{};
    vp.WaitMs(3000).Do([&] { waiting = vp.console.Active(); }).Key("x");
    EXPECT_EQ(RunToEnd(vp, tail), 0) << '"' << tail << '"';
    EXPECT_TRUE(vp.runner.Runs().empty());
    ExpectErrorBox(waiting, 14);
    EXPECT_TRUE(TextAt(waiting, 11, 18, "The needed ZIP file is either unspecified or", 112));
    EXPECT_TRUE(TextAt(waiting, 12, 18, "invalid. Please re-start ARCPICK with a valid", 112));
    EXPECT_TRUE(TextAt(waiting, 13, 16, "ZIP file name.  Press any key to return to DOS.", 112));
    EXPECT_EQ(vp.keyboard.Waiting(), 0u) << "the key that ended the wait was read";
    EXPECT_EQ(vp.console.CursorRow(), 23);
  }
}

TEST(ErrorPaths, NoListWrittenMeansNoUnzipProgram) {
  VirtualPlatform vp;
  WriteFile(vp.DriveC() / "BACKUP.ZIP", "PK");
  PlayUnzip(vp, std::nullopt);
  EXPECT_EQ(RunToEnd(vp, "backup.zip"), 0);
  const platform::TextBuffer& screen = vp.console.Active();
  ExpectErrorBox(screen, 12);
  EXPECT_TRUE(TextAt(screen, 11, 18, "Is PKUNZIP in the current path or directory?", 112));
  EXPECT_EQ(vp.console.CursorRow(), 23);
  EXPECT_EQ(Entries(vp.DriveC()), std::vector<std::string>{"BACKUP.ZIP"});
}

TEST(ErrorPaths, OtherNumbersShowTheErrorLine) {
  struct Case {
    const char* what;
    std::optional<std::string> list;
    std::string expected;
    int exitCode;  // 1: a tagged member was left unrestored
  };
  const std::vector<Case> cases = {
      {"empty list", "", "Error : 62", 0},
      {"Ctrl-Z first", "\x1a" "A.TXT\r\n", "Error : 62", 0},
      {"a name too long for the command line",
       ListBytes({std::string(103, 'N')}), "Error : 5", 1},
  };
  for (const Case& c : cases) {
    VirtualPlatform vp;
    WriteFile(vp.DriveC() / "BACKUP.ZIP", "PK");
    PlayUnzip(vp, c.list);
    vp.Key(Space).Key(Enter);
    EXPECT_EQ(RunToEnd(vp, "backup.zip"), c.exitCode) << c.what;
    EXPECT_TRUE(TextAt(vp.console.Active(), 1, 1, c.expected, 15)) << c.what;
    EXPECT_EQ(vp.console.Text(1, static_cast<int>(c.expected.size()) + 1), std::string(80 - c.expected.size(), ' '))
        << c.what;
    EXPECT_EQ(vp.console.CursorRow(), 23) << c.what;
    EXPECT_FALSE(fs::exists(vp.DriveC() / "list.txt")) << c.what;
  }
}

// A command line of 124 characters runs; one more is refused with error 5 before the
// program is started, after the runs for earlier members have been made.
TEST(ErrorPaths, CommandLinesUpTo124CharactersRun) {
  struct Case {
    const char* what;
    std::string archive;             // its name on drive C, as typed
    std::vector<std::string> names;  // all tagged
    size_t runsMade;
    bool refused;
  };
  const std::string archive105 = std::string(101, 'A') + ".ZIP";
  const std::string archive106 = std::string(102, 'A') + ".ZIP";
  const std::vector<Case> cases = {
      {"listing of 124", archive105, {"A.TXT"}, 2, false},
      {"listing of 125", archive106, {"A.TXT"}, 0, true},
      {"restoring of 124", "BACKUP.ZIP", {std::string(102, 'N')}, 2, false},
      {"restoring of 125 after an earlier member", "BACKUP.ZIP", {"A.TXT", std::string(103, 'N')}, 2, true},
  };
  for (const Case& c : cases) {
    VirtualPlatform vp;
    WriteFile(vp.DriveC() / c.archive, "PK");
    PlayUnzip(vp, ListBytes(c.names));
    for (size_t i = 0; i < c.names.size(); ++i) vp.Key(Space);  // tags and moves on
    vp.Key(Enter);
    // A refused restoring run leaves tagged members unrestored, and the exit code says so.
    const bool inRestoring = c.refused && c.runsMade > 0;
    EXPECT_EQ(RunToEnd(vp, c.archive), inRestoring ? 1 : 0) << c.what;
    EXPECT_EQ(vp.runner.Runs().size(), c.runsMade) << c.what;
    EXPECT_EQ(TextAt(vp.console.Active(), 1, 1, "Error : 5", 15), c.refused) << c.what;
    EXPECT_FALSE(fs::exists(vp.DriveC() / "list.txt")) << c.what;
  }
}

TEST(ErrorPaths, NoDriveC) {
  test_support::ScratchFolder temp;
  platform::DriveMap drives;
  drives[0] = temp.Path();
  VirtualPlatform vp(drives, temp.Path());
  WriteFile(temp.Path() / "BACKUP.ZIP", "PK");
  EXPECT_EQ(RunToEnd(vp, "a:\\backup.zip"), 0);
  EXPECT_TRUE(TextAt(vp.console.Active(), 1, 1, "Error : 76", 15));
  EXPECT_TRUE(vp.runner.Runs().empty());
}

// Drive A is a diskette drive whose disk is not in yet: its folder does not exist.
struct DisketteDrive {
  DisketteDrive() : vp(Drives(), temp.Path() / "c") {
    PlayUnzip(vp, ListBytes({"A.TXT"}));
  }
  platform::DriveMap Drives() {
    fs::create_directory(temp.Path() / "c");
    platform::DriveMap drives;
    drives[0] = temp.Path() / "a";
    drives[2] = temp.Path() / "c";
    return drives;
  }
  void InsertDisk() {
    fs::create_directory(temp.Path() / "a");
    WriteFile(temp.Path() / "a" / "BACKUP.ZIP", "PK");
  }
  test_support::ScratchFolder temp;
  VirtualPlatform vp;
};

TEST(ErrorPaths, DriveNotReadyRetriesTheArchiveTestAfterAKey) {
  DisketteDrive drive;
  platform::TextBuffer asking{};
  drive.vp.WaitMs(3000)
      .Do([&] { asking = drive.vp.console.Active(); })
      .Key(platform::key::Extended(platform::key::F1))  // disk still out: asked again
      .WaitMs(3000)
      .Do([&] { drive.InsertDisk(); })
      .Key("x")
      .WaitMs(3000)
      .Key(Escape);  // the tag list
  EXPECT_EQ(RunToEnd(drive.vp, "a:\\backup.zip"), 0);
  ExpectErrorBox(asking, 14);
  EXPECT_TRUE(TextAt(asking, 11, 20, "Make sure that you have your backup disk", 112));
  EXPECT_TRUE(TextAt(asking, 12, 16, "in the floppy drive you selected : A:\\BACKUP.ZIP", 112));
  EXPECT_TRUE(TextAt(asking, 13, 16, " - Press any key to try again or ESCape to quit -", 112));
  EXPECT_EQ(drive.vp.runner.Runs(), (Runs{{"pkunzip", "A:\\BACKUP.ZIP", "-@list.txt"}}));
}

TEST(ErrorPaths, DriveNotReadyKeysTypedAheadCountAndEscapeEnds) {
  DisketteDrive drive;
  drive.vp.Key(platform::key::Extended(platform::key::F1)).Key(Escape);
  EXPECT_EQ(RunToEnd(drive.vp, "a:\\backup.zip"), 0);
  EXPECT_TRUE(drive.vp.runner.Runs().empty());
  EXPECT_EQ(drive.vp.keyboard.Waiting(), 0u);
  EXPECT_EQ(drive.vp.console.CursorRow(), 23);
  EXPECT_EQ(Entries(drive.temp.Path() / "c"), std::vector<std::string>{});
}

// A run on the diskette drive itself: the diskette is taken out at some point and put
// back while the box asks for it; the failed step is made again and the run goes on.
TEST(ErrorPaths, DriveNotReadyRetriesTheStepThatFailed) {
  struct Case {
    const char* what;
    bool outAfterListing;  // else while the tag list is up, so Shutdown meets it
    Runs runs;
  };
  const std::vector<Case> cases = {
      {"opening list.txt", true,
       {{"pkunzip", "BACKUP.ZIP", "-@list.txt"}, {"pkunzip", "BACKUP.ZIP", "A.TXT", "-d"}}},
      {"Shutdown", false, {{"pkunzip", "BACKUP.ZIP", "-@list.txt"}}},
  };
  for (const Case& c : cases) {
    test_support::ScratchFolder temp;
    const fs::path disk = temp.Path() / "a", out = temp.Path() / "a-out";
    fs::create_directory(disk);
    fs::create_directory(temp.Path() / "c");
    WriteFile(disk / "BACKUP.ZIP", "PK");
    WriteFile(disk / "LIST.TXT", "mine\r\n");
    platform::DriveMap drives;
    drives[0] = disk;
    drives[2] = temp.Path() / "c";
    VirtualPlatform vp(drives, disk);
    const auto takeOut = [&] { fs::rename(disk, out); };
    const auto putBack = [&] { fs::rename(out, disk); };
    vp.runner.SetPlayer([&](const std::string&, const std::vector<std::string>& args) {
      if (args.back() != "-@list.txt") return;
      WriteFile(vp.files->CurrentHostFolder() / "list.txt", ListBytes({"A.TXT"}));
      if (c.outAfterListing) takeOut();
    });
    platform::TextBuffer asking{};
    if (!c.outAfterListing) vp.WaitMs(3000).Do(takeOut).Key(Escape);
    vp.WaitMs(3000).Do([&] { asking = vp.console.Active(); }).Do(putBack).Key("x");
    if (c.outAfterListing) vp.WaitMs(3000).Key(Space).Key(Enter);
    EXPECT_EQ(RunToEnd(vp, "backup.zip"), 0) << c.what;
    ExpectErrorBox(asking, 14);
    EXPECT_TRUE(TextAt(asking, 11, 20, "Make sure that you have your backup disk", 112)) << c.what;
    EXPECT_EQ(vp.runner.Runs(), c.runs) << c.what;
    EXPECT_EQ(Entries(disk), (std::vector<std::string>{"BACKUP.ZIP", "LIST.TXT"})) << c.what;
    EXPECT_EQ(ReadFile(disk / "LIST.TXT"), "mine\r\n") << c.what;
    EXPECT_EQ(vp.console.CursorRow(), 23) << c.what;
  }
}

// The list the listing run wrote cannot be deleted when it is read-only: the members
// are restored all the same, the delete fails again in Shutdown ("Error : 75"), and the
// try after that stops with the report. A folder named list.txt is no list of the
// program's: the open fails, and Shutdown leaves the folder alone.
TEST(ErrorPaths, ListThatCannotBeDeletedStopsWithTheReport) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& folder)> listing;  // what the listing run leaves
    int exitCode;
    std::string report;  // on row 23, when the run stops
  };
  const std::vector<Case> cases = {
      {"a read-only list cannot be deleted",
       [](const fs::path& folder) {
         WriteFile(folder / "list.txt", ListBytes({"A.TXT"}));
         fs::permissions(folder / "list.txt", fs::perms::owner_read | fs::perms::group_read);
       },
       255, "Path/File access error in module ARCPICK2 at Shutdown: deleting list.txt"},
      {"a folder named list.txt",
       [](const fs::path& folder) { fs::create_directory(folder / "list.txt"); }, 0, ""},
  };
  for (const Case& c : cases) {
    VirtualPlatform vp;
    WriteFile(vp.DriveC() / "BACKUP.ZIP", "PK");
    vp.runner.SetPlayer([&](const std::string&, const std::vector<std::string>& args) {
      if (args.back() == "-@list.txt") c.listing(vp.files->CurrentHostFolder());
    });
    vp.Key(Space).Key(Enter);
    EXPECT_EQ(RunToEnd(vp, "backup.zip"), c.exitCode) << c.what;
    EXPECT_EQ(vp.runner.Runs().size(), c.exitCode == 255 ? 2u : 1u) << c.what;
    EXPECT_TRUE(TextAt(vp.console.Active(), 1, 1, "Error : 75", 15)) << c.what;
    EXPECT_EQ(vp.console.Text(23, 1, static_cast<int>(c.report.size())), c.report) << c.what;
    EXPECT_TRUE(fs::exists(vp.DriveC() / "list.txt")) << c.what;
  }
}

// The user's own list.txt comes through every way a run can take.
TEST(UserList, SurvivesEveryPath) {
  struct Case {
    const char* what;
    std::string tail;
    std::optional<std::string> listing;  // what the listing run writes
    std::vector<std::string> keys;
    int exitCode;
  };
  const std::vector<Case> cases = {
      {"archive missing", "nosuch.zip", ListBytes({"A.TXT"}), {}, 0},
      {"restore", "backup.zip", ListBytes({"A.TXT"}), {Space, Enter}, 0},
      {"cancel", "backup.zip", ListBytes({"A.TXT"}), {Escape}, 0},
      {"no unzip program", "backup.zip", std::nullopt, {}, 0},
      {"empty list", "backup.zip", "", {}, 0},
  };
  const std::string mine = "my own notes\r\nnot a member list\r\n";
  for (const Case& c : cases) {
    VirtualPlatform vp;
    WriteFile(vp.DriveC() / "BACKUP.ZIP", "PK");
    WriteFile(vp.DriveC() / "List.TXT", mine);
    std::string listedAs;
    PlayUnzip(vp, c.listing);
    vp.WaitMs(3000);
    for (const auto& key : c.keys) vp.Key(key);
    if (c.tail == "nosuch.zip") vp.Key("x");
    EXPECT_EQ(RunToEnd(vp, c.tail), c.exitCode) << c.what;
    EXPECT_EQ(Entries(vp.DriveC()), (std::vector<std::string>{"BACKUP.ZIP", "List.TXT"})) << c.what;
    EXPECT_EQ(ReadFile(vp.DriveC() / "List.TXT"), mine) << c.what;
  }
}

// Not only a plain file: a link that leads nowhere, or a named pipe, of that name is
// the user's entry as well, and is back as it was after the run.
TEST(UserList, LinksAndPipesComeThroughToo) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& list)> make;
    std::function<bool(const fs::path& list)> isAsMade;
  };
  const std::vector<Case> cases = {
      {"a link to itself",
       [](const fs::path& list) { fs::create_symlink("list.txt", list); },
       [](const fs::path& list) { return fs::is_symlink(list) && fs::read_symlink(list) == "list.txt"; }},
      {"a named pipe",
       [](const fs::path& list) { ASSERT_EQ(mkfifo(list.c_str(), 0644), 0); },
       [](const fs::path& list) { return fs::is_fifo(fs::symlink_status(list)); }},
  };
  for (const Case& c : cases) {
    VirtualPlatform vp;
    WriteFile(vp.DriveC() / "BACKUP.ZIP", "PK");
    c.make(vp.DriveC() / "list.txt");
    PlayUnzip(vp, ListBytes({"A.TXT"}));
    vp.Key(Space).Key(Enter);
    EXPECT_EQ(RunToEnd(vp, "backup.zip"), 0) << c.what;
    EXPECT_EQ(vp.runner.Runs().size(), 2u) << c.what;
    EXPECT_EQ(Entries(vp.DriveC()), (std::vector<std::string>{"BACKUP.ZIP", "list.txt"})) << c.what;
    EXPECT_TRUE(c.isAsMade(vp.DriveC() / "list.txt")) << c.what;
  }
}

TEST(UserList, ReadThroughTheRunIsTheUnzipProgramsNotTheUsers) {
  VirtualPlatform vp;
  WriteFile(vp.DriveC() / "BACKUP.ZIP", "PK");
  WriteFile(vp.DriveC() / "list.txt", ListBytes({"MINE.TXT"}));
  PlayUnzip(vp, ListBytes({"MEMBER.TXT"}));
  vp.Key(Space).Key(Enter);
  EXPECT_EQ(RunToEnd(vp, "backup.zip"), 0);
  EXPECT_EQ(vp.runner.Runs().back(), (std::vector<std::string>{"pkunzip", "BACKUP.ZIP", "MEMBER.TXT", "-d"}));
  EXPECT_EQ(ReadFile(vp.DriveC() / "list.txt"), ListBytes({"MINE.TXT"}));
}

TEST(UserList, StopReportSaysWhereItIsKept) {
  VirtualPlatform vp;
  WriteFile(vp.DriveC() / "BACKUP.ZIP", "PK");
  WriteFile(vp.DriveC() / "list.txt", "mine\r\n");
  vp.runner.SetPlayer([&](const std::string&, const std::vector<std::string>&) {
    const fs::path list = vp.files->CurrentHostFolder() / "list.txt";
    WriteFile(list, ListBytes({"A.TXT"}));
    fs::permissions(list, fs::perms::owner_read);
  });
  vp.Key(Enter);
  EXPECT_EQ(RunToEnd(vp, "backup.zip"), 255);
  // The last line names the hidden name it is kept under, and the file there is it.
  const std::string lastLine = vp.console.Text(24);
  const std::string kept = "Your own list.txt is kept as C:\\";
  ASSERT_EQ(lastLine.substr(0, kept.size()), kept);
  const std::string name(platform::WithoutTrailingBlanks(lastLine.substr(kept.size())));
  EXPECT_EQ(name.rfind(".arcpick-", 0), 0u) << name;
  EXPECT_EQ(ReadFile(vp.DriveC() / name), "mine\r\n");
}

}  // namespace
}  // namespace driver::testing

namespace driver::testing {
namespace {

// Memory running out anywhere is error 7 on the error line, and the run ends through
// Shutdown: the program's list removed, the user's put back.
TEST(ErrorPaths, OutOfMemoryAnywhereIsError7AndEndsThroughShutdown) {
  struct Case {
    const char* what;
    std::string tail;
    bool inListing, inRestore, inWait;  // where the memory runs out
  };
  const std::vector<Case> cases = {
      {"waiting in the missing-archive box", "nosuch.zip", false, false, true},
      {"in the listing run", "backup.zip", true, false, false},
      {"at the tag list", "backup.zip", false, false, true},
      {"in a restoring run", "backup.zip", false, true, false},
  };
  for (const Case& c : cases) {
    VirtualPlatform vp;
    WriteFile(vp.DriveC() / "BACKUP.ZIP", "PK");
    WriteFile(vp.DriveC() / "list.txt", "mine\r\n");
    vp.runner.SetPlayer([&](const std::string&, const std::vector<std::string>& args) {
      if (args.back() == "-@list.txt") {
        WriteFile(vp.files->CurrentHostFolder() / "list.txt", ListBytes({"A.TXT"}));
        if (c.inListing) throw std::bad_alloc();
      } else if (c.inRestore) {
        throw std::bad_alloc();
      }
    });
    if (c.inWait) vp.WaitMs(1000).Do([] { throw std::bad_alloc(); });
    vp.Key(Space).Key(Enter);
    // A restoring run that could not start left its member unrestored.
    EXPECT_EQ(RunToEnd(vp, c.tail), c.inRestore ? 1 : 0) << c.what;
    EXPECT_TRUE(TextAt(vp.console.Active(), 1, 1, "Error : 7", 15)) << c.what;
    EXPECT_EQ(Entries(vp.DriveC()), (std::vector<std::string>{"BACKUP.ZIP", "list.txt"})) << c.what;
    EXPECT_EQ(ReadFile(vp.DriveC() / "list.txt"), "mine\r\n") << c.what;
  }
}

}  // namespace
}  // namespace driver::testing
