// The drawing steps every command shares: the item rows, the scroll indicators, the
// warning beep and the closing of the list.

#include <algorithm>
#include <cmath>

#include "platform/cp437.h"
#include "platform/platform.h"
#include "taglist/list_state.h"

namespace taglist::detail {
namespace {

void MouseRequest(ListState& s, int16_t function) {
  int16_t ax = function, bx = 0, cx = 0, dx = 0;
  screen::MouseCall(ax, bx, cx, dx, s.mouseOn);
}

bool IsItem(const ListState& s, int index) {
  return index >= 1 && index <= s.itemCount && index < static_cast<int>(s.items.size());
}

}  // namespace

size_t ShownLength(const ListState& s) { return static_cast<size_t>(std::max(s.width - 3, 0)); }

std::string DisplayField(const ListState& s, const std::string& item) {
  const size_t shown = ShownLength(s);
  std::string field(shown + 1, ' ');
  item.copy(field.data() + 1, shown);
  return field;
}

int RoundHalfEven(double value) { return static_cast<int>(std::nearbyint(value)); }

void Print(const std::string& text, int row, int column, int16_t attribute) {
  const int16_t r = Wrap16(row), c = Wrap16(column);
  screen::PrintAt(text, r, c, attribute);
}

void HidePointer(ListState& s) { MouseRequest(s, platform::mouse_function::HidePointer); }
void ShowPointer(ListState& s) { MouseRequest(s, platform::mouse_function::ShowPointer); }

void DrawItems(ListState& s) {
  for (int i = s.firstVisible; i <= s.lastVisible; ++i) {
    // Indices outside the list occur only when a caller shows more rows than items.
    if (!IsItem(s, i)) continue;
    std::string field = DisplayField(s, s.items[i]);
    if (s.tags[i] == 1) field[0] = glyph::kTagMark;
    Print(field, s.FirstItemRow() + (i - s.firstVisible), s.left + 1,
          i == s.cursor ? s.cursorAttr : s.normalAttr);
  }
}

void RefreshList(ListState& s) {
  if (s.cursor != s.prevCursor) {
    HidePointer(s);
    // Scroll only when the cursor has left the window, so that it ends on the row
    // nearest to where it left.
    if (s.lastVisible < s.cursor) {
      s.lastVisible = s.cursor;
      s.firstVisible = Wrap16(s.cursor - s.visibleRows + 1);
    }
    if (s.firstVisible > s.cursor) {
      s.firstVisible = s.cursor;
      s.lastVisible = Wrap16(s.cursor + s.visibleRows - 1);
    }
    DrawItems(s);
    s.prevCursor = s.cursor;
    ShowPointer(s);
  }
  RefreshIndicators(s);
}

void RefreshIndicators(ListState& s) {
  const double trackOffset =
      s.itemCount > 0 ? (s.cursor - 1) * static_cast<double>(s.visibleRows - 3) / s.itemCount : 0.0;
  const int thumbRow = RoundHalfEven(s.top + 4 + trackOffset);

  if (s.mouseOn != 0 && thumbRow != s.lastThumbRow) {
    HidePointer(s);
    s.lastThumbRow = Wrap16(thumbRow);
    for (int row = s.FirstTrackRow(); row <= s.LastTrackRow(); ++row) {
      Print(std::string(1, row == thumbRow ? glyph::kThumb : glyph::kTrack), row, s.right, s.normalAttr);
    }
    ShowPointer(s);
  } else if (s.mouseOn == 0) {
    // Without a mouse the separators say whether items lie beyond the window; they are
    // written at every refresh.
    const int markColumn = s.left + FloorDiv(s.width - 1, 2);
    const std::string above =
        s.firstVisible > 1 ? std::string{' ', glyph::kMoreAbove, ' '} : std::string(3, glyph::kDoubleLine);
    const std::string below =
        s.itemCount > s.lastVisible ? std::string{' ', glyph::kMoreBelow, ' '} : std::string(3, glyph::kSingleLine);
    Print(above, s.top + 2, markColumn, s.normalAttr);
    Print(below, s.LowerSeparatorRow(), markColumn, s.normalAttr);
  }
}

void Beep(const ListState& s) {
  if (s.sound == 0) return;
  platform::Speaker& speaker = platform::Current().speaker;
  speaker.Sound(700, 0.2);
  speaker.Sound(880, 0.3);
}

void CloseList(ListState& s) {
  s.taggedCount = 0;
  for (int i = 1; IsItem(s, i); ++i) {
    if (s.cancelled) s.tags[i] = 0;
    if (s.tags[i] == 1) s.taggedCount = Wrap16(s.taggedCount + 1);
  }
  HidePointer(s);
  screen::RestoreBox(s.saveStack);
  s.saveStack = screen::SaveStack{};
  // In place: of tens of thousands of names, most have no blank to lose.
  for (int i = 1; IsItem(s, i); ++i) {
    std::string& item = s.items[i];
    const std::string_view kept = platform::WithoutBlanksAround(item);
    if (kept.size() != item.size()) item.assign(kept.data(), kept.size());
  }
  ShowPointer(s);
  s.closed = true;
}

}  // namespace taglist::detail
