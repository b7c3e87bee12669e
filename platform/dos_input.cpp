/*
 * Answers DOS keyboard reads and mouse interrupt requests from one shared input source. Both
 * devices fetch through DosInput::Collect, so a keyboard poll also brings the mouse state up to
 * date, and a mouse request also queues the keys that have come. Mouse reports are folded into the
 * state at once, while keys stay queued until a read or a flush takes them.
 */
#include "platform/dos_input.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/console.h"

namespace platform {
namespace {
constexpr int kPixelsPerCell = 8;
// While a mouse button is held the program looks at the clock at every pass (the scroll
// bar's auto-repeat), so an empty poll waits no longer than this.
constexpr uint32_t kHeldButtonWaitCounts = static_cast<uint32_t>(kTimerCountsPerSecond * 0.008);
}  // namespace

// ---- the input as a whole ----

void DosInput::Collect(uint32_t waitCounts) {
  // The source appends, so reports left from the last call would be taken again and their releases
  // counted twice.
  reports_.clear();
  source_.Collect(keyboard.keys_, reports_, waitCounts);
  for (const MouseReport& r : reports_) mouse.Take(r);
}

// ---- keyboard ----

uint32_t DosKeyboard::EmptyPollWait() const {
  uint32_t wait = input_.mouse.ButtonsHeld() ? kHeldButtonWaitCounts : kWaitForInput;
  // 0 means no limit and must skip the min, which would otherwise make every empty poll return at
  // once. A limit can only shorten the wait: a held button's short wait stays under a longer
  // limit.
  if (waitLimitCounts_ != 0) wait = std::min(wait, waitLimitCounts_);
  return wait;
}

void DosKeyboard::Gather(bool mayWait) {
  // A pending half counts as input too, so a poll that can already answer does not wait.
  const bool waiting = pendingScanCode_ >= 0 || !keys_.empty();
  input_.Collect(waiting || !mayWait ? 0 : EmptyPollWait());
}

size_t DosKeyboard::Waiting() {
  Gather(false);
  return keys_.size() + (pendingScanCode_ >= 0 ? 1 : 0);
}

std::string DosKeyboard::PollKey() {
  ++polls_;
  Gather(true);
  if (pendingScanCode_ >= 0) {
    // The second half of an extended key that a character read left behind.
    const auto scan = static_cast<char>(pendingScanCode_);
    pendingScanCode_ = -1;
    return std::string{'\0', scan};
  }
  if (keys_.empty()) return {};
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

void DosKeyboard::FlushInput() {
  // Collects first, so that keys which have reached the source but not the queue are dropped as
  // well.
  Gather(false);
  keys_.clear();
  pendingScanCode_ = -1;
  input_.Source().DropPartialKey();
}

void DosKeyboard::FlushBiosBuffer() { FlushInput(); }

bool DosKeyboard::InputReady() {
  ++polls_;
  Gather(true);
  return pendingScanCode_ >= 0 || !keys_.empty();
}

// Loops because a collection can end with no key, after a mouse report or at the wait limit; this
// read returns only with a character.
uint8_t DosKeyboard::ReadCharNoEcho() {
  while (pendingScanCode_ < 0 && keys_.empty()) input_.Collect(EmptyPollWait());
  if (pendingScanCode_ >= 0) {
    const auto scan = static_cast<uint8_t>(pendingScanCode_);
    pendingScanCode_ = -1;
    return scan;
  }
  const std::string key = std::move(keys_.front());
  keys_.pop_front();
  if (key.size() >= 2 && key[0] == '\0') {
    // The cast to uint8_t keeps codes above 127 positive: F11's 133 could otherwise turn negative
    // and look like no pending half. The empty mark is -1 because 0 is a real second half, that of
    // Ctrl-Break.
    pendingScanCode_ = static_cast<uint8_t>(key[1]);
    return 0;
  }
  return static_cast<uint8_t>(key.empty() ? 0 : key[0]);
}

// ---- mouse driver ----

bool DosMouse::Present() const { return input_.Source().MousePresent(); }

void DosMouse::Take(const MouseReport& r) {
  // Reports from outside the screen land on its edge, so the cell index and the pixel positions
  // stay in range.
  const int column = std::clamp(r.column, 1, kColumns);
  const int row = std::clamp(r.row, 1, kRows);
  const bool moved = column != column_ || row != row_;
  column_ = column;
  row_ = row;
  buttons_ = r.buttons;
  if (r.press && r.holdUntilSeen && r.button >= 0 && r.button < 3) pressedUnseen_ |= 1 << r.button;
  if (r.release && r.button >= 0 && r.button < 3) {
    ++releases_[r.button];
    releaseColumn_[r.button] = column;
    releaseRow_[r.button] = row;
  }
  if (moved && pointerCounter_ == 0) ShowPointer();
}

void DosMouse::ShowPointer() {
  // The cell index counts row by row from 0: column 1 of row 2 gives kColumns.
  if (pointerCounter_ == 0) input_.Source().ShowPointer((row_ - 1) * kColumns + (column_ - 1));
  else input_.Source().ShowPointer(std::nullopt);
}

void DosMouse::Interrupt33(int16_t& ax, int16_t& bx, int16_t& cx, int16_t& dx) {
  requests_.push_back(ax);
  if (!Present()) return;
  input_.Source().MouseInUse();
  input_.Collect(0);
  switch (ax) {
    case mouse_function::ShowPointer:
      // Counts up only from below 0, so extra show requests are not saved up against later hides.
      if (pointerCounter_ < 0 && ++pointerCounter_ == 0) ShowPointer();
      break;
    case mouse_function::HidePointer:
      // The old value is tested: only the step from 0 to -1 takes the pointer off the screen, and
      // further hides just count down.
      if (pointerCounter_-- == 0) ShowPointer();
      break;
    case mouse_function::ButtonsAndPosition:
      // A tap already released has buttons_ at 0, but its bit in pressedUnseen_ still reports it,
      // once, as the next line clears it.
      bx = static_cast<int16_t>(buttons_ | pressedUnseen_);
      pressedUnseen_ = 0;
      cx = static_cast<int16_t>((column_ - 1) * kPixelsPerCell);
      dx = static_cast<int16_t>((row_ - 1) * kPixelsPerCell);
      break;
    case mouse_function::ReleaseCount: {
      if (bx < 0 || bx > 2) break;  // no such button: the registers stay
      // Keeps the button number, since bx is overwritten with the count before the position is
      // looked up.
      const int b = bx;
      ax = static_cast<int16_t>(buttons_);
      bx = static_cast<int16_t>(releases_[b]);
      cx = static_cast<int16_t>((releaseColumn_[b] - 1) * kPixelsPerCell);
      dx = static_cast<int16_t>((releaseRow_[b] - 1) * kPixelsPerCell);
      // Only the count starts again; the position of the last release stays for later requests.
      releases_[b] = 0;
      break;
    }
    default: break;
  }
}

}  // namespace platform
