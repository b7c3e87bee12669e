// The DOS keyboard and mouse driver over the virtual script: the rules both platforms
// share.

#include "platform/dos_input.h"

#include <gtest/gtest.h>

#include "platform/virtual/virtual_platform.h"

namespace platform {
namespace {

using virt::CountsFromMs;
using virt::VirtualPlatform;

TEST(DosKeyboard, TheSecondHalfOfAnExtendedKeyWaitsForTheNextReadOfAnyKind) {
  VirtualPlatform vp;
  vp.Key(key::Extended(key::F1)).Key("a");
  EXPECT_EQ(vp.keyboard.ReadCharNoEcho(), 0);
  // The first read has already given the NUL, yet the poll returns the whole key, NUL and 59, and
  // leaves "a" in the queue.
  EXPECT_EQ(vp.keyboard.PollKey(), key::Extended(key::F1)) << "a poll gives the rest as the key";
  EXPECT_EQ(vp.keyboard.ReadCharNoEcho(), 'a');

  // "b" stays queued behind the pending half, so the flush below has both to drop.
  vp.Key(key::Extended(key::Up)).Key("b");
  EXPECT_EQ(vp.keyboard.ReadCharNoEcho(), 0);
  EXPECT_TRUE(vp.keyboard.InputReady()) << "the half is waiting";
  vp.keyboard.FlushInput();
  EXPECT_EQ(vp.keyboard.Waiting(), 0u) << "a flush drops the half and the queue";
}

struct Registers {
  int16_t ax, bx, cx, dx;
};
// Makes one driver request on a copy of the given registers and returns them as the driver left
// them, so a test can tell changed values from untouched ones.
Registers Call(VirtualPlatform& vp, int16_t ax, int16_t bx = 0, int16_t cx = 0, int16_t dx = 0) {
  Registers r{ax, bx, cx, dx};
  vp.mouse.Interrupt33(r.ax, r.bx, r.cx, r.dx);
  return r;
}

TEST(DosMouse, ReleaseCountsAndPositionsPerButton) {
  VirtualPlatform vp;
  // The left button goes down and up at column 10, row 5, then the right one at column 12, row 6.
  // The waits add up to 15 ms, so advancing the clock by 30 ms passes the whole script.
  vp.Mouse(10, 5, 1).WaitMs(5).Mouse(10, 5, 0).WaitMs(5).Mouse(12, 6, 2).WaitMs(5).Mouse(12, 6, 0);
  vp.clock.Advance(CountsFromMs(30));
  Registers left = Call(vp, 6, 0);
  EXPECT_EQ(left.bx, 1);
  EXPECT_EQ(left.cx, 9 * 8);
  EXPECT_EQ(left.dx, 4 * 8);
  // cx and dx go in as 1, so the 72 and 32 expected below must have been written by the driver.
  left = Call(vp, 6, 0, 1, 1);
  EXPECT_EQ(left.bx, 0) << "counted once";
  EXPECT_EQ(left.cx, 9 * 8) << "a second request still tells where the last release was";
  EXPECT_EQ(left.dx, 4 * 8);
  const Registers right = Call(vp, 6, 1);
  EXPECT_EQ(right.bx, 1);
  EXPECT_EQ(right.cx, 11 * 8);
  const Registers unknown = Call(vp, 6, 5, 7, 9);
  EXPECT_EQ(unknown.ax, 6) << "no such button: the registers stay";
  EXPECT_EQ(unknown.bx, 5);
  EXPECT_EQ(unknown.cx, 7);
  EXPECT_EQ(unknown.dx, 9);
}

TEST(DosMouse, PointerCounterShowsAtZeroOnly) {
  VirtualPlatform vp;
  EXPECT_EQ(vp.mouse.PointerCounter(), -1);
  Call(vp, 1);
  // The counter goes from -1 to 0 and stays there; two hides then take it to -2, and one show
  // brings it back to -1.
  Call(vp, 1);
  EXPECT_EQ(vp.mouse.PointerCounter(), 0) << "never above 0";
  Call(vp, 2);
  Call(vp, 2);
  Call(vp, 1);
  EXPECT_EQ(vp.mouse.PointerCounter(), -1);
}

// A source that tells how long each collection was allowed to wait.
class WaitRecorder final : public InputSource {
 public:
  // Never really waits and never adds a key, so each poll in the test is an empty one and returns
  // at once.
  void Collect(std::deque<std::string>&, std::vector<MouseReport>& reports, uint32_t waitCounts) override {
    waits.push_back(waitCounts);
    // Hands over one report per call, in the order they were added.
    if (!pending.empty()) reports.push_back(pending.front()), pending.erase(pending.begin());
  }
  bool MousePresent() const override { return true; }
  std::vector<uint32_t> waits;
  std::vector<MouseReport> pending;
};

TEST(DosKeyboard, AnEmptyPollWaitsForInputUnlessTheProgramMustLookSooner) {
  WaitRecorder source;
  DosInput input(source);
  input.keyboard.PollKey();
  EXPECT_EQ(source.waits.back(), kWaitForInput) << "idle: no wake-up until input comes";

  input.keyboard.SetWaitLimit(1000);
  input.keyboard.InputReady();
  EXPECT_EQ(source.waits.back(), 1000u) << "a wait with a time limit looks again at its end";
  // Takes the limit away again, so that the short wait checked below can only come from the held
  // button.
  input.keyboard.SetWaitLimit(0);

  // Column 3, row 3, left button down: a press without its release. The function 3 request
  // collects it, which leaves the button held when PollKey works out its wait.
  source.pending.push_back(MouseReport{3, 3, 1, 0, true, false});
  int16_t ax = 3, bx = 0, cx = 0, dx = 0;
  input.mouse.Interrupt33(ax, bx, cx, dx);
  input.keyboard.PollKey();
  // The held-button wait is 8 ms worth of counts; the bound of 20 ms leaves room to tune it.
  EXPECT_LT(source.waits.back(), static_cast<uint32_t>(CountsFromMs(20)))
      << "a button held: the scroll bar's auto-repeat looks at every pass";
}

}  // namespace
}  // namespace platform
