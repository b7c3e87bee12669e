#include "platform/terminal/terminal_console.h"

#include "platform/terminal/terminal_io.h"

namespace platform::terminal {

TerminalConsole::TerminalConsole(Adapter adapter, int outFd, RenderOptions options)
    : Console(adapter), outFd_(outFd), renderer_(options) {}

void TerminalConsole::Present() {
  const std::string bytes = renderer_.Update(Active(), CursorRow(), CursorColumn(), pointer_);
  if (bytes.empty()) return;
  WriteAll(outFd_, bytes);
  bytesWritten_ += bytes.size();
}

void TerminalConsole::SetPointer(std::optional<int> cellIndex) { pointer_ = cellIndex; }

void TerminalConsole::Repaint(int terminalRows, int terminalColumns) {
  renderer_.Resize(terminalRows, terminalColumns);
  Present();
}

void TerminalConsole::Bell() {
  WriteAll(outFd_, "\a");
  ++bytesWritten_;
}

}  // namespace platform::terminal
