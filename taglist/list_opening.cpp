// Opening the list: the window saved and drawn with its separators, title, prompt,
// hot-key letter and (with a mouse) scroll bar.

#include <algorithm>

#include "platform/platform.h"
#include "taglist/list_state.h"

namespace taglist::detail {
namespace {
constexpr int kSaveStackWords = 2001;

// A negative middle length counts as zero, so a window narrower than two columns still gets both
// ends instead of a huge string size. A width of 38 gives 36 middle characters between the ends.
std::string Line(char leftEnd, char middle, char rightEnd, int middleLength) {
  return leftEnd + std::string(static_cast<size_t>(std::max(middleLength, 0)), middle) + rightEnd;
}

// The thumb is written after the track because it replaces the track's first cell, the right place
// for a cursor on item 1.
void DrawScrollBar(ListState& s) {
  for (int row = s.FirstTrackRow(); row <= s.LastTrackRow(); ++row) {
    Print(std::string(1, glyph::kTrack), row, s.right, s.normalAttr);
  }
  Print(std::string(1, glyph::kArrowUp), s.FirstItemRow(), s.right, s.normalAttr);
  Print(std::string(1, glyph::kArrowDown), s.top + s.visibleRows + 2, s.right, s.normalAttr);
  Print(std::string(1, glyph::kThumb), s.FirstTrackRow(), s.right, s.normalAttr);
}
}  // namespace

void OpenList(ListState& s) {
  s.saveStack.assign(kSaveStackWords, 0);
  // ReadMouse needs this flag: an unanswered release request leaves the button number 1 where the
  // count should be, which would read as a cancel.
  s.mouseAnswers = s.mouseOn != 0 && platform::Current().mouse.Present();
  // The release counts start from zero; what they held is dropped.
  ReleasesOf(s, 0);
  ReleasesOf(s, 1);
  // Hidden before the box is saved, so that the pointer does not end up in the saved screen.
  HidePointer(s);

  const std::string noTitle;
  const int16_t noTitlePosition = 0;
  screen::SaveAndDrawBox(noTitle, noTitlePosition, s.top, s.left, s.bottom, s.right,
                         s.normalAttr, screen::Frame(2), s.shadow, s.sound, s.saveStack);

  Print(Line(glyph::kDoubleJoinLeft, glyph::kDoubleLine, glyph::kDoubleJoinRight, s.width - 2), s.top + 2,
        s.left, s.normalAttr);
  Print(Line(glyph::kSingleJoinLeft, glyph::kSingleLine, glyph::kSingleJoinRight, s.width - 2),
        s.LowerSeparatorRow(), s.left, s.normalAttr);

  const int titleLength = static_cast<int>(s.title.size());
  Print(s.title, s.top + 1, FloorDiv(s.left + s.right, 2) - titleLength / 2, s.titleAttr);

  const int promptLength = static_cast<int>(s.prompt.size());
  const int promptColumn = s.left + 1 + FloorDiv(s.width - 2 - promptLength, 2);
  Print(s.prompt, s.PromptRow(), promptColumn, s.normalAttr);

  // The range check keeps substr within the prompt; for a position outside it hotKey stays as it
  // was.
  if (s.hotKeyPos >= 1 && s.hotKeyPos <= promptLength) {
    s.hotKey = s.prompt.substr(static_cast<size_t>(s.hotKeyPos - 1), 1);
  }
  Print(s.hotKey, s.PromptRow(), promptColumn + s.hotKeyPos - 1, s.hotKeyAttr);

  if (s.itemCount > s.visibleRows && s.mouseOn != 0) DrawScrollBar(s);

  s.cursor = 1;
  s.firstVisible = 1;
  s.lastVisible = std::min(s.visibleRows, s.itemCount);
  // Must differ from cursor, or RefreshList below would skip drawing the items.
  s.prevCursor = 2;
  s.cancelled = false;
  s.allTagState = 0;
  // With no row remembered, the first refresh with the mouse on draws the track.
  s.lastThumbRow.reset();
  s.taggedCount = 0;

  ShowPointer(s);
  RefreshList(s);
}

}  // namespace taglist::detail
