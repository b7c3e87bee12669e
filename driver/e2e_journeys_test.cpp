// The real arcpick and pkunzip on a pseudo-terminal, read back through a terminal
// emulator: the journeys a user makes, checked by the cells on the screen and the
// files on disk.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/pty_session.h"
#include "testing/scratch_folder.h"
#include "testing/stored_zip.h"

namespace {

namespace fs = std::filesystem;
using test_support::PtySession;
using std::chrono::milliseconds;

constexpr milliseconds kScreenTimeout{20000};
const std::string kTitle = "BACKUP DISK RESCUE";
const std::string kClosingLine = "BACKUP DISK RESCUE v2.0";
// Tag list rows with the program's layout: window top 5, title on 6, items from 8.
constexpr int kFirstItemRow = 8;
constexpr int kItemColumn = 7;
constexpr uint8_t kNormalAttr = 113, kCursorAttr = 11, kTitleAttr = 112, kBoxTextAttr = 112;

class Journey : public ::testing::Test {
 protected:
  // Starts arcpick in the workspace (drive C), with pkunzip on PATH unless told
  // otherwise; then arcpick runs as a copy of its own, where no pkunzip lies beside it.
  std::unique_ptr<PtySession> Start(const std::vector<std::string>& arguments,
                                    const std::map<std::string, std::string>& extraEnv = {},
                                    bool unzipOnPath = true) {
    PtySession::Options options;
    const fs::path emptyBin = work / ".nobin";
    fs::create_directories(emptyBin);
    fs::path arcpick = fs::path(ARCPICK_BIN_DIR) / "arcpick";
    if (!unzipOnPath) {
      fs::copy_file(arcpick, emptyBin / "arcpick", fs::copy_options::overwrite_existing);
      arcpick = emptyBin / "arcpick";
    }
    options.argv.push_back(arcpick.string());
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.workingFolder = work.Path();
    std::string path = (unzipOnPath ? std::string(ARCPICK_BIN_DIR) : emptyBin.string()) + ":/usr/bin:/bin";
    options.environment = PtySession::TerminalEnvironment(path);
    for (auto& [name, value] : extraEnv) options.environment[name] = value;
    return std::make_unique<PtySession>(std::move(options));
  }

  // Waits for the tag list to be up, the cursor on the first item, and the screen to
  // have gone quiet (the rows are drawn one update after another).
  static void WaitForList(PtySession& s, const std::string& firstItem) {
    ASSERT_TRUE(s.WaitFor([&] { return s.TextAt(kFirstItemRow, kItemColumn, firstItem, kCursorAttr); },
                          kScreenTimeout))
        << s.Dump();
    s.Settle();
    EXPECT_TRUE(s.TextAt(6, 6, "        BACKUP DISK RESCUE         ", kTitleAttr)) << s.Dump();
  }

  static void ExpectExitCode(PtySession& s, int code) {
    auto ending = s.WaitExit(kScreenTimeout);
    ASSERT_TRUE(ending.has_value()) << "still running\n" << s.Dump();
    EXPECT_TRUE(ending->exited) << "signal " << ending->signal << "\n" << s.Dump();
    EXPECT_EQ(ending->exitCode, code) << s.Dump();
  }

  static bool HasFilesNamed(const fs::path& folder, const std::string& name) {
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.path().filename() == name) return true;
    return false;
  }

  test_support::ScratchFolder work;
};

const std::string kShellSignsName = "A B & C; $X `Y` <Z> |W.TXT";

TEST_F(Journey, TagsAndRestoresThreeMembersWithTheirContents) {
  test_support::WriteStoredZip(work / "BACKUP.ZIP", {{"README.TXT", "read me\r\n"},
                                            {"ZEBRA.TXT", "not wanted"},
                                            {"DOCS/LETTER.TXT", "Dear reader,\r\n"},
                                            {kShellSignsName, "blanks and shell signs"}});
  auto s = Start({"backup.zip"});
  // Byte order: the name with shell signs, DOCS/LETTER.TXT, README.TXT, ZEBRA.TXT.
  WaitForList(*s, kShellSignsName);
  EXPECT_TRUE(s->TextAt(kFirstItemRow + 1, kItemColumn, "DOCS/LETTER.TXT", kNormalAttr)) << s->Dump();
  EXPECT_TRUE(s->TextAt(kFirstItemRow + 3, kItemColumn, "ZEBRA.TXT", kNormalAttr)) << s->Dump();

  s->Send(" ");
  ASSERT_TRUE(s->WaitFor([&] {
    return s->TextAt(kFirstItemRow, 6, "\x10", kNormalAttr) &&
           s->TextAt(kFirstItemRow + 1, kItemColumn, "DOCS/LETTER.TXT", kCursorAttr);
  }, kScreenTimeout)) << "the tag mark on the first item, the cursor on the second\n" << s->Dump();
  s->Send("  \r");

  ASSERT_TRUE(s->WaitForText(kClosingLine, kScreenTimeout)) << s->Dump();
  EXPECT_TRUE(s->TextAt(15, 6, kClosingLine, kNormalAttr)) << "closing box under the 4-row list\n" << s->Dump();
  ExpectExitCode(*s, 0);

  EXPECT_EQ(test_support::ReadFile(work / "README.TXT"), "read me\r\n");
  EXPECT_EQ(test_support::ReadFile(work / "DOCS" / "LETTER.TXT"), "Dear reader,\r\n");
  EXPECT_EQ(test_support::ReadFile(work / kShellSignsName), "blanks and shell signs");
  EXPECT_FALSE(fs::exists(work / "ZEBRA.TXT"));
  EXPECT_FALSE(fs::exists(work / "list.txt")) << "the member list is removed at the end";
  EXPECT_FALSE(fs::exists(work / "W.TXT")) << "no shell acted on the member name";
  EXPECT_FALSE(s->AltScreenEverEntered());
}

TEST_F(Journey, CancelRestoresNothing) {
  test_support::WriteStoredZip(work / "BACKUP.ZIP", {{"ONE.TXT", "1"}, {"TWO.TXT", "2"}});
  auto s = Start({"BACKUP.ZIP"});
  WaitForList(*s, "ONE.TXT");
  s->Send(" ");  // tag ONE.TXT, then change one's mind
  ASSERT_TRUE(s->WaitFor([&] { return s->TextAt(kFirstItemRow, 6, "\x10", kNormalAttr); }, kScreenTimeout))
      << s->Dump();
  s->Send("\x1b");
  ASSERT_TRUE(s->WaitForText(kClosingLine, kScreenTimeout)) << s->Dump();
  ExpectExitCode(*s, 0);
  EXPECT_FALSE(fs::exists(work / "ONE.TXT"));
  EXPECT_FALSE(fs::exists(work / "TWO.TXT"));
  EXPECT_FALSE(fs::exists(work / "list.txt"));
}

TEST_F(Journey, MissingArchiveShowsTheErrorBoxUntilAKey) {
  auto s = Start({"NOSUCH.ZIP"});
  ASSERT_TRUE(s->WaitFor([&] { return s->TextAt(13, 16, "ZIP file name.  Press any key to return to DOS.", kBoxTextAttr); },
                         kScreenTimeout))
      << s->Dump();
  EXPECT_TRUE(s->TextAt(11, 18, "The needed ZIP file is either unspecified or", kBoxTextAttr)) << s->Dump();
  EXPECT_TRUE(s->TextAt(12, 18, "invalid. Please re-start ARCPICK with a valid", kBoxTextAttr)) << s->Dump();
  EXPECT_TRUE(s->TextAt(10, 13, "ERROR", 116)) << s->Dump();
  EXPECT_EQ(s->At(10, 10).glyph, U'┌') << s->Dump();
  EXPECT_EQ(s->At(14, 70).glyph, U'┘') << s->Dump();

  s->Settle(300);
  EXPECT_FALSE(s->ReapIfEnded()) << "the box waits for a key";
  s->Send("x");
  ExpectExitCode(*s, 0);
  EXPECT_TRUE(s->TextAt(11, 18, "The needed ZIP file is either unspecified or", kBoxTextAttr))
      << "the box stays on the screen after the end\n" << s->Dump();
}

TEST_F(Journey, NoUnzipProgramOnThePathShowsItsBoxAndEnds) {
  test_support::WriteStoredZip(work / "BACKUP.ZIP", {{"ONE.TXT", "1"}});
  auto s = Start({"BACKUP.ZIP"}, {}, /*unzipOnPath=*/false);
  ExpectExitCode(*s, 0);
  EXPECT_TRUE(s->TextAt(11, 18, "Is PKUNZIP in the current path or directory?", kBoxTextAttr)) << s->Dump();
  EXPECT_TRUE(s->TextAt(10, 13, "ERROR", 116)) << s->Dump();
  // Shutdown leaves the cursor on row 23; the prompt starts on a new line below it.
  EXPECT_EQ(s->CursorRow(), 24) << s->Dump();
  EXPECT_EQ(s->CursorColumn(), 1) << s->Dump();
  EXPECT_FALSE(fs::exists(work / "list.txt"));
}

TEST_F(Journey, DriveNotReadyUntilTheDiskAppears) {
  const fs::path floppy = work / "floppy";  // not there yet: the drive has no disk
  auto s = Start({"A:\\BACKUP.ZIP"}, {{"ARCPICK_DRIVE_A", floppy.string()}});
  ASSERT_TRUE(s->WaitFor([&] { return s->TextAt(13, 16, " - Press any key to try again or ESCape to quit -", kBoxTextAttr); },
                         kScreenTimeout))
      << s->Dump();
  EXPECT_TRUE(s->TextAt(11, 20, "Make sure that you have your backup disk", kBoxTextAttr)) << s->Dump();
  EXPECT_TRUE(s->TextAt(12, 16, "in the floppy drive you selected : A:\\BACKUP.ZIP", kBoxTextAttr)) << s->Dump();

  fs::create_directories(floppy);
  test_support::WriteStoredZip(floppy / "backup.zip", {{"FROM FLOPPY.TXT", "rescued"}});
  s->Send(" ");
  WaitForList(*s, "FROM FLOPPY.TXT");
  s->Send(" \r");
  ASSERT_TRUE(s->WaitForText(kClosingLine, kScreenTimeout)) << s->Dump();
  ExpectExitCode(*s, 0);
  EXPECT_EQ(test_support::ReadFile(work / "FROM FLOPPY.TXT"), "rescued") << "restored into drive C's root";
}

TEST_F(Journey, DamagedMemberShowsItsFailureAndLeavesNoFile) {
  test_support::WriteStoredZip(work / "BACKUP.ZIP",
                      {{"BROKEN.TXT", "these bytes do not match the checksum", false, true},
                       {"GOOD.TXT", "fine"}});
  auto s = Start({"BACKUP.ZIP"});
  WaitForList(*s, "BROKEN.TXT");
  s->Send("  \r");  // tag both
  // The failed run shows its message and waits for a key before the next member.
  ASSERT_TRUE(s->WaitFor([&] {
    std::string text = s->ScreenText();
    return text.find(kTitle) == std::string::npos && text.find("SPACE BAR") == std::string::npos &&
           text.find("BROKEN.TXT") != std::string::npos;
  }, kScreenTimeout)) << s->Dump();
  // arcpick tells pkunzip that it runs it: only then does a failure wait.
  ASSERT_TRUE(s->WaitForText("Press any key to continue.", kScreenTimeout)) << s->Dump();
  EXPECT_NE(s->ScreenText().find("CRC"), std::string::npos) << "the message tells the damage\n" << s->Dump();
  EXPECT_EQ(s->ScreenText().find("GOOD.TXT"), std::string::npos) << "still waiting on the failure\n" << s->Dump();
  s->Send("\r");
  ASSERT_TRUE(s->WaitForText(kClosingLine, kScreenTimeout)) << s->Dump();
  ExpectExitCode(*s, 0);
  EXPECT_FALSE(HasFilesNamed(work.Path(), "BROKEN.TXT")) << "nothing of the damaged member is left";
  EXPECT_EQ(test_support::ReadFile(work / "GOOD.TXT"), "fine");
}

// Names without a code page 437 form list with "?" stand-ins; twins are numbered, and
// a tag on one line restores that member alone, not every name the stand-ins fit.
TEST_F(Journey, StandInTwinsAreOneLineAndOneMemberEach) {
  const std::string sun = "\xE6\x97\xA5.TXT", book = "\xE6\x9C\xAC.TXT", middle = "\xE4\xB8\xAD.TXT";
  test_support::WriteStoredZip(work / "BACKUP.ZIP",
                               {{sun, "sun", true}, {book, "book", true}, {middle, "middle", true}});
  auto s = Start({"BACKUP.ZIP"});
  WaitForList(*s, "?.TXT");
  EXPECT_TRUE(s->TextAt(kFirstItemRow + 1, kItemColumn, "?~2.TXT", kNormalAttr)) << s->Dump();
  EXPECT_TRUE(s->TextAt(kFirstItemRow + 2, kItemColumn, "?~3.TXT", kNormalAttr)) << s->Dump();
  s->Send("\x1b[B \r");  // Down, tag the second line, restore
  ASSERT_TRUE(s->WaitForText(kClosingLine, kScreenTimeout)) << s->Dump();
  ExpectExitCode(*s, 0);
  EXPECT_EQ(test_support::ReadFile(work / book), "book");
  EXPECT_FALSE(fs::exists(work / sun));
  EXPECT_FALSE(fs::exists(work / middle));
}

TEST_F(Journey, SigtermInTheTagListLeavesTheTerminalAsItWas) {
  test_support::WriteStoredZip(work / "BACKUP.ZIP", {{"ONE.TXT", "1"}, {"TWO.TXT", "2"}});
  auto s = Start({"BACKUP.ZIP"});
  WaitForList(*s, "ONE.TXT");
  EXPECT_FALSE(PtySession::SameModes(s->InitialModes(), s->CurrentModes()))
      << "the program works the terminal in its own mode";

  ASSERT_EQ(kill(s->Pid(), SIGTERM), 0);
  auto ending = s->WaitExit(kScreenTimeout);
  ASSERT_TRUE(ending.has_value()) << s->Dump();
  EXPECT_EQ(ending->signal, SIGTERM) << "the signal goes on to end the program; exited " << ending->exited
                                     << " with " << ending->exitCode;

  EXPECT_TRUE(PtySession::SameModes(s->InitialModes(), s->CurrentModes())) << "line modes put back";
  EXPECT_TRUE(s->CursorVisible());
  EXPECT_EQ(s->MouseMode(), 0);
  EXPECT_FALSE(s->AltScreenEverEntered());
  EXPECT_TRUE(s->DefaultPenProbe()) << "colours reset";
  EXPECT_TRUE(s->AutoWrapProbe()) << "auto-wrap back on";
  EXPECT_FALSE(fs::exists(work / "ONE.TXT"));
}

}  // namespace

namespace {

// One name of 32,767 characters among 32,766 short ones: the list is 0.4 MB, and the
// program holds a small multiple of it, not every name padded to the longest. The
// long name is shown cut to the window, whose right side stays on the screen.
TEST_F(Journey, OneHugeNameAmongManyKeepsMemorySmall) {
  std::vector<test_support::ZipMember> members;
  for (int i = 0; i < 32766; ++i) members.push_back({"F" + std::to_string(100000 + i) + ".TXT", ""});
  const std::string huge(32767, 'A');
  members.push_back({huge, "x"});
  test_support::WriteStoredZip(work / "BACKUP.ZIP", members);
  auto s = Start({"BACKUP.ZIP"});
  ASSERT_TRUE(s->WaitFor([&] { return s->TextAt(kFirstItemRow, kItemColumn, std::string(73, 'A'), kCursorAttr); },
                         kScreenTimeout))
      << s->Dump();
  EXPECT_EQ(s->RowText(kFirstItemRow, 80, 80), "│") << s->Dump();
  const long peakKb = s->PeakResidentKb();
  // Far below the 2 GB that padding to the longest name costs; the exact goal is a
  // benchmark's (this build carries the sanitizers' own memory).
  EXPECT_GT(peakKb, 0);
  EXPECT_LT(peakKb, 256 * 1024) << "peak resident memory in kB";
  s->Send("\x1b");
  ExpectExitCode(*s, 0);
}

}  // namespace

namespace {

// The journeys of the files named list.txt: the user's own, the program's, members of
// that name, and the ways a run can end.
class ListJourney : public Journey {
 protected:
  // Tags the first `count` members and finishes; gives whether the unzip program
  // asked whether to replace a file on the way to the closing box.
  static bool TagAndFinishAsked(PtySession& s, int count) {
    for (int i = 0; i < count; ++i) s.Send(" ");
    s.Send("\r");
    const auto shows = [&](const std::string& text) { return s.ScreenText().find(text) != std::string::npos; };
    EXPECT_TRUE(s.WaitFor([&] { return shows(kClosingLine) || shows("Replace it?"); }, kScreenTimeout)) << s.Dump();
    return shows("Replace it?");
  }

  // An empty working folder for the next case of a table.
  void ClearWork() {
    for (const auto& entry : fs::directory_iterator(work.Path())) fs::remove_all(entry.path());
  }

  // Entries that the program keeps aside or leaves behind.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work.Path())) {
      const std::string name = entry.path().filename();
      if (name.rfind(".arcpick", 0) == 0 || name == "LIST_000.TXT") names.push_back(name);
    }
    return names;
  }

  // A stand-in unzip program on PATH that writes the list and then sleeps in the run
  // named by `slowIn` ("listing" or "restore"), leaving a mark when it starts to.
  std::map<std::string, std::string> SlowUnzip(const std::string& slowIn) {
    const fs::path bin = work / ".fakebin";
    fs::create_directories(bin);
    sleepingMark = bin / "sleeping";
    std::ofstream(bin / "pkunzip") << "#!/bin/sh\n"
                                   << "if [ \"$2\" = -@list.txt ]; then printf 'A.TXT\\r\\n' > list.txt; run=listing;"
                                   << " else run=restore; fi\n"
                                   << "if [ $run = " << slowIn << " ]; then : > " << sleepingMark << "; exec sleep 60; fi\n";
    fs::permissions(bin / "pkunzip", fs::perms::owner_all);
    return {{"PATH", bin.string() + ":/usr/bin:/bin"}};
  }
  fs::path sleepingMark;
};

TEST_F(ListJourney, MemberNamedListTxtIsRestoredAndKept) {
  for (const std::string member : {"LIST.TXT", "list.txt"}) {
    ClearWork();
    test_support::WriteStoredZip(work / "BACKUP.ZIP", {{"A.TXT", "a"}, {member, "the member's own list"}});
    auto s = Start({"BACKUP.ZIP"});
    WaitForList(*s, "A.TXT");
    ASSERT_FALSE(TagAndFinishAsked(*s, 2)) << member << ": no file of that name was there to replace\n" << s->Dump();
    ExpectExitCode(*s, 0);
    EXPECT_EQ(test_support::ReadFile(work / member), "the member's own list") << member;
    EXPECT_EQ(test_support::ReadFile(work / "A.TXT"), "a");
    EXPECT_TRUE(Leftovers().empty());
  }
}

// The user's list is back before any member is restored: a member under the name it
// was once kept under is restored beside it, and the user's list stays as it was.
TEST_F(ListJourney, MemberUnderTheKeptNameLeavesTheUsersListAlone) {
  std::ofstream(work / "list.txt") << "my own notes";
  test_support::WriteStoredZip(work / "BACKUP.ZIP", {{"LIST_000.TXT", "member"}});
  auto s = Start({"BACKUP.ZIP"});
  WaitForList(*s, "LIST_000.TXT");
  ASSERT_FALSE(TagAndFinishAsked(*s, 1)) << s->Dump();
  ExpectExitCode(*s, 0);
  EXPECT_EQ(test_support::ReadFile(work / "list.txt"), "my own notes");
  EXPECT_EQ(test_support::ReadFile(work / "LIST_000.TXT"), "member");
}

TEST_F(ListJourney, BothSpellingsOfTheUsersListComeBack) {
  std::ofstream(work / "list.txt") << "small";
  std::ofstream(work / "LIST.TXT") << "CAPITALS";
  test_support::WriteStoredZip(work / "BACKUP.ZIP", {{"A.TXT", "a"}});
  auto s = Start({"BACKUP.ZIP"});
  WaitForList(*s, "A.TXT");
  ASSERT_FALSE(TagAndFinishAsked(*s, 1)) << s->Dump();
  ExpectExitCode(*s, 0);
  EXPECT_EQ(test_support::ReadFile(work / "list.txt"), "small");
  EXPECT_EQ(test_support::ReadFile(work / "LIST.TXT"), "CAPITALS");
  EXPECT_EQ(test_support::ReadFile(work / "A.TXT"), "a");
  EXPECT_TRUE(Leftovers().empty());
}

// A folder named list.txt is nobody's list: the listing cannot be written, the error
// line says so, and the folder stays with what it holds.
TEST_F(ListJourney, FolderNamedListTxtEndsWithTheErrorLineAndStays) {
  fs::create_directory(work / "list.txt");
  std::ofstream(work / "list.txt" / "inside.txt") << "kept";
  test_support::WriteStoredZip(work / "BACKUP.ZIP", {{"A.TXT", "a"}});
  auto s = Start({"BACKUP.ZIP"});
  // The unzip program says why it wrote no list and waits for a key. It drops what was
  // typed before its question, so the key goes only once the question stands.
  ASSERT_TRUE(s->WaitForText("Is a directory", kScreenTimeout)) << s->Dump();
  ASSERT_TRUE(s->WaitForText("Press any key to continue.", kScreenTimeout)) << s->Dump();
  s->Send("\r");
  ExpectExitCode(*s, 0);
  EXPECT_TRUE(s->TextAt(1, 1, "Error : 75", 15)) << s->Dump();
  EXPECT_EQ(test_support::ReadFile(work / "list.txt" / "inside.txt"), "kept");
}

// An ending signal at any point: the program's list goes, the user's comes back.
TEST_F(ListJourney, EndingSignalsPutTheUsersListBack) {
  struct Case {
    const char* what;
    int signal;
    std::string slowIn;  // "" for the real unzip program, stopped at the tag list
  };
  const std::vector<Case> cases = {
      {"SIGTERM at the tag list", SIGTERM, ""},   {"SIGHUP at the tag list", SIGHUP, ""},
      {"SIGQUIT at the tag list", SIGQUIT, ""},   {"SIGTERM while listing", SIGTERM, "listing"},
      {"SIGHUP while listing", SIGHUP, "listing"}, {"SIGTERM while restoring", SIGTERM, "restore"},
  };
  for (const Case& c : cases) {
    ClearWork();
    std::ofstream(work / "list.txt") << "my own notes";
    test_support::WriteStoredZip(work / "BACKUP.ZIP", {{"A.TXT", "a"}});
    auto s = c.slowIn.empty() ? Start({"BACKUP.ZIP"}) : Start({"BACKUP.ZIP"}, SlowUnzip(c.slowIn));
    if (c.slowIn != "listing") WaitForList(*s, "A.TXT");
    if (c.slowIn == "restore") s->Send(" \r");
    if (!c.slowIn.empty()) {
      ASSERT_TRUE(s->WaitFor([&] { return fs::exists(sleepingMark); }, kScreenTimeout)) << c.what << s->Dump();
    }
    ASSERT_EQ(kill(s->Pid(), c.signal), 0);
    auto ending = s->WaitExit(kScreenTimeout);
    ASSERT_TRUE(ending.has_value()) << c.what;
    EXPECT_EQ(ending->signal, c.signal) << c.what;
    EXPECT_EQ(test_support::ReadFile(work / "list.txt"), "my own notes") << c.what;
    EXPECT_TRUE(Leftovers().empty()) << c.what;
    EXPECT_TRUE(PtySession::SameModes(s->InitialModes(), s->CurrentModes())) << c.what;
  }
}

// SIGKILL, which no program can catch, to the run and its unzip program while listing:
// the user's list stays under its hidden name. The next run puts it back before
// anything else; when a list.txt has taken its name meanwhile, the line above the list
// says where it is kept.
TEST_F(ListJourney, AListKeptByAKilledRunComesBackOnTheNextRun) {
  for (const bool nameTaken : {false, true}) {
    SCOPED_TRACE(nameTaken ? "name taken" : "name free");
    ClearWork();
    std::ofstream(work / "list.txt") << "my own notes";
    test_support::WriteStoredZip(work / "BACKUP.ZIP", {{"A.TXT", "a"}});
    {
      const fs::path bin = work / ".fakebin";
      fs::create_directories(bin);
      sleepingMark = bin / "sleeping";
      std::ofstream(bin / "pkunzip") << "#!/bin/sh\necho $$ > " << sleepingMark << "\nexec sleep 60\n";
      fs::permissions(bin / "pkunzip", fs::perms::owner_all);
      auto killed = Start({"BACKUP.ZIP"}, {{"PATH", bin.string() + ":/usr/bin:/bin"}});
      ASSERT_TRUE(killed->WaitFor([&] { return fs::exists(sleepingMark) && fs::file_size(sleepingMark) > 0; },
                                  kScreenTimeout))
          << killed->Dump();
      ASSERT_EQ(kill(killed->Pid(), SIGKILL), 0);
      ASSERT_TRUE(killed->WaitExit(kScreenTimeout).has_value());
      kill(std::stoi(test_support::ReadFile(sleepingMark)), SIGKILL);
    }
    const std::vector<std::string> kept = Leftovers();
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_FALSE(fs::exists(work / "list.txt"));
    if (nameTaken) std::ofstream(work / "list.txt") << "written since";

    auto s = Start({"BACKUP.ZIP"});
    WaitForList(*s, "A.TXT");
    if (nameTaken) {
      EXPECT_EQ(s->RowText(1), "Your list.txt is kept as C:\\" + kept[0] +
                                   std::string(80 - 28 - kept[0].size(), ' '))
          << s->Dump();
    } else {
      EXPECT_EQ(s->RowText(1), std::string(80, ' ')) << s->Dump();
    }
    s->Send("\x1b");
    ExpectExitCode(*s, 0);
    EXPECT_EQ(test_support::ReadFile(work / "list.txt"), nameTaken ? "written since" : "my own notes");
    EXPECT_EQ(Leftovers(), nameTaken ? kept : std::vector<std::string>{});
    if (nameTaken) {
      EXPECT_EQ(test_support::ReadFile(work / kept[0]), "my own notes");
    }
  }
}

}  // namespace
