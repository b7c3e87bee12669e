// Code page 437 at the host boundary: conversion both ways, "?" stand-ins, case pairs.
#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Cp437, EveryByteSurvivesTheTripThroughUtf8) {
  for (int code = 1; code < 256; ++code) {
    const std::string byte(1, static_cast<char>(code));
    EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(byte)), byte) << code;
  }
  EXPECT_EQ(Cp437ToUtf8("caf\x82 \xCD\xB0"), "caf\xC3\xA9 \xE2\x95\x90\xE2\x96\x91");
}

TEST(Cp437, WhatHasNoCodePage437FormBecomesOneQuestionMarkEach) {
  const struct {
    std::string utf8, cp437;
  } cases[] = {
      {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "??.txt"},  // two CJK characters
      {"\xF0\x9F\x98\x80", "?"},                    // outside the basic plane
      {"a\xFF" "b", "a?b"},                         // not UTF-8 at all
      {"\xC3", "?"},                                // cut short
      {"\xC0\xAF", "??"},                           // overlong
      {"\xED\xA0\x80", "???"},                      // a surrogate
      {"\xE2\x96\xBA\xE2\x8C\x82", "\x10\x7F"},     // screen glyphs map back to their codes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437) << ::testing::PrintToString(c.utf8);
  }
}

// Readers of bytes that come in pieces wait on Incomplete and drop one byte on Invalid.
TEST(Cp437, Utf8PrefixTellsIncompleteFromInvalid) {
  using Status = Utf8Prefix::Status;
  // The columns in the order a row reads (input, then answer), padding or not.
  const struct {  // NOLINT(clang-analyzer-optin.performance.Padding)
    std::string bytes;
    Status status;
    size_t length;
    char32_t character;
  } cases[] = {
      {"A", Status::Complete, 1, U'A'},
      {"\xC3\xA9x", Status::Complete, 2, U'\u00E9'},
      {"\xE2\x95\x90", Status::Complete, 3, U'\u2550'},
      {"\xF0\x9F\x98\x80", Status::Complete, 4, U'\U0001F600'},
      {"", Status::Incomplete, 0, 0},
      {"\xC3", Status::Incomplete, 0, 0},
      {"\xE2\x95", Status::Incomplete, 0, 0},
      {"\xF0\x9F\x98", Status::Incomplete, 0, 0},
      {"\xE0\x81\x81", Status::Invalid, 0, 0},      // overlong "A": refused at its second byte
      {"\xE0\x81", Status::Invalid, 0, 0},           // ... so no wait for a third
      {"\xC0\xAF", Status::Invalid, 0, 0},           // overlong "/"
      {"\xF0\x8F\xBF\xBF", Status::Invalid, 0, 0},  // overlong, four bytes
      {"\xED\xA0\x80", Status::Invalid, 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", Status::Invalid, 0, 0},  // past U+10FFFF
      {"\xE2\x41", Status::Invalid, 0, 0},           // broken off by a plain byte
      {"\x80", Status::Invalid, 0, 0},                // a continuation byte alone
      {"\xFF", Status::Invalid, 0, 0},
  };
  for (const auto& c : cases) {
    const Utf8Prefix prefix = DecodeUtf8Prefix(c.bytes);
    EXPECT_EQ(prefix.status, c.status) << ::testing::PrintToString(c.bytes);
    if (c.status == Status::Complete) {
      EXPECT_EQ(prefix.length, c.length) << ::testing::PrintToString(c.bytes);
      EXPECT_EQ(prefix.character, c.character) << ::testing::PrintToString(c.bytes);
    }
  }
}

TEST(Cp437, GlyphsOfTheScreen) {
  EXPECT_EQ(GlyphOf(16), U'\u25BA');
  EXPECT_EQ(GlyphOf(30), U'\u25B2');
  EXPECT_EQ(GlyphOf(205), U'\u2550');
  EXPECT_EQ(GlyphOf(0), U' ');
  EXPECT_EQ(GlyphOf('A'), U'A');
  EXPECT_EQ(UnicodeToCp437(U'\u2550'), 205);
  EXPECT_EQ(UnicodeToCp437(U'\u65E5'), -1);
}

TEST(Cp437, CasePairsFoldAndNothingElseDoes) {
  const std::pair<uint8_t, uint8_t> pairs[] = {{'a', 'A'},   {'z', 'Z'},   {0x87, 0x80}, {0x81, 0x9A},
                                               {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F}, {0x91, 0x92},
                                               {0x94, 0x99}, {0xA4, 0xA5}};
  for (const auto& [lower, upper] : pairs) {
    EXPECT_EQ(FoldCase(lower), FoldCase(upper)) << int{lower};
  }
  int folded = 0;
  for (int code = 0; code < 256; ++code) folded += FoldCase(static_cast<uint8_t>(code)) != code;
  EXPECT_EQ(folded, 26 + 8);  // a-z and the eight accented pairs, nothing more
  EXPECT_TRUE(EqualIgnoringCase("Caf\x82.TXT", "CAF\x90.txt"));
  EXPECT_FALSE(EqualIgnoringCase("ab", "abc"));
  EXPECT_FALSE(EqualIgnoringCase("\x82", "E"));
  EXPECT_EQ(UpperAsciiLetters("abc\x82z{"), "ABC\x82Z{");
}

}  // namespace
}  // namespace platform
