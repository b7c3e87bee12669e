// Mouse driver requests and the wait for a key, a click or the end of a time limit.

#include "platform/platform.h"
#include "screen/screen.h"
#include "screen/screen_internal.h"

namespace screen {
namespace {
constexpr int16_t kExtendedKeyBase = 256;
constexpr int16_t kButtonBase = 512;
// While a button is held the wait reads the buttons about once a millisecond.
constexpr uint32_t kReleasePollCounts = 2386;
// In the last tick of a limited wait the clock is looked at about every 7 ms.
constexpr uint32_t kLastTickLookCounts = platform::kTimerCountsPerTick / 8;

int16_t ButtonsHeld(platform::MouseDriver& mouse) {
  int16_t ax = platform::mouse_function::ButtonsAndPosition, bx = 0, cx = 0, dx = 0;
  mouse.Interrupt33(ax, bx, cx, dx);
  return bx;
}
}  // namespace

void MouseCall(int16_t& ax, int16_t& bx, int16_t& cx, int16_t& dx, const int16_t& enabled) {
  if (enabled == 0) return;
  platform::Current().mouse.Interrupt33(ax, bx, cx, dx);
}

void WaitKeyOrClick(int16_t& timeoutTicks) {
  platform::Platform& machine = platform::Current();
  platform::Keyboard& keyboard = machine.keyboard;
  platform::MouseDriver& mouse = machine.mouse;
  const auto limitTicks = static_cast<uint16_t>(timeoutTicks);

  keyboard.FlushInput();
  // Without a driver no request is made at all: the buttons read as none held.
  const bool haveMouse = mouse.Present();
  if (haveMouse) {
    int16_t ax = platform::mouse_function::ReleaseCount, bx = 0, cx = 0, dx = 0;  // clears the left-release count
    mouse.Interrupt33(ax, bx, cx, dx);
  }
  const auto startTicks = static_cast<uint16_t>(machine.clock.BiosTicks());

  int16_t result = 0;
  for (;;) {
    // An empty status call waits for input, but not past the time limit's end: whole
    // ticks while more than one is left (the current one may be partly over), then
    // short looks at the clock for the tick that ends the wait.
    if (limitTicks != 0) {
      const auto passedTicks =
          static_cast<uint16_t>(static_cast<uint16_t>(machine.clock.BiosTicks()) - startTicks);
      const uint32_t leftTicks = passedTicks < limitTicks ? limitTicks - passedTicks : 1u;
      keyboard.SetWaitLimit(leftTicks > 1 ? (leftTicks - 1) * platform::kTimerCountsPerTick
                                          : kLastTickLookCounts);
    }
    if (keyboard.InputReady()) {
      const uint8_t character = keyboard.ReadCharNoEcho();
      result = character != 0 ? character
                              : static_cast<int16_t>(kExtendedKeyBase + keyboard.ReadCharNoEcho());
      break;
    }
    const int16_t buttons = haveMouse ? ButtonsHeld(mouse) : 0;
    if (buttons != 0) {
      // The wait ends on the release but reports the buttons of the press.
      result = static_cast<int16_t>(kButtonBase + internal::LowByte(buttons));
      while (ButtonsHeld(mouse) != 0) machine.clock.Pause(kReleasePollCounts);
      break;
    }
    // Unsigned 16-bit difference: across midnight the count restarts at 0, the
    // difference becomes large and a limited wait ends at once.
    const auto elapsedTicks =
        static_cast<uint16_t>(static_cast<uint16_t>(machine.clock.BiosTicks()) - startTicks);
    if (limitTicks != 0 && elapsedTicks >= limitTicks) break;
  }
  keyboard.SetWaitLimit(0);
  timeoutTicks = result;
  // Keys typed during the wait beyond the one read do not reach later input.
  keyboard.FlushBiosBuffer();
}

}  // namespace screen
