#pragma once
// The mouse driver's service interrupt 33h: functions 1 show pointer, 2 hide pointer,
// 3 buttons and position in pixels, 6 release count of one button. Any other function
// leaves the registers as they were.

#include <cstdint>

namespace platform {

// The function numbers (AX) of the requests the driver answers.
namespace mouse_function {
inline constexpr int16_t ShowPointer = 1, HidePointer = 2, ButtonsAndPosition = 3, ReleaseCount = 6;
}

class MouseDriver {
 public:
  virtual ~MouseDriver() = default;

  virtual bool Present() const = 0;
  // One request: ax is the function number in and the first result out. With no
  // driver present the four values stay unchanged.
  virtual void Interrupt33(int16_t& ax, int16_t& bx, int16_t& cx, int16_t& dx) = 0;
};

}  // namespace platform
