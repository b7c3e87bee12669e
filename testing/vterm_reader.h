#pragma once
// A terminal emulator (libvterm) that reads what a program writes to a terminal, so
// tests compare the cells it shows, not escape bytes.

#include <vterm.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace test_support {

// One cell as the emulator holds it.
struct ShownCell {
  char32_t character = 0;
  VTermColor fg{}, bg{};
  bool bold = false, underline = false, blink = false, reverse = false;
};

// One cell read back into the text screen's terms.
struct ScreenCell {
  char32_t glyph = U' ';
  uint8_t attribute = 7;  // colour attribute: low nibble foreground, bits 4-6 background, bit 7 blink
};

class VtermReader {
 public:
  explicit VtermReader(int rows = 25, int columns = 80);
  ~VtermReader();
  VtermReader(const VtermReader&) = delete;
  VtermReader& operator=(const VtermReader&) = delete;

  void Resize(int rows, int columns);
  void Write(std::string_view bytes);
  // Where the emulator's answers to the program's queries go (a terminal sends them back).
  void OnReply(std::function<void(std::string_view)> reply) { reply_ = std::move(reply); }

  // Rows and columns 1-based, as the program counts.
  ShownCell At(int row, int column) const;
  // The cell as a colour attribute: the 16 colours, bold as bright, reverse undone, and
  // 24-bit colour as the nearest of the VGA text colours.
  ScreenCell TextCellAt(int row, int column) const;
  // Columns first..last of a row: ASCII with "?" for the rest, or the glyphs as UTF-8.
  std::string Row(int row, int first, int last) const;
  std::string RowUtf8(int row, int first, int last) const;
  int CursorRow() const;
  int CursorColumn() const;

  // Whether text written at the last column wraps to the next row (auto-wrap on).
  // Writes through the emulator, so call it last.
  bool AutoWrapProbe();
  // Whether text written now shows in the default colours and no attributes; writes
  // through the emulator too.
  bool DefaultPenProbe();

  bool cursorVisible = true;
  bool altScreenEntered = false;
  bool altScreen = false;
  int mouseMode = 0;

 private:
  static int OnProperty(VTermProp prop, VTermValue* value, void* user);
  static void OnOutput(const char* bytes, size_t length, void* user);

  VTerm* vt_;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  std::function<void(std::string_view)> reply_;
};

}  // namespace test_support
