/*
 * Translates between code page 437 bytes, Unicode characters and UTF-8, and folds, compares,
 * upper-cases and trims byte strings. Two constant tables give the glyphs of codes 0-31 and
 * 128-255, and the reverse table is built from them on first use, so both directions follow the
 * same data. UTF-8 is read in one place, DecodeUtf8Prefix; DecodeUtf8 reduces its three answers to
 * a length or 0, and Utf8ToCp437 turns each 0 into a "?" and moves on one byte.
 */
#include "platform/cp437.h"

#include <array>
#include <unordered_map>

namespace platform {
namespace {

// Indexed by the code itself. Only GlyphOf and the reverse table use it; Cp437ToUtf8 leaves codes
// below 32 as control characters.
constexpr std::array<char32_t, 32> kLowGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// Indexed by code minus 128, so 205 is entry 77, U+2550.
constexpr std::array<char32_t, 128> kHighGlyphs = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

constexpr char32_t kHouse = 0x2302;  // the glyph of 127

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+00E9 gives C3 A9: E9h >> 6 is 3, and its low six bits are 29h.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+2550 gives E2 95 90: the top four bits are 2, the next six 15h, the last six 10h.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace {

// Built once, by the first caller, and deliberately kept on the heap without a delete, so it stays
// usable while other static objects are destroyed at exit.
const std::unordered_map<char32_t, uint8_t>& ReverseTable() {
  static const auto* table = [] {
    auto* map = new std::unordered_map<char32_t, uint8_t>;
    // Code 0 is skipped because its glyph is the plain space, which belongs to code 32.
    for (int i = 1; i < 32; ++i) map->emplace(kLowGlyphs[i], static_cast<uint8_t>(i));
    map->emplace(kHouse, 127);
    for (int i = 0; i < 128; ++i) map->emplace(kHighGlyphs[i], static_cast<uint8_t>(128 + i));
    return map;
  }();
  return *table;
}

}  // namespace

Utf8Prefix DecodeUtf8Prefix(std::string_view bytes) {
  using Status = Utf8Prefix::Status;
  // The cast matters where char is signed: without it bytes from 80h up would be negative and fail
  // every range test below.
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(bytes[k]); };
  if (bytes.empty()) return {Status::Incomplete, 0, 0};
  const uint8_t first = byte(0);
  if (first < 0x80) return {Status::Complete, 1, first};
  // The lead byte gives the length and the range of the second byte: that range is
  // what keeps out the overlong forms (C0, C1, E0 80-9F, F0 80-8F), the surrogates
  // (ED A0-BF) and everything past U+10FFFF (F4 90-BF, F5-FF).
  size_t length = 0;
  uint8_t secondLow = 0x80, secondHigh = 0xBF;
  if (first >= 0xC2 && first <= 0xDF) length = 2;
  else if (first >= 0xE0 && first <= 0xEF) length = 3;
  else if (first >= 0xF0 && first <= 0xF4) length = 4;
  else return {};
  if (first == 0xE0) secondLow = 0xA0;
  if (first == 0xED) secondHigh = 0x9F;
  if (first == 0xF0) secondLow = 0x90;
  if (first == 0xF4) secondHigh = 0x8F;

  // The shift leaves just the lead byte's payload bits: 1Fh for two bytes, 0Fh for three, 07h for
  // four.
  char32_t c = first & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    // Tested per byte, after the earlier ones have passed, so E2 95 is Incomplete while E0 81 is
    // already Invalid at its second byte.
    if (k == bytes.size()) return {Status::Incomplete, 0, 0};
    const uint8_t next = byte(k);
    const bool fits = k == 1 ? next >= secondLow && next <= secondHigh : (next & 0xC0) == 0x80;
    if (!fits) return {};
    c = (c << 6) | (next & 0x3F);
  }
  return {Status::Complete, length, c};
}

// Needs at <= text.size(), since substr throws beyond it. When the result is 0, character keeps
// its old value.
size_t DecodeUtf8(std::string_view text, size_t at, char32_t& character) {
  const Utf8Prefix prefix = DecodeUtf8Prefix(text.substr(at));
  if (prefix.status != Utf8Prefix::Status::Complete) return 0;
  character = prefix.character;
  return prefix.length;
}

char32_t GlyphOf(uint8_t code) {
  if (code < 32) return kLowGlyphs[code];
  if (code == 127) return kHouse;
  if (code < 128) return code;
  return kHighGlyphs[code - 128];
}

int UnicodeToCp437(char32_t character) {
  // Control characters return their own code here, so the table is consulted only from 128 up.
  if (character < 128) return static_cast<int>(character);
  const auto& table = ReverseTable();
  const auto found = table.find(character);
  return found == table.end() ? -1 : found->second;
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (const char ch : cp437) {
    const auto code = static_cast<uint8_t>(ch);
    // Line ends, tabs and other control codes pass through unchanged instead of becoming screen
    // glyphs.
    if (code < 128) out += ch;
    else AppendUtf8(out, kHighGlyphs[code - 128]);
  }
  return out;
}

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    const size_t length = DecodeUtf8(utf8, i, c);
    if (length == 0) {
      out += '?';
      ++i;
      continue;
    }
    const int code = UnicodeToCp437(c);
    out += code < 0 ? '?' : static_cast<char>(code);
    i += length;
  }
  return out;
}

// Folds towards the capital, so two bytes are a case pair exactly when their folds are equal.
uint8_t FoldCase(uint8_t code) {
  if (code >= 'a' && code <= 'z') return static_cast<uint8_t>(code - 32);
  switch (code) {
    case 0x87: return 0x80;  // ç Ç
    case 0x81: return 0x9A;  // ü Ü
    case 0x82: return 0x90;  // é É
    case 0x84: return 0x8E;  // ä Ä
    case 0x86: return 0x8F;  // å Å
    case 0x91: return 0x92;  // æ Æ
    case 0x94: return 0x99;  // ö Ö
    case 0xA4: return 0xA5;  // ñ Ñ
    default: return code;
  }
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  // Each character is one byte in this code page, so texts of different lengths can never match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(static_cast<uint8_t>(a[i])) != FoldCase(static_cast<uint8_t>(b[i]))) return false;
  }
  return true;
}

std::string UpperAsciiLetters(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  }
  return out;
}

// The result points into the caller's text and is valid only as long as that is. A text of nothing
// but blanks comes back empty.
std::string_view WithoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string_view WithoutBlanksAround(std::string_view text) {
  text = WithoutTrailingBlanks(text);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

}  // namespace platform
