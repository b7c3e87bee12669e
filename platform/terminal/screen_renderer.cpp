#include "platform/terminal/screen_renderer.h"

#include <algorithm>
#include <cstdio>

#include "platform/cp437.h"

namespace platform::terminal {
namespace {

// One readable ASCII character for each code page 437 character, for terminals whose
// locale is not UTF-8: lines become - = | +, shades and blocks # : ., letters lose
// their accents.
constexpr char kAsciiStandIns[257] =
    " @@*****#o#*****><|!PS_|^v><L-^v"
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--%%!<>"
    ".:#|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpSsutFOOd8fen"
    "=+><()/~o..vn2# ";
static_assert(sizeof(kAsciiStandIns) == 257, "one stand-in for each of the 256 characters");

// DOS colour numbers run blue, green, red in bits 0-2; the terminal's run red, green, blue.
int AnsiColour(int dosColour) { return ((dosColour & 1) << 2) | (dosColour & 2) | ((dosColour & 4) >> 2); }

constexpr uint32_t kVgaPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                      0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                      0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

void AppendRgb(std::string& out, const char* selector, int dosColour) {
  const uint32_t rgb = kVgaPalette[dosColour & 15];
  char text[32];
  std::snprintf(text, sizeof text, ";%s;2;%u;%u;%u", selector, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF,
                rgb & 0xFF);
  out += text;
}

// The fixed part of the 256-colour palette as xterm defines it: a 6x6x6 cube from
// entry 16, then 24 greys from 232. (Entries 0-15 are each user's own palette.)
uint32_t Palette256Rgb(int entry) {
  if (entry >= 232) {
    const uint32_t grey = 8 + 10 * static_cast<uint32_t>(entry - 232);
    return grey << 16 | grey << 8 | grey;
  }
  static constexpr uint32_t kLevels[6] = {0, 95, 135, 175, 215, 255};
  const int cube = entry - 16;
  return kLevels[cube / 36] << 16 | kLevels[cube / 6 % 6] << 8 | kLevels[cube % 6];
}

int NearestPalette256Entry(uint32_t rgb) {
  int best = 16;
  long bestDistance = -1;
  for (int entry = 16; entry < 256; ++entry) {
    const uint32_t other = Palette256Rgb(entry);
    long distance = 0;
    for (int shift : {16, 8, 0}) {
      const long d = static_cast<long>((rgb >> shift) & 0xFF) - static_cast<long>((other >> shift) & 0xFF);
      distance += d * d;
    }
    if (bestDistance < 0 || distance < bestDistance) {
      best = entry;
      bestDistance = distance;
    }
  }
  return best;
}

void AppendMove(std::string& out, int row, int column) {
  char text[32];  // room for any two ints, so nothing is ever cut
  std::snprintf(text, sizeof text, "\x1b[%d;%dH", row, column);
  out += text;
}

// The bytes of AppendMove's sequence for this row and column.
size_t MoveLength(int row, int column) {
  return 4 + std::to_string(row).size() + std::to_string(column).size();
}

// The mouse driver's text pointer: the cell's colours inverted, blink and intensity off.
Cell WithPointer(Cell cell) {
  cell.attribute = static_cast<uint8_t>((cell.attribute & 0x77) ^ 0x77);
  return cell;
}

}  // namespace

char AsciiStandIn(uint8_t code) { return kAsciiStandIns[code]; }

int Palette256Entry(int dosColour) {
  static const std::array<int, 16> kEntries = [] {
    std::array<int, 16> entries{};
    for (int c = 0; c < 16; ++c) entries[static_cast<size_t>(c)] = NearestPalette256Entry(kVgaPalette[c]);
    return entries;
  }();
  return kEntries[static_cast<size_t>(dosColour & 15)];
}

std::string GlyphBytes(uint8_t code, bool utf8) {
  std::string out;
  if (utf8) AppendUtf8(out, GlyphOf(code));
  else out += AsciiStandIn(code);
  return out;
}

std::string AttributeCodes(uint8_t attribute, ColourMode colours) {
  std::string out = "\x1b[0";
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  const bool blink = (attribute & 0x80) != 0;
  switch (colours) {
    case ColourMode::Monochrome: {
      // As the monochrome adapter shows it: black on black is nothing, black on white
      // is reverse video, blue on black is underlined, the intensity bit is bright.
      const int ink = foreground & 7;
      if (ink == 0 && background == 0) {
        if ((foreground & 8) == 0) return "\x1b[0m";
        out += ";2";  // dark grey on black (a shadow's attribute 8) shows the text under it dim
        break;
      }
      if ((foreground & 8) != 0) out += ";1";
      if (background == 7 && ink != 7) out += ";7";
      else if (ink == 1 && background == 0) out += ";4";
      break;
    }
    case ColourMode::Standard16: {
      const int ansi = AnsiColour(foreground & 7);
      out += ';';
      out += std::to_string(((foreground & 8) != 0 ? 90 : 30) + ansi);
      out += ';';
      out += std::to_string(40 + AnsiColour(background));
      break;
    }
    case ColourMode::Palette256:
      out += ";38;5;" + std::to_string(Palette256Entry(foreground));
      out += ";48;5;" + std::to_string(Palette256Entry(background));
      break;
    case ColourMode::TrueColour:
      AppendRgb(out, "38", foreground);
      AppendRgb(out, "48", background);
      break;
  }
  if (blink) out += ";5";
  out += 'm';
  return out;
}

ScreenRenderer::ScreenRenderer(RenderOptions options) : options_(options) { previous_.fill(Cell{}); }

void ScreenRenderer::MarkAllWritten() { written_.fill(true); }

void ScreenRenderer::Invalidate() {
  for (Shown& s : shown_) s.known = false;
  currentAttribute_.reset();
  shownCursorRow_ = shownCursorColumn_ = 0;
  noticeShown_ = false;
}

void ScreenRenderer::Resize(int terminalRows, int terminalColumns) {
  if (noticeRow_ != 0) staleNoticeRow_ = noticeRow_;
  if (noticeRow_ != 0 && terminalColumns != options_.terminalColumns) rewrapped_ = true;
  noticeRow_ = 0;
  options_.terminalRows = terminalRows;
  options_.terminalColumns = terminalColumns;
  Invalidate();
}

bool ScreenRenderer::TooSmall() const {
  return options_.terminalRows < kRows || options_.terminalColumns < kColumns;
}

int ScreenRenderer::VisibleRows() const {
  // The notice takes the terminal's last row when it has no row to spare below ours.
  const int rows = TooSmall() && options_.terminalRows <= kRows ? options_.terminalRows - 1
                                                                : options_.terminalRows;
  return std::clamp(rows, 0, kRows);
}

int ScreenRenderer::VisibleColumns() const { return std::clamp(options_.terminalColumns, 0, kColumns); }

void ScreenRenderer::AppendAttribute(std::string& out, uint8_t attribute) {
  if (currentAttribute_ == attribute) return;
  out += AttributeCodes(attribute, options_.colours);
  currentAttribute_ = attribute;
}

std::string ScreenRenderer::Update(const TextBuffer& buffer, int cursorRow, int cursorColumn,
                                   std::optional<int> pointerCellIndex) {
  for (size_t i = 0; i < buffer.size(); ++i) {
    if (buffer[i] != previous_[i]) written_[i] = true;
  }
  previous_ = buffer;

  const auto desired = [&](int index) {
    Cell cell = buffer[index];
    if (pointerCellIndex == index) cell = WithPointer(cell);
    // The monochrome screen shows nothing of a black-on-black cell (dark grey is dim).
    if (options_.colours == ColourMode::Monochrome && (cell.attribute & 0x7F) == 0) cell.character = ' ';
    return cell;
  };
  const auto needs = [&](int index) {
    if (!written_[index] && pointerCellIndex != index) return false;
    const Cell want = desired(index);
    return !shown_[index].known || shown_[index].cell != want;
  };

  std::string out;
  const int rows = VisibleRows();
  const int columns = VisibleColumns();
  if (staleNoticeRow_ != 0 && staleNoticeRow_ <= options_.terminalRows) {
    out += "\x1b[?25l";
    AppendMove(out, staleNoticeRow_, 1);
    out += "\x1b[0m\x1b[2K";
    currentAttribute_.reset();
  }
  staleNoticeRow_ = 0;
  if (rewrapped_) {
    if (out.empty()) out += "\x1b[?25l";
    out += "\x1b[0m";
    currentAttribute_.reset();
    if (options_.terminalColumns > columns) {
      for (int row = 1; row <= rows; ++row) {
        AppendMove(out, row, columns + 1);
        out += "\x1b[K";
      }
    }
    if (options_.terminalRows > rows) {
      AppendMove(out, rows + 1, 1);
      out += "\x1b[J";
    }
  }
  rewrapped_ = false;
  const auto emit = [&](int index) {
    const Cell cell = desired(index);
    AppendAttribute(out, cell.attribute);
    out += GlyphBytes(cell.character, options_.utf8);
    shown_[index] = Shown{true, cell};
  };
  // Where the next changed cell of the row stands when the unchanged ones before it
  // cost fewer bytes to write again (in the colour already set) than a cursor move
  // to it; 0 when a move is cheaper or nothing more changes.
  const auto bridgeTo = [&](int row, int from) {
    size_t bytes = 0;
    for (int column = from; column <= columns; ++column) {
      const int index = CellIndex(row, column);
      if (needs(index)) return bytes <= MoveLength(row, column) ? column : 0;
      // Cells the program never wrote show what the terminal had there.
      if (!written_[index] || desired(index).attribute != currentAttribute_) return 0;
      bytes += GlyphBytes(desired(index).character, options_.utf8).size();
      if (bytes > MoveLength(row, column)) return 0;
    }
    return 0;
  };
  for (int row = 1; row <= rows; ++row) {
    int column = 1;
    while (column <= columns) {
      if (!needs(CellIndex(row, column))) {
        ++column;
        continue;
      }
      if (out.empty()) out += "\x1b[?25l";
      AppendMove(out, row, column);
      for (;;) {
        while (column <= columns && needs(CellIndex(row, column))) emit(CellIndex(row, column++));
        const int next = bridgeTo(row, column);
        if (next == 0) break;
        while (column < next) emit(CellIndex(row, column++));
      }
    }
  }
  if (TooSmall() && !noticeShown_ && options_.terminalRows > 0) {
    if (out.empty()) out += "\x1b[?25l";
    const int noticeRow = options_.terminalRows <= kRows ? options_.terminalRows : kRows + 1;
    AppendMove(out, noticeRow, 1);
    noticeRow_ = noticeRow;
    out += "\x1b[0;7m";
    out += std::string(kTooSmallNotice).substr(0, static_cast<size_t>(std::max(options_.terminalColumns, 0)));
    currentAttribute_.reset();
    noticeShown_ = true;
  }
  const bool cursorVisible = cursorRow <= rows && cursorColumn <= columns;
  const bool cursorMoved = cursorRow != shownCursorRow_ || cursorColumn != shownCursorColumn_;
  if (out.empty() && !cursorMoved) return out;
  if (out.empty()) out += "\x1b[?25l";
  if (cursorVisible) {
    AppendMove(out, cursorRow, cursorColumn);
    out += "\x1b[?25h";
  }
  shownCursorRow_ = cursorRow;
  shownCursorColumn_ = cursorColumn;
  return out;
}

}  // namespace platform::terminal
