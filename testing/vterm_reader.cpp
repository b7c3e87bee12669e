/*
 * Keeps a libvterm terminal and turns what it shows into forms that tests can compare. Bytes
 * written pass through the library's parser, which updates the screen and calls back into this
 * object with property changes and replies to queries. At reads one cell, and the row and
 * text-cell methods build on it. Rows and columns count from 1 here and from 0 in the library. The
 * library keeps a raw pointer to this object, which must therefore stay at its address.
 */
#include "testing/vterm_reader.h"

#include "platform/cp437.h"

namespace test_support {
namespace {

// Reduces a terminal colour to a DOS colour from 0 to 15, trying the default first, then the
// sixteen base colours, the rest of the palette and nearest RGB. Bold brightens only a foreground
// that is the default or one of the first eight.
int DosColour(VTermColor colour, bool foreground, bool bold) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&colour) && foreground) return bold ? 15 : 7;
  if (VTERM_COLOR_IS_DEFAULT_BG(&colour) && !foreground) return 0;
  if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) {
    int ansi = colour.indexed.idx;
    if (bold && foreground && ansi < 8) ansi += 8;
    // ANSI 3 becomes 6, as bit 0 moves to bit 2 and bit 1 stays; with bold it is 11 first and
    // becomes 14.
    return (ansi & 8) | (ansi & 1) << 2 | (ansi & 2) | (ansi & 4) >> 2;  // red and blue swap places
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) {
    // The 256-colour palette's fixed part: its colour as xterm defines it, then as below.
    const int entry = colour.indexed.idx;
    static constexpr uint8_t kLevels[6] = {0, 95, 135, 175, 215, 255};
    // The index had to be copied out before this, because indexed and rgb share storage and
    // writing red would overwrite it.
    if (entry >= 232) {
      const auto grey = static_cast<uint8_t>(8 + 10 * (entry - 232));
      colour.rgb.red = colour.rgb.green = colour.rgb.blue = grey;
    } else {
      // Entries count as 16 + 36 * red + 6 * green + blue: 208 is 192 above the base, giving
      // levels 5, 2 and 0, or 255, 135, 0.
      colour.rgb.red = kLevels[(entry - 16) / 36];
      colour.rgb.green = kLevels[(entry - 16) / 6 % 6];
      colour.rgb.blue = kLevels[(entry - 16) % 6];
    }
  }
  // 24-bit colour: the nearest of the sixteen VGA text colours.
  static const uint8_t vga[16][3] = {{0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
                                     {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
                                     {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
                                     {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255}};
  int best = 0, bestDistance = 1 << 30;
  for (int i = 0; i < 16; ++i) {
    int dr = colour.rgb.red - vga[i][0], dg = colour.rgb.green - vga[i][1], db = colour.rgb.blue - vga[i][2];
    int d = dr * dr + dg * dg + db * db;
    // Strictly less keeps the lower index on a tie: 255, 135, 0 lies 9725 from both 6 and 12 and
    // gives 6.
    if (d < bestDistance) bestDistance = d, best = i;
  }
  return best;
}

}  // namespace

VtermReader::VtermReader(int rows, int columns) : vt_(vterm_new(rows, columns)) {
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &VtermReader::OnOutput, this);
  screen_ = vterm_obtain_screen(vt_);
  callbacks_.settermprop = &VtermReader::OnProperty;
  vterm_screen_set_callbacks(screen_, &callbacks_, this);
  // Without this the library refuses a program's switch to the alternate screen.
  vterm_screen_enable_altscreen(screen_, 1);
  // Done after the callbacks are set, so the properties it initialises are reported here.
  vterm_screen_reset(screen_, 1);
}

VtermReader::~VtermReader() { vterm_free(vt_); }

void VtermReader::Resize(int rows, int columns) { vterm_set_size(vt_, rows, columns); }

void VtermReader::Write(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

ShownCell VtermReader::At(int row, int column) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  ShownCell shown;
  shown.character = cell.chars[0] == 0 ? U' ' : cell.chars[0];  // a blank cell holds no character
  shown.fg = cell.fg;
  shown.bg = cell.bg;
  shown.bold = cell.attrs.bold != 0;
  shown.underline = cell.attrs.underline != 0;
  shown.blink = cell.attrs.blink != 0;
  shown.reverse = cell.attrs.reverse != 0;
  return shown;
}

ScreenCell VtermReader::TextCellAt(int row, int column) const {
  const ShownCell cell = At(row, column);
  ScreenCell out;
  out.glyph = cell.character;
  // Foreground in bits 0 to 3, background in 4 to 6, blink in 7, so a bright background loses its
  // intensity: bold default text on ANSI blue gives 0x1F.
  out.attribute = static_cast<uint8_t>(DosColour(cell.fg, true, cell.bold) |
                                       (DosColour(cell.bg, false, false) & 7) << 4 | (cell.blink ? 0x80 : 0));
  if (cell.reverse)
    out.attribute = static_cast<uint8_t>((out.attribute & 0x80) | (out.attribute & 0x07) << 4 |
                                         (out.attribute >> 4 & 0x07));
  return out;
}

std::string VtermReader::Row(int row, int first, int last) const {
  std::string text;
  for (int c = first; c <= last; ++c) {
    const char32_t ch = At(row, c).character;
    // One byte for each column, so an index into the text is the column minus first.
    text += ch == 0 ? ' ' : static_cast<char>(ch < 128 ? ch : '?');
  }
  return text;
}

std::string VtermReader::RowUtf8(int row, int first, int last) const {
  std::string text;
  for (int c = first; c <= last; ++c) platform::AppendUtf8(text, At(row, c).character);
  return text;
}

int VtermReader::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int VtermReader::CursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

bool VtermReader::AutoWrapProbe() {
  // On an 80x25 screen x and y fill row 24 and z wraps to row 25; without wrapping z overwrites y.
  // The probe changes the screen, so read that first.
  Write("\x1b[24;79Hxyz");
  return At(25, 1).character == U'z';
}

bool VtermReader::DefaultPenProbe() {
  // Prints with whatever pen the program left and inspects the cell, overwriting what stood there.
  Write("\x1b[1;1HQ");
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{0, 0}, &cell);
  return VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) && !cell.attrs.bold &&
         !cell.attrs.blink && !cell.attrs.reverse && !cell.attrs.underline;
}

int VtermReader::OnProperty(VTermProp prop, VTermValue* value, void* user) {
  auto* self = static_cast<VtermReader*>(user);
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE: self->cursorVisible = value->boolean != 0; break;
    case VTERM_PROP_ALTSCREEN:
      self->altScreen = value->boolean != 0;
      // Stays true after the program leaves the alternate screen again.
      self->altScreenEntered |= self->altScreen;
      break;
    case VTERM_PROP_MOUSE: self->mouseMode = value->number; break;
    default: break;
  }
  // Nonzero accepts the change.
  return 1;
}

void VtermReader::OnOutput(const char* bytes, size_t length, void* user) {
  auto* self = static_cast<VtermReader*>(user);
  // Replies that come before a handler is set are dropped.
  if (self->reply_) self->reply_(std::string_view(bytes, length));
}

}  // namespace test_support
