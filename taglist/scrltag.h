#pragma once
// The tag list: fixed-width items in a framed window with a cursor, scrolling, a
// first-letter jump and tagging; returns when the user finishes or cancels.

#include <cstdint>
#include <string>
#include <vector>

namespace taglist {

// items and tags are indexed 1 to itemCount (index 0 unused). The window shows the
// first width - 3 characters of each item; the items themselves are never cut. On
// return items hold the whole names without blanks around them, tags[i] is 1 for
// every item left tagged, taggedCount their number (0 after a cancel). The screen
// under the window is as it was before the call.
void ScrlTag(const std::string& title, const int16_t& top, const int16_t& left,
             const int16_t& visibleRows, const int16_t& width, const int16_t& itemCount,
             std::vector<std::string>& items, const std::string& prompt,
             const int16_t& hotKeyPos, const int16_t& normalAttr, const int16_t& cursorAttr,
             const int16_t& titleAttr, const int16_t& hotKeyAttr, const int16_t& shadow,
             const int16_t& mouseOn, const int16_t& sound, std::vector<int16_t>& tags,
             int16_t& taggedCount);

}  // namespace taglist
