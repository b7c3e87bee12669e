// A framed window: a blank rectangle, frame, shadow and title, optionally growing
// from its centre with the rising sweep. Every cell past the screen is clipped.

#include <algorithm>
#include <cstdlib>

#include "platform/platform.h"
#include "screen/frame_styles.h"
#include "screen/screen.h"
#include "screen/screen_internal.h"

namespace screen {
namespace {

using internal::CellAt;
using internal::Slot;

// Every fill lasts 51 periods of 768 counts, so each growth frame takes the same time
// whatever its height and the final fill builds up row by row.
constexpr int kFillPeriods = 51;
constexpr int16_t kFillPeriodCounts = 768;
constexpr uint8_t kShadowAttribute = 8;
constexpr uint8_t kBlank = 32;
constexpr uint8_t kBell = 7;

enum SoundCode : uint8_t { kSilent = 0, kSweep = 1, kBeep = 2, kBellCode = 3 };

struct Rect {
  int top, left, bottom, right;
};

class BoxPainter {
 public:
  BoxPainter(platform::TextBuffer& buffer, uint8_t attribute) : buffer_(buffer), attribute_(attribute) {}

  void FillRect(const Rect& rect) {
    platform::Console& console = platform::Current().console;
    const int height = rect.bottom - rect.top + 1;
    internal::WaitPeriods(kFillPeriods - height, kFillPeriodCounts);
    // Only the part on the screen is painted, but every row keeps its period, so the
    // pacing is that of the whole rectangle and a window far past the screen costs
    // no more work than one that fits.
    const int firstColumn = std::max(rect.left, 1);
    const int lastColumn = std::min(rect.right, platform::kColumns);
    for (int row = rect.top; row <= rect.bottom; ++row) {
      const uint16_t stamp = ReadTimerCount();
      if (row >= 1 && row <= platform::kRows) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
          *CellAt(buffer_, row, column) = {kBlank, attribute_};
        }
      }
      console.Present();
      TimerDelay(stamp, kFillPeriodCounts);
    }
  }

  void Frame(const Rect& r, const std::array<uint8_t, 8>& slots) {
    for (int column = r.left; column <= r.right; ++column) Put(r.top, column, slots[Slot::kTop]);
    for (int column = r.left; column <= r.right; ++column) Put(r.bottom, column, slots[Slot::kBottom]);
    for (int row = r.top; row < r.bottom; ++row) {
      Put(row, r.left, slots[Slot::kLeft]);
      Put(row, r.right, slots[Slot::kRight]);
    }
    Put(r.top, r.left, slots[Slot::kTopLeft]);
    Put(r.top, r.right, slots[Slot::kTopRight]);
    Put(r.bottom, r.left, slots[Slot::kBottomLeft]);
    Put(r.bottom, r.right, slots[Slot::kBottomRight]);
  }

  // The window's outline moved one row and two columns towards the named corner,
  // minus what lies under the window; only the attribute changes.
  void Shadow(const Rect& r, int shadowCode) {
    const int width = r.right - r.left + 1;
    int stripRow = 0, stripLeft = 0, barLeft = 0, barTop = 0;
    switch (shadowCode) {
      case 2: stripRow = r.top - 1, stripLeft = r.left - 2, barLeft = r.left - 2, barTop = r.top - 1; break;
      case 3: stripRow = r.top - 1, stripLeft = r.left + 2, barLeft = r.right + 1, barTop = r.top - 1; break;
      case 4: stripRow = r.bottom + 1, stripLeft = r.left + 2, barLeft = r.right + 1, barTop = r.top + 1; break;
      case 5: stripRow = r.bottom + 1, stripLeft = r.left - 2, barLeft = r.left - 2, barTop = r.top + 1; break;
      default: return;
    }
    for (int column = stripLeft; column < stripLeft + width; ++column) Darken(stripRow, column);
    const int height = r.bottom - r.top + 1;
    for (int row = barTop; row < barTop + height; ++row) {
      Darken(row, barLeft);
      Darken(row, barLeft + 1);
    }
  }

  void Title(const std::string& title, int row, int firstColumn, uint8_t titleAttribute,
             const internal::FrameLook& look) {
    PutCharacter(row, firstColumn, look.leftBracket);
    int column = firstColumn + 1;
    for (const char ch : title) {
      if (platform::Cell* cell = CellAt(buffer_, row, column)) *cell = {static_cast<uint8_t>(ch), titleAttribute};
      ++column;
    }
    PutCharacter(row, column, look.rightBracket);
  }

 private:
  void Put(int row, int column, uint8_t character) {
    if (platform::Cell* cell = CellAt(buffer_, row, column)) *cell = {character, attribute_};
  }
  void PutCharacter(int row, int column, uint8_t character) {
    if (platform::Cell* cell = CellAt(buffer_, row, column)) cell->character = character;
  }
  void Darken(int row, int column) {
    if (platform::Cell* cell = CellAt(buffer_, row, column)) cell->attribute = kShadowAttribute;
  }

  platform::TextBuffer& buffer_;
  uint8_t attribute_;
};

// Row and first column (the left bracket's) of a title of n characters.
std::pair<int, int> TitlePlace(int placeCode, const Rect& r, int n) {
  const int width = r.right - r.left + 1;
  const int centred = r.left + width / 2 - (n + 2) / 2;
  const int rightAligned = r.left + width - n - 4;
  switch (placeCode) {
    case 2: return {r.top, centred};
    case 3: return {r.top, rightAligned};
    case 4: return {r.bottom, r.left + 2};
    case 5: return {r.bottom, centred};
    case 6: return {r.bottom, rightAligned};
    default: return {r.top, r.left + 2};
  }
}

// Foreground and background exchanged: the old blink bit becomes the intensity bit,
// the old intensity bit is dropped.
uint8_t SwappedColours(uint8_t attribute) {
  return static_cast<uint8_t>((attribute >> 4) + 16 * (attribute & 7));
}

// Steps the current rectangle out from the centre, one growth frame per step, until
// an edge would reach the window's own.
void Grow(BoxPainter& painter, const Rect& window, bool withSweep) {
  const int height = window.bottom - window.top + 1;
  const int width = window.right - window.left + 1;
  const int rowStep = std::max(height / 6, 1);
  const int columnStep = std::max(width / 6, 1);
  const int centreRow = (window.top + window.bottom) / 2;
  const int centreColumn = (window.left + window.right) / 2;
  Rect current{centreRow, centreColumn, centreRow, centreColumn};
  if (withSweep) {
    RisingSweep();
    painter.FillRect(current);
  }
  for (;;) {
    if (current.top - rowStep <= window.top) return;
    current.top -= rowStep;
    if (current.left - columnStep <= window.left) return;
    current.left -= columnStep;
    if (current.bottom + rowStep >= window.bottom) return;
    current.bottom += rowStep;
    if (current.right + columnStep >= window.right) return;
    current.right += columnStep;
    painter.FillRect(current);
  }
}

}  // namespace

void DrawBox(const std::string& title, const int16_t& titlePosition, const int16_t& top,
             const int16_t& left, const int16_t& bottom, const int16_t& right,
             const int16_t& attribute, const Frame& frame, const int16_t& shadow,
             const int16_t& sound) {
  const Rect window{top, left, bottom, right};
  const uint8_t boxAttribute = internal::LowByte(attribute);
  const int placeCode = std::abs(static_cast<int>(titlePosition));
  const uint8_t titleAttribute = titlePosition < 0 ? SwappedColours(boxAttribute) : boxAttribute;
  const bool grows = shadow < 0;
  const int shadowCode = std::abs(static_cast<int>(shadow));
  const uint8_t soundCode = internal::LowByte(sound);

  BoxPainter painter(internal::DetectedBuffer(), boxAttribute);
  if (grows) Grow(painter, window, soundCode == kSweep);
  painter.FillRect(window);

  const internal::FrameLook look = internal::LookOf(frame, placeCode);
  if (window.bottom > window.top) painter.Frame(window, look.slots);
  painter.Shadow(window, shadowCode);
  if (!title.empty()) {
    const auto [row, firstColumn] = TitlePlace(placeCode, window, static_cast<int>(title.size()));
    painter.Title(title, row, firstColumn, titleAttribute, look);
  }
  platform::Console& console = platform::Current().console;
  console.Present();

  if (soundCode == kBeep) ShortBeep();
  if (soundCode == kBellCode) console.Teletype(std::string(1, static_cast<char>(kBell)));
}

}  // namespace screen
