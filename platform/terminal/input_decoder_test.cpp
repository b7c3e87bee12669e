#include "platform/terminal/input_decoder.h"

#include <gtest/gtest.h>

#include <cctype>

#include "platform/keyboard.h"

namespace platform::terminal {
namespace {

using platform::key::Extended;

// The keys of all events, in order; mouse reports show as "<mouse>".
std::vector<std::string> Keys(const std::vector<InputEvent>& events) {
  std::vector<std::string> keys;
  for (const auto& e : events) keys.push_back(e.IsMouse() ? "<mouse>" : e.key);
  return keys;
}

std::vector<std::string> DecodeWhole(std::string_view bytes) {
  InputDecoder decoder;
  auto events = Keys(decoder.Feed(bytes, 1000));
  for (const auto& k : Keys(decoder.Idle(kLoneEscapeMs))) events.push_back(k);
  return events;
}

struct KeyCase {
  const char* family;
  std::string bytes;
  std::vector<std::string> keys;
  friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.family; }
};

// A test name per row: its family in identifier characters, and its place, since a
// family has several rows.
std::string KeyCaseName(const ::testing::TestParamInfo<KeyCase>& info) {
  std::string name = info.param.family;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name + "_" + std::to_string(info.index);
}

class KeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, Decodes) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(DecodeWhole(c.bytes), c.keys) << c.family;
}

const std::string Esc = "\x1b";

INSTANTIATE_TEST_SUITE_P(
    Families, KeyTable,
    ::testing::Values(
        // Ordinary keys are their bytes; control keys are characters, never signals.
        KeyCase{"plain", "a", {"a"}}, KeyCase{"plain", "\r", {"\r"}},
        KeyCase{"plain", "\x03\x1c\x1a", {"\x03", "\x1c", "\x1a"}},
        KeyCase{"plain", "\x7f", {"\b"}}, KeyCase{"plain", " E", {" ", "E"}},
        KeyCase{"utf8 to code page 437", "\xc3\xa9\xc3\x84", {"\x82", "\x8e"}},
        KeyCase{"utf8 without a code page 437 form", "\xe2\x82\xac", {}},
        // xterm and VTE: CSI in normal cursor mode, SS3 in application mode.
        KeyCase{"xterm CSI", Esc + "[A" + Esc + "[B" + Esc + "[C" + Esc + "[D",
                {Extended(72), Extended(80), Extended(77), Extended(75)}},
        KeyCase{"xterm SS3", Esc + "OA" + Esc + "OB" + Esc + "OC" + Esc + "OD",
                {Extended(72), Extended(80), Extended(77), Extended(75)}},
        KeyCase{"xterm Home/End", Esc + "[H" + Esc + "[F" + Esc + "OH" + Esc + "OF",
                {Extended(71), Extended(79), Extended(71), Extended(79)}},
        KeyCase{"xterm editing keys", Esc + "[2~" + Esc + "[3~" + Esc + "[5~" + Esc + "[6~",
                {Extended(82), Extended(83), Extended(73), Extended(81)}},
        KeyCase{"xterm F1-F4", Esc + "OP" + Esc + "OQ" + Esc + "OR" + Esc + "OS",
                {Extended(59), Extended(60), Extended(61), Extended(62)}},
        KeyCase{"xterm F5-F12",
                Esc + "[15~" + Esc + "[17~" + Esc + "[18~" + Esc + "[19~" + Esc + "[20~" + Esc + "[21~" +
                    Esc + "[23~" + Esc + "[24~",
                {Extended(63), Extended(64), Extended(65), Extended(66), Extended(67), Extended(68),
                 Extended(133), Extended(134)}},
        KeyCase{"xterm modifiers", Esc + "[1;5A" + Esc + "[1;2P" + Esc + "[5;3~" + Esc + "[1;5H",
                {Extended(72), Extended(59), Extended(73), Extended(71)}},
        KeyCase{"tmux and screen", Esc + "[1~" + Esc + "[4~", {Extended(71), Extended(79)}},
        KeyCase{"rxvt", Esc + "[7~" + Esc + "[8~" + Esc + "[11~" + Esc + "[12~",
                {Extended(71), Extended(79), Extended(59), Extended(60)}},
        KeyCase{"rxvt modified", Esc + "[5^" + Esc + "[2$" + Esc + "Oa" + Esc + "[b",
                {Extended(73), Extended(82), Extended(72), Extended(80)}},
        KeyCase{"linux console", Esc + "[[A" + Esc + "[[B" + Esc + "[[C" + Esc + "[[D" + Esc + "[[E",
                {Extended(59), Extended(60), Extended(61), Extended(62), Extended(63)}},
        KeyCase{"keypad application mode", Esc + "OM" + Esc + "Oq", {"\r", "1"}},
        // Sequences that are no key are dropped whole, never Escape plus letters.
        KeyCase{"unknown", Esc + "[99~x" + Esc + "[12;40R" + Esc + "[?1;2c" + Esc + "[27;5;13~",
                {"x"}},
        KeyCase{"meta key", Esc + "a" + "b", {"b"}},
        KeyCase{"two Escapes", Esc + Esc, {"\x1b", "\x1b"}},
        KeyCase{"Escape then a sequence", Esc + Esc + "[A", {"\x1b", Extended(72)}},
        KeyCase{"lone Escape", Esc, {"\x1b"}},
        KeyCase{"unfinished sequence times out", Esc + "[1;", {}},
        KeyCase{"mouse reports share the stream", "a" + Esc + "[<0;10;5M" + Esc + "[<0;10;5m" + "b",
                {"a", "<mouse>", "<mouse>", "b"}}),
    KeyCaseName);

TEST(InputDecoder, LoneEscapeWaitsFiftyMillisecondsAfterItsLastByte) {
  InputDecoder decoder;
  EXPECT_TRUE(decoder.Feed("\x1b", 100).empty());
  EXPECT_TRUE(decoder.Idle(kLoneEscapeMs - 1).empty());
  EXPECT_EQ(Keys(decoder.Idle(kLoneEscapeMs)), std::vector<std::string>{"\x1b"});
  EXPECT_FALSE(decoder.Pending());
}

TEST(InputDecoder, SequenceSplitAcrossReadsStillDecodes) {
  // Every split point of a few sequences, each piece arriving 10 ms after the last.
  for (const std::string& whole : {Esc + "[15~", Esc + "OA", Esc + "[[C", Esc + "[1;5B", Esc + "[<0;3;4M",
                                  std::string("\xc3\xa9")}) {
    InputDecoder reference;
    const auto expected = Keys(reference.Feed(whole, 1000));
    ASSERT_EQ(expected.size(), 1u) << whole.substr(1);
    for (size_t split = 1; split < whole.size(); ++split) {
      InputDecoder decoder;
      auto got = Keys(decoder.Feed(whole.substr(0, split), 1000));
      EXPECT_TRUE(got.empty()) << whole.substr(1) << " split at " << split;
      EXPECT_TRUE(decoder.Idle(10).empty());
      got = Keys(decoder.Feed(whole.substr(split), 10));
      EXPECT_EQ(got, expected) << whole.substr(1) << " split at " << split;
    }
  }
}

TEST(InputDecoder, BytesAfterTheEscapeTimeoutStartAfresh) {
  // An Escape, then "[A" 60 ms later: the user pressed Escape, then typed [ and A.
  InputDecoder decoder;
  EXPECT_TRUE(decoder.Feed("\x1b", 1000).empty());
  EXPECT_EQ(Keys(decoder.Feed("[A", 60)), (std::vector<std::string>{"\x1b", "[", "A"}));
}

TEST(InputDecoder, MouseReportsCarryButtonsAndPosition) {
  InputDecoder decoder;
  const auto events = decoder.Feed(Esc + "[<0;10;5M" + Esc + "[<2;11;5M" + Esc + "[<34;12;6M" +
                                       Esc + "[<0;12;6m" + Esc + "[<2;12;6m" + Esc + "[<64;1;1M",
                                   1000);
  ASSERT_EQ(events.size(), 5u);  // the wheel is not a PC mouse event
  EXPECT_EQ(events[0].mouse, (MouseReport{10, 5, 1, 0, true, false}));
  EXPECT_EQ(events[1].mouse, (MouseReport{11, 5, 3, 1, true, false}));   // right is bit 1
  EXPECT_EQ(events[2].mouse, (MouseReport{12, 6, 3, -1, false, false})); // drag
  EXPECT_EQ(events[3].mouse, (MouseReport{12, 6, 2, 0, false, true}));
  EXPECT_EQ(events[4].mouse, (MouseReport{12, 6, 0, 1, false, true}));
}

TEST(InputDecoder, LatinOneWhereTheLocaleIsNotUtf8) {
  InputDecoder decoder(false);
  EXPECT_EQ(Keys(decoder.Feed("\xe9", 1000)), std::vector<std::string>{"\x82"});
}

}  // namespace
}  // namespace platform::terminal
