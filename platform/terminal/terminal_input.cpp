#include "platform/terminal/terminal_input.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

#include "platform/terminal/terminal_io.h"
#include "platform/terminal/terminal_signals.h"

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

void TerminalInput::TakeEarly(std::string_view bytes) {
  if (bytes.empty()) return;
  const long long now = MonotonicMs();
  Take(decoder_.Feed(bytes, static_cast<int>(std::min<long long>(now - lastByteMs_, 1 << 30))));
  lastByteMs_ = now;
}

void TerminalInput::Pump(int waitMs) {
  const bool untilInput = waitMs < 0;
  const long long deadline = MonotonicMs() + (untilInput ? 0 : waitMs);
  bool readSomething = false;
  for (;;) {
    long long now = MonotonicMs();
    long long timeoutMs = readSomething ? 0 : untilInput ? -1 : std::max<long long>(deadline - now, 0);
    if (decoder_.Pending()) {
      // Wake in time to turn a lone Escape into the key.
      const long long untilEscape = std::max<long long>(lastByteMs_ + kLoneEscapeMs - now, 0);
      timeoutMs = timeoutMs < 0 ? untilEscape : std::min(timeoutMs, untilEscape);
    }
    // The signal pipe too: a resize that came after the last look but before the
    // poll blocked still ends the wait.
    pollfd fds[2] = {{fd_, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
    int ready = poll(fds, fds[1].fd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(timeoutMs, 1 << 30)));
    int pollErrno = errno;
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
      DrainSignalWake();
      // Taken as the signal's interruption; the terminal is looked at again below.
      if ((fds[0].revents & POLLIN) == 0) {
        ready = -1;
        pollErrno = EINTR;
      }
    }
    if (wakeHook_) wakeHook_();
    now = MonotonicMs();
    readSomething = false;
    if (ready > 0) {
      char bytes[512];
      const ssize_t n = read(fd_, bytes, sizeof bytes);
      if (n > 0) {
        Take(decoder_.Feed(std::string_view(bytes, static_cast<size_t>(n)),
                           static_cast<int>(std::min<long long>(now - lastByteMs_, 1 << 30))));
        lastByteMs_ = now;
        readSomething = true;
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // The terminal has gone away: end as a hangup ends us.
        raise(SIGHUP);
        return;
      }
    }
    if (decoder_.Pending()) Take(decoder_.Idle(static_cast<int>(now - lastByteMs_)));
    if (readSomething) continue;  // take whatever else is already there
    if (!keys_.empty() || !mouse_.empty()) return;
    const bool interrupted = ready < 0 && pollErrno == EINTR;
    if (untilInput) continue;  // a signal's wake hook has run; go on waiting
    if (now >= deadline || interrupted) return;
    if (ready == 0 && !decoder_.Pending()) return;
  }
}

}  // namespace platform::terminal
