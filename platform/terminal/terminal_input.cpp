#include "platform/terminal/terminal_input.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

#include "platform/terminal/terminal_io.h"

namespace platform::terminal {
namespace {
// Reports pile up only while nobody asks the mouse; keep the newest.
constexpr size_t kMaxMouseReports = 256;
}

void TerminalInput::Take(std::vector<InputEvent> events) {
  for (InputEvent& e : events) {
    if (e.IsMouse()) {
      mouse_.push_back(e.mouse);
      if (mouse_.size() > kMaxMouseReports) mouse_.pop_front();
    } else {
      keys_.push_back(std::move(e.key));
    }
  }
}

void TerminalInput::Pump(int waitMs) {
  const long long deadline = MonotonicMs() + waitMs;
  int timeoutMs = waitMs;
  for (;;) {
    long long now = MonotonicMs();
    if (decoder_.Pending()) {
      // Wake in time to turn a lone Escape into the key.
      timeoutMs = static_cast<int>(std::clamp<long long>(lastByteMs_ + kLoneEscapeMs - now, 0, timeoutMs));
    }
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, timeoutMs);
    const int pollErrno = errno;
    if (wakeHook_) wakeHook_();
    now = MonotonicMs();
    bool readSomething = false;
    if (ready > 0) {
      char bytes[512];
      const ssize_t n = read(fd_, bytes, sizeof bytes);
      if (n > 0) {
        Take(decoder_.Feed(std::string_view(bytes, static_cast<size_t>(n)),
                           static_cast<int>(std::min<long long>(now - lastByteMs_, 1 << 30))));
        lastByteMs_ = lastInputMs_ = now;
        readSomething = true;
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // The terminal has gone away: end as a hangup ends us.
        raise(SIGHUP);
        return;
      }
    }
    if (decoder_.Pending()) Take(decoder_.Idle(static_cast<int>(now - lastByteMs_)));
    if (readSomething) {
      timeoutMs = 0;  // take whatever else is already there
      continue;
    }
    const bool interrupted = ready < 0 && pollErrno == EINTR;
    if ((!keys_.empty() || !mouse_.empty()) && !interrupted) return;
    if (now >= deadline) return;
    if (ready == 0 && !decoder_.Pending()) return;
    timeoutMs = static_cast<int>(deadline - now);
  }
}

int TerminalInput::PollSliceMs() const {
  return MonotonicMs() - lastInputMs_ > kIdleAfterMs ? kIdlePollSliceMs : kPollSliceMs;
}

std::string TerminalKeyboard::PollKey() {
  pendingScanCode_ = -1;
  input_.Pump(input_.Keys().empty() ? input_.PollSliceMs() : 0);
  if (input_.Keys().empty()) return {};
  std::string k = std::move(input_.Keys().front());
  input_.Keys().pop_front();
  return k;
}

void TerminalKeyboard::FlushInput() {
  input_.Pump(0);
  input_.Keys().clear();
  pendingScanCode_ = -1;
}

bool TerminalKeyboard::InputReady() {
  if (pendingScanCode_ >= 0) return true;
  input_.Pump(input_.Keys().empty() ? input_.PollSliceMs() : 0);
  return !input_.Keys().empty();
}

uint8_t TerminalKeyboard::ReadCharNoEcho() {
  if (pendingScanCode_ >= 0) {
    const auto code = static_cast<uint8_t>(pendingScanCode_);
    pendingScanCode_ = -1;
    return code;
  }
  while (input_.Keys().empty()) input_.Pump(1000);
  const std::string k = std::move(input_.Keys().front());
  input_.Keys().pop_front();
  if (k.size() == 2 && k[0] == '\0') {
    pendingScanCode_ = static_cast<uint8_t>(k[1]);
    return 0;
  }
  return static_cast<uint8_t>(k[0]);
}

void TerminalKeyboard::FlushBiosBuffer() { FlushInput(); }

}  // namespace platform::terminal
