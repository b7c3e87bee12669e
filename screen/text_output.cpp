// Text straight into the text buffer, one cell per byte.

#include "platform/platform.h"
#include "screen/screen.h"
#include "screen/screen_internal.h"

namespace screen {
namespace {
constexpr uint16_t kBufferBytes = platform::kRows * platform::kColumns * 2;
}

void PrintAt(const std::string& text, const int16_t& row, const int16_t& column,
             const int16_t& attribute) {
  if (text.empty()) return;
  // The offset is a 16-bit address into the buffer seen as one line of cells: a text
  // runs past column 80 into the next row, and column 0 is column 80 of the row above.
  auto offset = static_cast<uint16_t>((row - 1) * 160 + (column - 1) * 2);
  platform::TextBuffer& buffer = internal::DetectedBuffer();
  const uint8_t colour = internal::LowByte(attribute);
  for (const char byte : text) {
    // Offsets outside the 4,000 bytes of the screen are skipped rather than stored.
    if (offset < kBufferBytes) buffer[offset / 2] = {static_cast<uint8_t>(byte), colour};
    offset = static_cast<uint16_t>(offset + 2);
  }
  platform::Current().console.Present();
}

}  // namespace screen
