#include "platform/terminal/child_output_filter.h"

#include <cstdint>

#include "platform/cp437.h"

namespace platform::terminal {
namespace {

bool KeptControl(uint8_t b) { return b == '\r' || b == '\n' || b == '\b' || b == '\t' || b == '\a'; }

}  // namespace

std::string ChildOutputFilter::Filter(std::string_view bytes) {
  std::string out;
  for (const char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    switch (state_) {
      case State::Escape:
        // ESC [ is a control sequence; ESC ] P X ^ _ open a string; ESC and one byte is done.
        if (b == '[') state_ = State::Csi;
        else if (b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_') state_ = State::String;
        else if (b >= 0x20 && b <= 0x2F) state_ = State::Escape;  // ESC ( B and the like
        else state_ = State::Text;
        continue;
      case State::Csi:
        if (b >= 0x40 && b <= 0x7E) state_ = State::Text;
        else if (b == 0x1B) state_ = State::Escape;
        continue;
      case State::String:
        if (b == '\a') state_ = State::Text;
        else if (b == 0x1B) state_ = State::StringEscape;
        continue;
      case State::StringEscape:
        state_ = b == '\\' ? State::Text : State::String;
        continue;
      case State::Text: break;
    }
    if (!partial_.empty()) {
      partial_ += ch;
      const Utf8Prefix character = DecodeUtf8Prefix(partial_);
      if (character.status == Utf8Prefix::Status::Incomplete) continue;
      partial_.clear();
      if (character.status == Utf8Prefix::Status::Complete) {
        const int code = UnicodeToCp437(character.character);
        out += code < 0 ? '?' : static_cast<char>(code);
        continue;
      }
      out += '?';  // the character broke off; the byte that broke it is read on its own
    }
    if (b == 0x1B) {
      state_ = State::Escape;
    } else if (b < 0x20 || b == 0x7F) {
      if (KeptControl(b)) out += ch;
    } else if (b < 0x80) {
      out += ch;
    } else if (DecodeUtf8Prefix(std::string_view(&ch, 1)).status == Utf8Prefix::Status::Incomplete) {
      partial_ += ch;
    } else {
      out += '?';
    }
  }
  return out;
}

}  // namespace platform::terminal
