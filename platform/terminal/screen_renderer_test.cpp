/*
 * Runs the diff renderer's output through a terminal emulator and reads back cells, colours and
 * cursor, so that most checks concern what a user would see, not the exact escape sequences. The
 * byte strings are inspected directly where economy matters: an empty update, the number of colour
 * codes or moves, the total size. A test typically fills a TextBuffer, passes it to Update and
 * writes the result to a VtermReader. The renderer only remembers what it believes the terminal
 * shows, so an update makes sense on the terminal that received the earlier ones, unless
 * Invalidate or Resize came between.
 */
#include "platform/terminal/screen_renderer.h"

#include <gtest/gtest.h>

#include <iostream>

#include "platform/cp437.h"
#include "testing/vterm_reader.h"

namespace platform::terminal {
namespace {

using test_support::ShownCell;
using test_support::VtermReader;

// DOS colour number of a terminal colour index (red and blue trade places).
int DosColour(int ansiIndex) { return (ansiIndex & 8) | ((ansiIndex & 1) << 2) | (ansiIndex & 2) | ((ansiIndex & 4) >> 2); }

// A separate copy of the palette, so the true-colour checks do not take their expected values from
// the renderer itself.
constexpr uint32_t kVga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                               0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// Packs a colour as 0xRRGGBB to compare with kVga: red 0xAA, green 0x55, blue 0 give 0xAA5500,
// entry 6. The rgb members mean something only when the colour is of the RGB kind.
uint32_t Rgb(const VTermColor& c) { return (uint32_t{c.rgb.red} << 16) | (uint32_t{c.rgb.green} << 8) | c.rgb.blue; }

// Every character and a spread of attributes over the whole screen.
TextBuffer Pattern() {
  // Attributes step by 7 from cell to cell and by 8 across a row's end, so neighbours never share
  // one and each cell needs its own colour code. The row term also separates repeats of a
  // character: cells 0 and 256 both hold code 0, but with attributes 0 and (1792 + 3) % 256 = 3.
  TextBuffer buffer;
  for (size_t i = 0; i < buffer.size(); ++i) {
    buffer[i] = Cell{static_cast<uint8_t>(i % 256), static_cast<uint8_t>((i * 7 + i / 80) % 256)};
  }
  return buffer;
}

// Code 0 must look blank on the terminal, so a space is expected for it in place of a table
// lookup.
char32_t ExpectedGlyph(uint8_t code) { return code == 0 ? U' ' : GlyphOf(code); }

// For the three colour modes only: monochrome sends no colours and would fail in the last branch.
// An ASSERT here leaves just this helper, so a caller's loop goes on to the next cell.
void ExpectCellShows(const VtermReader& term, int row, int column, Cell cell, ColourMode mode) {
  const ShownCell shown = term.At(row, column);
  const std::string where = "row " + std::to_string(row) + " column " + std::to_string(column) +
                            " char " + std::to_string(cell.character) + " attr " + std::to_string(cell.attribute);
  EXPECT_EQ(shown.character, ExpectedGlyph(cell.character)) << where;
  EXPECT_EQ(shown.blink, (cell.attribute & 0x80) != 0) << where;
  // In the colour modes intensity selects a brighter foreground colour and is never sent as bold.
  EXPECT_FALSE(shown.bold) << where;
  if (mode == ColourMode::Standard16) {
    // The colour is a union, so its kind is checked before the index is read.
    ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&shown.fg)) << where;
    ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&shown.bg)) << where;
    // Undoes the renderer's swap of red and blue: DOS colour 6 is sent as 33, the terminal reports
    // index 3, and DosColour(3) is 6 again.
    EXPECT_EQ(DosColour(shown.fg.indexed.idx), cell.attribute & 0x0F) << where;
    // The background has only three bits; bit 7 of the attribute is blink, checked above.
    EXPECT_EQ(DosColour(shown.bg.indexed.idx), (cell.attribute >> 4) & 0x07) << where;
  } else if (mode == ColourMode::Palette256) {
    ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&shown.fg)) << where;
    ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&shown.bg)) << where;
    EXPECT_EQ(shown.fg.indexed.idx, Palette256Entry(cell.attribute & 0x0F)) << where;
    EXPECT_EQ(shown.bg.indexed.idx, Palette256Entry((cell.attribute >> 4) & 0x07)) << where;
  } else {
    ASSERT_TRUE(VTERM_COLOR_IS_RGB(&shown.fg)) << where;
    EXPECT_EQ(Rgb(shown.fg), kVga[cell.attribute & 0x0F]) << where;
    EXPECT_EQ(Rgb(shown.bg), kVga[(cell.attribute >> 4) & 0x07]) << where;
  }
}

class FullScreen : public ::testing::TestWithParam<ColourMode> {};

TEST_P(FullScreen, EveryCellShowsItsGlyphAndColours) {
  ScreenRenderer renderer({GetParam(), true, 25, 80});
  // Without this, a cell equal to the renderer's initial buffer would not count as written and
  // would be left out.
  renderer.MarkAllWritten();
  const TextBuffer buffer = Pattern();
  VtermReader term;
  term.Write(renderer.Update(buffer, 7, 9));
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      ExpectCellShows(term, row, column, buffer[CellIndex(row, column)], GetParam());
    }
  }
  EXPECT_EQ(term.CursorRow(), 7);
  EXPECT_EQ(term.CursorColumn(), 9);
  EXPECT_TRUE(term.cursorVisible);
  EXPECT_FALSE(term.altScreenEntered);
}

}  // namespace

// Beside the enum, where the test framework looks for it: test names show the mode.
static void PrintTo(ColourMode mode, std::ostream* os) {
  *os << (mode == ColourMode::Monochrome   ? "Monochrome"
          : mode == ColourMode::Standard16 ? "Standard16"
          : mode == ColourMode::Palette256 ? "Palette256"
                                           : "TrueColour");
}

namespace {

// Monochrome is left out because its cells carry no colours to compare; it has its own test below.
// PrintToString finds the PrintTo above, which yields names of letters and digits only, as the
// framework requires.
INSTANTIATE_TEST_SUITE_P(Colours, FullScreen,
                         ::testing::Values(ColourMode::Standard16, ColourMode::Palette256, ColourMode::TrueColour),
                         [](const auto& testInfo) { return ::testing::PrintToString(testInfo.param); });

// The entries nearest the VGA's colours in the palette's fixed part (xterm's cube and
// greys), never the first 16, which each user sets: light grey is #A8A8A8, white #FFFFFF.
TEST(ScreenRenderer, Palette256EntriesNearestTheVgaColours) {
  // Brown, 0xAA5500, lies nearest cube levels 175, 95, 0, which is 16 + 3*36 + 1*6 + 0 = 130.
  // Light grey, 0xAAAAAA, is 5 away per channel from cube level 175 but only 2 from grey 168, so
  // entry 248 wins.
  const int expected[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
  for (int colour = 0; colour < 16; ++colour) EXPECT_EQ(Palette256Entry(colour), expected[colour]) << colour;
  // 127 is 0x7F: foreground 15 gives 231, background 7 gives 248, and the clear blink bit adds no
  // ";5".
  EXPECT_EQ(AttributeCodes(127, ColourMode::Palette256), "\x1b[0;38;5;231;48;5;248m");
}

TEST(ScreenRenderer, SendsOnlyTheChangedCells) {
  ScreenRenderer renderer;
  renderer.MarkAllWritten();
  TextBuffer buffer = Pattern();
  VtermReader term;
  term.Write(renderer.Update(buffer, 1, 1));
  // The cursor has to stay put as well: a cursor move alone makes an update non-empty.
  EXPECT_EQ(renderer.Update(buffer, 1, 1), "") << "nothing changed, nothing sent";

  buffer[CellIndex(3, 10)] = Cell{'A', 0x1E};
  buffer[CellIndex(3, 11)] = Cell{'B', 0x1E};
  buffer[CellIndex(20, 80)] = Cell{205, 0x70};
  const std::string update = renderer.Update(buffer, 3, 12);
  // Two runs: each a move, one colour change each, the glyphs; and the cursor.
  EXPECT_LT(update.size(), 80u) << update;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(update.rfind("\x1b[?25l", 0), 0u) << "the cursor is hidden while the update is written";
  // The terminal's other cells were never rewritten: scribble on one and it stays.
  term.Write("\x1b[10;10HZ");
  // The Z was written without the renderer's knowledge, so it survives only if the update leaves
  // that cell alone.
  term.Write(update);
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      if (row == 10 && column == 10) continue;
      ExpectCellShows(term, row, column, buffer[CellIndex(row, column)], ColourMode::Standard16);
    }
  }
  EXPECT_EQ(term.At(10, 10).character, U'Z');
  EXPECT_EQ(term.CursorRow(), 3);
  EXPECT_EQ(term.CursorColumn(), 12);
  EXPECT_TRUE(term.cursorVisible);
}

TEST(ScreenRenderer, ColourCodesOnlyWhereTheAttributeChanges) {
  ScreenRenderer renderer;
  TextBuffer buffer{};
  for (int column = 1; column <= 40; ++column) buffer[CellIndex(1, column)] = Cell{'x', 0x1F};
  const std::string update = renderer.Update(buffer, 1, 1);
  size_t colourCodes = 0;
  // Only colour codes match this pattern, since they begin with a reset to 0 while cursor moves
  // begin with a row of at least 1.
  for (size_t at = update.find("\x1b[0;"); at != std::string::npos; at = update.find("\x1b[0;", at + 1)) ++colourCodes;
  EXPECT_EQ(colourCodes, 1u) << update;
}

TEST(ScreenRenderer, CellsNeverWrittenStayAsTheTerminalShowedThem) {
  VtermReader term;
  term.Write("\x1b[1;1Hshell prompt$ ls\x1b[12;1Hold output line");
  ScreenRenderer renderer;
  TextBuffer buffer{};
  // Only these eleven cells differ from the initial buffer, so they alone become written and the
  // earlier text stays.
  for (int column = 20; column <= 30; ++column) buffer[CellIndex(12, column)] = Cell{196, 0x74};
  term.Write(renderer.Update(buffer, 1, 1));
  EXPECT_EQ(term.Row(1, 1, 17), "shell prompt$ ls ");
  EXPECT_EQ(term.Row(12, 1, 15), "old output line");
  EXPECT_EQ(term.At(12, 20).character, U'─');

  // A cleared screen is written everywhere.
  renderer.MarkAllWritten();
  // Row 1 of the buffer still equals what the renderer last saw; it is blanked only because
  // MarkAllWritten marked its cells.
  term.Write(renderer.Update(TextBuffer{}, 1, 1));
  EXPECT_EQ(term.Row(1, 1, 17), std::string(17, ' '));
}

TEST(ScreenRenderer, RepaintAfterInvalidate) {
  ScreenRenderer renderer;
  renderer.MarkAllWritten();
  const TextBuffer buffer = Pattern();
  // These bytes never reach the terminal. The call makes the renderer believe every cell is shown,
  // so without Invalidate the next update would be empty.
  const std::string first = renderer.Update(buffer, 5, 5);
  renderer.Invalidate();
  VtermReader term;
  term.Write("\x1b[2J");  // the terminal lost everything (a resize, a resume)
  term.Write(renderer.Update(buffer, 5, 5));
  ExpectCellShows(term, 25, 80, buffer[CellIndex(25, 80)], ColourMode::Standard16);
  ExpectCellShows(term, 1, 1, buffer[CellIndex(1, 1)], ColourMode::Standard16);
}

TEST(ScreenRenderer, MousePointerIsAnInvertedCellThatGoesAway) {
  ScreenRenderer renderer;
  renderer.MarkAllWritten();
  TextBuffer buffer{};
  buffer[CellIndex(4, 4)] = Cell{'M', 0x9E};  // yellow on blue, blinking
  VtermReader term;
  // The pointer changes 0x9E to (0x9E & 0x77) ^ 0x77 = 0x16 ^ 0x77 = 0x61.
  term.Write(renderer.Update(buffer, 1, 1, CellIndex(4, 4)));
  ExpectCellShows(term, 4, 4, Cell{'M', 0x61}, ColourMode::Standard16);  // colours inverted, no blink
  // The buffer has not changed; the cell is restored because the renderer remembers showing it as
  // 0x61, which no longer matches.
  term.Write(renderer.Update(buffer, 1, 1, std::nullopt));
  ExpectCellShows(term, 4, 4, buffer[CellIndex(4, 4)], ColourMode::Standard16);
}

TEST(ScreenRenderer, MonochromeShowsWhatTheMonochromeScreenShows) {
  struct Case {
    uint8_t attribute;
    bool bold, underline, reverse, blink, blank, dim = false;
  };
  // The flags follow the order of the struct's fields. 0x09 combines the intensity bit (bold) with
  // ink 1 on black (underline); 0x74 is reversed because any ink but 7 on background 7 counts as
  // reverse video.
  const Case cases[] = {
      {0x07, false, false, false, false, false}, {0x0F, true, false, false, false, false},
      {0x01, false, true, false, false, false},  {0x09, true, true, false, false, false},
      {0x70, false, false, true, false, false},  {0x87, false, false, false, true, false},
      {0x00, false, false, false, false, true},  {0x08, false, false, false, false, false, true},  // a shadow: dim
      {0x74, false, false, true, false, false},
  };
  for (const Case& c : cases) {
    ScreenRenderer renderer({ColourMode::Monochrome, true, 25, 80});
    TextBuffer buffer{};
    buffer[0] = Cell{'X', c.attribute};
    VtermReader term;
    const std::string bytes = renderer.Update(buffer, 2, 1);
    term.Write(bytes);
    const ShownCell shown = term.At(1, 1);
    const std::string name = "attribute " + std::to_string(c.attribute);
    EXPECT_EQ(bytes.find(";2m") != std::string::npos, c.dim) << name;  // libvterm keeps no faint
    EXPECT_EQ(shown.bold, c.bold) << name;
    EXPECT_EQ(shown.underline, c.underline) << name;
    EXPECT_EQ(shown.reverse, c.reverse) << name;
    EXPECT_EQ(shown.blink, c.blink) << name;
    EXPECT_EQ(shown.character, c.blank ? U' ' : U'X') << name;
    // Monochrome uses only attributes such as bold and reverse, so the user's own default colours
    // must remain.
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&shown.fg)) << name << ": no colour";
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&shown.bg)) << name << ": no colour";
  }
}

TEST(ScreenRenderer, AllGlyphsRoundTripThroughTheTerminal) {
  ScreenRenderer renderer;
  TextBuffer buffer{};
  for (int code = 0; code < 256; ++code) buffer[code] = Cell{static_cast<uint8_t>(code), 7};
  VtermReader term;
  term.Write(renderer.Update(buffer, 25, 1));
  for (int code = 0; code < 256; ++code) {
    // Codes fill the screen from the top left, 80 to a row: code 200 stands at row 3, column 41.
    const char32_t shown = term.At(code / 80 + 1, code % 80 + 1).character;
    // Every code but 0 must come back as itself, so no two of them may share a glyph.
    EXPECT_EQ(UnicodeToCp437(shown), code == 0 ? ' ' : code) << "code " << code << " shown as U+" << std::hex
                                                             << static_cast<uint32_t>(shown);
  }
  // The round trip would also pass with two glyphs swapped in both directions, so a few are pinned
  // to their actual characters.
  EXPECT_EQ(GlyphOf(16), U'►');
  EXPECT_EQ(GlyphOf(24), U'↑');
  EXPECT_EQ(GlyphOf(25), U'↓');
  EXPECT_EQ(GlyphOf(30), U'▲');
  EXPECT_EQ(GlyphOf(31), U'▼');
}

TEST(ScreenRenderer, AsciiStandInsWhereTheLocaleIsNotUtf8) {
  for (int code = 0; code < 256; ++code) {
    const char c = AsciiStandIn(static_cast<uint8_t>(code));
    EXPECT_TRUE(c >= 32 && c < 127) << "code " << code;
    if (code >= 32 && code < 127) {
      EXPECT_EQ(c, static_cast<char>(code));
    }
  }
  EXPECT_EQ(AsciiStandIn(205), '=');
  EXPECT_EQ(AsciiStandIn(179), '|');
  EXPECT_EQ(AsciiStandIn(201), '+');
  EXPECT_EQ(AsciiStandIn(130), 'e');
  ScreenRenderer renderer({ColourMode::Standard16, false, 25, 80});
  TextBuffer buffer{};
  buffer[0] = Cell{201, 7};
  buffer[1] = Cell{205, 7};
  const std::string update = renderer.Update(buffer, 1, 1);
  // Covers the escape sequences too, not just the glyphs.
  for (const char c : update) EXPECT_LT(static_cast<uint8_t>(c), 128) << "only ASCII is written";
}

TEST(ScreenRenderer, SmallTerminalShowsTheTopLeftAndANotice) {
  ScreenRenderer renderer({ColourMode::Standard16, true, 20, 60});
  renderer.MarkAllWritten();
  TextBuffer buffer{};
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) buffer[CellIndex(row, column)] = Cell{'#', 7};
  }
  // With 20 rows the notice takes row 20, leaving 19 rows of 60 columns. The cursor at 25, 80 lies
  // outside them, so it stays hidden and no move is sent for it.
  const std::string update = renderer.Update(buffer, 25, 80);
  VtermReader term(20, 60);
  // Turns automatic wrapping off, so a glyph in the last column cannot push what follows onto the
  // next line.
  term.Write("\x1b[?7l");
  term.Write(update);
  EXPECT_EQ(term.Row(19, 1, 60), std::string(60, '#'));
  const std::string notice = kTooSmallNotice;
  EXPECT_EQ(term.Row(20, 1, static_cast<int>(notice.size())), notice);
  // No cursor move past the terminal's edge.
  EXPECT_EQ(update.find(";61H"), std::string::npos);
  EXPECT_EQ(update.find("\x1b[21;"), std::string::npos);
}

// tmux, VTE and others re-wrap their lines when the width changes: the notice and the
// ends of the program's rows land anywhere outside the cells the program now shows.
TEST(ScreenRenderer, WhatARewrappingTerminalMovedGoesOnceTheScreenFits) {
  ScreenRenderer renderer({ColourMode::Standard16, true, 20, 60});
  renderer.MarkAllWritten();
  TextBuffer buffer{};
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) buffer[CellIndex(row, column)] = Cell{'#', 7};
  }
  // The emulator has the later, larger size from the start, while the renderer is told 20x60 until
  // Resize.
  VtermReader term(30, 100);
  term.Write("\x1b[?7l");
  term.Write(renderer.Update(buffer, 25, 80));
  const std::string notice = kTooSmallNotice;
  ASSERT_EQ(term.Row(20, 1, static_cast<int>(notice.size())), notice);

  // Plays the part of the re-wrapping terminal: a stray notice below the 25 rows and stray text to
  // the right of the 80 columns.
  term.Write("\x1b[27;41H" + notice + "\x1b[3;81Hrewrapped");
  // The width change while the notice stands makes the next update clear row 20, the columns from
  // 81 on and the rows from 26 down. It does so before painting, as clearing row 20 afterwards
  // would wipe the program's own cells.
  renderer.Resize(30, 100);
  term.Write(renderer.Update(buffer, 25, 80));
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(term.Row(row, 1, 80), std::string(80, '#')) << "row " << row;
    EXPECT_EQ(term.Row(row, 81, 100), std::string(20, ' ')) << "row " << row;
  }
  for (int row = 26; row <= 30; ++row) EXPECT_EQ(term.Row(row, 1, 100), std::string(100, ' ')) << "row " << row;
}

TEST(ScreenRenderer, BytesForAFullRepaintAndForOneRow) {
  // A tag-list-like screen: a framed window of text over blanks.
  TextBuffer buffer{};
  for (int row = 5; row <= 20; ++row) {
    for (int column = 5; column <= 42; ++column) {
      const bool frame = row == 5 || row == 20 || column == 5 || column == 42;
      buffer[CellIndex(row, column)] = Cell{static_cast<uint8_t>(frame ? 205 : 'a' + row), 113};
    }
  }
  ScreenRenderer renderer;
  renderer.MarkAllWritten();
  const size_t full = renderer.Update(buffer, 25, 1).size();
  // The cursor bar moves one row down: two rows change attribute.
  for (int column = 6; column <= 41; ++column) {
    buffer[CellIndex(8, column)].attribute = 113;
    buffer[CellIndex(9, column)].attribute = 11;
  }
  // Comes to 71 bytes: 6 to hide the cursor, 6 to move to row 9, 10 for the colour, 36 glyphs,
  // then 7 to place the cursor and 6 to show it.
  const size_t oneRow = renderer.Update(buffer, 25, 1).size();
  std::cout << "full repaint: " << full << " bytes, cursor bar moved: " << oneRow << " bytes\n";
  // The full screen has 2000 cells, each sending its glyph, before moves and colour codes are
  // counted.
  EXPECT_GT(full, 2000u);
  EXPECT_LT(oneRow * 10, full);
}

}  // namespace
}  // namespace platform::terminal

namespace platform::terminal {
namespace {

// Counts the final letter of cursor moves, which works only while no cell on the screen holds a
// capital H.
size_t Moves(const std::string& bytes) {
  size_t n = 0;
  for (size_t at = bytes.find('H'); at != std::string::npos; at = bytes.find('H', at + 1)) ++n;
  return n;
}

TEST(ScreenRenderer, ShortStretchesOfUnchangedCellsAreWrittenAgainRatherThanMovedOver) {
  struct Case {
    const char* what;
    uint8_t gapAttribute;  // of the two unchanged cells between the changed ones
    bool gapWritten;       // whether the program ever wrote them
    size_t moves;          // cursor moves in the update, the final one to the cursor included
  };
  // Rewriting the two gap cells costs 2 bytes against 6 for a move to row 3, column 7, so the
  // first case bridges them: one move for the run, one for the cursor. The other two cases cannot
  // bridge and need a second move within the row.
  const Case cases[] = {
      {"same colour: one run", 7, true, 2},
      {"another colour: a move is cheaper", 0x1E, true, 3},
      {"never written: the terminal's own cells are left alone", 7, false, 3},
  };
  for (const Case& c : cases) {
    ScreenRenderer renderer;
    TextBuffer buffer{};
    buffer.fill(Cell{' ', 7});
    for (int column = 1; column <= 10; ++column) buffer[CellIndex(3, column)] = Cell{'a', 7};
    if (!c.gapWritten) {
      buffer[CellIndex(3, 5)] = Cell{};  // as the buffer starts: never written
      buffer[CellIndex(3, 6)] = Cell{};
    }
    // In the never-written case the attribute must equal that of a default Cell; otherwise the
    // cells would differ from the initial buffer and count as written.
    buffer[CellIndex(3, 5)].attribute = buffer[CellIndex(3, 6)].attribute = c.gapAttribute;
    VtermReader term;
    term.Write("\x1b[3;5Hxy");  // what the terminal showed before the program started
    term.Write(renderer.Update(buffer, 1, 1));
    for (int column : {1, 2, 3, 4, 7, 8, 9, 10}) buffer[CellIndex(3, column)].character = 'b';
    const std::string bytes = renderer.Update(buffer, 1, 1);
    term.Write(bytes);
    EXPECT_EQ(Moves(bytes), c.moves) << c.what;
    // An unwritten gap must still show the terminal's own xy, while a written one shows the
    // program's aa.
    EXPECT_EQ(term.Row(3, 1, 10), c.gapWritten ? "bbbbaabbbb" : "bbbbxybbbb") << c.what;
  }
}

}  // namespace
}  // namespace platform::terminal
