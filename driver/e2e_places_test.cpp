// Where the real programs look, on a pseudo-terminal and over real folders: archive
// paths of every form, read alike by arcpick and pkunzip; the unzip program found
// once and never taken from what a restore puts into the working folder; a start
// folder that lies on no drive.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver/e2e_harness.h"
#include "platform/cp437.h"

namespace {

namespace fs = std::filesystem;
using e2e::PtySession;
using std::chrono::milliseconds;

constexpr milliseconds kScreenTimeout{20000};
constexpr int kFirstItemRow = 8, kItemColumn = 7;
constexpr uint8_t kCursorAttr = 11, kBoxTextAttr = 112;
const std::string kClosingLine = "BACKUP DISK RESCUE v2.0";
const std::string kMissingLine = "The needed ZIP file is either unspecified or";

// PATH without the programs' folder: whatever is found there is found another way.
const std::string kSystemPath = "/usr/bin:/bin";

std::unique_ptr<PtySession> Start(const fs::path& program, const std::vector<std::string>& arguments,
                                  const fs::path& folder, const std::string& path,
                                  const std::map<std::string, std::string>& extraEnv = {}) {
  PtySession::Options options;
  options.argv.push_back(program.string());
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.workingFolder = folder;
  options.environment = PtySession::TerminalEnvironment(path);
  for (const auto& [name, value] : extraEnv) options.environment[name] = value;
  return std::make_unique<PtySession>(std::move(options));
}

const fs::path kArcpick = fs::path(ARCPICK_BIN_DIR) / "arcpick";
const fs::path kPkunzip = fs::path(ARCPICK_BIN_DIR) / "pkunzip";


// The whole text of the files below a folder, for "nothing was touched".
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    contents[entry.path().lexically_relative(folder).string()] =
        entry.is_regular_file() ? e2e::ReadFile(entry.path()) : "<folder>";
  }
  return contents;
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
  e2e::Workspace work;
  const fs::path members = work / "members";
  fs::create_directories(members);
  std::ofstream(members / "A.TXT") << "first";
  std::ofstream(members / "PKUNZIP") << "#!/bin/sh\ntouch \"$PWD/PLANTED-RAN\"\n";
  fs::permissions(members / "PKUNZIP", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  std::ofstream(members / "Z.TXT") << "last";
  const std::string zip = "cd '" + members.string() + "' && zip -q -X ../BACKUP.ZIP A.TXT PKUNZIP Z.TXT";
  ASSERT_EQ(std::system(zip.c_str()), 0);

  auto s = Start(kArcpick, {"BACKUP.ZIP"}, work.Root(), std::string(ARCPICK_BIN_DIR) + ":" + kSystemPath);
  ASSERT_TRUE(s->WaitFor([&] { return s->TextAt(kFirstItemRow, kItemColumn, "A.TXT", kCursorAttr); },
                         kScreenTimeout))
      << s->Dump();
  s->Settle();
  s->Send("   \r");  // tag all three, in sorted order A.TXT, PKUNZIP, Z.TXT
  ASSERT_TRUE(s->WaitForText(kClosingLine, kScreenTimeout)) << s->Dump();
  ExpectEnds(*s, 0);

  EXPECT_TRUE(fs::exists(work / "PKUNZIP")) << "the member itself is restored";
  EXPECT_FALSE(fs::exists(work / "PLANTED-RAN")) << "the restored program was started";
  EXPECT_EQ(e2e::ReadFile(work / "Z.TXT"), "last") << "the member after it is restored by the real one";
}

// Drives C and A set, the start folder in neither: no drive is the user's, so the
// program says so and ends before it lists, writes or draws anything.
TEST(Places, AStartFolderOnNoDriveEndsBeforeTouchingAnything) {
  e2e::Workspace work;
  fs::create_directories(work / "c");
  fs::create_directories(work / "elsewhere");
  fs::create_directories(work / "a");
  e2e::WriteStoredZip(work / "a" / "BACKUP.ZIP", {{"ONE.TXT", "1"}});
  const auto before = Contents(work.Root());

  auto s = Start(kArcpick, {"A:\\BACKUP.ZIP"}, work / "elsewhere", std::string(ARCPICK_BIN_DIR) + ":" + kSystemPath,
                 {{"ARCPICK_DRIVE_C", (work / "c").string()}, {"ARCPICK_DRIVE_A", (work / "a").string()}});
  ExpectEnds(*s, 3);
  const std::string said = s->StderrText();
  EXPECT_NE(said.find((work / "elsewhere").string() + " is on no drive"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_EQ(Contents(work.Root()), before) << "no list.txt, nothing restored";
  EXPECT_TRUE(PtySession::SameModes(s->InitialModes(), s->CurrentModes()));
  EXPECT_EQ(s->ScreenText().find_first_not_of(" \n"), std::string::npos) << s->Dump();
}

}  // namespace
