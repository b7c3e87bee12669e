#pragma once
// The terminal as the input source of the DOS keyboard and mouse driver: keys from the
// decoder, mouse reports in the SGR form (modes 1006 with 1000 and 1002), switched on
// at the first mouse request and off again when the terminal is put back, and the
// mouse pointer drawn by the console.

#include "platform/input_source.h"
#include "platform/terminal/terminal_input.h"

namespace platform::terminal {

class TerminalConsole;
class TerminalRestore;

class TerminalSource final : public InputSource {
 public:
  TerminalSource(bool mousePresent, TerminalInput& input, TerminalConsole& console, int outFd,
                 TerminalRestore& restore);

  void Collect(std::deque<std::string>& keys, std::vector<MouseReport>& reports,
               uint32_t waitCounts) override;
  void DropPartialKey() override { input_.DropPartialKey(); }
  bool MousePresent() const override { return mousePresent_; }
  void MouseInUse() override;
  void ShowPointer(std::optional<int> cellIndex) override;

  bool Reporting() const { return reporting_; }
  // Switches reporting on again (after the terminal was reset by a stop and resume).
  void Reassert();

 private:
  bool mousePresent_;
  TerminalInput& input_;
  TerminalConsole& console_;
  int outFd_;
  TerminalRestore& restore_;
  bool reporting_ = false;
};

// Whether a terminal of this TERM reports mouse events in the SGR form.
bool TerminalReportsMouse(const char* term);

}  // namespace platform::terminal
