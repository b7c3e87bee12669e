#pragma once
// The PC's clocks on the host's: the timer counts on the monotonic clock, the BIOS
// ticks and the seconds since midnight from the local time of day.

#include <cstdint>

#include "platform/clock.h"

namespace platform::terminal {

class TerminalClock final : public Clock {
 public:
  TerminalClock();
  uint16_t TimerChannel0Count() override;
  uint32_t BiosTicks() override;
  float SecondsSinceMidnight() override;
  void Pause(uint32_t timerCounts) override;

  // Timer counts since the clock was made.
  uint64_t CountsSinceStart() const;

 private:
  uint64_t startNs_;
};

// Seconds since local midnight, with the fraction of the second.
double LocalSecondsSinceMidnight();
// Sleeps this long (through interruptions).
void SleepSeconds(double seconds);

}  // namespace platform::terminal
