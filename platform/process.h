#pragma once
// The program's process: its command tail, Ctrl-Break, standard output and its end.

#include <string>
#include <string_view>

namespace platform {

class Process {
 public:
  virtual ~Process() = default;

  // Everything after the program's name, in code page 437 (on the host: the
  // arguments joined by single blanks).
  virtual std::string CommandTail() = 0;
  // From here on Ctrl-C and Ctrl-Break do not stop the program.
  virtual void IgnoreBreak() = 0;
  // Ends the program with this exit code; the terminal is put back first.
  [[noreturn]] virtual void Exit(int exitCode) = 0;
};

// Thrown by the virtual process's Exit, so a test sees the exit code.
struct ProgramExit {
  int exitCode;
};

}  // namespace platform
