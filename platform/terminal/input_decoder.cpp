#include "platform/terminal/input_decoder.h"

#include <cstdint>

#include "platform/cp437.h"
#include "platform/keyboard.h"

namespace platform::terminal {
namespace {

constexpr char kEsc = '\x1b';
// A sequence that has not ended after this many bytes is garbage, not a key.
constexpr size_t kLongestSequence = 64;

enum class Status { Incomplete, Complete };

struct Parsed {
  Status status = Status::Incomplete;
  bool overlong = false;    // cut off for its length: the rest of it follows
  size_t length = 0;        // bytes consumed when complete
  std::string key;          // the key, if the sequence is one
  bool mouse = false;
  MouseReport report;
};

uint8_t Byte(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]); }

std::vector<int> Parameters(std::string_view text) {
  std::vector<int> values{0};
  for (char c : text) {
    if (c == ';' || c == ':') {
      values.push_back(0);
    } else if (c >= '0' && c <= '9') {
      int& v = values.back();
      if (v < 100000) v = v * 10 + (c - '0');
    }
  }
  return values;
}

// Modifiers as xterm numbers them in its sequences' last parameter, less one.
constexpr int kShift = 1, kAlt = 2, kCtrl = 4;

int ModifiersOf(int parameter) { return parameter >= 2 && parameter <= 16 ? (parameter - 1) & 7 : 0; }

// A PC key with modifiers held: the BIOS gives function keys and the cursor block
// codes of their own for Alt, else Ctrl, else Shift (Shift leaves a cursor key as it is).
std::string Modified(uint8_t plain, int modifiers) {
  struct CursorKey {
    uint8_t plain, ctrl, alt;
  };
  static constexpr CursorKey kCursorKeys[] = {
      {key::Up, key::CtrlUp, key::AltUp},       {key::Down, key::CtrlDown, key::AltDown},
      {key::Left, key::CtrlLeft, key::AltLeft}, {key::Right, key::CtrlRight, key::AltRight},
      {key::Home, key::CtrlHome, key::AltHome}, {key::End, key::CtrlEnd, key::AltEnd},
      {key::PgUp, key::CtrlPgUp, key::AltPgUp}, {key::PgDn, key::CtrlPgDn, key::AltPgDn},
      {key::Ins, key::CtrlIns, key::AltIns},    {key::Del, key::CtrlDel, key::AltDel}};
  const bool alt = (modifiers & kAlt) != 0, ctrl = (modifiers & kCtrl) != 0, shift = (modifiers & kShift) != 0;
  if (plain >= key::F1 && plain <= key::F10) {
    const int f = plain - key::F1;
    return key::Extended(static_cast<uint8_t>(alt ? key::AltF1 + f : ctrl ? key::CtrlF1 + f : shift ? key::ShiftF1 + f : plain));
  }
  if (plain == key::F11 || plain == key::F12) {
    const int f = plain - key::F11;
    return key::Extended(static_cast<uint8_t>(alt ? key::AltF11 + f : ctrl ? key::CtrlF11 + f : shift ? key::ShiftF11 + f : plain));
  }
  for (const CursorKey& k : kCursorKeys) {
    if (k.plain == plain) return key::Extended(alt ? k.alt : ctrl ? k.ctrl : k.plain);
  }
  return key::Extended(plain);
}

// The PC key of a letter-final sequence (CSI or SS3): cursor keys, Home/End, F1-F4.
int LetterScan(char final) {
  switch (final) {
    case 'A': case 'a': return key::Up;
    case 'B': case 'b': return key::Down;
    case 'C': case 'c': return key::Right;
    case 'D': case 'd': return key::Left;
    case 'H': return key::Home;
    case 'F': return key::End;
    case 'P': return key::F1;
    case 'Q': return key::F1 + 1;
    case 'R': return key::F1 + 2;
    case 'S': return key::F1 + 3;
    default: return 0;
  }
}

std::string LetterKey(char final, int modifiers) {
  if (final == 'Z') return key::Extended(key::ShiftTab);
  const int scan = LetterScan(final);
  return scan == 0 ? std::string{} : Modified(static_cast<uint8_t>(scan), modifiers);
}

// The key of "ESC [ n ~". rxvt and the Linux console send Shift-F3 to Shift-F10 as
// the numbers of F13 to F20.
std::string TildeKey(int number, int modifiers) {
  switch (number) {
    case 1: case 7: return Modified(key::Home, modifiers);
    case 2: return Modified(key::Ins, modifiers);
    case 3: return Modified(key::Del, modifiers);
    case 4: case 8: return Modified(key::End, modifiers);
    case 5: return Modified(key::PgUp, modifiers);
    case 6: return Modified(key::PgDn, modifiers);
    case 11: case 12: case 13: case 14: case 15:
      return Modified(static_cast<uint8_t>(key::F1 + number - 11), modifiers);
    case 17: case 18: case 19: case 20: case 21:
      return Modified(static_cast<uint8_t>(key::F1 + 5 + number - 17), modifiers);
    case 23: return Modified(key::F11, modifiers);
    case 24: return Modified(key::F12, modifiers);
    case 25: case 26: return Modified(static_cast<uint8_t>(key::F1 + 2 + number - 25), modifiers | kShift);
    case 28: case 29: return Modified(static_cast<uint8_t>(key::F1 + 4 + number - 28), modifiers | kShift);
    case 31: case 32: case 33: case 34:
      return Modified(static_cast<uint8_t>(key::F1 + 6 + number - 31), modifiers | kShift);
    default: return {};
  }
}

// rxvt's modified forms end in $ (Shift), ^ (Ctrl) or @ (Ctrl and Shift).
int RxvtModifiers(char final) {
  switch (final) {
    case '$': return kShift;
    case '^': return kCtrl;
    case '@': return kCtrl | kShift;
    default: return 0;
  }
}

// Alt with a letter or digit, sent as Escape and the character: NUL and the scan code
// of its key on the PC keyboard, whatever the case; Alt with Enter, Backspace and Tab
// have codes of their own too.
std::string AltKey(char c) {
  static constexpr std::string_view kRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  static constexpr uint8_t kRowStarts[] = {key::AltQ, key::AltA, key::AltZ};
  const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  for (int r = 0; r < 3; ++r) {
    const size_t at = kRows[r].find(upper);
    if (at != std::string_view::npos) return key::Extended(static_cast<uint8_t>(kRowStarts[r] + at));
  }
  if (c >= '1' && c <= '9') return key::Extended(static_cast<uint8_t>(key::Alt1 + c - '1'));
  if (c == '0') return key::Extended(key::Alt0);
  if (c == '-') return key::Extended(key::AltMinus);
  if (c == '=') return key::Extended(key::AltEquals);
  if (c == '\r') return key::Extended(key::AltEnter);
  if (c == '\x7f' || c == '\b') return key::Extended(key::AltBackspace);
  if (c == '\t') return key::Extended(key::AltTab);
  return {};
}

// Keypad keys in application mode (never asked for, but some terminals send them).
std::string KeypadKey(char final) {
  if (final == 'M') return key::Enter;
  if (final == 'X') return "=";
  static constexpr std::string_view kKeypad = "*+,-./0123456789";  // j .. y
  if (final >= 'j' && final <= 'y') return std::string(1, kKeypad[final - 'j']);
  return {};
}

// DOS button bits: left 1, right 2, middle 4; the terminal numbers left 0, middle 1, right 2.
int DosButton(int terminalButton) {
  switch (terminalButton) {
    case 0: return 0;
    case 1: return 2;
    case 2: return 1;
    default: return -1;
  }
}

void MouseFromCode(int code, int column, int row, bool released, int& held, Parsed& p) {
  p.mouse = true;
  p.report.column = column < 1 ? 1 : column;
  p.report.row = row < 1 ? 1 : row;
  const bool motion = (code & 32) != 0;
  const bool wheel = (code & 64) != 0;
  const int button = DosButton(code & 3);
  if (wheel) {
    p.mouse = false;  // the PC mouse has no wheel
    return;
  }
  if (!motion) {
    if ((code & 3) == 3) {  // the old protocol's release names no button
      p.report.release = held != 0;
      held = 0;
    } else if (released) {
      p.report.button = button;
      p.report.release = true;
      held &= ~(1 << button);
    } else {
      p.report.button = button;
      p.report.press = true;
      held |= 1 << button;
    }
  }
  p.report.buttons = held;
}

// extraModifiers: held with the key on top of what the sequence itself says (rxvt's
// Alt, an Escape before the sequence).
Parsed ParseCsi(std::string_view s, int& held, int extraModifiers) {
  Parsed p;
  const size_t n = s.size();
  if (n < 3) return p;
  if (s[2] == '[') {  // Linux console: ESC [ [ A .. ESC [ [ E are F1 .. F5
    if (n < 4) return p;
    p.status = Status::Complete;
    p.length = 4;
    if (s[3] >= 'A' && s[3] <= 'E') p.key = Modified(static_cast<uint8_t>(key::F1 + s[3] - 'A'), extraModifiers);
    return p;
  }
  if (s[2] == 'M') {  // old mouse protocol: three bytes of button, column, row (each + 32)
    if (n < 6) return p;
    p.status = Status::Complete;
    p.length = 6;
    MouseFromCode(Byte(s, 3) - 32, Byte(s, 4) - 32, Byte(s, 5) - 32, false, held, p);
    return p;
  }
  size_t i = 2;
  while (i < n && Byte(s, i) >= 0x30 && Byte(s, i) <= 0x3F) ++i;
  const std::string_view params = s.substr(2, i - 2);
  // rxvt ends its shifted keys in '$', which is otherwise an intermediate byte.
  if (i < n && s[i] == '$' && !params.empty()) {
    p.status = Status::Complete;
    p.length = i + 1;
    p.key = TildeKey(Parameters(params)[0], kShift | extraModifiers);
    return p;
  }
  while (i < n && Byte(s, i) >= 0x20 && Byte(s, i) <= 0x2F) ++i;
  if (i == n) return p;
  p.status = Status::Complete;
  const uint8_t final = Byte(s, i);
  if (final < 0x40 || final > 0x7E) {  // broken off: drop what came before this byte
    p.length = i;
    return p;
  }
  p.length = i + 1;
  const bool intermediates = i > 2 + params.size();
  if (intermediates) return p;
  const std::vector<int> values = Parameters(params);
  if (!params.empty() && params[0] == '<') {  // SGR mouse: ESC [ < code ; column ; row M/m
    if ((final == 'M' || final == 'm') && values.size() == 3) {
      MouseFromCode(values[0], values[1], values[2], final == 'm', held, p);
    }
    return p;
  }
  if (!params.empty() && (params[0] < '0' || params[0] > '9')) return p;  // private replies
  const int modifiers = (values.size() >= 2 ? ModifiersOf(values[1]) : 0) | extraModifiers;
  if (final == '~' || final == '^' || final == '@') {
    p.key = TildeKey(values[0], modifiers | RxvtModifiers(static_cast<char>(final)));
  } else if (values[0] <= 1) {
    // Letter keys carry "1;modifier" at most; a report such as "ESC[12;40R" is no key.
    // rxvt sends Shift with a cursor key as its lower-case letter.
    const bool rxvtShift = final >= 'a' && final <= 'd';
    p.key = LetterKey(static_cast<char>(final), modifiers | (rxvtShift ? kShift : 0));
  }
  return p;
}

Parsed ParseSs3(std::string_view s, int extraModifiers) {
  Parsed p;
  size_t i = 2;
  while (i < s.size() && Byte(s, i) >= 0x30 && Byte(s, i) <= 0x3F) ++i;  // old modifier forms
  if (i == s.size()) return p;
  p.status = Status::Complete;
  const uint8_t final = Byte(s, i);
  if (final < 0x40 || final > 0x7E) {
    p.length = i;
    return p;
  }
  p.length = i + 1;
  // Old forms carry the modifier before the final ("ESC O 5 A"); rxvt sends Ctrl with
  // a cursor key as its lower-case letter.
  const std::vector<int> values = Parameters(s.substr(2, i - 2));
  const bool rxvtCtrl = final >= 'a' && final <= 'd';
  p.key = LetterKey(static_cast<char>(final),
                    ModifiersOf(values.back()) | (rxvtCtrl ? kCtrl : 0) | extraModifiers);
  // A keypad key with Alt has no key of its own here: dropped whole.
  if (p.key.empty() && extraModifiers == 0) p.key = KeypadKey(static_cast<char>(final));
  return p;
}

// rxvt sends Alt with a cursor, editing or function key as Escape and then the key's
// own sequence: one key, Alt with it (Alt-Up is 0/152). Anything else after a second
// Escape, or the sequence unfinished when the wait for it ends, leaves the first
// Escape alone: the Escape key.
Parsed ParseAltSequence(std::string_view s, bool timedOut) {
  Parsed alone;
  alone.status = Status::Complete;
  alone.length = 1;
  alone.key = key::Escape;
  if (s.size() < 3) return timedOut ? alone : Parsed{};
  if (s[2] != '[' && s[2] != 'O') return alone;
  int held = 0;  // a mouse report is no key: it is read after the Escape
  Parsed p = s[2] == '[' ? ParseCsi(s.substr(1), held, kAlt) : ParseSs3(s.substr(1), kAlt);
  if (p.status == Status::Incomplete) return timedOut || s.size() > kLongestSequence ? alone : Parsed{};
  if (p.mouse || p.length + 1 > kLongestSequence) return alone;
  p.length += 1;
  return p;
}

Parsed ParseEscape(std::string_view s, int& held, bool timedOut) {
  Parsed p;
  if (s.size() < 2) return p;
  if (s[1] == kEsc) return ParseAltSequence(s, timedOut);
  int heldAfter = held;  // taken only if the report counts
  if (s[1] == '[') p = ParseCsi(s, heldAfter, 0);
  else if (s[1] == 'O') p = ParseSs3(s, 0);
  else {
    // Escape and one more byte: Alt with that key. Alt with a letter or digit is a key
    // of its own on the PC; with anything else it is dropped whole.
    p.status = Status::Complete;
    p.length = 2;
    p.key = AltKey(s[1]);
  }
  if (p.status == Status::Complete && p.length > kLongestSequence) {
    // No key is this long: dropped whole, as it is when it comes in pieces.
    p.key.clear();
    p.mouse = false;
  } else if (p.status == Status::Incomplete && s.size() >= kLongestSequence) {
    p.status = Status::Complete;
    p.length = s.size();
    p.overlong = true;
  } else if (p.mouse) {
    held = heldAfter;
  }
  return p;
}

std::string OrdinaryKey(uint8_t byte) {
  if (byte == 0x7F) return "\b";  // the Backspace key sends DEL on most terminals
  if (byte == 0) return key::Extended(key::CtrlAt);  // Ctrl-@ (and Ctrl-Space) read as NUL
  return std::string(1, static_cast<char>(byte));
}

}  // namespace

InputDecoder::Discard InputDecoder::DiscardPhase(std::string_view cut) {
  if (cut.size() < 2) return Discard::None;
  size_t i = 2;
  while (i < cut.size() && Byte(cut, i) >= 0x30 && Byte(cut, i) <= 0x3F) ++i;
  if (cut[1] == 'O') return Discard::Ss3Parameters;
  if (i == cut.size()) return Discard::CsiParameters;
  return Discard::CsiIntermediates;
}

std::vector<InputEvent> InputDecoder::Feed(std::string_view bytes, int msSinceLastByte) {
  std::vector<InputEvent> out;
  if (msSinceLastByte >= kLoneEscapeMs) Decode(out, true);
  pending_.append(bytes);
  Decode(out, false);
  return out;
}

std::vector<InputEvent> InputDecoder::Idle(int msSinceLastByte) {
  std::vector<InputEvent> out;
  if (msSinceLastByte >= kLoneEscapeMs) Decode(out, true);
  return out;
}

void InputDecoder::Expire(std::vector<InputEvent>& out) {
  if (pending_.size() == 1 && pending_[0] == kEsc && droppedBytes_ == 0) out.push_back({key::Escape, {}});
  pending_.clear();  // an unfinished sequence or character is dropped whole
  droppedBytes_ = 0;
}

void InputDecoder::Decode(std::vector<InputEvent>& out, bool timedOut) {
  size_t at = 0;
  // A key that starts in the bytes a flush dropped gives nothing.
  size_t keyStart = 0, eventsBefore = out.size();
  const auto dropIfFlushed = [&] {
    if (keyStart < droppedBytes_) out.resize(eventsBefore);
  };
  while (at < pending_.size()) {
    dropIfFlushed();
    keyStart = at;
    eventsBefore = out.size();
    const std::string_view rest = std::string_view(pending_).substr(at);
    const uint8_t first = Byte(rest, 0);
    if (discarding_ != Discard::None) {
      // The same bytes end the sequence as when it is parsed whole.
      const bool parameter = first >= 0x30 && first <= 0x3F;
      const bool intermediate = first >= 0x20 && first <= 0x2F;
      const bool final = first >= 0x40 && first <= 0x7E;
      if (discarding_ == Discard::CsiParameters && first == '$') {
        discarding_ = Discard::None;  // rxvt's final
        ++at;
      } else if (parameter && discarding_ != Discard::CsiIntermediates) {
        ++at;
      } else if (intermediate && discarding_ != Discard::Ss3Parameters) {
        discarding_ = Discard::CsiIntermediates;
        ++at;
      } else if (final) {
        discarding_ = Discard::None;
        ++at;
      } else {
        discarding_ = Discard::None;  // broken off: this byte is read on its own
      }
    } else if (first == static_cast<uint8_t>(kEsc)) {
      const Parsed p = ParseEscape(rest, mouseButtons_, timedOut);
      if (p.status == Status::Incomplete) break;
      if (p.mouse) out.push_back({{}, p.report});
      else if (!p.key.empty()) out.push_back({p.key, {}});
      if (p.overlong) discarding_ = DiscardPhase(rest.substr(0, p.length));
      at += p.length;
    } else if (first < 0x80) {
      out.push_back({OrdinaryKey(first), {}});
      ++at;
    } else if (!utf8_) {
      const int code = UnicodeToCp437(first);
      if (code > 0) out.push_back({std::string(1, static_cast<char>(code)), {}});
      ++at;
    } else {
      const Utf8Prefix character = DecodeUtf8Prefix(rest);
      if (character.status == Utf8Prefix::Status::Incomplete) break;
      if (character.status == Utf8Prefix::Status::Invalid) {
        ++at;
        continue;
      }
      const int code = UnicodeToCp437(character.character);
      if (code > 0) out.push_back({std::string(1, static_cast<char>(code)), {}});
      at += character.length;
    }
  }
  dropIfFlushed();
  droppedBytes_ = droppedBytes_ > at ? droppedBytes_ - at : 0;
  pending_.erase(0, at);
  if (timedOut) discarding_ = Discard::None;
  if (timedOut && !pending_.empty()) Expire(out);
}

}  // namespace platform::terminal
