#pragma once
// What the toolkit's tests share: cell printing, a patterned background, and the set
// of cells that changed between two screens.

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <utility>

#include "platform/virtual/virtual_platform.h"

namespace platform {
inline void PrintTo(const Cell& cell, std::ostream* out) {
  *out << "{" << static_cast<int>(cell.character) << ", " << static_cast<int>(cell.attribute) << "}";
}
}  // namespace platform

namespace screen::testing {

using platform::Cell;
using platform::TextBuffer;
using CellSet = std::set<std::pair<int, int>>;  // (row, column)

// Every row filled with its own letter in attribute 7, so cells that only change
// colour keep a character that shows where it came from.
inline TextBuffer Background() {
  TextBuffer buffer{};
  for (int row = 1; row <= platform::kRows; ++row) {
    for (int column = 1; column <= platform::kColumns; ++column) {
      buffer[platform::CellIndex(row, column)] = {static_cast<uint8_t>('a' + row - 1), 7};
    }
  }
  return buffer;
}

inline CellSet Changed(const TextBuffer& before, const TextBuffer& after) {
  CellSet changed;
  for (int row = 1; row <= platform::kRows; ++row) {
    for (int column = 1; column <= platform::kColumns; ++column) {
      const int i = platform::CellIndex(row, column);
      if (!(before[i] == after[i])) changed.insert({row, column});
    }
  }
  return changed;
}

inline void AddRect(CellSet& cells, int top, int left, int bottom, int right) {
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) cells.insert({row, column});
  }
}

inline CellSet Rect(int top, int left, int bottom, int right) {
  CellSet cells;
  AddRect(cells, top, left, bottom, right);
  return cells;
}

inline CellSet Union(CellSet a, const CellSet& b) {
  a.insert(b.begin(), b.end());
  return a;
}

}  // namespace screen::testing
