#pragma once
// The terminal's input, shared by the keyboard and the mouse driver: one decoder, the
// keys in the order they were typed, and the mouse reports.

#include <deque>
#include <functional>
#include <string>

#include "platform/keyboard.h"
#include "platform/terminal/input_decoder.h"

namespace platform::terminal {

// How long an empty poll waits on the terminal before saying no key is there, so that
// polling loops sit idle; a key that comes ends the wait at once. After a while with
// no input at all the slice grows, which keeps a long wait for a key near 0 % CPU.
inline constexpr int kPollSliceMs = 8;
inline constexpr int kIdlePollSliceMs = 25;
inline constexpr long long kIdleAfterMs = 1000;

class TerminalInput {
 public:
  TerminalInput(int fd, bool utf8) : fd_(fd), decoder_(utf8) {}

  int Fd() const { return fd_; }
  // Reads what the terminal has sent; when nothing has come yet, waits up to waitMs
  // for it (poll(2): the shared terminal is never made non-blocking).
  void Pump(int waitMs);
  // The wait for a poll that finds nothing waiting.
  int PollSliceMs() const;

  std::deque<std::string>& Keys() { return keys_; }
  std::deque<MouseReport>& MouseReports() { return mouse_; }
  // Runs whenever a wait ends, so resize and resume signals are seen while idle.
  void SetWakeHook(std::function<void()> hook) { wakeHook_ = std::move(hook); }

 private:
  void Take(std::vector<InputEvent> events);

  int fd_;
  InputDecoder decoder_;
  long long lastByteMs_ = 0;
  long long lastInputMs_ = 0;  // when it last sent anything
  std::deque<std::string> keys_;
  std::deque<MouseReport> mouse_;
  std::function<void()> wakeHook_;
};

class TerminalKeyboard final : public Keyboard {
 public:
  explicit TerminalKeyboard(TerminalInput& input) : input_(input) {}

  std::string PollKey() override;
  void FlushInput() override;
  bool InputReady() override;
  uint8_t ReadCharNoEcho() override;
  void FlushBiosBuffer() override;

 private:
  TerminalInput& input_;
  int pendingScanCode_ = -1;
};

}  // namespace platform::terminal
