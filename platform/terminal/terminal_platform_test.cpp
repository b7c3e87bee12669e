// The terminal platform watched from outside: the probe program runs on a
// pseudo-terminal whose other end a terminal emulator reads.

#include "platform/terminal/terminal_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/ioctl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/terminal/screen_renderer.h"
#include "platform/terminal/terminal_settings.h"
#include "platform/terminal/terminal_answer.h"
#include "testing/child_process.h"
#include "testing/files.h"
#include "testing/scratch_folder.h"
#include "testing/vterm_reader.h"

namespace platform::terminal {
namespace {

using test_support::VtermReader;

const std::string kProbe = std::string(ARCPICK_BIN_DIR) + "/terminal_probe";

// Runs the probe as a child on a pseudo-terminal and plays the terminal at its other end. What the
// probe writes goes both to output, as raw bytes, and to term, the emulated screen. Both move on
// only inside ReadUntil and Finish, so a test waits there before it looks. Nothing sends the
// emulator's replies back, so a query stays unanswered.
class ProbeOnPty {
 public:
  explicit ProbeOnPty(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      test_support::DefaultSignalDispositions();
      setenv("TERM", "xterm-256color", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      unsetenv("NO_COLOR");
      unsetenv("COLORTERM");
      // After the defaults, so that an entry such as TERM=xterm replaces them. putenv keeps the
      // pointer rather than a copy, so the strings in env must live until execv.
      for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> argv{const_cast<char*>(kProbe.c_str())};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(kProbe.c_str(), argv.data());
      _exit(126);
    }
  }
  ~ProbeOnPty() {
    // After Finish the pid is reaped and may belong to another process, so it is killed only while
    // it is still ours.
    if (!waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
  }

  // Reads what the probe writes until the condition holds or the time is up.
  bool ReadUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (!ReadSome(50)) return done();
    }
    return true;
  }
  bool Shows(const std::string& text) const { return output.find(text) != std::string::npos; }
  void Type(const std::string& bytes) { (void)!write(master_, bytes.data(), bytes.size()); }
  // Reads everything up to the end and collects the exit status.
  int Finish() {
    while (ReadSome(100)) {}
    const int status = test_support::ReapWithin(pid_, std::chrono::seconds(10));
    waited_ = true;
    return status;
  }
  // On Linux both ends of a pseudo-terminal give the modes of the probe's side, so the master
  // shows what the probe set, even after it has ended.
  termios Modes() const {
    termios modes{};
    tcgetattr(master_, &modes);
    return modes;
  }
  pid_t Pid() const { return pid_; }
  void Resize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    // The emulator is resized first, so that the repaint set off by the signal meets a screen of
    // the new size.
    term.Resize(rows, columns);
    ioctl(master_, TIOCSWINSZ, &size);  // the probe hears of it by SIGWINCH
  }
  void SetModes(const termios& modes) { tcsetattr(master_, TCSANOW, &modes); }
  size_t Count(const std::string& text) const {
    size_t n = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++n;
    return n;
  }

  VtermReader term;
  std::string output;

 private:
  // False at the end of the output.
  bool ReadSome(int waitMs) {
    pollfd p{master_, POLLIN, 0};
    // A silent interval is not the end: signal 0 asks whether the process exists, which is also
    // true of one that has exited but is not reaped. The end shows at the read, which fails on
    // Linux once the probe's side is closed.
    if (poll(&p, 1, waitMs) <= 0) return !waited_ && kill(pid_, 0) == 0;
    char bytes[4096];
    const ssize_t n = read(master_, bytes, sizeof bytes);
    if (n <= 0) return false;
    output.append(bytes, static_cast<size_t>(n));
    term.Write(std::string_view(bytes, static_cast<size_t>(n)));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool waited_ = false;
};

void ExpectTerminalPutBack(ProbeOnPty& probe) {
  EXPECT_TRUE(probe.term.cursorVisible);
  EXPECT_EQ(probe.term.mouseMode, 0) << "mouse reporting off";
  EXPECT_FALSE(probe.term.altScreenEntered);
  EXPECT_EQ(probe.output.find("\x1b="), std::string::npos) << "application keypad mode never asked for";
  // Compares the last positions, since resuming after a stop switches auto-wrap off a second time.
  EXPECT_GT(probe.output.rfind("\x1b[?7h"), probe.output.rfind("\x1b[?7l")) << "auto-wrap on again";
  EXPECT_GT(probe.output.rfind("\x1b[0m"), probe.output.rfind("\x1b[0;")) << "colours reset";
  const termios modes = probe.Modes();
  EXPECT_NE(modes.c_lflag & ICANON, 0u);
  EXPECT_NE(modes.c_lflag & ECHO, 0u);
  EXPECT_NE(modes.c_lflag & ISIG, 0u);
}

TEST(TerminalPlatform, RunsDrawsAndEndsCleanly) {
  ProbeOnPty probe({"a:\\backup.zip", "caf\xc3\xa9"});
  // The probe sets the cursor to row 3 after drawing its two lines, so the cursor's arrival there
  // marks the first screen as complete.
  ASSERT_TRUE(probe.ReadUntil([&] { return probe.Shows("probe ready") && probe.term.CursorRow() == 3; }))
      << probe.output;
  // The two UTF-8 bytes of é become one CP437 byte in the command tail: 6 columns of tail=[, 13 of
  // the path, a space and caf put it in column 24. Row gives a ? for it, so At checks the
  // character itself.
  EXPECT_EQ(probe.term.Row(1, 1, 27), "tail=[a:\\backup.zip caf?]  ");  // é is one cell
  EXPECT_EQ(probe.term.At(1, 24).character, U'é');
  EXPECT_EQ(probe.term.mouseMode, VTERM_PROP_MOUSE_DRAG) << "reporting on once the mouse is asked";
  const termios raw = probe.Modes();
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);

  // Ctrl-C, Ctrl-\ and Ctrl-Z are keys; a split cursor key still decodes.
  probe.Type("\x03\x1c\x1a\x1b[");
  // The pause lets the first half of the sequence be read on its own; the decoder must hold ESC [
  // until the B comes.
  usleep(10000);
  probe.Type("B");
  ASSERT_TRUE(probe.ReadUntil([&] { return probe.term.Row(4, 1, 20) == "keys=<3><28><26><80>"; }))
      << probe.output;
  // Modified keys arrive as the PC's codes: Alt-F1, Ctrl-Up, Alt-X, Ctrl-@.
  probe.Type(std::string("\x1b[1;3P\x1b[1;5A\x1bx") + '\0');
  // Ctrl-@ ends the list as <3>, like Ctrl-C at its start: the probe prints a plain byte and the
  // code after a zero byte alike.
  ASSERT_TRUE(probe.ReadUntil([&] { return probe.term.Row(4, 1, 37) == "keys=<3><28><26><80><104><141><45><3>"; }))
      << probe.output;
  probe.Type("q");
  const int status = probe.Finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ExpectTerminalPutBack(probe);
  EXPECT_EQ(probe.term.Row(2, 1, 11), "probe ready") << "what the program showed last stays";
  // The keys line took row 4, so the prompt comes on row 5; tests that print no keys end on row 4,
  // under the cursor's row 3.
  EXPECT_EQ(probe.term.CursorRow(), 5) << "the prompt starts on a new line below the screen";
  EXPECT_EQ(probe.term.CursorColumn(), 1);
}

// rxvt's Alt with a cursor key, and Alt with Enter, Backspace and Tab, as the PC's keys.
TEST(TerminalPlatform, AltKeysArriveAsThePcsKeys) {
  ProbeOnPty probe({}, {"TERM=rxvt-unicode-256color"});
  ASSERT_TRUE(probe.ReadUntil([&] { return probe.Shows("probe ready"); })) << probe.output;
  // Each key is its usual bytes with one more ESC in front: ESC ESC [ A must give 152, Alt with
  // Up.
  probe.Type("\x1b\x1b[A\x1b\x1bOd\x1b\r\x1b\x7f\x1b\t");
  ASSERT_TRUE(probe.ReadUntil([&] { return probe.term.Row(4, 1, 28) == "keys=<152><155><28><14><165>"; }))
      << probe.term.Row(4, 1, 40);
  probe.Type("q");
  probe.Finish();
}

TEST(TerminalPlatform, PutsTheTerminalBackOnSigterm) {
  ProbeOnPty probe({});
  ASSERT_TRUE(probe.ReadUntil([&] { return probe.Shows("probe ready") && probe.term.CursorRow() == 3; }))
      << probe.output;
  kill(probe.Pid(), SIGTERM);
  const int status = probe.Finish();
  // Putting the terminal back and then calling exit would fail here: the parent must see a death
  // by SIGTERM, not an exit code.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the signal still ends the process";
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  ExpectTerminalPutBack(probe);
  EXPECT_EQ(probe.term.CursorRow(), 4) << "a new line below the screen, not inside it";
  EXPECT_EQ(probe.term.CursorColumn(), 1);
}

TEST(TerminalPlatform, TheEnlargeNoticeGoesAtTheEnd) {
  ProbeOnPty probe({});
  ASSERT_TRUE(probe.ReadUntil([&] { return probe.Shows("probe ready") && probe.term.CursorRow() == 3; }))
      << probe.output;
  const std::string notice = kTooSmallNotice;
  probe.Resize(24, 80);
  ASSERT_TRUE(probe.ReadUntil([&] { return probe.term.Row(24, 1, static_cast<int>(notice.size())) == notice; }))
      << probe.output;
  probe.Type("q");
  probe.Finish();
  // The notice is not part of the program's picture, so leaving has to blank it, while the prompt
  // still goes to row 4.
  EXPECT_EQ(probe.term.Row(24, 1, static_cast<int>(notice.size())), std::string(notice.size(), ' '));
  EXPECT_EQ(probe.term.CursorRow(), 4);
}

TEST(TerminalPlatform, ResizeAndResumeRepaint) {
  ProbeOnPty probe({});
  ASSERT_TRUE(probe.ReadUntil([&] { return probe.Shows("probe ready"); })) << probe.output;
  const std::string notice = kTooSmallNotice;
  probe.Resize(20, 60);
  ASSERT_TRUE(probe.ReadUntil([&] { return probe.term.Row(20, 1, static_cast<int>(notice.size())) == notice; }))
      << probe.output;
  EXPECT_EQ(probe.term.Row(2, 1, 11), "probe ready");
  probe.Resize(25, 80);
  ASSERT_TRUE(probe.ReadUntil([&] { return probe.term.Row(20, 1, 10) == std::string(10, ' '); }))
      << "the notice goes once the screen fits";

  // Stopped from outside, the shell puts the terminal back in cooked mode; on resuming
  // the program takes raw mode again and repaints.
  const size_t paints = probe.Count("probe ready");
  // SIGSTOP cannot be caught, so the probe has no chance to put the modes back itself; the test
  // plays the shell's part.
  kill(probe.Pid(), SIGSTOP);
  termios cooked = probe.Modes();
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  probe.SetModes(cooked);
  kill(probe.Pid(), SIGCONT);
  // A further copy of the text marks the repaint. The wake hook enters raw mode before repainting,
  // so the modes can be checked straight afterwards.
  ASSERT_TRUE(probe.ReadUntil([&] { return probe.Count("probe ready") > paints; })) << probe.output;
  EXPECT_EQ(probe.Modes().c_lflag & (ICANON | ECHO | ISIG), 0u);
}

TEST(TerminalPlatform, AnEscapingErrorRestoresAndExits255) {
  ProbeOnPty probe({});
  ASSERT_TRUE(probe.ReadUntil([&] { return probe.Shows("probe ready"); })) << probe.output;
  // The probe answers x by throwing a DosError. RunOnTerminal restores the terminal first and then
  // prints to standard error, here the same pseudo-terminal, so the report shows on the emulated
  // screen.
  probe.Type("x");
  const int status = probe.Finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_TRUE(probe.Shows("error 71")) << probe.output;
  EXPECT_EQ(probe.term.Row(4, 1, 18), "arcpick: error 71:") << "the report on a new line below the screen";
  ExpectTerminalPutBack(probe);
}

TEST(TerminalPlatform, NoColourMeansMonochrome) {
  ProbeOnPty probe({}, {"NO_COLOR=1"});
  ASSERT_TRUE(probe.ReadUntil([&] { return probe.Shows("probe ready"); })) << probe.output;
  // This cell has attribute 0x1E, yellow on blue, yet must keep the terminal's default foreground;
  // row 2 has 0x0F, whose brightness survives as bold.
  const test_support::ShownCell tail = probe.term.At(1, 1);
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&tail.fg));
  EXPECT_TRUE(probe.term.At(2, 1).bold) << "bright white is bright";
}

// A terminal that answers nothing is asked once and gets the 16 colours; keys typed
// meanwhile still count.
TEST(TerminalPlatform, ATerminalThatDoesNotAnswerGetsSixteenColours) {
  ProbeOnPty probe({}, {"TERM=xterm"});
  // Waiting for the query puts the key press into the time when the platform listens for an
  // answer. The bytes read there are handed on through TakeEarly, so cursor down still shows as
  // 80.
  ASSERT_TRUE(probe.ReadUntil([&] { return probe.Shows(kTerminalQuery); })) << probe.output;
  probe.Type("\x1b[B");
  ASSERT_TRUE(probe.ReadUntil([&] { return probe.term.Row(4, 1, 9) == "keys=<80>"; })) << probe.output;
  EXPECT_EQ(probe.Count(kTerminalQuery), 1u);
  // The low digit E is bright yellow, 93, and the high digit 1 is blue, 44. A 38 would introduce a
  // 256-colour or direct colour instead.
  EXPECT_TRUE(probe.Shows("\x1b[0;93;44m")) << "yellow on blue (0x1E) in the 16 colours";
  EXPECT_FALSE(probe.Shows(";38;")) << probe.output;
  probe.Type("q");
  probe.Finish();
}

TEST(TerminalPlatform, RefusesWithoutATerminal) {
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    test_support::DefaultSignalDispositions();
    dup2(out[1], 1);
    dup2(err[1], 2);
    freopen("/dev/null", "r", stdin);
    execl(kProbe.c_str(), kProbe.c_str(), nullptr);
    _exit(126);
  }
  // With the parent's write ends still open, the reads below would never see the end.
  close(out[1]);
  close(err[1]);
  // It refuses at once, its one line well within the pipes: reaped first, then read.
  const int status = test_support::ReapWithin(pid, std::chrono::seconds(10));
  std::string stdoutText, stderrText;
  char bytes[512];
  for (ssize_t n; (n = read(out[0], bytes, sizeof bytes)) > 0;) stdoutText.append(bytes, static_cast<size_t>(n));
  for (ssize_t n; (n = read(err[0], bytes, sizeof bytes)) > 0;) stderrText.append(bytes, static_cast<size_t>(n));
  close(out[0]);
  close(err[0]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_NE(WEXITSTATUS(status), 255);
  EXPECT_EQ(stdoutText, "") << "nothing drawn";
  EXPECT_EQ(std::count(stderrText.begin(), stderrText.end(), '\n'), 1) << stderrText;
}

TEST(TerminalSettings, ColoursAdapterAndMouseFromTheEnvironment) {
  struct Case {
    const char *noColor, *colorTerm, *term;
    ColourMode colours;
    Adapter adapter;
    bool mouse;
  };
  struct Row {
    Case c;
    const char* forced;  // ARCPICK_COLOURS
    bool ask;
  };
  // ARCPICK_COLOURS of 16 overrides xterm-256color and stops the query; COLORTERM does not raise
  // the linux console above 16 colours; NO_COLOR wins over COLORTERM and picks the Mda adapter,
  // but an empty NO_COLOR counts as unset.
  const Row rows[] = {
      {{nullptr, nullptr, "xterm-256color", ColourMode::Palette256, Adapter::Vga, true}, nullptr, true},
      {{nullptr, nullptr, "xterm-256color", ColourMode::Standard16, Adapter::Vga, true}, "16", false},
      {{nullptr, "truecolor", "xterm-256color", ColourMode::TrueColour, Adapter::Vga, true}, nullptr, false},
      {{nullptr, "24bit", "tmux-256color", ColourMode::TrueColour, Adapter::Vga, true}, nullptr, false},
      {{nullptr, "truecolor", "linux", ColourMode::Standard16, Adapter::Vga, false}, nullptr, false},
      {{"1", "truecolor", "xterm", ColourMode::Monochrome, Adapter::Mda, true}, nullptr, false},
      {{"", nullptr, "xterm", ColourMode::Standard16, Adapter::Vga, true}, nullptr, true},
      {{nullptr, nullptr, "dumb", ColourMode::Standard16, Adapter::Vga, false}, nullptr, true},
  };
  for (const Row& r : rows) {
    const Case& c = r.c;
    const TerminalSettings s = ChooseSettings(c.noColor, c.colorTerm, c.term, r.forced);
    const std::string name = std::string(c.noColor ? c.noColor : "-") + "/" + (c.colorTerm ? c.colorTerm : "-") +
                             "/" + c.term + "/" + (r.forced ? r.forced : "-");
    EXPECT_EQ(s.colours, c.colours) << name;
    EXPECT_EQ(s.adapter, c.adapter) << name;
    EXPECT_EQ(s.mouse, c.mouse) << name;
    EXPECT_EQ(s.askTerminal, r.ask) << name;
  }
}

// The terminals that say what they are, by their secondary device attributes.
TEST(TerminalAnswer, ColoursOfTheTerminalsKnownToShowThem) {
  struct Case {
    const char* terminal;
    std::string answer;
    std::optional<ColourMode> colours;
  };
  // The second number tells xterm versions apart: 379, 330 and 100 give three results. A typed x
  // ahead of foot's answer must not hide it. No value means that the colours chosen from the
  // environment stay.
  const Case cases[] = {
      {"xterm 379", "\x1b[>41;379;0c\x1b[?64;1;2c", ColourMode::TrueColour},
      {"xterm 330", "\x1b[>0;330;0c", ColourMode::Palette256},
      {"xterm 100 (and libvterm)", "\x1b[>0;100;0c", std::nullopt},
      {"VTE 0.68", "\x1b[>65;6800;1c", ColourMode::TrueColour},
      {"kitty", "\x1b[>1;4000;29c", ColourMode::TrueColour},
      {"foot", "x\x1b[>1;11301;0c", ColourMode::TrueColour},
      {"tmux", "\x1b[>84;0;0c", ColourMode::Palette256},
      {"screen", "\x1b[>83;40800;0c", ColourMode::Palette256},
      {"rxvt-unicode", "\x1b[>85;95;0c", std::nullopt},
      {"Linux console (primary attributes only)", "\x1b[?6c", std::nullopt},
      {"cut short", "\x1b[>41;379", std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ColoursFromAnswer(c.answer), c.colours) << c.terminal;
}

TEST(TerminalCursor, TerminalsThatCannotPlaceTheCursor) {
  EXPECT_FALSE(TerminalPlacesTheCursor(nullptr));
  EXPECT_FALSE(TerminalPlacesTheCursor(""));
  EXPECT_FALSE(TerminalPlacesTheCursor("dumb"));
  EXPECT_TRUE(TerminalPlacesTheCursor("no-such-terminal-entry")) << "unknown: taken to speak ANSI";
  // A compiled terminfo entry with no cursor addressing: eleven string capabilities, all absent.
  test_support::ScratchFolder terminfo;
  std::filesystem::create_directories(terminfo / "g");
  // Six little-endian 16-bit numbers: the magic, 8 bytes of names (glass|x and its zero byte), no
  // booleans, no numbers, 11 strings and an empty string table. The length 12 is given because the
  // zero bytes would end a C string.
  std::string entry = std::string("\x1a\x01" "\x08\x00" "\x00\x00" "\x00\x00" "\x0b\x00" "\x00\x00", 12) + "glass|x";
  entry += '\0';
  // Eleven offsets of two bytes each; 0xffff marks a capability as absent.
  entry += std::string(22, '\xff');
  setenv("TERMINFO", terminfo.Path().c_str(), 1);
  const auto placesWith = [&](const std::string& compiled) {
    test_support::WriteFile(terminfo / "g" / "glass", compiled);
    return TerminalPlacesTheCursor("glass");
  };
  EXPECT_FALSE(placesWith(entry));
  // cup is string number 10 counted from 0, so its offset lies 20 bytes after the 12 of the header
  // and the 8 of the names.
  entry[12 + 8 + 20] = 0;  // cup present (offset 0 into the string table)
  entry[12 + 8 + 21] = 0;
  EXPECT_TRUE(placesWith(entry));
  unsetenv("TERMINFO");
}

}  // namespace
}  // namespace platform::terminal
