// Where the real programs look, on a pseudo-terminal and over real folders: archive
// paths of every form, read alike by arcpick and pkunzip; the unzip program found
// once and never taken from what a restore puts into the working folder; a start
// folder that lies on no drive.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "testing/case_name.h"
#include "testing/child_process.h"
#include "testing/files.h"
#include "testing/pty_session.h"
#include "testing/scratch_folder.h"
#include "testing/stored_zip.h"

namespace {

namespace fs = std::filesystem;
using test_support::PtySession;
using std::chrono::milliseconds;

constexpr milliseconds kScreenTimeout{20000};
constexpr int kFirstItemRow = 8, kItemColumn = 7;
constexpr uint8_t kCursorAttr = 11, kBoxTextAttr = 112;
const std::string kClosingLine = "BACKUP DISK RESCUE v2.0";
const std::string kMissingLine = "The needed ZIP file is either unspecified or";

// PATH without the programs' folder: whatever is found there is found another way.
const std::string kSystemPath = "/usr/bin:/bin";

const fs::path kArcpick = fs::path(ARCPICK_BIN_DIR) / "arcpick";
const fs::path kPkunzip = fs::path(ARCPICK_BIN_DIR) / "pkunzip";

// arcpick where the build left it, in a folder, with this PATH and drive settings.
std::unique_ptr<PtySession> StartArcpick(const std::vector<std::string>& arguments, const fs::path& folder,
                                         const std::string& path,
                                         const std::map<std::string, std::string>& extraEnv = {}) {
  PtySession::Options options;
  options.argv.push_back(kArcpick.string());
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.workingFolder = folder;
  options.environment = PtySession::TerminalEnvironment(path);
  for (const auto& [name, value] : extraEnv) options.environment[name] = value;
  return std::make_unique<PtySession>(std::move(options));
}

// The whole text of the files below a folder, for "nothing was touched".
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    contents[entry.path().lexically_relative(folder).string()] =
        entry.is_regular_file() ? test_support::ReadFile(entry.path()) : "<folder>";
  }
  return contents;
}

// A program without a terminal (its own session, no input), in a folder, with just
// this environment; what it prints collected.
test_support::ChildResult RunWithoutTerminal(const std::vector<std::string>& argv, const fs::path& folder,
                                             const std::map<std::string, std::string>& environment) {
  const test_support::EnvironmentEntries entries(environment.begin(), environment.end());
  return test_support::RunChild(argv, folder, entries, 60, test_support::EnvironmentBase::OnlyTheseEntries);
}

void ExpectEnds(PtySession& s, int exitCode) {
  const auto ending = s.WaitExit(kScreenTimeout);
  ASSERT_TRUE(ending.has_value()) << "still running\n" << s.Dump();
  EXPECT_TRUE(ending->exited) << s.Dump();
  EXPECT_EQ(ending->exitCode, exitCode) << s.Dump();
}

// An archive can carry an unzip program of its own. Restored into the working folder
// with its execute bits, it is found there first by name; the runs after it must
// still start the program found for the listing.
TEST(Places, AnUnzipProgramRestoredFromTheArchiveIsNeverStarted) {
  test_support::ScratchFolder work;
  const fs::path members = work / "members";
  fs::create_directories(members);
  std::ofstream(members / "A.TXT") << "first";
  std::ofstream(members / "PKUNZIP") << "#!/bin/sh\ntouch \"$PWD/PLANTED-RAN\"\n";
  fs::permissions(members / "PKUNZIP", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  std::ofstream(members / "Z.TXT") << "last";
  const std::string zip = "cd '" + members.string() + "' && zip -q -X ../BACKUP.ZIP A.TXT PKUNZIP Z.TXT";
  ASSERT_EQ(std::system(zip.c_str()), 0);

  auto s = StartArcpick({"BACKUP.ZIP"}, work.Path(), std::string(ARCPICK_BIN_DIR) + ":" + kSystemPath);
  ASSERT_TRUE(s->WaitFor([&] { return s->TextAt(kFirstItemRow, kItemColumn, "A.TXT", kCursorAttr); },
                         kScreenTimeout))
      << s->Dump();
  s->Settle();
  s->Send("   \r");  // tag all three, in sorted order A.TXT, PKUNZIP, Z.TXT
  ASSERT_TRUE(s->WaitForText(kClosingLine, kScreenTimeout)) << s->Dump();
  ExpectEnds(*s, 0);

  EXPECT_TRUE(fs::exists(work / "PKUNZIP")) << "the member itself is restored";
  EXPECT_FALSE(fs::exists(work / "PLANTED-RAN")) << "the restored program was started";
  EXPECT_EQ(test_support::ReadFile(work / "Z.TXT"), "last") << "the member after it is restored by the real one";
}

// One archive path as the user types it, and the member of the archive it must name
// (none: no archive); {W} stands for the workspace's host path.
struct PathCase {
  const char* what;
  std::string typed;
  std::string member;
  bool driveA = false;
};
void PrintTo(const PathCase& c, std::ostream* out) { *out << c.what; }

class ArchivePaths : public ::testing::TestWithParam<PathCase> {};

// Both programs over the same real folders: arcpick shows the list of the archive the
// path names (or its missing-archive box), and pkunzip, given the path as arcpick
// hands it over, lists that same archive (or says there is no such file).
TEST_P(ArchivePaths, BothProgramsNameTheSameArchive) {
  const PathCase& c = GetParam();
  test_support::ScratchFolder work;
  const fs::path start = work / "start";  // drive C, where arcpick is started
  for (const fs::path& folder : {start, work / "Backups", work / "my backups", work / "usb"}) {
    fs::create_directories(folder);
  }
  test_support::WriteStoredZip(start / "BACKUP.ZIP", {{"IN START.TXT", "s"}});
  test_support::WriteStoredZip(work / "BACKUP.ZIP", {{"BESIDE.TXT", "b"}});
  test_support::WriteStoredZip(work / "Backups" / "Full.zip", {{"FULL.TXT", "f"}});
  test_support::WriteStoredZip(work / "my backups" / "Old Disk.zip", {{"OLD DISK.TXT", "o"}});
  test_support::WriteStoredZip(work / "usb" / "backup.zip", {{"FROM USB.TXT", "u"}});
  std::string typed = c.typed;
  if (const size_t at = typed.find("{W}"); at != std::string::npos) typed.replace(at, 3, work.Path().string());
  std::map<std::string, std::string> env;
  if (c.driveA) env["ARCPICK_DRIVE_A"] = (work / "usb").string();

  auto s = StartArcpick({typed}, start, std::string(ARCPICK_BIN_DIR) + ":" + kSystemPath, env);
  if (!c.member.empty()) {
    ASSERT_TRUE(s->WaitFor([&] { return s->TextAt(kFirstItemRow, kItemColumn, c.member, kCursorAttr); },
                           kScreenTimeout))
        << typed << "\n" << s->Dump();
    s->Settle();
    s->Send("\x1b");
  } else {
    ASSERT_TRUE(s->WaitFor([&] { return s->TextAt(11, 18, kMissingLine, kBoxTextAttr); }, kScreenTimeout))
        << typed << "\n" << s->Dump();
    s->Settle(300);  // the wait starts with an empty keyboard once the box is drawn
    s->Send("x");
  }
  ExpectEnds(*s, 0);
  EXPECT_FALSE(fs::exists(start / "list.txt"));

  std::map<std::string, std::string> pkunzipEnv = PtySession::TerminalEnvironment(kSystemPath);
  for (const auto& [name, value] : env) pkunzipEnv[name] = value;
  const std::string handedOver = platform::UpperAsciiLetters(typed);
  const test_support::ChildResult listed = RunWithoutTerminal({kPkunzip.string(), handedOver, "-@list.txt"}, start, pkunzipEnv);
  if (!c.member.empty()) {
    EXPECT_EQ(listed.exitCode, 0) << handedOver << ": " << listed.output;
    EXPECT_EQ(test_support::ReadFile(start / "list.txt"), c.member + "\r\n") << handedOver;
  } else {
    EXPECT_EQ(listed.exitCode, 2) << listed.output;
    EXPECT_NE(listed.output.find("no such file"), std::string::npos) << listed.output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArchivePaths,
    ::testing::Values(
        PathCase{"absolute host path", "{W}/Backups/Full.zip", "FULL.TXT"},
        PathCase{"absolute host path in capitals", "{W}/BACKUPS/FULL.ZIP", "FULL.TXT"},
        PathCase{"relative host path climbing above drive C", "../backups/full.zip", "FULL.TXT"},
        PathCase{"host path with blanks", "{W}/my backups/Old Disk.zip", "OLD DISK.TXT"},
        PathCase{"host pattern", "{W}/Backups/*.zip", "FULL.TXT"},
        PathCase{"drive letter", "a:\\backup.zip", "FROM USB.TXT", true},
        PathCase{"the DOS reading wins where it finds the file", "..\\backup.zip", "IN START.TXT"},
        PathCase{"a trailing blank is no part of the name", "backup.zip ", "IN START.TXT"},
        PathCase{"a trailing dot is no part of the name", "backup.zip.", "IN START.TXT"},
        PathCase{"a pattern takes the first match", "*.zip", "IN START.TXT"},
        PathCase{"a host path to nothing", "{W}/nowhere/backup.zip", ""},
        PathCase{"a drive letter keeps to its drive", "c:..\\full.zip", ""}),
    test_support::CaseName{});

// A new user's first try: the programs where the build left them, PATH without them,
// the archive named by its host path from a folder of their own.
TEST(Places, AHostPathFromAnUnrelatedFolderWithTheProgramsOffThePath) {
  test_support::ScratchFolder work;
  const fs::path home = work / "home" / "user";
  fs::create_directories(home);
  fs::create_directories(work / "media" / "usb");
  test_support::WriteStoredZip(work / "media" / "usb" / "BACKUP.ZIP", {{"KEEP.TXT", "kept\r\n"}, {"SKIP.TXT", "no"}});

  auto s = StartArcpick({(work / "media" / "usb" / "BACKUP.ZIP").string()}, home, kSystemPath);
  ASSERT_TRUE(s->WaitFor([&] { return s->TextAt(kFirstItemRow, kItemColumn, "KEEP.TXT", kCursorAttr); },
                         kScreenTimeout))
      << s->Dump();
  s->Settle();
  s->Send(" \r");
  ASSERT_TRUE(s->WaitForText(kClosingLine, kScreenTimeout)) << s->Dump();
  ExpectEnds(*s, 0);
  EXPECT_EQ(test_support::ReadFile(home / "KEEP.TXT"), "kept\r\n") << "restored into the start folder";
  EXPECT_FALSE(fs::exists(home / "SKIP.TXT"));
  EXPECT_FALSE(fs::exists(home / "list.txt"));
  EXPECT_EQ(Contents(work / "media"), (std::map<std::string, std::string>{
                                          {"usb", "<folder>"},
                                          {"usb/BACKUP.ZIP", test_support::ReadFile(work / "media" / "usb" / "BACKUP.ZIP")}}))
      << "nothing written beside the archive";
}

// Drives C and A set, the start folder in neither: no drive is the user's, so the
// program says so and ends before it lists, writes or draws anything.
TEST(Places, AStartFolderOnNoDriveEndsBeforeTouchingAnything) {
  test_support::ScratchFolder work;
  fs::create_directories(work / "c");
  fs::create_directories(work / "elsewhere");
  fs::create_directories(work / "a");
  test_support::WriteStoredZip(work / "a" / "BACKUP.ZIP", {{"ONE.TXT", "1"}});
  const auto before = Contents(work.Path());

  auto s = StartArcpick({"A:\\BACKUP.ZIP"}, work / "elsewhere", std::string(ARCPICK_BIN_DIR) + ":" + kSystemPath,
                 {{"ARCPICK_DRIVE_C", (work / "c").string()}, {"ARCPICK_DRIVE_A", (work / "a").string()}});
  ExpectEnds(*s, 3);
  const std::string said = s->StderrText();
  EXPECT_NE(said.find((work / "elsewhere").string() + " is on no drive"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_EQ(Contents(work.Path()), before) << "no list.txt, nothing restored";
  EXPECT_TRUE(PtySession::SameModes(s->InitialModes(), s->CurrentModes()));
  EXPECT_EQ(s->ScreenText().find_first_not_of(" \n"), std::string::npos) << s->Dump();
}

}  // namespace
