// The mouse in the list: pointing moves the cursor, a click tags, the scroll bar
// scrolls with auto-repeat, a click on the prompt line finishes, the right button
// cancels, and two chords with the right button held tag all items or finish.

#include <algorithm>

#include "platform/platform.h"
#include "taglist/list_state.h"

namespace taglist::detail {
namespace {
constexpr float kRepeatDelaySeconds = 0.5F;

void ReadButtonsAndPosition(ListState& s, int16_t& buttons, int16_t& x, int16_t& y) {
  int16_t ax = platform::mouse_function::ButtonsAndPosition;
  screen::MouseCall(ax, buttons, x, y, s.mouseOn);
}

int16_t PixelToCell(int16_t pixels) { return Wrap16(RoundHalfEven(pixels / 8.0 + 1)); }

bool InListArea(const ListState& s) {
  return s.top + 2 < s.mouseRow && s.mouseRow < s.bottom && s.left < s.mouseColumn &&
         s.mouseColumn <= s.right;
}

bool OnItemRow(const ListState& s) { return s.mouseRow < s.bottom - 2; }

// The right button was down at the last press seen: every tag flips together, the
// first time to tagged.
void TagAll(ListState& s) {
  s.allTagState = s.allTagState == 0 ? 1 : 0;
  for (int i = 1; i <= s.itemCount; ++i) s.tags[i] = s.allTagState;
  HidePointer(s);
  DrawItems(s);
  ShowPointer(s);
}

bool ActionsInListArea(ListState& s) {
  if (s.buttons > 0) s.lastButtons = s.buttons;

  if (s.mouseColumn == s.right) {
    // The scroll bar acts only for a press that began on its column.
    if (s.mouseColumn == s.pressColumn && s.buttons == 1 && OnItemRow(s)) {
      ScrollBarClick(s);
      return false;
    }
    if (!OnItemRow(s) && s.leftReleases != 0) {
      Beep(s);
      return false;
    }
    return true;
  }

  if (s.buttons == 1) {
    if (OnItemRow(s)) {
      // The cursor follows the pointer while the button is held.
      const int row = s.mouseRow - s.FirstItemRow();
      s.cursor = Wrap16(std::clamp(s.firstVisible + row, 1, std::max<int>(s.itemCount, 1)));
      RefreshList(s);
    } else {
      RefreshList(s);
      DrawItems(s);
    }
  }

  if (s.leftReleases > 0) {
    if (OnItemRow(s)) {
      if (s.lastButtons == 1) {
        ToggleCurrentTag(s);
        DrawTagMark(s);
      } else if (s.lastButtons > 1) {
        TagAll(s);
      }
    } else if (s.mouseRow == s.PromptRow()) {
      CloseList(s);
      return false;
    }
  }
  return true;
}

bool ActionsOutsideListArea(ListState& s) {
  s.pressColumn = 0;
  if (s.leftReleases > 0) {
    if (s.buttons == 2) {
      // Left clicked outside while the right button is still held: finish.
      CloseList(s);
      return false;
    }
    int16_t buttons = 0, x = 0, y = 0;
    ReadButtonsAndPosition(s, buttons, x, y);
    Beep(s);
  }
  return true;
}
}  // namespace

int16_t ReleasesOf(ListState& s, int16_t button) {
  int16_t ax = platform::mouse_function::ReleaseCount, bx = button, cx = 0, dx = 0;
  screen::MouseCall(ax, bx, cx, dx, s.mouseOn);
  return bx;
}

void ReadMouse(ListState& s) {
  s.leftReleases = ReleasesOf(s, 0);
  // A request that no driver answers leaves the button number standing in for the
  // count: with the mouse off, or with no mouse driver at all, that is not a release.
  s.rightReleases = ReleasesOf(s, 1);
  if (s.mouseAnswers && s.rightReleases != 0) {
    s.cancelled = true;
    CloseList(s);
    return;
  }

  ReadButtonsAndPosition(s, s.buttons, s.mouseX, s.mouseY);
  s.mouseColumn = PixelToCell(s.mouseX);
  s.mouseRow = PixelToCell(s.mouseY);
  if (s.buttons == 0) {
    // A press is measured from the last pass before it.
    s.pressColumn = s.mouseColumn;
    s.pressTime = platform::Current().clock.SecondsSinceMidnight();
    s.repeatCount = 0;
  }
}

bool MouseActions(ListState& s) {
  return InListArea(s) ? ActionsInListArea(s) : ActionsOutsideListArea(s);
}

void ScrollBarClick(ListState& s) {
  // With fewer than four visible rows the track has no usable length to divide by:
  // the scroll bar then does nothing at all.
  const int trackDivisor = s.visibleRows - 3;
  if (trackDivisor <= 0) return;

  s.repeatCount = Wrap16(s.repeatCount + 1);
  // Acts at once, then holds still until half a second after the press. Across
  // midnight the difference turns negative, and the repeat stops until a new press.
  const float heldSeconds = platform::Current().clock.SecondsSinceMidnight() - s.pressTime;
  if (heldSeconds < kRepeatDelaySeconds && s.repeatCount != 1) return;

  int target = RoundHalfEven(
      static_cast<double>(s.mouseRow - s.top - 4) * s.itemCount / trackDivisor + 1);
  if (s.mouseRow == s.FirstItemRow()) target = s.cursor - 1;
  if (s.mouseRow == s.bottom - 3) target = s.cursor + 1;
  target = std::min<int>(target, s.itemCount);
  target = std::max(target, 1);
  s.cursor = Wrap16(target);
  RefreshList(s);
}

void DrawTagMark(ListState& s) {
  const int row = s.FirstItemRow() + (s.cursor - s.firstVisible);
  const int markColumn = s.left + 1;
  // The pointer is hidden only when it stands on the one cell written.
  const bool pointerOnMark = s.mouseRow == row && s.mouseColumn == markColumn;
  if (pointerOnMark) HidePointer(s);
  Print(std::string(1, s.tags[s.cursor] == 1 ? glyph::kTagMark : ' '), row, markColumn, s.cursorAttr);
  if (pointerOnMark) ShowPointer(s);
}

}  // namespace taglist::detail
