#pragma once
// Time as the PC gave it: the interval timer's channel 0, the BIOS tick count and
// the time of day.

#include <cstdint>

namespace platform {

// Timer counts: channel 0 counts down by 2 at 1.193182 MHz, so 2,386,364 counts a second.
inline constexpr double kTimerCountsPerSecond = 2386364.0;
// One BIOS tick is 65,536 input clocks, i.e. 131,072 timer counts (18.2 ticks a second).
inline constexpr uint32_t kTimerCountsPerTick = 131072;
inline constexpr double kTicksPerSecond = kTimerCountsPerSecond / kTimerCountsPerTick;
// The BIOS tick count restarts at midnight after this many ticks.
inline constexpr uint32_t kTicksPerDay = 0x1800B0;

class Clock {
 public:
  virtual ~Clock() = default;

  // The latched count of timer channel 0: falls by 2 per input clock and wraps.
  virtual uint16_t TimerChannel0Count() = 0;
  // BIOS tick count since midnight (0 .. kTicksPerDay - 1).
  virtual uint32_t BiosTicks() = 0;
  // Seconds since midnight from the time of day, single precision.
  virtual float SecondsSinceMidnight() = 0;

  // Let about this many timer counts pass. Waiting loops call it between two reads
  // of the clock so that they sleep instead of spinning; the virtual clock advances
  // by exactly this much, so a delay in a test ends on the count it asked for.
  virtual void Pause(uint32_t timerCounts) = 0;
};

}  // namespace platform
