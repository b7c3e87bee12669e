#pragma once
// The mouse driver on a terminal that reports mouse events (SGR reports, modes 1006
// with 1000 and 1002). Reporting is switched on at the first request and off again
// when the terminal is put back.

#include <functional>

#include "platform/mouse.h"
#include "platform/terminal/terminal_input.h"

namespace platform::terminal {

class TerminalConsole;
class TerminalRestore;

class TerminalMouse final : public MouseDriver {
 public:
  TerminalMouse(bool present, TerminalInput& input, TerminalConsole& console, int outFd,
                TerminalRestore& restore);

  bool Present() const override { return present_; }
  void Interrupt33(int16_t& ax, int16_t& bx, int16_t& cx, int16_t& dx) override;

  bool Reporting() const { return reporting_; }
  // Switches reporting on again (after the terminal was reset by a stop and resume).
  void Reassert();

 private:
  void StartReporting();
  void TakeReports();
  void ShowPointer();

  bool present_;
  TerminalInput& input_;
  TerminalConsole& console_;
  int outFd_;
  TerminalRestore& restore_;
  bool reporting_ = false;
  int column_ = 1, row_ = 1, buttons_ = 0;
  int releases_[3] = {0, 0, 0};
  int releaseColumn_[3] = {1, 1, 1}, releaseRow_[3] = {1, 1, 1};
  // The pointer is shown while the counter is 0; it starts hidden, at -1.
  int pointerCounter_ = -1;
};

// Whether a terminal of this TERM reports mouse events in the SGR form.
bool TerminalReportsMouse(const char* term);

}  // namespace platform::terminal
