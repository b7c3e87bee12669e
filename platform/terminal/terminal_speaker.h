#pragma once
// Tones: on a Linux virtual console through the console's tone call; elsewhere, where
// no speaker is reachable, at most one terminal bell for each sound effect.

#include <cstdint>
#include <functional>

#include "platform/clock.h"
#include "platform/speaker.h"

namespace platform::terminal {

// Bells closer together than this belong to one sound effect.
inline constexpr long long kBellSpacingMs = 250;

class TerminalSpeaker final : public Speaker {
 public:
  // consoleFd: the Linux virtual console's descriptor, or -1 when there is none.
  TerminalSpeaker(int consoleFd, int bellFd) : consoleFd_(consoleFd), bellFd_(bellFd) {}

  void ToneOn(uint16_t divisor) override;
  void ToneOff() override;
  bool ToneIsOn() const override { return on_; }
  void Sound(double toneHz, double durationTicks) override;

  int BellsRung() const { return bells_; }
  // Runs before a sound waits for its end (the display shows what it gathered).
  void SetBeforeWait(std::function<void()> hook) { beforeWait_ = std::move(hook); }

 private:
  void Bell(double toneHz);

  int consoleFd_;
  int bellFd_;
  bool on_ = false;
  long long lastBellMs_ = -kBellSpacingMs;
  int bells_ = 0;
  std::function<void()> beforeWait_;
};

// The descriptor's Linux virtual console, if it is one: it takes the tone call.
bool IsVirtualConsole(int fd);

}  // namespace platform::terminal
