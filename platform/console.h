#pragma once
// The text screen: two 80x25 buffers of character and attribute cells (the monochrome
// adapter's at B000h, every other adapter's at B800h), the display adapter's hardware
// that adapter detection reads, the cursor, and the console operations: clear screen,
// set cursor, and teletype output for what a child program prints.

#include <array>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace platform {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;
inline constexpr uint16_t kMonoSegment = 0xB000;
inline constexpr uint16_t kColourSegment = 0xB800;
inline constexpr uint8_t kNormalAttribute = 7;

struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = kNormalAttribute;
  friend bool operator==(const Cell&, const Cell&) = default;
};
static_assert(sizeof(Cell) == 2 && std::is_trivially_copyable_v<Cell>,
              "a cell is a character byte and an attribute byte, as in the text buffer");

// Row after row, 80 cells a row: cell (row, column), 1-based, is [(row-1)*80 + column-1].
using TextBuffer = std::array<Cell, kRows * kColumns>;
inline constexpr int CellIndex(int row, int column) { return (row - 1) * kColumns + (column - 1); }

enum class Adapter { Mda, Hercules, Cga, Ega, Vga };

// What adapter detection reads: the BIOS equipment word and data bytes, the monochrome
// status port and the graphics controller, answering as the given adapter would.
class VideoHardware {
 public:
  explicit VideoHardware(Adapter adapter);
  Adapter Kind() const { return adapter_; }
  uint16_t EquipmentWord() const;        // 0040:0010
  uint8_t BiosByte(uint16_t offset) const;  // 0040:offset (0x4A columns, 0x84 rows - 1, 0x87 EGA info)
  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);

 private:
  Adapter adapter_;
  uint8_t graphicsIndex_ = 0;
  uint8_t bitMask_ = 0xFF;
  uint32_t statusReads_ = 0;
};

class Console {
 public:
  explicit Console(Adapter adapter);
  virtual ~Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  VideoHardware& Hardware() { return hardware_; }
  bool Monochrome() const;
  // The buffer at a segment: B000h is the monochrome buffer, any other the colour one.
  TextBuffer& Buffer(uint16_t segment);
  // The buffer the display shows.
  TextBuffer& Active();
  const TextBuffer& Active() const;

  // Shows every change made to the buffers since the last call. Whoever writes
  // into a buffer calls it when a change should be seen. A display may gather the
  // changes until the program next waits or reads input (no one can see the
  // difference), as long as Flush shows them at once.
  virtual void Present() {}
  virtual void Flush() {}

  // All 25 rows blank in attribute 7, cursor to row 1, column 1.
  void ClearScreen();
  void SetCursor(int row, int column);
  int CursorRow() const { return cursorRow_; }
  int CursorColumn() const { return cursorColumn_; }

  // Code page 437 bytes at the cursor, as the BIOS teletype writes them: CR, LF, BS,
  // TAB and BEL act, other bytes are glyphs (keeping the cell's attribute); wraps at
  // column 80 and scrolls the 25 rows up at the bottom.
  void Teletype(std::string_view bytes);

 protected:
  virtual void Bell() {}
  // ClearScreen has just written every cell (a display that tracks which cells the
  // program wrote counts them all as written).
  virtual void ScreenCleared() {}

 private:
  void ScrollUp();
  void Advance();

  VideoHardware hardware_;
  TextBuffer mono_{};
  TextBuffer colour_{};
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
};

}  // namespace platform
