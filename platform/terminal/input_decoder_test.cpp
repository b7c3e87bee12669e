/*
 * Feeds raw terminal bytes to InputDecoder and compares the PC keys and mouse reports that come
 * out with the expected ones. The table gives each row a fresh decoder, one Feed and then one Idle
 * of the full Escape wait, so a row's keys include what the timeout releases. The separate tests
 * cover what a row cannot express: waiting times, split reads, the fields of mouse reports and
 * Latin-1 input. No clock is read; time is the millisecond argument of each call.
 */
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
  // IsMouse means no more than an empty key, so an event pushed by mistake with no key would show
  // up here as the marker too.
  for (const auto& e : events) keys.push_back(e.IsMouse() ? "<mouse>" : e.key);
  return keys;
}

std::vector<std::string> DecodeWhole(std::string_view bytes) {
  InputDecoder decoder;
  // Nothing is pending in a new decoder, so the 1000 ms has no effect. Only the Idle below can
  // time something out: it turns a waiting Escape into the Escape key and drops an unfinished
  // sequence.
  auto events = Keys(decoder.Feed(bytes, 1000));
  for (const auto& k : Keys(decoder.Idle(kLoneEscapeMs))) events.push_back(k);
  return events;
}

struct KeyCase {
  const char* family;
  // A std::string can hold a NUL, which the Ctrl-@ row needs; from a plain literal it would end
  // there.
  std::string bytes;
  std::vector<std::string> keys;
  // googletest finds this by argument lookup and prints the family for a row, not its raw bytes.
  friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.family; }
};

// A test name per row: its family in identifier characters, and its place, since a
// family has several rows.
std::string KeyCaseName(const ::testing::TestParamInfo<KeyCase>& info) {
  // googletest accepts only letters, digits and underscores here and wants each name once: row 5,
  // "utf8 to code page 437", becomes "utf8_to_code_page_437_5". The cast below matters because
  // isalnum is undefined for a negative char.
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

// Kept apart from what follows it, since a hex escape swallows hex digits: "\x1ba" would not be
// Escape and a.
const std::string Esc = "\x1b";

// Many rows join several sequences, so they also check that each consumes exactly its own bytes.
// The second parameter less one holds the modifier bits: in "ESC [1;5A" 5 - 1 = 4 is Ctrl, and Up
// becomes 141; in "ESC [1;7P" 7 - 1 = 6 is Ctrl with Alt, Alt wins, and F1 becomes 104. A letter
// sequence whose first number is above 1 is a report, so "ESC [12;40R" gives nothing though "ESC
// [R" is F3.
INSTANTIATE_TEST_SUITE_P(
    Families, KeyTable,
    ::testing::Values(
        // Ordinary keys are their bytes; control keys are characters, never signals.
        KeyCase{"plain", "a", {"a"}}, KeyCase{"plain", "\r", {"\r"}},
        KeyCase{"plain", "\x03\x1c\x1a", {"\x03", "\x1c", "\x1a"}},
        KeyCase{"plain", "\x7f", {"\b"}}, KeyCase{"plain", " E", {" ", "E"}},
        KeyCase{"utf8 to code page 437", "\xc3\xa9\xc3\x84", {"\x82", "\x8e"}},
        KeyCase{"utf8 without a code page 437 form", "\xe2\x82\xac", {}},
        // An overlong form, a surrogate and a broken character are no keys, byte by byte.
        KeyCase{"utf8 overlong form", "\xe0\x81\x81" "b", {"b"}},
        KeyCase{"utf8 surrogate", "\xed\xa0\x80" "b", {"b"}},
        KeyCase{"utf8 broken off", "\xe2\x95" "b", {"b"}},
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
        // Modified keys read as the PC's own codes: Alt, else Ctrl, else Shift.
        KeyCase{"xterm modifiers", Esc + "[1;5A" + Esc + "[1;2P" + Esc + "[5;3~" + Esc + "[1;5H",
                {Extended(141), Extended(84), Extended(153), Extended(119)}},
        KeyCase{"xterm F1 with Shift, Ctrl, Alt", Esc + "[1;2P" + Esc + "[1;5P" + Esc + "[1;3P" + Esc + "[1;7P",
                {Extended(84), Extended(94), Extended(104), Extended(104)}},
        KeyCase{"xterm F5 and F12 with Shift, Ctrl, Alt",
                Esc + "[15;2~" + Esc + "[15;5~" + Esc + "[15;3~" + Esc + "[24;2~" + Esc + "[24;5~" + Esc + "[24;3~",
                {Extended(88), Extended(98), Extended(108), Extended(136), Extended(138), Extended(140)}},
        KeyCase{"xterm Ctrl with the cursor block",
                Esc + "[1;5A" + Esc + "[1;5B" + Esc + "[1;5C" + Esc + "[1;5D" + Esc + "[5;5~" + Esc + "[6;5~" +
                    Esc + "[1;5F" + Esc + "[3;5~",
                {Extended(141), Extended(145), Extended(116), Extended(115), Extended(132), Extended(118),
                 Extended(117), Extended(147)}},
        KeyCase{"xterm Shift leaves a cursor key as it is", Esc + "[1;2A" + Esc + "[6;2~",
                {Extended(72), Extended(81)}},
        KeyCase{"old xterm modifier in SS3", Esc + "O5A" + Esc + "O2P", {Extended(141), Extended(84)}},
        KeyCase{"VTE Alt with letters and digits", Esc + "x" + Esc + "Q" + Esc + "1" + Esc + "0" + Esc + "m",
                {Extended(45), Extended(16), Extended(120), Extended(129), Extended(50)}},
        KeyCase{"Ctrl-@", std::string(1, '\0'), {Extended(3)}},
        KeyCase{"tmux and screen", Esc + "[1~" + Esc + "[4~", {Extended(71), Extended(79)}},
        KeyCase{"rxvt", Esc + "[7~" + Esc + "[8~" + Esc + "[11~" + Esc + "[12~",
                {Extended(71), Extended(79), Extended(59), Extended(60)}},
        KeyCase{"rxvt modified", Esc + "[5^" + Esc + "[2$" + Esc + "Oa" + Esc + "[b" + Esc + "Od",
                {Extended(132), Extended(82), Extended(141), Extended(80), Extended(115)}},
        KeyCase{"rxvt function keys with Shift and Ctrl", Esc + "[25~" + Esc + "[34~" + Esc + "[11^" + Esc + "[23$",
                {Extended(86), Extended(93), Extended(94), Extended(135)}},
        KeyCase{"tmux and screen modifiers", Esc + "[1;5D" + Esc + "[1;3B" + Esc + "a",
                {Extended(115), Extended(160), Extended(30)}},
        KeyCase{"linux console Shift-F3 to F10 as F13 to F20, Alt as Escape",
                Esc + "[25~" + Esc + "[26~" + Esc + "[28~" + Esc + "[29~" + Esc + "[31~" + Esc + "[33~" + Esc + "z",
                {Extended(86), Extended(87), Extended(88), Extended(89), Extended(90), Extended(92),
                 Extended(44)}},
        KeyCase{"linux console", Esc + "[[A" + Esc + "[[B" + Esc + "[[C" + Esc + "[[D" + Esc + "[[E",
                {Extended(59), Extended(60), Extended(61), Extended(62), Extended(63)}},
        KeyCase{"keypad application mode", Esc + "OM" + Esc + "Oq", {"\r", "1"}},
        // Sequences that are no key are dropped whole, never Escape plus letters.
        KeyCase{"unknown", Esc + "[99~x" + Esc + "[12;40R" + Esc + "[?1;2c" + Esc + "[27;5;13~",
                {"x"}},
        KeyCase{"Alt with a key the PC has no Alt code for", Esc + "," + "b", {"b"}},
        KeyCase{"two Escapes", Esc + Esc, {"\x1b", "\x1b"}},
        // rxvt's Alt with a cursor or function key: Escape before the key's own sequence.
        KeyCase{"rxvt Alt with cursor keys", Esc + Esc + "[A" + Esc + Esc + "OB" + Esc + Esc + "[5~" + Esc + Esc + "[11~",
                {Extended(152), Extended(160), Extended(153), Extended(104)}},
        KeyCase{"rxvt Alt with a modified cursor key", Esc + Esc + "Oa" + Esc + Esc + "[c",
                {Extended(152), Extended(157)}},
        KeyCase{"Alt with Enter, Backspace and Tab", Esc + "\r" + Esc + "\x7f" + Esc + "\b" + Esc + "\t",
                {Extended(28), Extended(14), Extended(14), Extended(165)}},
        KeyCase{"Escape then a character", Esc + Esc + "x", {"\x1b", Extended(45)}},
        KeyCase{"Escape then a mouse report", Esc + Esc + "[<0;10;5M", {"\x1b", "<mouse>"}},
        KeyCase{"Escape then an unfinished sequence", Esc + Esc + "[1;", {"\x1b"}},
        KeyCase{"lone Escape", Esc, {"\x1b"}},
        KeyCase{"unfinished sequence times out", Esc + "[1;", {}},
        KeyCase{"mouse reports share the stream", "a" + Esc + "[<0;10;5M" + Esc + "[<0;10;5m" + "b",
                {"a", "<mouse>", "<mouse>", "b"}}),
    KeyCaseName);

TEST(InputDecoder, LoneEscapeWaitsFiftyMillisecondsAfterItsLastByte) {
  InputDecoder decoder;
  EXPECT_TRUE(decoder.Feed("\x1b", 100).empty());
  // One millisecond short of the wait gives nothing, and exactly the wait gives the key: the
  // decoder compares with >=.
  EXPECT_TRUE(decoder.Idle(kLoneEscapeMs - 1).empty());
  EXPECT_EQ(Keys(decoder.Idle(kLoneEscapeMs)), std::vector<std::string>{"\x1b"});
  // An Escape left in the buffer would turn an x arriving soon after into Alt-X.
  EXPECT_FALSE(decoder.Pending());
}

TEST(InputDecoder, SequenceSplitAcrossReadsStillDecodes) {
  // Every split point of a few sequences, each piece arriving 10 ms after the last.
  for (const std::string& whole : {Esc + "[15~", Esc + "OA", Esc + "[[C", Esc + "[1;5B", Esc + "[<0;3;4M", Esc + Esc + "[A",
                                  std::string("\xc3\xa9")}) {
    InputDecoder reference;
    const auto expected = Keys(reference.Feed(whole, 1000));
    // The checks below hold only for samples of a single event: with two, the first piece could
    // rightly give a key already.
    ASSERT_EQ(expected.size(), 1u) << whole.substr(1);
    for (size_t split = 1; split < whole.size(); ++split) {
      InputDecoder decoder;
      auto got = Keys(decoder.Feed(whole.substr(0, split), 1000));
      // Taking a piece as finished would spill the rest as typing: after "ESC [1" the bytes "5~"
      // would be two plain keys.
      EXPECT_TRUE(got.empty()) << whole.substr(1) << " split at " << split;
      EXPECT_TRUE(decoder.Idle(10).empty());
      // 10 ms is under the wait, so Feed appends to the held bytes and does not expire them first.
      got = Keys(decoder.Feed(whole.substr(split), 10));
      EXPECT_EQ(got, expected) << whole.substr(1) << " split at " << split;
    }
  }
}

TEST(InputDecoder, BytesAfterTheEscapeTimeoutStartAfresh) {
  // An Escape, then "[A" 60 ms later: the user pressed Escape, then typed [ and A.
  InputDecoder decoder;
  EXPECT_TRUE(decoder.Feed("\x1b", 1000).empty());
  // Feed expires what it holds before it appends, so the Escape is out before "[A" is read.
  // Appended first, the three bytes would be Up.
  EXPECT_EQ(Keys(decoder.Feed("[A", 60)), (std::vector<std::string>{"\x1b", "[", "A"}));
  // Escape, then Up 60 ms later: two keys, not rxvt's Alt-Up.
  EXPECT_TRUE(decoder.Feed("\x1b", 1000).empty());
  // Joined, these bytes would be Escape and then Up's own sequence, which reads as Alt-Up, 152.
  EXPECT_EQ(Keys(decoder.Feed("\x1b[A", 60)), (std::vector<std::string>{"\x1b", Extended(72)}));
}

TEST(InputDecoder, MouseReportsCarryButtonsAndPosition) {
  InputDecoder decoder;
  // One decoder takes the whole stream because the held buttons carry over from report to report.
  // Code 0 presses left (held 1) and 2 presses right (1 | 2 = 3). 34 is 32 + 2, a motion, so held
  // stays 3 and no button is named. The final m releases left (held 2), then right (held 0). 64 is
  // the wheel.
  const auto events = decoder.Feed(Esc + "[<0;10;5M" + Esc + "[<2;11;5M" + Esc + "[<34;12;6M" +
                                       Esc + "[<0;12;6m" + Esc + "[<2;12;6m" + Esc + "[<64;1;1M",
                                   1000);
  // An assertion that stops the test, since the lines below index up to events[4].
  ASSERT_EQ(events.size(), 5u);  // the wheel is not a PC mouse event
  // The fields are column, row, the buttons held after the report, the button that changed (-1 for
  // none), press and release.
  EXPECT_EQ(events[0].mouse, (MouseReport{10, 5, 1, 0, true, false}));
  EXPECT_EQ(events[1].mouse, (MouseReport{11, 5, 3, 1, true, false}));   // right is bit 1
  EXPECT_EQ(events[2].mouse, (MouseReport{12, 6, 3, -1, false, false})); // drag
  EXPECT_EQ(events[3].mouse, (MouseReport{12, 6, 2, 0, false, true}));
  EXPECT_EQ(events[4].mouse, (MouseReport{12, 6, 0, 1, false, true}));
}

TEST(InputDecoder, LatinOneWhereTheLocaleIsNotUtf8) {
  InputDecoder decoder(false);
  // Latin-1 bytes equal their Unicode numbers, so 0xE9 is looked up directly as é, 0x82 in code
  // page 437. A UTF-8 decoder would hold the byte back as the start of a three-byte character.
  EXPECT_EQ(Keys(decoder.Feed("\xe9", 1000)), std::vector<std::string>{"\x82"});
}

}  // namespace
}  // namespace platform::terminal
