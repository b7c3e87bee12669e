#pragma once
// Helpers the toolkit's routines share: the text buffer that adapter detection picks,
// cell access clipped to the 80x25 screen, and timer-paced periods.

#include <cstdint>

#include "platform/console.h"

namespace screen::internal {

// The buffer DetectVideo selects, looked up afresh on every call as the hardware is.
platform::TextBuffer& DetectedBuffer();

// The cell at a 1-based row and column, or nullptr when it lies off the screen: every
// write of the toolkit goes through this, so no coordinates reach outside the buffer.
inline platform::Cell* CellAt(platform::TextBuffer& buffer, int row, int column) {
  if (row < 1 || row > platform::kRows || column < 1 || column > platform::kColumns) return nullptr;
  return &buffer[platform::CellIndex(row, column)];
}

inline uint8_t LowByte(int16_t value) { return static_cast<uint8_t>(value & 0xFF); }

// One period of periodCounts timer counts: a fresh stamp, then the delay from it.
void WaitPeriod(int16_t periodCounts);
void WaitPeriods(int periods, int16_t periodCounts);

}  // namespace screen::internal
