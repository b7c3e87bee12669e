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

// The key of a letter-final sequence (CSI or SS3): cursor keys, Home/End, F1-F4.
std::string LetterKey(char final) {
  switch (final) {
    case 'A': case 'a': return key::Extended(key::Up);
    case 'B': case 'b': return key::Extended(key::Down);
    case 'C': case 'c': return key::Extended(key::Right);
    case 'D': case 'd': return key::Extended(key::Left);
    case 'H': return key::Extended(key::Home);
    case 'F': return key::Extended(key::End);
    case 'P': return key::Extended(key::F1);
    case 'Q': return key::Extended(key::F1 + 1);
    case 'R': return key::Extended(key::F1 + 2);
    case 'S': return key::Extended(key::F1 + 3);
    case 'Z': return key::Extended(15);  // Shift-Tab
    default: return {};
  }
}

// The key of "ESC [ n ~" (and rxvt's modified forms ending in ^, @ or $).
std::string TildeKey(int number) {
  switch (number) {
    case 1: case 7: return key::Extended(key::Home);
    case 2: return key::Extended(key::Ins);
    case 3: return key::Extended(key::Del);
    case 4: case 8: return key::Extended(key::End);
    case 5: return key::Extended(key::PgUp);
    case 6: return key::Extended(key::PgDn);
    case 11: case 12: case 13: case 14: case 15:
      return key::Extended(static_cast<uint8_t>(key::F1 + number - 11));
    case 17: case 18: case 19: case 20: case 21:
      return key::Extended(static_cast<uint8_t>(key::F1 + 5 + number - 17));
    case 23: return key::Extended(key::F11);
    case 24: return key::Extended(key::F12);
    default: return {};
  }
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

Parsed ParseCsi(std::string_view s, int& held) {
  Parsed p;
  const size_t n = s.size();
  if (n < 3) return p;
  if (s[2] == '[') {  // Linux console: ESC [ [ A .. ESC [ [ E are F1 .. F5
    if (n < 4) return p;
    p.status = Status::Complete;
    p.length = 4;
    if (s[3] >= 'A' && s[3] <= 'E') p.key = key::Extended(static_cast<uint8_t>(key::F1 + s[3] - 'A'));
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
    p.key = TildeKey(Parameters(params)[0]);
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
  if (final == '~' || final == '^' || final == '@') {
    p.key = TildeKey(values[0]);
  } else if (values[0] <= 1) {
    // Letter keys carry "1;modifier" at most; a report such as "ESC[12;40R" is no key.
    p.key = LetterKey(static_cast<char>(final));
  }
  return p;
}

Parsed ParseSs3(std::string_view s) {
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
  p.key = LetterKey(static_cast<char>(final));
  if (p.key.empty()) p.key = KeypadKey(static_cast<char>(final));
  return p;
}

Parsed ParseEscape(std::string_view s, int& held) {
  Parsed p;
  if (s.size() < 2) return p;
  if (s[1] == kEsc) {  // the first Escape stood alone
    p.status = Status::Complete;
    p.length = 1;
    p.key = key::Escape;
    return p;
  }
  int heldAfter = held;  // taken only if the report counts
  if (s[1] == '[') p = ParseCsi(s, heldAfter);
  else if (s[1] == 'O') p = ParseSs3(s);
  else {
    // Escape and one more byte (a meta key): not a key of the PC, dropped whole.
    p.status = Status::Complete;
    p.length = 2;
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

size_t Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

std::string OrdinaryKey(uint8_t byte) {
  if (byte == 0x7F) return "\b";  // the Backspace key sends DEL on most terminals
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
  if (pending_.size() == 1 && pending_[0] == kEsc) out.push_back({key::Escape, {}});
  pending_.clear();  // an unfinished sequence or character is dropped whole
}

void InputDecoder::Decode(std::vector<InputEvent>& out, bool timedOut) {
  size_t at = 0;
  while (at < pending_.size()) {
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
      const Parsed p = ParseEscape(rest, mouseButtons_);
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
      const size_t length = Utf8Length(first);
      if (length == 0) {
        ++at;
        continue;
      }
      if (rest.size() < length) break;
      char32_t c = first & (0xFF >> (length + 1));
      bool valid = true;
      for (size_t k = 1; k < length; ++k) {
        const uint8_t b = Byte(rest, k);
        if ((b & 0xC0) != 0x80) valid = false;
        c = (c << 6) | (b & 0x3F);
      }
      if (!valid) {
        ++at;
        continue;
      }
      const int code = UnicodeToCp437(c);
      if (code > 0) out.push_back({std::string(1, static_cast<char>(code)), {}});
      at += length;
    }
  }
  pending_.erase(0, at);
  if (timedOut) discarding_ = Discard::None;
  if (timedOut && !pending_.empty()) Expire(out);
}

}  // namespace platform::terminal
