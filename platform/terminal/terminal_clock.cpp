#include "platform/terminal/terminal_clock.h"

#include <cerrno>
#include <cmath>
#include <ctime>

namespace platform::terminal {
namespace {

constexpr uint64_t kNsPerSecond = 1000000000;
constexpr uint64_t kCountsPerSecond = 2386364;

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

TerminalClock::TerminalClock() : startNs_(MonotonicNs()) {}

uint64_t TerminalClock::CountsSinceStart() const {
  const uint64_t ns = MonotonicNs() - startNs_;
  // Split so the product never overflows: whole seconds, then the rest.
  return ns / kNsPerSecond * kCountsPerSecond + ns % kNsPerSecond * kCountsPerSecond / kNsPerSecond;
}

uint16_t TerminalClock::TimerChannel0Count() {
  // The channel counts down; its count is the negated number of timer steps.
  return static_cast<uint16_t>(0u - static_cast<uint16_t>(CountsSinceStart()));
}

uint32_t TerminalClock::BiosTicks() {
  const double ticks = std::floor(LocalSecondsSinceMidnight() * kTicksPerSecond);
  return static_cast<uint32_t>(ticks) % kTicksPerDay;
}

float TerminalClock::SecondsSinceMidnight() { return static_cast<float>(LocalSecondsSinceMidnight()); }

void TerminalClock::Pause(uint32_t timerCounts) {
  SleepSeconds(static_cast<double>(timerCounts) / kTimerCountsPerSecond);
}

}  // namespace platform::terminal
