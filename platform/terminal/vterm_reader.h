/*
 * Feeds written bytes to a libvterm screen and reads back its cells, text and cursor. Cells and
 * cursor are fetched from the emulator at each call, while the public flags are copies that
 * OnProperty updates as the bytes are parsed. Callers count rows and columns from 1 and libvterm
 * from 0; At and the cursor getters convert.
 */
#pragma once
// Test helper: a terminal emulator (libvterm) that reads what we write to a terminal,
// so tests compare the cells it shows, not escape bytes.

#include <vterm.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::terminal::testing {

struct ShownCell {
  char32_t character = 0;
  VTermColor fg{}, bg{};
  bool bold = false, underline = false, blink = false, reverse = false;
};

class VtermReader {
 public:
  explicit VtermReader(int rows = 25, int columns = 80) : vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = &VtermReader::OnProperty;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    // Without this libvterm refuses the switch to the alternate screen, and altScreen would stay
    // false.
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
  }
  ~VtermReader() { vterm_free(vt_); }
  // A copy would free vt_ twice, and libvterm holds this object's address for its callbacks.
  VtermReader(const VtermReader&) = delete;
  VtermReader& operator=(const VtermReader&) = delete;

  void Resize(int rows, int columns) { vterm_set_size(vt_, rows, columns); }
  void Write(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  // 1-based, as the program counts.
  ShownCell At(int row, int column) const {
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
  std::string Row(int row, int first, int last) const {
    std::string text;
    for (int c = first; c <= last; ++c) {
      const char32_t ch = At(row, c).character;
      // One byte for each cell keeps offsets in step with columns: column c is at index c - first,
      // and a line-drawing character becomes '?'.
      text += ch == 0 ? ' ' : static_cast<char>(ch < 128 ? ch : '?');
    }
    return text;
  }
  int CursorRow() const { return Cursor().row + 1; }
  int CursorColumn() const { return Cursor().col + 1; }

  bool cursorVisible = true;
  bool altScreenEntered = false;
  bool altScreen = false;
  int mouseMode = 0;

 private:
  VTermPos Cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }
  static int OnProperty(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<VtermReader*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE: self->cursorVisible = value->boolean != 0; break;
      case VTERM_PROP_ALTSCREEN:
        self->altScreen = value->boolean != 0;
        // Stays set after the alternate screen is left, so a test can still see that it was used.
        self->altScreenEntered |= self->altScreen;
        break;
      case VTERM_PROP_MOUSE: self->mouseMode = value->number; break;
      default: break;
    }
    // Nonzero accepts the change; libvterm drops a property change answered with 0.
    return 1;
  }

  VTerm* vt_;
  VTermScreen* screen_ = nullptr;
  // A member because libvterm keeps the pointer to this table, not a copy of it.
  VTermScreenCallbacks callbacks_{};
};

}  // namespace platform::terminal::testing
