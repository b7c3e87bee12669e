/*
 * Runs the key-or-click wait and the raw mouse request against a virtual machine in place of real
 * hardware. Keys and mouse states are queued with delays before the call and come due on the
 * virtual clock while the wait runs, so elapsed time can be checked as well as the result. The
 * variable passed to the wait carries the time limit in and the result out, so it is set anew
 * before each wait.
 */
#include <functional>
#include <string>
#include <vector>

#include "screen/screen.h"
#include "screen/screen_test_support.h"

namespace screen {
namespace {

using platform::virt::CountsFromMs;
using platform::virt::VirtualPlatform;
namespace key = platform::key;

constexpr uint64_t kTick = platform::kTimerCountsPerTick;

TEST(WaitKeyOrClick, ResultCodes) {
  struct Row {
    const char* name;
    std::function<void(VirtualPlatform&)> script;
    int16_t result;
    uint64_t notBeforeMs;  // the wait ends no earlier than this
  };
  // F1 gives 256 + 59 = 315, and the left button gives 512 + 1 = 513 at 50 + 300 = 350 ms. With
  // both buttons down, 3 is read first and fixes the result at 515; the later state 2 still counts
  // as held, so the wait ends only at 50 + 20 + 20 = 90 ms.
  const std::vector<Row> rows{
      {"letter", [](VirtualPlatform& vp) { vp.WaitMs(50).Key("a"); }, 97, 50},
      {"Enter", [](VirtualPlatform& vp) { vp.WaitMs(50).Key(key::Enter); }, 13, 50},
      {"F1", [](VirtualPlatform& vp) { vp.WaitMs(50).Key(key::Extended(key::F1)); }, 315, 50},
      {"left click, on its release",
       [](VirtualPlatform& vp) { vp.WaitMs(50).Mouse(5, 5, 1).WaitMs(300).Mouse(5, 5, 0); }, 513, 350},
      {"left and right held together",
       [](VirtualPlatform& vp) { vp.WaitMs(50).Mouse(5, 5, 3).WaitMs(20).Mouse(5, 5, 2).WaitMs(20).Mouse(5, 5, 0); },
       515, 90},
      {"a key typed before the call is flushed",
       [](VirtualPlatform& vp) { vp.Key("x").WaitMs(50).Key("b"); }, 98, 50},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    VirtualPlatform vp;
    r.script(vp);
    const uint64_t start = vp.clock.Now();
    int16_t waitResult = 0;
    WaitKeyOrClick(waitResult);
    EXPECT_EQ(waitResult, r.result);
    EXPECT_GE(vp.clock.Now() - start, CountsFromMs(static_cast<double>(r.notBeforeMs)));
    // The slack of 5 ms covers the release poll, which reads the buttons only about once a
    // millisecond.
    EXPECT_LT(vp.clock.Now() - start, CountsFromMs(static_cast<double>(r.notBeforeMs) + 5));
    ASSERT_FALSE(vp.mouse.Requests().empty());
    EXPECT_EQ(vp.mouse.Requests().front(), 6);  // the left-release count is cleared first
  }
}

TEST(WaitKeyOrClick, KeysTypedDuringTheWaitBeyondTheFirstAreDropped) {
  VirtualPlatform vp;
  vp.WaitMs(50).Keys("ab").Key(key::Extended(key::Up));
  int16_t waitResult = 0;
  WaitKeyOrClick(waitResult);
  EXPECT_EQ(waitResult, 97);
  // The b and the Up key are dropped by the flush of the BIOS buffer that ends the wait.
  EXPECT_EQ(vp.keyboard.Waiting(), 0u);
  EXPECT_EQ(vp.keyboard.PollKey(), "");
}

TEST(WaitKeyOrClick, TimeLimitInTicks) {
  VirtualPlatform vp;
  vp.WaitMs(3000).Key("z");  // too late for the limit
  int16_t limit = 18;
  const uint64_t start = vp.clock.Now();
  WaitKeyOrClick(limit);
  EXPECT_EQ(limit, 0);
  // 18 tick boundaries have passed since the start tick: between 17 and 18 ticks.
  EXPECT_GT(vp.clock.Now() - start, 17 * kTick);
  EXPECT_LE(vp.clock.Now() - start, 18 * kTick + CountsFromMs(1));
}

TEST(WaitKeyOrClick, MidnightEndsALimitedWaitAtOnceButNotAnUnlimitedOne) {
  for (const int16_t limit : {int16_t{100}, int16_t{0}}) {
    SCOPED_TRACE(limit);
    VirtualPlatform vp;
    // Move the clock into the day's last tick; a key comes 200 ms after midnight.
    const uint64_t lastTickStart = (platform::kTicksPerDay - 1) * kTick;
    const uint64_t clockStart = static_cast<uint64_t>(10 * 3600 * platform::kTimerCountsPerSecond);
    // Advance takes a distance, so the ten hours already on the clock are subtracted; the extra
    // half tick leaves half a tick until midnight.
    vp.clock.Advance(lastTickStart - clockStart + kTick / 2);
    vp.Wait(kTick / 2).WaitMs(200).Key("m");
    ASSERT_EQ(vp.clock.BiosTicks(), platform::kTicksPerDay - 1);
    const uint64_t start = vp.clock.Now();

    int16_t waitResult = limit;
    WaitKeyOrClick(waitResult);
    if (limit != 0) {
      EXPECT_EQ(waitResult, 0);
      // The limited wait ends at midnight, well short of its 100 ticks and before the key arrives.
      EXPECT_LE(vp.clock.Now() - start, kTick / 2 + CountsFromMs(1));
    } else {
      EXPECT_EQ(waitResult, 'm');
    }
  }
}

TEST(WaitKeyOrClick, WithoutAMouseDriverOnlyKeysEndTheWait) {
  VirtualPlatform vp;
  vp.script.SetMousePresent(false);
  vp.WaitMs(50).Mouse(5, 5, 1).WaitMs(50).Mouse(5, 5, 0).WaitMs(50).Key("q");
  int16_t waitResult = 0;
  WaitKeyOrClick(waitResult);
  EXPECT_EQ(waitResult, 'q');
  // With no driver present both the release-count request and the button polls are skipped, so the
  // scripted click passes unseen.
  EXPECT_TRUE(vp.mouse.Requests().empty());
}

TEST(MouseCall, ReachesTheDriverOnlyWhenEnabled) {
  VirtualPlatform vp;
  vp.Mouse(41, 13, 1);  // pixel (320, 96)
  // No wait runs here to bring the queued mouse state into effect, so it is applied before the
  // driver is asked.
  vp.clock.RunDue();

  int16_t ax = 3, bx = 0, cx = 0, dx = 0;
  MouseCall(ax, bx, cx, dx, 0);
  EXPECT_EQ((std::vector<int16_t>{ax, bx, cx, dx}), (std::vector<int16_t>{3, 0, 0, 0}));
  EXPECT_TRUE(vp.mouse.Requests().empty());

  MouseCall(ax, bx, cx, dx, 1);
  EXPECT_EQ((std::vector<int16_t>{ax, bx, cx, dx}), (std::vector<int16_t>{3, 1, 320, 96}));
  EXPECT_EQ(vp.mouse.Requests(), std::vector<int16_t>{3});

  // Any non-zero flag enables it; with no driver the four values stay.
  vp.script.SetMousePresent(false);
  int16_t ax2 = 3, bx2 = 7, cx2 = 8, dx2 = 9;
  MouseCall(ax2, bx2, cx2, dx2, -1);
  EXPECT_EQ((std::vector<int16_t>{ax2, bx2, cx2, dx2}), (std::vector<int16_t>{3, 7, 8, 9}));
}

}  // namespace
}  // namespace screen
