/*
 * Runs scripted keys and mouse states through the DOS keyboard and mouse drivers on the virtual
 * clock, which has to move on before an event is delivered.
 */
#include "platform/virtual/virtual_platform.h"

#include <gtest/gtest.h>

namespace platform::virt {
namespace {

TEST(VirtualPlatform, KeysWaitForTheirTimeAndPollsMoveTheClock) {
  VirtualPlatform vp;
  vp.WaitMs(10).Key("a").Key(key::Extended(key::Up));
  int polls = 0;
  std::string first;
  while ((first = vp.keyboard.PollKey()).empty()) ++polls;
  EXPECT_EQ(first, "a");
  EXPECT_GE(vp.clock.Now(), CountsFromMs(10));
  EXPECT_EQ(vp.keyboard.PollKey(), key::Extended(key::Up));
  // The key is due after 10 ms and an empty poll passes at most 1 ms by default, so several polls
  // must come back empty first.
  EXPECT_GT(polls, 5);
}

TEST(VirtualPlatform, WaitingPastTheScriptThrows) {
  VirtualPlatform vp;
  vp.clock.SetIdleLimit(CountsFromMs(50));
  EXPECT_THROW(
      while (true) vp.keyboard.PollKey(), ScriptExhausted);
}

TEST(VirtualPlatform, MouseReleasesAreCountedOncePerQuery) {
  VirtualPlatform vp;
  vp.Mouse(10, 5, 1).WaitMs(5).Mouse(10, 5, 0).WaitMs(5).Mouse(12, 6, 1).WaitMs(5).Mouse(12, 6, 0);
  vp.clock.Advance(CountsFromMs(30));
  int16_t ax = 6, bx = 0, cx = 0, dx = 0;
  vp.mouse.Interrupt33(ax, bx, cx, dx);
  EXPECT_EQ(bx, 2);
  // The last release was at column 12, row 6, reported from zero in steps of eight: (12 - 1) * 8 =
  // 88.
  EXPECT_EQ(cx, 11 * 8);
  EXPECT_EQ(dx, 5 * 8);
  ax = 6, bx = 0;
  vp.mouse.Interrupt33(ax, bx, cx, dx);
  EXPECT_EQ(bx, 0);
}

}  // namespace
}  // namespace platform::virt
