/*
 * Runs small shell scripts through PtyRunner and checks what they leave on the console, in the key
 * queue and in the cursor position. Keys written to a pipe reach TerminalInput, the runner relays
 * them to the child, and the child's output comes back as console cells. Tests that type while a
 * child runs do so from a second thread, which first waits for a marker file the script creates,
 * because Run blocks until the child is done. The FindProgram test needs no child and checks the
 * search order alone.
 */
#include "platform/terminal/pty_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "platform/console.h"
#include "platform/errors.h"
#include "platform/keyboard.h"
#include "platform/terminal/terminal_input.h"
#include "platform/virtual/virtual_platform.h"

namespace platform::terminal {
namespace {

namespace fs = std::filesystem;

using TempDir = test_support::ScratchFolder;
const std::string Down = key::Extended(key::Down), Up = key::Extended(key::Up), PgDn = key::Extended(key::PgDn);

// Real children on a real pseudo-terminal; the user's keys come through a pipe.
class PtyRunnerTest : public ::testing::Test {
 protected:
  PtyRunnerTest() {
    if (pipe(keyPipe_) != 0) std::abort();
    DriveMap drives;
    drives[2] = folder_.Path();
    files_ = std::make_unique<DosFiles>(drives, folder_.Path());
    input_ = std::make_unique<TerminalInput>(keyPipe_[0], true);
    runner_ = std::make_unique<PtyRunner>(*files_, console_, *input_);
  }
  ~PtyRunnerTest() override {
    close(keyPipe_[0]);
    close(keyPipe_[1]);
  }

  // The temporary stream closes at the end of its statement, so the script is complete and no
  // longer open for writing before it is run. Writing an existing name again truncates the same
  // file rather than making a new one.
  void Script(const std::string& name, const std::string& body) {
    const fs::path path = folder_.Path() / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
  }
  void Type(const std::string& bytes) { ASSERT_EQ(write(keyPipe_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  // Reads the cells back as code page 437 characters without trailing blanks. On a blank row
  // find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is empty.
  std::string Row(int row, int last = 40) const {
    std::string text;
    for (int column = 1; column <= last; ++column) text += static_cast<char>(console_.Active()[CellIndex(row, column)].character);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  // The runner keeps references to the console, files and input, so it is declared last and
  // destroyed first.
  TempDir folder_;
  int keyPipe_[2]{};
  Console console_{Adapter::Vga};
  std::unique_ptr<DosFiles> files_;
  std::unique_ptr<TerminalInput> input_;
  std::unique_ptr<PtyRunner> runner_;
};

TEST_F(PtyRunnerTest, OutputLandsAtTheCursorAndKeepsTheCellsAttribute) {
  console_.Active()[CellIndex(3, 1)].attribute = 0x1E;
  console_.SetCursor(3, 1);
  Script("child", "printf 'hello\\nworld'");
  runner_->Run("child", {});
  EXPECT_EQ(Row(3), "hello");
  EXPECT_EQ(Row(4), "world");
  EXPECT_EQ(console_.Active()[CellIndex(3, 1)].attribute, 0x1E);
  // The child's terminal turns LF into CR LF, so world starts at column 1 of row 4 and its five
  // letters leave the cursor at column 6.
  EXPECT_EQ(console_.CursorRow(), 4);
  EXPECT_EQ(console_.CursorColumn(), 6);
}

TEST_F(PtyRunnerTest, ArgumentsArriveWholeAndInUtf8) {
  Script("args", "for a in \"$@\"; do printf '[%s]' \"$a\"; done");
  runner_->Run("args", {"A:\\BACKUP.ZIP", "my file;|<x>.txt", "caf\x82", "-d"});
  // The four bracketed arguments take 15 + 18 + 6 + 4 = 43 columns, more than the default 40. The
  // byte 0x82 goes out as UTF-8 and comes back as 0x82 on the screen.
  EXPECT_EQ(Row(1, 60), "[A:\\BACKUP.ZIP][my file;|<x>.txt][caf\x82][-d]");
}

TEST_F(PtyRunnerTest, ChildSeesItsFolderTermAndDrives) {
  fs::create_directory(folder_.Path() / "SUB");
  files_->ChangeDirectory("C:\\SUB");
  Script("SUB/env", "printf '%s|' \"$TERM\"; pwd; printf '%s' \"$ARCPICK_DRIVE_C\"");
  runner_->Run("env", {});
  EXPECT_EQ(Row(1, 80), "dumb|" + (folder_.Path() / "SUB").string());
  EXPECT_EQ(Row(2, 80), folder_.Path().string());
}

TEST_F(PtyRunnerTest, ChildReadsAKeyTheUserTyped) {
  Script("ask", "printf 'Overwrite? '; touch asked; read answer; printf 'answer=%s' \"$answer\"");
  // Typed once the question is out (typed ahead, the terminal would echo it first).
  std::thread user([this] {
    // Waits at most 1000 times 10 ms, so a script that never starts cannot hang the thread.
    for (int i = 0; i < 1000 && !fs::exists(folder_.Path() / "asked"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Type("y\r");
  });
  runner_->Run("ask", {});
  user.join();
  EXPECT_EQ(Row(1), "Overwrite? y");  // the terminal echoed the key
  EXPECT_EQ(Row(2), "answer=y");
}

TEST_F(PtyRunnerTest, KeysTheChildNeverReadStayTypedAhead) {
  Script("busy", "touch started; sleep 0.4");
  std::thread user([this] {
    for (int i = 0; i < 1000 && !fs::exists(folder_.Path() / "started"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Type("\x1b[Bab\rc\xc3\xa9\x1b[A\x1b[6~");  // a whole line, then a line begun; extended keys
  });
  runner_->Run("busy", {});
  user.join();
  // Nothing was read, so all six bytes written (a, b, CR, c and two for the accented letter) are
  // still held. The read part is then 0 bytes long and the run of returned keys starts at the very
  // first key, Down, though the extended keys wrote no bytes.
  const std::deque<std::string> expected{Down, "a", "b", "\r", "c", "\x82", Up, PgDn};
  EXPECT_EQ(input_->Keys(), expected);
}

// What the child read is gone, with the extended keys typed before it; everything after
// comes back. Where its terminal edited what it held, nothing comes back rather than
// keys with holes.
TEST_F(PtyRunnerTest, KeysComeBackFromTheFirstOneTheChildLeftOrNotAtAll) {
  struct Case {
    const char* what;
    std::string script, typed;
    std::deque<std::string> expected;
  };
  // First case: y, CR and z make three bytes written, one is held, so two were read; Down sits at
  // offset 2 and comes back with z, while Up at offset 0 does not. Second case: the erase leaves
  // only a held against three bytes written, and a does not match the last of them, so no key
  // returns.
  const std::vector<Case> cases = {
      {"a line read", "touch started; read answer; sleep 0.4", "\x1b[Ay\r\x1b[Bz", {Down, "z"}},
      {"a character erased in line mode", "stty icanon erase ^H; touch started; sleep 0.4", "\x1b[Bab\x7f", {}},
  };
  for (const Case& c : cases) {
    // A marker or keys left from the previous case would make the thread type too early, or would
    // be handed to this child as its own input.
    fs::remove(folder_.Path() / "started");
    input_->Keys().clear();
    // The runner looks child up only once and holds that file. The new body runs because it is
    // written into the same file.
    Script("child", c.script);
    std::thread user([&] {
      for (int i = 0; i < 1000 && !fs::exists(folder_.Path() / "started"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      Type(c.typed);
    });
    runner_->Run("child", {});
    user.join();
    EXPECT_EQ(input_->Keys(), c.expected) << c.what;
  }
}

TEST_F(PtyRunnerTest, ChildStoppedByItsOwnStopKeyIsResumed) {
  // The shell stops itself, and echo can only run once the runner has seen the stop and sent
  // SIGCONT.
  Script("stopper", "kill -STOP $$; echo resumed");
  runner_->Run("stopper", {});
  EXPECT_EQ(Row(1), "resumed");
}

TEST_F(PtyRunnerTest, ChildThatExitsAtOnce) {
  Script("quiet", "exit 3");
  console_.SetCursor(5, 7);
  runner_->Run("quiet", {});
  EXPECT_EQ(console_.CursorRow(), 5);
  EXPECT_EQ(console_.CursorColumn(), 7);
  EXPECT_EQ(Row(5), "");
}

// Whatever a child did to its terminal, the next one finds it as the first one did: the
// settings, the size, and its own controlling terminal.
TEST_F(PtyRunnerTest, EveryChildFindsItsTerminalAsNew) {
  // The checksum shrinks the settings to one short row that can be compared. Opening /dev/tty
  // succeeds only with a controlling terminal, and the subshell keeps a failed exec redirection
  // from ending the script.
  Script("probe", "stty size; stty -g | cksum; if (exec 3</dev/tty) 2>/dev/null; then echo ctty; else echo none; fi");
  Script("messer", "stty raw -echo -icanon rows 10 cols 40 intr ^T");
  const auto probe = [this] {
    console_.ClearScreen();
    console_.SetCursor(1, 1);
    runner_->Run("probe", {});
    return Row(1) + "|" + Row(2) + "|" + Row(3);
  };
  const std::string first = probe();
  EXPECT_EQ(first.substr(0, 6), "25 80|");
  EXPECT_EQ(first.substr(first.size() - 5), "|ctty");
  runner_->Run("messer", {});
  // The first probe after messer checks that its changes are gone, the second that a terminal
  // already reused can be reused again.
  EXPECT_EQ(probe(), first);
  EXPECT_EQ(probe(), first);
}

TEST_F(PtyRunnerTest, GrandchildHoldingTheTerminalDoesNotHoldTheRun) {
  Script("spawner", "sleep 20 & echo $! > grandchild.pid; echo started");
  const auto start = std::chrono::steady_clock::now();
  runner_->Run("spawner", {});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(Row(1), "started");
  // A run that waited for the grandchild would take about 20 seconds, so the limit of 10 tells the
  // two apart with room for a slow machine.
  EXPECT_LT(elapsed, std::chrono::seconds(10));
  std::ifstream pidFile(folder_.Path() / "grandchild.pid");
  pid_t grandchild = 0;
  if (pidFile >> grandchild && grandchild > 0) kill(grandchild, SIGKILL);
}

TEST_F(PtyRunnerTest, ProgramNotFoundIsOneLineAndNoError) {
  console_.SetCursor(3, 1);
  EXPECT_NO_THROW(runner_->Run("nosuchprogram", {"x"}));
  EXPECT_EQ(Row(3, 80), "Bad command or file name: nosuchprogram");
  EXPECT_EQ(console_.CursorRow(), 4);
}

TEST_F(PtyRunnerTest, ProgramThatCannotStartIsError5) {
  const fs::path path = folder_.Path() / "broken";
  // The literal is split because \x7fE would be read as one longer hex escape. The file is
  // executable, so the search finds it and the failure comes from the exec, reported back through
  // the error pipe.
  std::ofstream(path) << "\x7f" << "ELF not really";
  fs::permissions(path, fs::perms::owner_all);
  try {
    runner_->Run("broken", {});
    FAIL() << "no error";
  } catch (const DosError& e) {
    EXPECT_EQ(e.Number(), error::IllegalFunctionCall);
  }
}

TEST_F(PtyRunnerTest, EscapeSequencesAndUtf8FromTheChild) {
  Script("fancy", "printf '\\033[1;31mred\\033[0m \\342\\225\\220 \\033]0;title\\007end'");
  runner_->Run("fancy", {});
  // The bytes 342 225 220 are the UTF-8 double horizontal line, 0xCD in code page 437. The colour
  // and title sequences leave no characters behind.
  EXPECT_EQ(Row(1), "red \xcd end");
}

TEST(FindProgram, CurrentFolderWithoutRegardToCaseThenThePathThenTheOwnFolder) {
  TempDir here, onPath, own;
  for (const fs::path& p : {here.Path() / "Tool", onPath.Path() / "other", onPath.Path() / "plain.txt",
                            own.Path() / "other", own.Path() / "beside"}) {
    std::ofstream(p) << "#!/bin/sh\n";
    if (p.filename() != "plain.txt") fs::permissions(p, fs::perms::owner_all);
  }
  // The first entry does not exist, which must not stop the search from reaching the second.
  const std::string path = "/nonexistent:" + onPath.Path().string();
  const fs::path& ownFolder = own.Path();
  EXPECT_EQ(FindProgram("tool", here.Path(), path.c_str(), ownFolder), here.Path() / "Tool");
  EXPECT_EQ(FindProgram("other", here.Path(), path.c_str(), ownFolder), onPath.Path() / "other");
  EXPECT_EQ(FindProgram("beside", here.Path(), path.c_str(), ownFolder), own.Path() / "beside");
  // With a null search path that step is skipped, so other now comes from the own folder instead
  // of onPath.
  EXPECT_EQ(FindProgram("other", here.Path(), nullptr, ownFolder), own.Path() / "other");
  EXPECT_EQ(FindProgram("plain.txt", here.Path(), path.c_str(), ownFolder), std::nullopt) << "not executable";
  EXPECT_EQ(FindProgram("missing", here.Path(), path.c_str(), ownFolder), std::nullopt);
  EXPECT_EQ(FindProgram("other", here.Path(), nullptr, fs::path()), std::nullopt);
  EXPECT_EQ(OwnFolder(), fs::path(ARCPICK_BIN_DIR));
}

// An archive can carry an unzip program of its own, restored into the working folder:
// the program found at the first run is the one every later run starts.
TEST_F(PtyRunnerTest, TheFileFoundAtTheFirstRunIsStartedEveryTime) {
  TempDir onPath;
  const fs::path tool = onPath.Path() / "tool";
  std::ofstream(tool) << "#!/bin/sh\necho from the path\n";
  fs::permissions(tool, fs::perms::owner_all);
  Script("mine", "echo the first file");
  const char* oldPath = std::getenv("PATH");
  // Copied, since the setenv below may invalidate the pointer getenv returned.
  const std::string savedPath = oldPath ? oldPath : "";
  setenv("PATH", (onPath.Path().string() + ":/usr/bin:/bin").c_str(), 1);
  runner_->Run("tool", {});
  runner_->Run("mine", {});
  // A program of that name appears in the working folder, which is searched first, and
  // the first one is replaced under its name.
  Script("TOOL", "echo planted");
  const fs::path replacement = folder_.Path() / "replacement";
  std::ofstream(replacement) << "#!/bin/sh\necho replaced\n";
  fs::permissions(replacement, fs::perms::owner_all);
  // The rename puts a different file under the name and leaves the held one untouched; writing
  // into mine directly would have changed the held file itself.
  fs::rename(replacement, folder_.Path() / "mine");
  runner_->Run("tool", {});
  runner_->Run("mine", {});
  setenv("PATH", savedPath.c_str(), 1);
  EXPECT_EQ(Row(1), "from the path");
  EXPECT_EQ(Row(2), "the first file");
  EXPECT_EQ(Row(3), "from the path");
  EXPECT_EQ(Row(4), "the first file");
}

}  // namespace
}  // namespace platform::terminal
