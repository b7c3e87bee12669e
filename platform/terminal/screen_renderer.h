#pragma once
// The diff renderer: keeps a copy of what the terminal shows and turns the text buffer
// into the few bytes that bring the terminal up to date -- only the runs of changed
// cells, an absolute cursor move for each, colour codes only where they change, the
// cursor hidden while it writes and put at the console's cursor afterwards.
//
// Cells the program never wrote stay as the terminal showed them; a cleared screen
// counts as written everywhere.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/console.h"

namespace platform::terminal {

enum class ColourMode {
  Monochrome,  // a monochrome adapter: bright, underline, reverse, blink
  Standard16,  // the 16 standard terminal colours
  Palette256,  // the entries of the 256-colour palette nearest the VGA's colours
  TrueColour,  // the exact VGA palette in 24-bit colour
};

// The entry of the 256-colour palette (its fixed part, 16 to 255) nearest a VGA colour.
int Palette256Entry(int dosColour);

struct RenderOptions {
  ColourMode colours = ColourMode::Standard16;
  bool utf8 = true;  // glyphs in UTF-8; otherwise ASCII stand-ins
  int terminalRows = kRows;
  int terminalColumns = kColumns;
};

// What a cell looks like on the terminal: its bytes and its SGR attribute string.
std::string GlyphBytes(uint8_t code, bool utf8);
// The ASCII stand-in for a code page 437 character.
char AsciiStandIn(uint8_t code);
// "\x1b[0;...m" for a text attribute under the colour mode.
std::string AttributeCodes(uint8_t attribute, ColourMode colours);

// The notice shown on a terminal too small for the whole screen.
inline constexpr const char* kTooSmallNotice =
    "Enlarge the terminal to 80x25 to see the whole screen";

class ScreenRenderer {
 public:
  explicit ScreenRenderer(RenderOptions options = {});

  // The bytes that bring the terminal to the buffer, cursor and mouse pointer (a cell
  // shown with inverted attribute). Empty when nothing changed.
  std::string Update(const TextBuffer& buffer, int cursorRow, int cursorColumn,
                     std::optional<int> pointerCellIndex = std::nullopt);

  // Every cell counts as written (the screen was cleared).
  void MarkAllWritten();
  // The terminal may show anything now (resize, resume): the next update repaints every
  // written cell and the cursor.
  void Invalidate();
  // A new terminal size; implies Invalidate.
  void Resize(int terminalRows, int terminalColumns);
  const RenderOptions& Options() const { return options_; }
  // The rows of the program's screen the terminal shows.
  int VisibleRows() const;
  // The row of the too-small notice, 0 while none shows.
  int NoticeRow() const { return noticeShown_ ? noticeRow_ : 0; }

 private:
  struct Shown {
    bool known = false;
    Cell cell;
  };
  bool TooSmall() const;
  int VisibleColumns() const;
  void AppendAttribute(std::string& out, uint8_t attribute);

  RenderOptions options_;
  TextBuffer previous_{};  // the buffer as last seen, to tell which cells were written
  std::array<bool, kRows * kColumns> written_{};
  std::array<Shown, kRows * kColumns> shown_{};
  std::optional<uint8_t> currentAttribute_;  // what the terminal's SGR state is
  int shownCursorRow_ = 0;                   // 0: unknown
  int shownCursorColumn_ = 0;
  bool noticeShown_ = false;
  int noticeRow_ = 0;       // where the notice stands, 0 for nowhere
  int staleNoticeRow_ = 0;  // a notice the terminal still shows after a resize
  // The width changed while the notice stood: a terminal that re-wraps its lines may
  // have moved the notice and the ends of rows anywhere outside the cells shown.
  bool rewrapped_ = false;
};

}  // namespace platform::terminal
