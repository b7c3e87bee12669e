#pragma once
// The PC's clocks on the host's: the timer counts on the monotonic clock, the BIOS
// ticks and the seconds since midnight from the local time of day.

#include <cstdint>
#include <functional>

#include "platform/clock.h"

namespace platform::terminal {

// Pauses are exact to a few microseconds: a pause that follows a reading of the
// channel's count ends that many counts after the reading (so a delay ends on the
// count it waits for, not a sleep's latency later), sleeping with a short timer slack
// and spinning over its last tenth of a millisecond.
class TerminalClock final : public Clock {
 public:
  TerminalClock();
  uint16_t TimerChannel0Count() override;
  uint32_t BiosTicks() override;
  float SecondsSinceMidnight() override;
  void Pause(uint32_t timerCounts) override;
  // Runs before every pause (the display shows what it gathered).
  void SetBeforeWait(std::function<void()> hook) { beforeWait_ = std::move(hook); }

  // Timer counts since the clock was made.
  uint64_t CountsSinceStart() const;

 private:
  uint64_t NsSinceStart() const;

  uint64_t startNs_;
  // When the channel's count was last read, or the last pause ended (ns since start).
  uint64_t markNs_ = 0;
  std::function<void()> beforeWait_;
};

// Seconds since local midnight, with the fraction of the second.
double LocalSecondsSinceMidnight();
// Sleeps this long (through interruptions).
void SleepSeconds(double seconds);

}  // namespace platform::terminal
