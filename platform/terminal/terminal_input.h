#pragma once
// The terminal's input: one decoder, the keys in the order they were typed, and the
// mouse reports. The DOS keyboard and mouse driver take them through TerminalSource;
// a child program's relay takes the keys directly.

#include <deque>
#include <functional>
#include <string>

#include "platform/terminal/input_decoder.h"

namespace platform::terminal {

class TerminalInput {
 public:
  TerminalInput(int fd, bool utf8) : fd_(fd), decoder_(utf8) {}

  int Fd() const { return fd_; }
  // Reads what the terminal has sent; when nothing has come yet, waits up to waitMs
  // for it, or until it comes when waitMs is negative (poll(2): the shared terminal is
  // never made non-blocking). A signal ends only a limited wait early.
  void Pump(int waitMs);
  // Bytes the terminal sent that another reader took first (while the terminal was
  // asked what it is), decoded as if they had just come.
  void TakeEarly(std::string_view bytes);
  // A key the decoder is still putting together gives nothing.
  void DropPartialKey() { decoder_.DropPending(); }

  std::deque<std::string>& Keys() { return keys_; }
  std::deque<MouseReport>& MouseReports() { return mouse_; }
  // Runs whenever a wait ends, so resize and resume signals are seen while idle.
  void SetWakeHook(std::function<void()> hook) { wakeHook_ = std::move(hook); }

 private:
  void Take(std::vector<InputEvent> events);

  int fd_;
  InputDecoder decoder_;
  long long lastByteMs_ = 0;
  std::deque<std::string> keys_;
  std::deque<MouseReport> mouse_;
  std::function<void()> wakeHook_;
};

}  // namespace platform::terminal
