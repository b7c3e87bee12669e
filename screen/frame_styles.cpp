#include "screen/frame_styles.h"

namespace screen::internal {
namespace {
constexpr int kStyles = 6;
constexpr std::array<FrameLook, kStyles> kFrameStyleTable{{
    {{32, 32, 32, 32, 32, 32, 32, 32}, 32, 32},              // 0 blank border
    {{201, 205, 187, 186, 188, 205, 200, 186}, 181, 198},    // 1 double line
    {{218, 196, 191, 179, 217, 196, 192, 179}, 180, 195},    // 2 single line
    {{213, 205, 184, 179, 190, 205, 212, 179}, 181, 198},    // 3 double horizontal
    {{214, 196, 183, 186, 189, 196, 211, 186}, 180, 195},    // 4 double vertical
    {{219, 223, 219, 219, 219, 220, 219, 219}, 223, 223},    // 5 solid block
}};
constexpr int kSolidStyle = 5;
constexpr uint8_t kUpperHalfBlock = 223;
constexpr uint8_t kLowerHalfBlock = 220;
constexpr uint8_t kBlank = 32;
}  // namespace

FrameLook LookOf(const Frame& frame, int placeCode) {
  if (frame.custom) return {frame.slots, frame.slots[kTop], frame.slots[kTop]};
  // A style number outside the table draws a frame of blanks with blank brackets.
  if (frame.style < 0 || frame.style >= kStyles) {
    return {{kBlank, kBlank, kBlank, kBlank, kBlank, kBlank, kBlank, kBlank}, kBlank, kBlank};
  }
  FrameLook look = kFrameStyleTable[frame.style];
  if (frame.style == kSolidStyle) {
    // The solid block's brackets are the half block that matches its top or bottom edge.
    const uint8_t bracket = placeCode <= 3 ? kUpperHalfBlock : kLowerHalfBlock;
    look.leftBracket = look.rightBracket = bracket;
  }
  return look;
}

}  // namespace screen::internal
