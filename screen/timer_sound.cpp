// Delays paced by the interval timer's channel 0 and sounds on the speaker.

#include "platform/platform.h"
#include "screen/screen.h"
#include "screen/screen_internal.h"

namespace screen {
namespace {
constexpr int kSweepTones = 10;
constexpr int16_t kRisingPeriodCounts = 700;
constexpr int16_t kFallingPeriodCounts = 900;
constexpr uint16_t kBeepDivisor = 880;  // about 1,356 Hz
// The short beep once lasted a busy loop of 1,600 iterations, which depended on the
// processor; here it is fixed at 2,000 timer counts, about 0.84 ms.
constexpr int16_t kBeepCounts = 2000;
}  // namespace

uint16_t ReadTimerCount() {
  // The channel counts down; its negation rises as time passes.
  return static_cast<uint16_t>(0u - platform::Current().clock.TimerChannel0Count());
}

void TimerDelay(const uint16_t& stamp, const int16_t& counts) {
  platform::Clock& clock = platform::Current().clock;
  for (;;) {
    // Read as a signed 16-bit difference, so a wrap of the counter since the stamp
    // does not matter.
    const auto passed = static_cast<int16_t>(static_cast<uint16_t>(ReadTimerCount() - stamp));
    if (passed >= counts) return;
    clock.Pause(static_cast<uint32_t>(counts - passed));
  }
}

void PlayTone(const uint16_t& divisor) { platform::Current().speaker.ToneOn(divisor); }

void SpeakerOff() { platform::Current().speaker.ToneOff(); }

void RisingSweep() {
  for (int k = 1; k <= kSweepTones; ++k) {
    PlayTone(static_cast<uint16_t>(2010 - 200 * k));  // 1810 down to 10, above hearing
    internal::WaitPeriods(20 - k, kRisingPeriodCounts);
    SpeakerOff();
  }
}

void FallingSweep() {
  for (int k = 1; k <= kSweepTones; ++k) {
    PlayTone(static_cast<uint16_t>(300 * k - 200));  // 100 up to 2800
    internal::WaitPeriods(10 + k, kFallingPeriodCounts);
    SpeakerOff();
  }
}

void ShortBeep() {
  platform::Speaker& speaker = platform::Current().speaker;
  // Putting the speaker port back as it was silences the beep only if it was silent.
  const bool wasSounding = speaker.ToneIsOn();
  PlayTone(kBeepDivisor);
  internal::WaitPeriod(kBeepCounts);
  if (!wasSounding) SpeakerOff();
}

namespace internal {
void WaitPeriod(int16_t periodCounts) {
  const uint16_t stamp = ReadTimerCount();
  TimerDelay(stamp, periodCounts);
}

void WaitPeriods(int periods, int16_t periodCounts) {
  for (int i = 0; i < periods; ++i) WaitPeriod(periodCounts);
}
}  // namespace internal

}  // namespace screen
