#pragma once
// The console on the terminal: the text buffers are the truth, and every Present
// brings the terminal's top-left 80x25 cells up to date through the diff renderer,
// in one write.

#include <optional>

#include "platform/console.h"
#include "platform/terminal/screen_renderer.h"
#include "platform/terminal/terminal_restore.h"

namespace platform::terminal {

class TerminalConsole final : public Console {
 public:
  TerminalConsole(Adapter adapter, int outFd, RenderOptions options);

  void Present() override;
  void Flush() override;
  // From now on Present only notes that there is something to show, and Flush shows
  // it: one write for all the changes the program makes between two waits.
  void DeferUntilFlush() { deferred_ = true; }
  // The mouse pointer's cell (an index into the buffer), or none while it is hidden.
  void SetPointer(std::optional<int> cellIndex);
  // The terminal may show anything now: repaint every written cell at this size.
  void Repaint(int terminalRows, int terminalColumns);
  // Keeps restore told where the program's screen ends, so that the shell's prompt
  // starts below it at every end.
  void SetRestore(TerminalRestore* restore) { restore_ = restore; }
  // Bytes written to the terminal so far.
  size_t BytesWritten() const { return bytesWritten_; }

 protected:
  void ScreenCleared() override { renderer_.MarkAllWritten(); }
  void Bell() override;

 private:
  int outFd_;
  ScreenRenderer renderer_;
  std::optional<int> pointer_;
  size_t bytesWritten_ = 0;
  TerminalRestore* restore_ = nullptr;
  bool deferred_ = false;
  bool pending_ = false;
};

}  // namespace platform::terminal
