#pragma once
// The working state of one ScrlTag call, shared by its internal steps: references to
// the call's parameters, the window's geometry, the cursor and window indices, and the
// mouse state of the polling loop. It lives for exactly one call.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "screen/screen.h"

namespace taglist::detail {

// The code page 437 characters the list draws with.
namespace glyph {
inline constexpr char kTagMark = 16;                         // ►
inline constexpr char kTrack = static_cast<char>(176);       // ░
inline constexpr char kThumb = static_cast<char>(178);       // ▓
inline constexpr char kArrowUp = 24;                         // ↑ at the scroll bar's ends
inline constexpr char kArrowDown = 25;                       // ↓
inline constexpr char kMoreAbove = 30;                       // ▲
inline constexpr char kMoreBelow = 31;                       // ▼
inline constexpr char kDoubleLine = static_cast<char>(205);  // ═
inline constexpr char kSingleLine = static_cast<char>(196);  // ─
// The separators' ends, where they meet the single-line frame.
inline constexpr char kDoubleJoinLeft = static_cast<char>(198);   // ╞
inline constexpr char kDoubleJoinRight = static_cast<char>(181);  // ╡
inline constexpr char kSingleJoinLeft = static_cast<char>(195);   // ├
inline constexpr char kSingleJoinRight = static_cast<char>(180);  // ┤
}  // namespace glyph

// 16-bit arithmetic as the list's integers have it: the value wraps around.
inline int16_t Wrap16(int value) { return static_cast<int16_t>(value); }

// Division rounded towards minus infinity.
inline int FloorDiv(int numerator, int denominator) {
  const int quotient = numerator / denominator;
  const bool inexact = quotient * denominator != numerator;
  return (inexact && ((numerator < 0) != (denominator < 0))) ? quotient - 1 : quotient;
}

// A fractional value to an integer: the nearest one, an exact half to the even one.
int RoundHalfEven(double value);

struct ListState {
  // The call's parameters; only items, tags and taggedCount are ever written.
  const std::string& title;
  const int16_t& top;
  const int16_t& left;
  const int16_t& visibleRows;
  const int16_t& width;
  const int16_t& itemCount;
  std::vector<std::string>& items;
  const std::string& prompt;
  const int16_t& hotKeyPos;
  const int16_t& normalAttr;
  const int16_t& cursorAttr;
  const int16_t& titleAttr;
  const int16_t& hotKeyAttr;
  const int16_t& shadow;
  const int16_t& mouseOn;
  const int16_t& sound;
  std::vector<int16_t>& tags;
  int16_t& taggedCount;

  // Geometry.
  int16_t bottom = 0;  // top + visibleRows + 5
  int16_t right = 0;   // left + width - 1

  // The screen under the window while the list is open.
  screen::SaveStack saveStack{};

  int16_t cursor = 1;
  int16_t firstVisible = 1;
  int16_t lastVisible = 1;
  int16_t prevCursor = 2;  // differs from cursor, so the first refresh draws the items
  bool cancelled = false;
  int16_t allTagState = 0;
  std::optional<int16_t> lastThumbRow{};  // none until the track is first drawn
  std::string hotKey{};

  // Mouse state of the polling loop. The request values persist between passes: with
  // the mouse off the requests leave them as they are, so the list sees a pointer at
  // pixel (0, 0), no buttons and no left releases.
  bool mouseAnswers = false;  // mouseOn, and a mouse driver is there to answer
  int16_t leftReleases = 0;
  int16_t rightReleases = 0;
  int16_t buttons = 0;
  int16_t mouseX = 0;
  int16_t mouseY = 0;
  int16_t mouseColumn = 1;
  int16_t mouseRow = 1;
  int16_t pressColumn = 0;
  float pressTime = 0;
  int16_t repeatCount = 0;
  int16_t lastButtons = 0;

  // Set by CloseList: the polling loop ends.
  bool closed = false;

  // Rows of the window.
  int FirstItemRow() const { return top + 3; }
  int LowerSeparatorRow() const { return top + visibleRows + 3; }
  int PromptRow() const { return bottom - 1; }
  int FirstTrackRow() const { return top + 4; }
  int LastTrackRow() const { return top + visibleRows + 1; }
};

// The current item's tag: 0 when it was 1, else 1.
inline void ToggleCurrentTag(ListState& s) {
  int16_t& tag = s.tags[s.cursor];
  tag = tag == 1 ? 0 : 1;
}

// ---- drawing (list_drawing.cpp) ----
// Characters of an item the window shows: width - 3.
size_t ShownLength(const ListState& s);
// An item's row as drawn: one blank for the mark column, then the item cut or padded
// to ShownLength. The items themselves stay whole; only their rows are cut.
std::string DisplayField(const ListState& s, const std::string& item);
void Print(const std::string& text, int row, int column, int16_t attribute);
void HidePointer(ListState& s);
void ShowPointer(ListState& s);
void DrawItems(ListState& s);
void RefreshList(ListState& s);
// Steps 2 to 5 of RefreshList: the thumb with the mouse on, else the more marks.
void RefreshIndicators(ListState& s);
void Beep(const ListState& s);
void CloseList(ListState& s);

// ---- opening (list_opening.cpp) ----
void OpenList(ListState& s);

// ---- keyboard (key_commands.cpp) ----
// Dispatches a non-empty, upper-cased key string.
void DispatchKey(ListState& s, const std::string& key);

// ---- mouse (mouse_actions.cpp) ----
// Releases of one button (0 left, 1 right) since the last such request.
int16_t ReleasesOf(ListState& s, int16_t button);
// Release counts, then the right-button cancel; then position and buttons, and the
// press bookkeeping while no button is down.
void ReadMouse(ListState& s);
// The mouse actions of a pass that did not end idle. Returns whether the key of the
// pass is still to be dispatched.
bool MouseActions(ListState& s);
void ScrollBarClick(ListState& s);
void DrawTagMark(ListState& s);

}  // namespace taglist::detail
