#pragma once
// Code page 437: the program's strings are bytes of it; the host speaks UTF-8.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The glyph a text-mode screen shows for a byte: 16 is ►, 30 is ▲, 205 is ═;
// 0 shows as a blank.
char32_t GlyphOf(uint8_t code);

// Text conversion at the host boundary. Bytes 0-127 are ASCII both ways; 128-255 go
// to their glyphs. Converting back, a character with no code page 437 form (and any
// byte that is not valid UTF-8) becomes "?"; the screen glyphs of 1-31 and 127 map
// back to their codes as well.
std::string Cp437ToUtf8(std::string_view cp437);
std::string Utf8ToCp437(std::string_view utf8);
// One Unicode character to code page 437, or -1 when it has no form there.
int UnicodeToCp437(char32_t character);

// UTF-8 itself: appends one character; decodes the well-formed sequence at text[at]
// into character and gives its length, 0 when there is none (broken, overlong,
// a surrogate or past U+10FFFF).
void AppendUtf8(std::string& out, char32_t character);
size_t DecodeUtf8(std::string_view text, size_t at, char32_t& character);

// Case pairs: a-z and the accented letters that have both cases in the code page
// (ç Ç, ü Ü, é É, ä Ä, å Å, æ Æ, ö Ö, ñ Ñ). Other bytes are their own fold.
uint8_t FoldCase(uint8_t code);
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// Upper-casing as the program's text rules have it: only a to z change.
std::string UpperAsciiLetters(std::string_view text);

// Trimming as they have it: blanks (code 32) only, never tabs or other bytes.
std::string_view WithoutTrailingBlanks(std::string_view text);
std::string_view WithoutBlanksAround(std::string_view text);

}  // namespace platform
