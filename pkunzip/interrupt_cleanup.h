#pragma once
// What a signal that ends the run (hang-up when the terminal closes, interrupt,
// termination) must not leave behind: a half-written temporary file, a terminal
// without echo. The handler does only async-signal-safe work, then lets the signal
// end the program as it would have.

#include <termios.h>

#include <string>

namespace pkunzip {

void InstallInterruptCleanup();

// While alive, the file `name` in the folder `folderFd` is removed if a signal ends
// the run. One at a time.
class RemoveOnInterrupt {
 public:
  RemoveOnInterrupt(int folderFd, const std::string& name);
  ~RemoveOnInterrupt();
  RemoveOnInterrupt(const RemoveOnInterrupt&) = delete;
  RemoveOnInterrupt& operator=(const RemoveOnInterrupt&) = delete;
};

// While alive, the terminal `fd` gets the settings `saved` back if a signal ends the run.
class RestoreTerminalOnInterrupt {
 public:
  RestoreTerminalOnInterrupt(int fd, const termios& saved);
  ~RestoreTerminalOnInterrupt();
  RestoreTerminalOnInterrupt(const RestoreTerminalOnInterrupt&) = delete;
  RestoreTerminalOnInterrupt& operator=(const RestoreTerminalOnInterrupt&) = delete;
};

// While alive, a signal that ends the run first writes `line` and a line end to
// standard error, so the user sees which member was left unrestored. One at a time.
class ReportOnInterrupt {
 public:
  explicit ReportOnInterrupt(const std::string& line);
  ~ReportOnInterrupt();
  ReportOnInterrupt(const ReportOnInterrupt&) = delete;
  ReportOnInterrupt& operator=(const ReportOnInterrupt&) = delete;
};

}  // namespace pkunzip
