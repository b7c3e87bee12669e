#pragma once
// Shared by the tag list's tests: one ScrlTag call with the program's own arguments
// as defaults, item lists, and readers that turn the window's cells into text.

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/virtual/virtual_platform.h"
#include "taglist/scrltag.h"

namespace taglist::testing {

// The window the program opens: rows 5 to 20, columns 5 to 42.
struct ListCall {
  std::string title = "        BACKUP DISK RESCUE         ";
  int16_t top = 5;
  int16_t left = 5;
  int16_t visibleRows = 10;
  int16_t width = 38;
  int16_t itemCount = 0;
  std::vector<std::string> items{""};
  std::string prompt = "Enter or 'E' to settle tagged items";
  int16_t hotKeyPos = 1;
  int16_t normalAttr = 113;
  int16_t cursorAttr = 11;
  int16_t titleAttr = 112;
  int16_t hotKeyAttr = 127;
  int16_t shadow = 0;
  int16_t mouseOn = 0;
  int16_t sound = 1;
  std::vector<int16_t> tags{0};
  int16_t taggedCount = -1;

  // Names as the program passes them: index 0 empty, all padded to the longest; at
  // most ten rows shown.
  static ListCall Of(const std::vector<std::string>& names, int16_t rows = 10) {
    ListCall call;
    size_t longest = 0;
    for (const auto& name : names) longest = std::max(longest, name.size());
    for (const auto& name : names) call.items.push_back(name + std::string(longest - name.size(), ' '));
    call.itemCount = static_cast<int16_t>(names.size());
    call.tags.assign(names.size() + 1, 0);
    call.visibleRows = std::min<int16_t>(rows, call.itemCount);
    return call;
  }

  int Bottom() const { return top + visibleRows + 5; }
  int Right() const { return left + width - 1; }
  int ItemRow(int n) const { return top + 2 + n; }  // the n-th item row, from 1
  int PromptRow() const { return Bottom() - 1; }

  void Run() {
    ScrlTag(title, top, left, visibleRows, width, itemCount, items, prompt, hotKeyPos,
            normalAttr, cursorAttr, titleAttr, hotKeyAttr, shadow, mouseOn, sound, tags,
            taggedCount);
  }

  std::vector<int> Tagged() const {
    std::vector<int> tagged;
    for (size_t i = 1; i < tags.size(); ++i) {
      if (tags[i] == 1) tagged.push_back(static_cast<int>(i));
    }
    return tagged;
  }
};

// Names whose first letters run A, B, C, ...: "A01.DAT", "B02.DAT", ... (past Z, again).
inline std::vector<std::string> LetterNames(int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) {
    const char letter = static_cast<char>('A' + (i - 1) % 26);
    names.push_back(letter + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".DAT");
  }
  return names;
}

// Cells of a row as the screen shows them, in UTF-8 (16 is ►, 30 is ▲, ...), so that
// expectations can be written as pictures of the screen.
inline std::string Shown(const platform::virt::VirtualPlatform& vp, int row, int first, int last) {
  std::string utf8;
  for (int column = first; column <= last; ++column) {
    const char32_t glyph = platform::GlyphOf(vp.console.At(row, column).character);
    if (glyph < 0x80) {
      utf8 += static_cast<char>(glyph);
    } else if (glyph < 0x800) {
      utf8 += static_cast<char>(0xC0 | (glyph >> 6));
      utf8 += static_cast<char>(0x80 | (glyph & 0x3F));
    } else {
      utf8 += static_cast<char>(0xE0 | (glyph >> 12));
      utf8 += static_cast<char>(0x80 | ((glyph >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (glyph & 0x3F));
    }
  }
  return utf8;
}

// Attributes of a row as letters of a legend; an attribute not in it shows as '?'.
inline std::string Colours(const platform::virt::VirtualPlatform& vp, int row, int first, int last,
                           const std::map<uint8_t, char>& legend) {
  std::string letters;
  for (int column = first; column <= last; ++column) {
    const auto it = legend.find(vp.console.At(row, column).attribute);
    letters += it == legend.end() ? '?' : it->second;
  }
  return letters;
}

// The program's colours: n window (113), C cursor (11), T title (112), H hot key (127).
inline const std::map<uint8_t, char> kListColours{{113, 'n'}, {11, 'C'}, {112, 'T'}, {127, 'H'}};

// The text part of an item row (mark column excluded), trailing blanks dropped.
inline std::string ItemText(const platform::virt::VirtualPlatform& vp, const ListCall& call, int n) {
  std::string text = vp.console.Text(call.ItemRow(n), call.left + 2, call.Right() - 1);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The item rows shown, by their text.
inline std::vector<std::string> ShownItems(const platform::virt::VirtualPlatform& vp,
                                           const ListCall& call) {
  std::vector<std::string> shown;
  for (int n = 1; n <= call.visibleRows; ++n) shown.push_back(ItemText(vp, call, n));
  return shown;
}

// The item row (from 1) whose text is in the cursor's colour, or 0.
inline int CursorRow(const platform::virt::VirtualPlatform& vp, const ListCall& call) {
  for (int n = 1; n <= call.visibleRows; ++n) {
    if (vp.console.At(call.ItemRow(n), call.left + 2).attribute == call.cursorAttr) return n;
  }
  return 0;
}

// The text of the item under the cursor, or "" when no row is highlighted.
inline std::string CursorItem(const platform::virt::VirtualPlatform& vp, const ListCall& call) {
  const int row = CursorRow(vp, call);
  return row == 0 ? std::string{} : ItemText(vp, call, row);
}

// Names a parameterised case by its name field.
struct ByName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& test) const {
    return test.param.name;
  }
};

inline std::string Down() { return platform::key::Extended(platform::key::Down); }
inline std::string Up() { return platform::key::Extended(platform::key::Up); }
inline std::string PgDn() { return platform::key::Extended(platform::key::PgDn); }
inline std::string PgUp() { return platform::key::Extended(platform::key::PgUp); }
inline std::string Home() { return platform::key::Extended(platform::key::Home); }
inline std::string End() { return platform::key::Extended(platform::key::End); }

}  // namespace taglist::testing
