/*
 * Measures the timer delays and speaker sounds on a virtual clock, where elapsed counts can be
 * compared exactly. Calls run on a VirtualPlatform built in the test: its clock gives the start
 * and end times and its speaker keeps a log of timed events. The sweeps and the beep share
 * ExpectTones, which walks a list of expected tones against that log.
 */
#include <functional>
#include <vector>

#include "screen/screen.h"
#include "screen/screen_test_support.h"

namespace screen {
namespace {

using platform::virt::ToneEvent;
using platform::virt::VirtualPlatform;

TEST(ReadTimerCount, RisesByTheCountsThatPass) {
  VirtualPlatform vp;
  const uint16_t before = ReadTimerCount();
  vp.clock.Advance(1000);
  // The cast brings the int difference back to 16 bits, so a wrap between the two readings does
  // not matter.
  EXPECT_EQ(static_cast<uint16_t>(ReadTimerCount() - before), 1000);
}

TEST(TimerDelay, EndsAfterTheCountsEvenAcrossTheCountersWrap) {
  VirtualPlatform vp;
  // Bring the rising count to 65,500, just short of its wrap to 0.
  vp.clock.Advance(static_cast<uint16_t>(65500 - ReadTimerCount()));
  const uint16_t stamp = ReadTimerCount();
  ASSERT_EQ(stamp, 65500);
  const uint64_t start = vp.clock.Now();
  TimerDelay(stamp, 768);
  // The rising count ends at 732 after its wrap, and 732 - 65500 is 768 in 16 bits.
  EXPECT_EQ(vp.clock.Now() - start, 768u);
}

TEST(TimerDelay, ReturnsAtOnceWhenTheCountsHaveAlreadyPassed) {
  VirtualPlatform vp;
  const uint16_t stamp = ReadTimerCount();
  vp.clock.Advance(1000);
  const uint64_t start = vp.clock.Now();
  TimerDelay(stamp, 768);
  EXPECT_EQ(vp.clock.Now(), start);
}

// The tones a sweep should play: divisor and length in timer counts, back to back.
struct Tone {
  uint16_t divisor;
  uint64_t lengthCounts;
};

// Each tone takes two events, On at index 2k and Off at 2k + 1. The expected time moves on by the
// tone lengths alone, so a gap between tones fails.
void ExpectTones(const std::vector<ToneEvent>& events, uint64_t start, const std::vector<Tone>& tones) {
  ASSERT_EQ(events.size(), 2 * tones.size());
  uint64_t at = start;
  for (size_t k = 0; k < tones.size(); ++k) {
    SCOPED_TRACE(k + 1);
    EXPECT_EQ(events[2 * k], (ToneEvent{ToneEvent::Kind::On, at, tones[k].divisor}));
    at += tones[k].lengthCounts;
    EXPECT_EQ(events[2 * k + 1], (ToneEvent{ToneEvent::Kind::Off, at}));
  }
}

// Lengths fall from 19 periods to 10, 145 in all, and 145 * 700 is the 101500 expected of the
// sweep.
std::vector<Tone> RisingTones() {
  std::vector<Tone> tones;
  for (int k = 1; k <= 10; ++k) tones.push_back({static_cast<uint16_t>(2010 - 200 * k), (20u - k) * 700u});
  return tones;
}

// Lengths rise from 11 periods to 20, 155 in all, and 155 * 900 is 139500.
std::vector<Tone> FallingTones() {
  std::vector<Tone> tones;
  for (int k = 1; k <= 10; ++k) tones.push_back({static_cast<uint16_t>(300 * k - 200), (10u + k) * 900u});
  return tones;
}

TEST(Sweeps, PlayTheirTenTonesForTheirExactTotals) {
  struct Row {
    const char* name;
    std::function<void()> sweep;
    std::vector<Tone> tones;
    uint64_t totalCounts;
  };
  for (const Row& r : {Row{"rising", RisingSweep, RisingTones(), 101500},
                       Row{"falling", FallingSweep, FallingTones(), 139500}}) {
    SCOPED_TRACE(r.name);
    VirtualPlatform vp;
    const uint64_t start = vp.clock.Now();
    r.sweep();
    EXPECT_EQ(vp.clock.Now() - start, r.totalCounts);
    ExpectTones(vp.speaker.Events(), start, r.tones);
    EXPECT_FALSE(vp.speaker.ToneIsOn());
  }
}

TEST(ShortBeep, SoundsBrieflyAndSilencesOnlyASilentSpeaker) {
  VirtualPlatform vp;
  const uint64_t start = vp.clock.Now();
  ShortBeep();
  ExpectTones(vp.speaker.Events(), start, {{880, 2000}});

  vp.speaker.ClearEvents();
  PlayTone(100);
  ShortBeep();
  // The speaker was sounding before: it goes on sounding, now at the beep's pitch.
  ASSERT_EQ(vp.speaker.Events().size(), 2u);
  // Event 0 is PlayTone's and event 1 the beep's; no Off follows, because ShortBeep found the
  // speaker already sounding.
  EXPECT_EQ(vp.speaker.Events()[1].divisor, 880);
  EXPECT_TRUE(vp.speaker.ToneIsOn());
  SpeakerOff();
  EXPECT_FALSE(vp.speaker.ToneIsOn());
}

}  // namespace
}  // namespace screen
