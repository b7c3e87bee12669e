/*
 * Turns changes in the text buffer into bytes for the terminal. Present marks the screen pending
 * and, unless deferred, goes straight to Flush, which gets the difference from the renderer, tells
 * the restore object where the screen ends, then writes. Repaint gives the renderer its new size
 * first and flushes even when deferred.
 */
#include "platform/terminal/terminal_console.h"

#include <algorithm>

#include "platform/terminal/terminal_io.h"

namespace platform::terminal {

TerminalConsole::TerminalConsole(Adapter adapter, int outFd, RenderOptions options)
    : Console(adapter), outFd_(outFd), renderer_(options) {}

namespace {
// The lowest row that shows anything, counting the cursor's row: what a prompt below
// the screen must not cover.
int LastUsedRow(const TextBuffer& buffer, int cursorRow, int visibleRows) {
  for (int row = visibleRows; row > cursorRow; --row) {
    for (int column = 1; column <= kColumns; ++column) {
      const Cell cell = buffer[CellIndex(row, column)];
      const bool blank = cell.character == ' ' || cell.character == 0 || cell.character == 255;
      // A blank on a coloured background still shows: a space with attribute 0x17 keeps its row,
      // one with 0x07 does not.
      if (!blank || (cell.attribute & 0x70) != 0) return row;
    }
  }
  return std::min(cursorRow, visibleRows);
}
}  // namespace

void TerminalConsole::Present() {
  pending_ = true;
  if (!deferred_) Flush();
}

void TerminalConsole::Flush() {
  if (!pending_) return;
  pending_ = false;
  const std::string bytes = renderer_.Update(Active(), CursorRow(), CursorColumn(), pointer_);
  // Done before the empty check, so the end line stays current even when there is nothing to
  // write.
  if (restore_ != nullptr) {
    restore_->SetEndLine(LastUsedRow(Active(), CursorRow(), renderer_.VisibleRows()), renderer_.NoticeRow());
  }
  if (bytes.empty()) return;
  WriteAll(outFd_, bytes);
  bytesWritten_ += bytes.size();
}

void TerminalConsole::SetPointer(std::optional<int> cellIndex) { pointer_ = cellIndex; }

void TerminalConsole::Repaint(int terminalRows, int terminalColumns) {
  renderer_.Resize(terminalRows, terminalColumns);
  Present();
  Flush();  // a repaint comes while the program waits
}

void TerminalConsole::Bell() {
  WriteAll(outFd_, "\a");
  ++bytesWritten_;
}

}  // namespace platform::terminal
