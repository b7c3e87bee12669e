#pragma once
// Runs a real program on a pseudo-terminal of 80x25 and reads what it shows through the
// terminal emulator: keys go in as bytes, the screen comes out as cells of glyph and
// colour. Used by the end-to-end journeys and by the bench's probes.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/vterm_reader.h"

namespace test_support {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How a process ended, as waitpid tells it.
struct Ending {
  bool exited = false;
  int exitCode = -1;
  int signal = 0;
};

// A program on a pseudo-terminal, its output fed into the emulator.
class PtySession {
 public:
  struct Options {
    std::vector<std::string> argv;  // argv[0] is a path to the program, or a name along PATH
    std::filesystem::path workingFolder;
    // The child's whole environment (nothing of the caller's leaks in but what is listed).
    std::map<std::string, std::string> environment;
    int rows = 25;
    int columns = 80;
    // Standard error on the terminal too, as a user's program has it; else it is
    // collected apart (StderrText), off the screen.
    bool stderrOnTerminal = false;
  };

  // The environment a user's UTF-8 terminal gives, 16 colours, with PATH as given.
  static std::map<std::string, std::string> TerminalEnvironment(const std::string& path);

  explicit PtySession(Options options);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  pid_t Pid() const { return pid_; }
  Clock::time_point Started() const { return started_; }

  // Types bytes as the user's terminal would send them.
  void Send(std::string_view bytes);
  // Reads what the program has written within the time given and feeds it to the
  // emulator; true when anything came.
  bool Pump(int timeoutMs);
  // Pumps until the condition holds or the time is up.
  bool WaitFor(const std::function<bool()>& condition, milliseconds timeout);
  bool WaitForText(std::string_view utf8, milliseconds timeout);
  // Pumps until nothing has come for quietMs (10 s at the most).
  void Settle(int quietMs = 150);
  // Waits for the program to end, pumping its output meanwhile; then drains the rest.
  std::optional<Ending> WaitExit(milliseconds timeout);
  bool ReapIfEnded();

  // 1-based row and column, as the text screen counts them.
  ScreenCell At(int row, int column) const { return term_.TextCellAt(row, column); }
  // The cell as the emulator holds it (its colours as sent: indexed or 24-bit).
  ShownCell Shown(int row, int column) const { return term_.At(row, column); }
  // The glyphs of columns first..last of a row, as UTF-8.
  std::string RowText(int row, int first = 1, int last = 80) const;
  std::string ScreenText() const;
  // Whether the text stands at row/column with every one of its cells in this attribute.
  bool TextAt(int row, int column, std::string_view cp437, uint8_t attribute) const;
  // A readable picture of the screen for failure messages.
  std::string Dump() const;

  int CursorRow() const { return term_.CursorRow(); }
  int CursorColumn() const { return term_.CursorColumn(); }
  // Terminal properties as the program left them.
  bool CursorVisible() const { return term_.cursorVisible; }
  bool AltScreenEverEntered() const { return term_.altScreenEntered; }
  int MouseMode() const { return term_.mouseMode; }
  bool AutoWrapProbe() { return term_.AutoWrapProbe(); }
  bool DefaultPenProbe() { return term_.DefaultPenProbe(); }

  // The terminal's line modes before the program started and now.
  const termios& InitialModes() const { return initialModes_; }
  termios CurrentModes() const;
  static bool SameModes(const termios& a, const termios& b);

  size_t BytesRead() const { return bytesRead_; }
  // Every byte the program has written to the terminal so far, in order: for tests that
  // follow its output as a stream (the same question twice, a line scrolled away).
  const std::string& Output() const { return output_; }
  std::string StderrText() const;
  // CPU time the program has used so far, in clock ticks of /proc (user + system).
  long CpuTicks() const;
  // The program's peak resident memory so far, in kilobytes (VmHWM); -1 when unknown.
  long PeakResidentKb() const;

 private:
  int master_ = -1, slave_ = -1;
  int columns_, rows_;
  pid_t pid_ = -1;
  Clock::time_point started_;
  std::optional<Ending> ending_;
  termios initialModes_{};
  std::filesystem::path stderrPath_;
  VtermReader term_;
  size_t bytesRead_ = 0;
  std::string output_;
};

}  // namespace test_support
