#include "platform/terminal/terminal_clock.h"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <sys/prctl.h>

namespace platform::terminal {
namespace {

constexpr uint64_t kNsPerSecond = 1000000000;
constexpr auto kCountsPerSecond = static_cast<uint64_t>(platform::kTimerCountsPerSecond);
// The last stretch of a pause is spun rather than slept: a wake-up comes this late at most.
constexpr uint64_t kSpinNs = 100000;
// The kernel may defer a sleep's end by the timer slack (50 us by default) to batch wake-ups.
constexpr unsigned long kTimerSlackNs = 1000;

// Split so the product never overflows: whole seconds, then the rest.
uint64_t CountsOf(uint64_t ns) {
  return ns / kNsPerSecond * kCountsPerSecond + ns % kNsPerSecond * kCountsPerSecond / kNsPerSecond;
}

uint64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * kNsPerSecond + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace

double LocalSecondsSinceMidnight() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
         static_cast<double>(now.tv_nsec) / 1e9;
}

void SleepSeconds(double seconds) {
  if (!(seconds > 0)) return;
  timespec want{};
  want.tv_sec = static_cast<time_t>(seconds);
  want.tv_nsec = static_cast<long>((seconds - static_cast<double>(want.tv_sec)) * 1e9);
  timespec left{};
  while (nanosleep(&want, &left) != 0 && errno == EINTR) want = left;
}

TerminalClock::TerminalClock() : startNs_(MonotonicNs()) { prctl(PR_SET_TIMERSLACK, kTimerSlackNs); }

uint64_t TerminalClock::NsSinceStart() const { return MonotonicNs() - startNs_; }

uint64_t TerminalClock::CountsSinceStart() const { return CountsOf(NsSinceStart()); }

uint16_t TerminalClock::TimerChannel0Count() {
  const uint64_t ns = NsSinceStart();
  markNs_ = ns;
  // The channel counts down; its count is the negated number of timer steps.
  return static_cast<uint16_t>(0u - static_cast<uint16_t>(CountsOf(ns)));
}

uint32_t TerminalClock::BiosTicks() {
  const double ticks = std::floor(LocalSecondsSinceMidnight() * kTicksPerSecond);
  return static_cast<uint32_t>(ticks) % kTicksPerDay;
}

float TerminalClock::SecondsSinceMidnight() { return static_cast<float>(LocalSecondsSinceMidnight()); }

void TerminalClock::Pause(uint32_t timerCounts) {
  if (beforeWait_) beforeWait_();
  const uint64_t now = NsSinceStart();
  // Against the last reading, unless that is long past (a pause with no reading before).
  const uint64_t base = now - markNs_ > kNsPerSecond / 10 ? now : markNs_;
  const uint64_t endNs = base + static_cast<uint64_t>(timerCounts) * kNsPerSecond / kCountsPerSecond;
  if (endNs > now + kSpinNs) {
    const uint64_t wakeNs = startNs_ + endNs - kSpinNs;
    timespec wake{static_cast<time_t>(wakeNs / kNsPerSecond), static_cast<long>(wakeNs % kNsPerSecond)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {}
  }
  while (NsSinceStart() < endNs) {}
  markNs_ = endNs > now ? endNs : now;
}

}  // namespace platform::terminal
