#pragma once
// The DOS keyboard and the DOS mouse driver, written once over any input source, so
// the program meets the same rules on the terminal and in every test.
//
// Keyboard: keys wait in one queue in the order typed; a character read returns an
// extended key in two halves, and the second half waits for the next read of any kind;
// a flush drops the queue, the pending half and a key the source is still putting
// together. An empty poll waits for input, never longer than the program must wait
// before it has to look again (a time limit it set, a mouse button held down).
//
// Mouse driver (interrupt 33h): 1 show pointer, 2 hide pointer (a counter, shown at
// 0, starting hidden at -1), 3 buttons and position in pixels (a tap since the last
// function 3 counts as held), 6 releases of one
// button since the last such request and where the last one was. Any other function
// leaves the registers as they were.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/input_source.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"

namespace platform {

class DosInput;

class DosKeyboard final : public Keyboard {
 public:
  explicit DosKeyboard(DosInput& input) : input_(input) {}

  std::string PollKey() override;
  void FlushInput() override;
  bool InputReady() override;
  uint8_t ReadCharNoEcho() override;
  void FlushBiosBuffer() override;
  void SetWaitLimit(uint32_t timerCounts) override { waitLimitCounts_ = timerCounts; }

  // Polls and input-status calls made (both may wait).
  uint64_t Polls() const { return polls_; }
  // Keys typed and not yet read.
  size_t Waiting();

 private:
  friend class DosInput;
  // Takes what has come; when nothing is waiting, first waits as long as it may.
  void Gather(bool mayWait);
  uint32_t EmptyPollWait() const;

  DosInput& input_;
  std::deque<std::string> keys_;
  int pendingScanCode_ = -1;
  uint64_t polls_ = 0;
  uint32_t waitLimitCounts_ = 0;
};

class DosMouse final : public MouseDriver {
 public:
  explicit DosMouse(DosInput& input) : input_(input) {}

  bool Present() const override;
  void Interrupt33(int16_t& ax, int16_t& bx, int16_t& cx, int16_t& dx) override;

  bool ButtonsHeld() const { return buttons_ != 0; }
  // Every request made, by function number, in order.
  const std::vector<int16_t>& Requests() const { return requests_; }
  int PointerCounter() const { return pointerCounter_; }

 private:
  friend class DosInput;
  void Take(const MouseReport& report);
  void ShowPointer();

  DosInput& input_;
  int column_ = 1, row_ = 1, buttons_ = 0;
  // Taps since the last function 3: a press that came with its release (a touchpad
  // tap, read in one go by whatever request came first) shows as held to the first
  // function 3 after it. A press and release apart, between two looks, are not seen,
  // as on the PC.
  int pressedUnseen_ = 0;
  int releases_[3] = {0, 0, 0};
  int releaseColumn_[3] = {1, 1, 1}, releaseRow_[3] = {1, 1, 1};
  int pointerCounter_ = -1;
  std::vector<int16_t> requests_;
};

class DosInput {
 public:
  explicit DosInput(InputSource& source) : source_(source) {}
  DosInput(const DosInput&) = delete;
  DosInput& operator=(const DosInput&) = delete;

  InputSource& Source() { return source_; }
  // Takes what the source has, waiting up to waitCounts when it has nothing.
  void Collect(uint32_t waitCounts);

  DosKeyboard keyboard{*this};
  DosMouse mouse{*this};

 private:
  InputSource& source_;
  std::vector<MouseReport> reports_;
};

}  // namespace platform
