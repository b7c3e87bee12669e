/*
 * Answers the equipment, BIOS and port reads that tell one video adapter from another, and keeps a
 * text screen in two buffers, monochrome and colour. The adapter decides which buffer printing,
 * scrolling and clearing use. Rows and columns count from 1, and Teletype calls Present once per
 * string, not per character.
 */
#include "platform/console.h"

#include <algorithm>

namespace platform {

VideoHardware::VideoHardware(Adapter adapter) : adapter_(adapter) {}

uint16_t VideoHardware::EquipmentWord() const {
  // Bits 4-5: initial video mode; 11 is 80x25 monochrome, 10 is 80x25 colour.
  const bool mono = adapter_ == Adapter::Mda || adapter_ == Adapter::Hercules;
  // Bit 5 is set either way, so only bit 4 differs: 0x31 for monochrome, 0x21 for colour.
  return static_cast<uint16_t>(0x0021 | (mono ? 0x30 : 0x20));
}

uint8_t VideoHardware::BiosByte(uint16_t offset) const {
  switch (offset) {
    case 0x4A: return kColumns;
    case 0x84: return (adapter_ == Adapter::Ega || adapter_ == Adapter::Vga) ? kRows - 1 : 0;
    case 0x87: return (adapter_ == Adapter::Ega || adapter_ == Adapter::Vga) ? 0x60 : 0;
    default: return 0;
  }
}

uint8_t VideoHardware::In(uint16_t port) {
  if (port == 0x3BA) {
    // The Hercules card's vertical-retrace bit changes; the plain adapter's never sets.
    ++statusReads_;
    return (adapter_ == Adapter::Hercules && statusReads_ % 64 == 0) ? 0x80 : 0x00;
  }
  if (port == 0x3CF && graphicsIndex_ == 8) {
    // Only the VGA reads back what was written, and only after index 8 was sent to 0x3CE.
    return adapter_ == Adapter::Vga ? bitMask_ : 0xFF;
  }
  return 0xFF;
}

void VideoHardware::Out(uint16_t port, uint8_t value) {
  if (port == 0x3CE) graphicsIndex_ = value;
  if (port == 0x3CF && graphicsIndex_ == 8) bitMask_ = value;
}

Console::Console(Adapter adapter) : hardware_(adapter) {}

bool Console::Monochrome() const {
  return hardware_.Kind() == Adapter::Mda || hardware_.Kind() == Adapter::Hercules;
}

// The segment alone decides here, so this can be a buffer other than Active().
TextBuffer& Console::Buffer(uint16_t segment) { return segment == kMonoSegment ? mono_ : colour_; }
TextBuffer& Console::Active() { return Monochrome() ? mono_ : colour_; }
const TextBuffer& Console::Active() const { return Monochrome() ? mono_ : colour_; }

void Console::ClearScreen() {
  Active().fill(Cell{});
  cursorRow_ = 1;
  cursorColumn_ = 1;
  ScreenCleared();
  Present();
}

void Console::SetCursor(int row, int column) {
  cursorRow_ = std::clamp(row, 1, kRows);
  cursorColumn_ = std::clamp(column, 1, kColumns);
  Present();
}

void Console::ScrollUp() {
  TextBuffer& buffer = Active();
  std::copy(buffer.begin() + kColumns, buffer.end(), buffer.begin());
  std::fill(buffer.end() - kColumns, buffer.end(), Cell{});
}

void Console::Advance() {
  // Wraps as soon as the last column is filled: a full row followed by "\r\n" leaves an empty row,
  // and filling the bottom right cell scrolls at once.
  if (++cursorColumn_ > kColumns) {
    cursorColumn_ = 1;
    if (++cursorRow_ > kRows) {
      cursorRow_ = kRows;
      ScrollUp();
    }
  }
}

void Console::Teletype(std::string_view bytes) {
  for (const char ch : bytes) {
    switch (static_cast<uint8_t>(ch)) {
      case '\r': cursorColumn_ = 1; break;
      case '\n':
        if (++cursorRow_ > kRows) {
          cursorRow_ = kRows;
          ScrollUp();
        }
        break;
      case '\b':
        if (cursorColumn_ > 1) --cursorColumn_;
        break;
      case '\a': Bell(); break;
      case '\t':
        // Writes at least one blank: from column 1 it fills 1 to 8 and stops at 9. A wrap to
        // column 1 also ends the loop.
        do Active()[CellIndex(cursorRow_, cursorColumn_)].character = ' ', Advance();
        while (cursorColumn_ % 8 != 1);
        break;
      default:
        Active()[CellIndex(cursorRow_, cursorColumn_)].character = static_cast<uint8_t>(ch);
        Advance();
    }
  }
  Present();
}

}  // namespace platform
