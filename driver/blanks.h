#pragma once
// Trailing blanks (code 32 only; tabs and every other byte stay) are no part of a
// member's name: the list's lines and the padded items carry them, the name does not.

#include <cstddef>
#include <string_view>

namespace driver {

inline size_t LengthWithoutTrailingBlanks(std::string_view text) {
  size_t length = text.size();
  while (length > 0 && text[length - 1] == ' ') --length;
  return length;
}

}  // namespace driver
