// The real arcpick and pkunzip on a pseudo-terminal: the keys, clicks and colours the
// terminal platform hands the program, and the ends of a run that must not look like
// success, read back through the terminal emulator.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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
constexpr int kFirstItemRow = 8;
constexpr int kItemColumn = 7;
constexpr uint8_t kCursorAttr = 11;
const std::string kClosingLine = "BACKUP DISK RESCUE v2.0";

class TerminalRun : public ::testing::Test {
 protected:
  // arcpick in the workspace (drive C), pkunzip on PATH behind the folders given first.
  std::unique_ptr<PtySession> Start(const std::vector<std::string>& arguments,
                                    const std::map<std::string, std::string>& extraEnv = {},
                                    const std::string& pathInFront = "") {
    PtySession::Options options;
    options.argv.push_back((fs::path(ARCPICK_BIN_DIR) / "arcpick").string());
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.workingFolder = here;
    const std::string path = (pathInFront.empty() ? "" : pathInFront + ":") + ARCPICK_BIN_DIR + ":/usr/bin:/bin";
    options.environment = PtySession::TerminalEnvironment(path);
    for (const auto& [name, value] : extraEnv) {
      if (value.empty()) options.environment.erase(name);
      else options.environment[name] = value;
    }
    return std::make_unique<PtySession>(std::move(options));
  }

  // An unzip program in front of the real one that runs it between the shell lines
  // given (in the working folder, with the arguments as $1...).
  std::string WrappedUnzip(const std::string& afterwards, const std::string& before = "") {
    const fs::path bin = here / ".wrapped";
    fs::create_directories(bin);
    std::ofstream(bin / "pkunzip") << "#!/bin/sh\n" << before << "\n\"" << ARCPICK_BIN_DIR
                                   << "/pkunzip\" \"$@\"\n" << afterwards << "\n";
    fs::permissions(bin / "pkunzip", fs::perms::owner_all);
    return bin.string();
  }

  static void WaitForList(PtySession& s, const std::string& firstItem) {
    ASSERT_TRUE(s.WaitFor([&] { return s.TextAt(kFirstItemRow, kItemColumn, firstItem, kCursorAttr); },
                          kScreenTimeout))
        << s.Dump();
    s.Settle();
  }

  static void ExpectExitCode(PtySession& s, int code) {
    auto ending = s.WaitExit(kScreenTimeout);
    ASSERT_TRUE(ending.has_value()) << "still running\n" << s.Dump();
    EXPECT_TRUE(ending->exited) << "signal " << ending->signal << "\n" << s.Dump();
    EXPECT_EQ(ending->exitCode, code) << s.Dump();
  }

  test_support::ScratchFolder work;
  fs::path here = work.Path();  // the working folder, drive C
};

// The unzip program may leave its list read-only. The list is still shown, the tagged
// members restored, and the failed delete reported at the end, as it always was: the
// "Error : 75" line, then the stop report (exit 255), the user's own list named where it
// is kept, and nothing of it scrolled off the top of the screen.
TEST_F(TerminalRun, ReadOnlyListIsShownRestoredFromAndReportedAtTheEnd) {
  for (const bool usersOwnList : {false, true}) {
    SCOPED_TRACE(usersOwnList ? "with the user's own list.txt" : "alone");
    here = work / (usersOwnList ? "mine" : "alone");
    fs::create_directory(here);
    test_support::WriteStoredZip(here / "BACKUP.ZIP", {{"A.TXT", "first"}, {"B.TXT", "second"}});
    if (usersOwnList) test_support::WriteFile(here / "list.txt", "mine\r\n");
    auto s = Start({"BACKUP.ZIP"}, {},
                   WrappedUnzip("[ \"$2\" = \"-@list.txt\" ] && chmod a-w list.txt; exit 0"));
    WaitForList(*s, "A.TXT");
    s->Send(" \r");
    ExpectExitCode(*s, 255);
    EXPECT_EQ(test_support::ReadFile(here / "A.TXT"), "first");
    EXPECT_FALSE(fs::exists(here / "B.TXT"));
    EXPECT_TRUE(s->TextAt(1, 1, "Error : 75", 15)) << s->Dump();
    EXPECT_EQ(s->RowText(23).rfind("Path/File access error in module ARCPICK2 at Shutdown: deleting list.txt", 0), 0u)
        << s->Dump();
    if (usersOwnList) {
      const std::string kept = "Your own list.txt is kept as C:\\";
      const std::string line = s->RowText(24);
      ASSERT_EQ(line.rfind(kept, 0), 0u) << s->Dump();
      const std::string name = line.substr(kept.size(), line.find_last_not_of(' ') + 1 - kept.size());
      EXPECT_EQ(test_support::ReadFile(here / name), "mine\r\n");
    }
  }
}

// A restoring command line over 124 characters stops the run with "Error : 5", as it
// always has; the line under it names the member and the tagged ones left after it,
// and the exit code says that not everything was restored.
TEST_F(TerminalRun, CommandLineOverTheLimitNamesWhatWasNotRestored) {
  const std::string longName = std::string(103, 'N');  // pkunzip BACKUP.ZIP NAME -d: 125
  test_support::WriteStoredZip(work / "BACKUP.ZIP",
                               {{"A.TXT", "a"}, {longName, "long"}, {"Z1.TXT", "z1"}, {"Z2.TXT", "z2"}});
  auto s = Start({"BACKUP.ZIP"});
  WaitForList(*s, "A.TXT");
  s->Send("    \r");  // all four tagged
  ExpectExitCode(*s, 1);
  EXPECT_EQ(test_support::ReadFile(work / "A.TXT"), "a");
  EXPECT_FALSE(fs::exists(work / longName));
  EXPECT_FALSE(fs::exists(work / "Z1.TXT"));
  EXPECT_TRUE(s->TextAt(1, 1, "Error : 5", 15)) << s->Dump();
  const std::string expected = "Not restored: " + longName + ", and the 2 tagged members after it";
  EXPECT_EQ(s->RowText(2) + s->RowText(3), expected + std::string(160 - expected.size(), ' ')) << s->Dump();
  EXPECT_FALSE(fs::exists(work / "list.txt"));
}

// Keys typed while the listing runs and never read by it are the tag list's, extended
// keys included and in order: Down, Down, Space tag the third member.
TEST_F(TerminalRun, KeysTypedWhileTheListingRunsComeBackInOrder) {
  test_support::WriteStoredZip(here / "BACKUP.ZIP", {{"A.TXT", "a"}, {"B.TXT", "b"}, {"C.TXT", "c"}});
  auto s = Start({"BACKUP.ZIP"}, {},
                 WrappedUnzip("", "[ \"$2\" = \"-@list.txt\" ] && { touch started; sleep 0.6; }"));
  ASSERT_TRUE(s->WaitFor([&] { return fs::exists(here / "started"); }, kScreenTimeout)) << s->Dump();
  s->Send("\x1b[B\x1bOB ");  // Down as xterm sends it in either cursor mode, then Space
  ASSERT_TRUE(s->WaitFor([&] { return s->At(kFirstItemRow + 2, 6).glyph == U'►'; }, kScreenTimeout))
      << "the third member tagged\n" << s->Dump();
  s->Send("\r");
  ExpectExitCode(*s, 0);
  EXPECT_EQ(test_support::ReadFile(here / "C.TXT"), "c");
  EXPECT_FALSE(fs::exists(here / "A.TXT"));
  EXPECT_FALSE(fs::exists(here / "B.TXT"));
}

// A touchpad tap (press and release in one report) ends the missing-archive box's wait
// for a key or a click.
TEST_F(TerminalRun, ATapEndsTheMissingArchiveBox) {
  auto s = Start({"NOSUCH.ZIP"});
  ASSERT_TRUE(s->WaitFor([&] { return s->MouseMode() != 0 && s->RowText(13).find("Press any key") != std::string::npos; },
                         kScreenTimeout))
      << s->Dump();
  s->Settle();
  s->Send("\x1b[<0;40;12M\x1b[<0;40;12m");
  ExpectExitCode(*s, 0);
}

// rxvt's Alt with a cursor key is one extended key, which the tag list ignores: it
// cancels nothing. Alt with Enter, Backspace and Tab do not finish it either.
TEST_F(TerminalRun, RxvtAltWithACursorKeyIsNoEscape) {
  test_support::WriteStoredZip(here / "BACKUP.ZIP", {{"A.TXT", "a"}, {"B.TXT", "b"}});
  auto s = Start({"BACKUP.ZIP"}, {{"TERM", "rxvt-unicode-256color"}});
  WaitForList(*s, "A.TXT");
  s->Send("\x1b\x1b[A\x1b\x1bOB\x1b\r\x1b\x7f\x1b\t");
  s->Settle();
  EXPECT_TRUE(s->TextAt(kFirstItemRow, kItemColumn, "A.TXT", kCursorAttr)) << s->Dump();
  s->Send(" \r");
  ExpectExitCode(*s, 0);
  EXPECT_EQ(test_support::ReadFile(here / "A.TXT"), "a");
}

uint32_t Rgb(const VTermColor& c) { return uint32_t{c.rgb.red} << 16 | uint32_t{c.rgb.green} << 8 | c.rgb.blue; }

// The prompt's hot key "E" (bright white on light grey, 127) in the colours a terminal
// shows for sure: the 256-colour palette's fixed entries where TERM says so, direct
// colour where the terminal says it is one that shows it (xterm 379 under TERM=xterm),
// the 16 standard colours where nothing tells more or the user asks for them.
TEST_F(TerminalRun, ColoursTheTerminalShowsForSure) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::string answer;  // typed before the terminal emulator's own answer
    std::function<bool(const test_support::ShownCell&)> shown;
  };
  const auto indexed = [](int fg, int bg) {
    return [=](const test_support::ShownCell& c) {
      return VTERM_COLOR_IS_INDEXED(&c.fg) && VTERM_COLOR_IS_INDEXED(&c.bg) && c.fg.indexed.idx == fg &&
             c.bg.indexed.idx == bg;
    };
  };
  const std::vector<Case> cases = {
      {"TERM=xterm-256color", {}, "", indexed(231, 248)},
      {"xterm 379 as TERM=xterm", {{"TERM", "xterm"}}, "\x1b[>41;379;0c",
       [](const test_support::ShownCell& c) {
         return VTERM_COLOR_IS_RGB(&c.fg) && Rgb(c.fg) == 0xFFFFFF && Rgb(c.bg) == 0xAAAAAA;
       }},
      {"TERM=xterm, an answer of no known terminal", {{"TERM", "xterm"}}, "", indexed(15, 7)},
      {"16 colours asked for", {{"ARCPICK_COLOURS", "16"}}, "\x1b[>41;379;0c", indexed(15, 7)},
  };
  test_support::WriteStoredZip(here / "BACKUP.ZIP", {{"A.TXT", "a"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = Start({"BACKUP.ZIP"}, c.env);
    if (!c.answer.empty()) {
      // Once the terminal is raw (the question follows at once), before the emulator
      // reads the question and gives its own answer.
      for (int i = 0; i < 2000 && (s->CurrentModes().c_lflag & ICANON) != 0; ++i) usleep(1000);
      s->Send(c.answer);
    }
    WaitForList(*s, "A.TXT");
    ASSERT_EQ(s->RowText(10, 6, 6), "E") << s->Dump();
    EXPECT_TRUE(c.shown(s->Shown(10, 6))) << s->Dump();
    s->Send("\x1b");
    ExpectExitCode(*s, 0);
  }
}

// A terminal that cannot place the cursor gets one plain line and nothing else: no
// screen drawn, no file touched, a non-zero exit code.
TEST_F(TerminalRun, TerminalThatCannotPlaceTheCursorIsRefusedInOneLine) {
  test_support::WriteStoredZip(here / "BACKUP.ZIP", {{"A.TXT", "a"}});
  for (const std::string term : {"dumb", ""}) {
    SCOPED_TRACE("TERM=" + term);
    auto s = Start({"BACKUP.ZIP"}, {{"TERM", term}});
    ExpectExitCode(*s, 3);
    EXPECT_EQ(s->BytesRead(), 0u) << "nothing written to the terminal";
    EXPECT_EQ(s->StderrText(),
              "arcpick: needs a terminal of at least 80x25 that can place the cursor (see TERM); nothing was done\n");
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(here)) entries.push_back(e.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{"BACKUP.ZIP"});
  }
}

}  // namespace
