/*
 * Answers mouse interrupt calls from the reports that the terminal sends as input. A call on a
 * present mouse first makes sure that reporting is on, then drains the pending reports into the
 * position, buttons and release counts, and only then serves the function in ax, so the answer is
 * current. Moves redraw the pointer only while its counter is 0.
 */
#include "platform/terminal/terminal_mouse.h"

#include <cstring>

#include "platform/terminal/terminal_console.h"
#include "platform/terminal/terminal_io.h"
#include "platform/terminal/terminal_restore.h"

namespace platform::terminal {
namespace {
constexpr const char* kReportingOn = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr const char* kReportingOff = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";  // the reverse order
constexpr int kPixelsPerCell = 8;
}  // namespace

bool TerminalReportsMouse(const char* term) {
  if (term == nullptr || *term == '\0') return false;
  return std::strcmp(term, "dumb") != 0 && std::strcmp(term, "linux") != 0;
}

TerminalMouse::TerminalMouse(bool present, TerminalInput& input, TerminalConsole& console,
                             int outFd, TerminalRestore& restore)
    : present_(present), input_(input), console_(console), outFd_(outFd), restore_(restore) {}

void TerminalMouse::StartReporting() {
  if (reporting_) return;
  reporting_ = true;
  // Registered before reporting goes on, so a restore in between still switches it off; reporting_
  // keeps this to one registration.
  restore_.OnRestoreWriteAndFlushInput(outFd_, kReportingOff, input_.Fd());
  WriteAll(outFd_, kReportingOn);
}

void TerminalMouse::Reassert() {
  if (reporting_) WriteAll(outFd_, kReportingOn);
}

void TerminalMouse::ShowPointer() {
  if (pointerCounter_ == 0) console_.SetPointer(CellIndex(row_, column_));
  else console_.SetPointer(std::nullopt);
  console_.Present();
}

void TerminalMouse::TakeReports() {
  input_.Pump(0);
  bool moved = false;
  for (const MouseReport& r : input_.MouseReports()) {
    const int column = r.column > kColumns ? kColumns : r.column;
    const int row = r.row > kRows ? kRows : r.row;
    moved |= column != column_ || row != row_;
    column_ = column;
    row_ = row;
    buttons_ = r.buttons;
    if (r.release && r.button >= 0 && r.button < 3) {
      ++releases_[r.button];
      releaseColumn_[r.button] = column;
      releaseRow_[r.button] = row;
    }
  }
  input_.MouseReports().clear();
  if (moved && pointerCounter_ == 0) ShowPointer();
}

void TerminalMouse::Interrupt33(int16_t& ax, int16_t& bx, int16_t& cx, int16_t& dx) {
  if (!present_) return;
  StartReporting();
  TakeReports();
  switch (ax) {
    case 1:
      if (pointerCounter_ < 0 && ++pointerCounter_ == 0) ShowPointer();
      break;
    case 2:
      // The decrement happens before ShowPointer, which then sees -1 and clears the pointer. Two
      // hides from 0 give -2 and need two shows.
      if (pointerCounter_-- == 0) ShowPointer();
      break;
    case 3:
      bx = static_cast<int16_t>(buttons_);
      // Cells count from 1 and the caller's pixels from 0: column 11 gives (11 - 1) * 8 = 80.
      cx = static_cast<int16_t>((column_ - 1) * kPixelsPerCell);
      dx = static_cast<int16_t>((row_ - 1) * kPixelsPerCell);
      break;
    case 6: {
      if (bx < 0 || bx > 2) break;
      const int b = bx;
      ax = static_cast<int16_t>(buttons_);
      bx = static_cast<int16_t>(releases_[b]);
      cx = static_cast<int16_t>((releaseColumn_[b] - 1) * kPixelsPerCell);
      dx = static_cast<int16_t>((releaseRow_[b] - 1) * kPixelsPerCell);
      // Reading the count resets it; the place of the last release stays.
      releases_[b] = 0;
      break;
    }
    default: break;
  }
}

}  // namespace platform::terminal
