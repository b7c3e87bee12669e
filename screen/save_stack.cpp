// The stack of saved screen regions, in the caller's array of 16-bit words.
//
// Word 0 holds the byte offset of the newest record's flag word (0: empty). A record
// for r rows of w cells is the r*w cells (character | attribute << 8), row by row,
// then the upper-left and lower-right corners (row - 1 in the high byte, column - 1
// in the low byte), then the closing-sound flag: 2n + 6 bytes after the previous one.

#include <algorithm>
#include <cstdlib>

#include "platform/platform.h"
#include "screen/screen.h"
#include "screen/screen_internal.h"

namespace screen {
namespace {

constexpr uint32_t kLargestOffset = 0xFFFE;  // the header is a 16-bit byte offset

uint16_t CornerWord(int row, int column) {
  return static_cast<uint16_t>((row - 1) << 8 | (column - 1));
}
uint16_t CellWord(const platform::Cell& cell) {
  return static_cast<uint16_t>(cell.character | cell.attribute << 8);
}
platform::Cell CellOf(uint16_t word) {
  return {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
}

}  // namespace

void SaveRegion(const int16_t& top, const int16_t& left, const int16_t& bottom,
                const int16_t& right, const bool& grows, const int16_t& sound,
                SaveStack& saveStack) {
  // A region must lie on the screen, and its record must fit the caller's array with
  // a header that a 16-bit word can hold. Otherwise the push is refused and the stack
  // is left as it was, so the next RestoreBox closes the newest record that was saved
  // (or does nothing on an empty stack) and never reads a half-written record.
  if (top < 1 || left < 1 || bottom > platform::kRows || right > platform::kColumns ||
      top > bottom || left > right || saveStack.empty()) {
    return;
  }
  const uint32_t header = saveStack[0];
  const auto cells = static_cast<uint32_t>((bottom - top + 1) * (right - left + 1));
  const uint32_t newHeader = header + 2 * cells + 6;
  if (header % 2 != 0 || newHeader > kLargestOffset || newHeader / 2 >= saveStack.size()) return;

  const platform::TextBuffer& buffer = internal::DetectedBuffer();
  size_t word = header / 2 + 1;
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      saveStack[word++] = CellWord(buffer[platform::CellIndex(row, column)]);
    }
  }
  saveStack[word++] = CornerWord(top, left);
  saveStack[word++] = CornerWord(bottom, right);
  // Only a window that opened with the rising sweep closes with the falling one.
  saveStack[word] = (grows && internal::LowByte(sound) == 1) ? 1 : 0;
  saveStack[0] = static_cast<uint16_t>(newHeader);
}

void SaveAndDrawBox(const std::string& title, const int16_t& titlePosition, const int16_t& top,
                    const int16_t& left, const int16_t& bottom, const int16_t& right,
                    const int16_t& attribute, const Frame& frame, const int16_t& shadow,
                    const int16_t& sound, SaveStack& saveStack) {
  int saveTop = top, saveLeft = left, saveBottom = bottom, saveRight = right;
  switch (std::abs(static_cast<int>(shadow))) {
    case 2: saveTop -= 1, saveLeft -= 2; break;
    case 3: saveTop -= 1, saveRight += 2; break;
    case 4: saveBottom += 1, saveRight += 2; break;
    case 5: saveBottom += 1, saveLeft -= 2; break;
    default: break;
  }
  const auto clampedTop = static_cast<int16_t>(std::max(saveTop, 1));
  const auto clampedLeft = static_cast<int16_t>(std::max(saveLeft, 1));
  const auto clampedBottom = static_cast<int16_t>(std::min(saveBottom, platform::kRows));
  const auto clampedRight = static_cast<int16_t>(std::min(saveRight, platform::kColumns));
  const bool grows = shadow < 0;
  SaveRegion(clampedTop, clampedLeft, clampedBottom, clampedRight, grows, sound, saveStack);
  DrawBox(title, titlePosition, top, left, bottom, right, attribute, frame, shadow, sound);
}

void RestoreBox(SaveStack& saveStack) {
  if (saveStack.empty() || saveStack[0] == 0) return;
  const uint32_t header = saveStack[0];
  // A header or corners that no push could have written (a caller's own words) are
  // left alone rather than read past the array or copied onto the screen.
  if (header % 2 != 0 || header < 6 || header / 2 >= saveStack.size()) return;
  const size_t flagWord = header / 2;
  const bool closingSound = saveStack[flagWord] != 0;
  const uint16_t lowerRight = saveStack[flagWord - 1];
  const uint16_t upperLeft = saveStack[flagWord - 2];
  const int top = (upperLeft >> 8) + 1, left = (upperLeft & 0xFF) + 1;
  const int bottom = (lowerRight >> 8) + 1, right = (lowerRight & 0xFF) + 1;
  if (top > bottom || left > right) return;
  const auto cells = static_cast<uint32_t>((bottom - top + 1) * (right - left + 1));
  if (2 * cells + 4 > header - 2) return;  // the cells would start before byte 2
  const uint32_t start = header - 2 * cells - 4;

  platform::TextBuffer& buffer = internal::DetectedBuffer();
  size_t word = start / 2;
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      const uint16_t saved = saveStack[word++];
      if (platform::Cell* cell = internal::CellAt(buffer, row, column)) *cell = CellOf(saved);
    }
  }
  saveStack[0] = static_cast<uint16_t>(start - 2);
  platform::Current().console.Present();
  if (closingSound) FallingSweep();
}

}  // namespace screen
