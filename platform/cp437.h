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

// UTF-8 itself, the one decoder every reader of UTF-8 bytes uses.
void AppendUtf8(std::string& out, char32_t character);

// The character at the start of bytes that may not have all come yet (keys, a child's
// output). Complete: a well-formed character of length bytes. Incomplete: every byte so
// far can still begin one, so wait for more. Invalid: the first byte begins no
// well-formed character (broken, overlong, a surrogate or past U+10FFFF); a reader
// drops that one byte and reads on from the next.
struct Utf8Prefix {
  enum class Status { Complete, Incomplete, Invalid };
  Status status = Status::Invalid;
  size_t length = 0;  // Complete only
  char32_t character = 0;
};
Utf8Prefix DecodeUtf8Prefix(std::string_view bytes);

// The well-formed character at text[at] into character, with its length; 0 when there
// is none, an unfinished one at the end of the text included.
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
