// What a key does in the list: cursor moves and pages, Space to tag, Enter or the
// hot key to finish, Esc to cancel, any other character to jump by first letter.

#include <algorithm>

#include "platform/keyboard.h"
#include "taglist/list_state.h"

namespace taglist::detail {
namespace {
// The moves are reckoned in full-width integers, so a list of 32,767 items does not
// wrap its cursor round.
int16_t NotAbove(const ListState& s, int target) { return Wrap16(std::min<int>(target, s.itemCount)); }
int16_t NotBelowOne(int target) { return Wrap16(std::max(target, 1)); }

// A page is a fifth of the whole list, not of the window.
int PageStep(const ListState& s) { return RoundHalfEven(s.itemCount / 5.0); }

void DispatchExtendedKey(ListState& s, uint8_t scanCode) {
  namespace key = platform::key;
  switch (scanCode) {
    case key::Up: s.cursor = NotBelowOne(s.cursor - 1); break;
    case key::Down: s.cursor = NotAbove(s, s.cursor + 1); break;
    case key::PgUp: s.cursor = NotBelowOne(s.cursor - PageStep(s)); break;
    case key::PgDn: s.cursor = NotAbove(s, s.cursor + PageStep(s)); break;
    case key::Home: s.cursor = 1; break;
    case key::End: s.cursor = s.itemCount; break;
    default: Beep(s); break;
  }
  RefreshList(s);
}

void ToggleAndAdvance(ListState& s) {
  ToggleCurrentTag(s);
  s.cursor = NotAbove(s, s.cursor + 1);
  // The rows are redrawn even when the cursor stayed on the last item, so that its new
  // mark shows.
  s.prevCursor = 0;
  RefreshList(s);
}

// The first item, searched from the top whatever the cursor, whose first character
// shown after its leading blanks is the key; items are compared as they are, not
// upper-cased.
void JumpToFirstLetter(ListState& s, char letter) {
  const size_t shown = ShownLength(s);
  for (int i = 1; i <= s.itemCount; ++i) {
    const std::string& item = s.items[i];
    const auto first = item.find_first_not_of(' ');
    if (first == std::string::npos || first >= shown || item[first] != letter) continue;

    // The found item on the first row, unless it is among the last rows' worth, when
    // the window shows the end of the list.
    int firstVisible = i;
    int lastVisible = i + s.visibleRows - 1;
    if (lastVisible > s.itemCount) {
      lastVisible = s.itemCount;
      firstVisible = s.itemCount - s.visibleRows + 1;
    }
    if (firstVisible < 1) {
      firstVisible = 1;
      lastVisible = s.visibleRows;
    }
    s.cursor = Wrap16(i);
    s.firstVisible = Wrap16(firstVisible);
    s.lastVisible = Wrap16(lastVisible);
    HidePointer(s);
    DrawItems(s);
    s.prevCursor = s.cursor;
    ShowPointer(s);
    RefreshIndicators(s);
    return;
  }
}
}  // namespace

void DispatchKey(ListState& s, const std::string& key) {
  if (key.size() >= 2) {
    DispatchExtendedKey(s, static_cast<uint8_t>(key[1]));
    return;
  }
  if (key == s.hotKey || key == platform::key::Enter) {
    CloseList(s);
  } else if (key == platform::key::Space) {
    ToggleAndAdvance(s);
  } else if (key == platform::key::Escape) {
    s.cancelled = true;
    CloseList(s);
  } else if (!key.empty()) {
    JumpToFirstLetter(s, key[0]);
  }
}

}  // namespace taglist::detail
