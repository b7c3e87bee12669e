#pragma once
// The PC speaker.

#include <cstdint>

namespace platform {

inline constexpr double kTimerInputHz = 1193182.0;

class Speaker {
 public:
  virtual ~Speaker() = default;

  // Timer channel 2 with this divisor drives the speaker: 1,193,182 / divisor Hz,
  // sounding until ToneOff.
  virtual void ToneOn(uint16_t divisor) = 0;
  virtual void ToneOff() = 0;
  virtual bool ToneIsOn() const = 0;

  // A tone of toneHz for durationTicks BIOS clock ticks, started after the previous
  // one has ended; returns when it has sounded.
  virtual void Sound(double toneHz, double durationTicks) = 0;
};

}  // namespace platform
