/*
 * Sends tones to the console's tone call when there is a console descriptor, and otherwise rings a
 * spaced-out bell. Sound builds on ToneOn and ToneOff and blocks the caller for the length of the
 * tone.
 */
#include "platform/terminal/terminal_speaker.h"

#include <linux/kd.h>
#include <sys/ioctl.h>

#include "platform/terminal/terminal_clock.h"
#include "platform/terminal/terminal_io.h"

namespace platform::terminal {
namespace {
// Tones above this are a silent pause (the sweeps end on one), not worth a bell.
constexpr double kHighestAudibleHz = 20000;
}

bool IsVirtualConsole(int fd) {
  char type = 0;
  return fd >= 0 && ioctl(fd, KDGKBTYPE, &type) == 0;
}

void TerminalSpeaker::Bell(double toneHz) {
  if (toneHz <= 0 || toneHz > kHighestAudibleHz) return;
  const long long now = MonotonicMs();
  // The time moves only when a bell rings: tones at 0, 100, 200 and 300 ms ring at 0 and 300.
  if (now - lastBellMs_ < kBellSpacingMs) return;
  lastBellMs_ = now;
  ++bells_;
  WriteAll(bellFd_, "\a");
}

void TerminalSpeaker::ToneOn(uint16_t divisor) {
  on_ = true;
  if (consoleFd_ >= 0) {
    ioctl(consoleFd_, KIOCSOUND, static_cast<unsigned long>(divisor));
  } else {
    Bell(divisor == 0 ? 0 : kTimerInputHz / divisor);
  }
}

void TerminalSpeaker::ToneOff() {
  on_ = false;
  if (consoleFd_ >= 0) ioctl(consoleFd_, KIOCSOUND, 0UL);
}

void TerminalSpeaker::Sound(double toneHz, double durationTicks) {
  const double seconds = durationTicks / kTicksPerSecond;
  if (beforeWait_) beforeWait_();
  // A tone outside this range is a rest: nothing is switched on, but the wait keeps its length.
  if (toneHz > 0 && toneHz < kTimerInputHz) {
    const auto divisor = static_cast<uint16_t>(kTimerInputHz / toneHz);
    ToneOn(divisor == 0 ? 1 : divisor);
  }
  SleepSeconds(seconds);
  ToneOff();
}

}  // namespace platform::terminal
