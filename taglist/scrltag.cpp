// ScrlTag: opens the list, runs its polling loop until the user finishes or cancels,
// and closes it again.

#include "taglist/scrltag.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/platform.h"
#include "taglist/list_state.h"

namespace taglist {
namespace {
using detail::ListState;

// A caller's arrays are to hold entries 0 to itemCount; shorter ones are lengthened
// rather than read past their end.
void EnsureEntries(ListState& s) {
  const size_t entries = static_cast<size_t>(std::max<int>(s.itemCount, 1)) + 1;
  if (s.items.size() < entries) s.items.resize(entries);
  if (s.tags.size() < entries) s.tags.resize(entries, 0);
}

// One pass: the key, the mouse releases, position and buttons; an idle pass ends
// there, otherwise the mouse actions and then the key.
void Pass(ListState& s) {
  const std::string key = platform::UpperAsciiLetters(platform::Current().keyboard.PollKey());
  detail::ReadMouse(s);
  if (s.closed) return;
  if (key.empty() && s.leftReleases == 0 && s.buttons == 0) return;
  const bool keyStillDue = detail::MouseActions(s);
  if (s.closed || !keyStillDue) return;
  if (!key.empty()) detail::DispatchKey(s, key);
}
}  // namespace

void ScrlTag(const std::string& title, const int16_t& top, const int16_t& left,
             const int16_t& visibleRows, const int16_t& width, const int16_t& itemCount,
             std::vector<std::string>& items, const std::string& prompt,
             const int16_t& hotKeyPos, const int16_t& normalAttr, const int16_t& cursorAttr,
             const int16_t& titleAttr, const int16_t& hotKeyAttr, const int16_t& shadow,
             const int16_t& mouseOn, const int16_t& sound, std::vector<int16_t>& tags,
             int16_t& taggedCount) {
  ListState s{title,      top,        left,      visibleRows, width,  itemCount,
              items,      prompt,     hotKeyPos, normalAttr,  cursorAttr, titleAttr,
              hotKeyAttr, shadow,     mouseOn,   sound,       tags,   taggedCount};
  s.bottom = detail::Wrap16(top + visibleRows + 5);
  s.right = detail::Wrap16(left + width - 1);
  EnsureEntries(s);

  detail::OpenList(s);
  while (!s.closed) Pass(s);
}

}  // namespace taglist
