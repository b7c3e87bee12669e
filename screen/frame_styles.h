#pragma once
// The frame style table: eight frame characters a style, slots clockwise from the
// top-left corner, and the title brackets that go with the style.

#include <array>
#include <cstdint>

#include "screen/screen.h"

namespace screen::internal {

enum Slot { kTopLeft, kTop, kTopRight, kRight, kBottomRight, kBottom, kBottomLeft, kLeft };

struct FrameLook {
  std::array<uint8_t, 8> slots;
  uint8_t leftBracket;
  uint8_t rightBracket;
};

// The look of a frame for a title at the given place code (absolute value).
FrameLook LookOf(const Frame& frame, int placeCode);

}  // namespace screen::internal
