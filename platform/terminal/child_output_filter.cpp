#include "platform/terminal/child_output_filter.h"

#include <cstdint>

#include "platform/cp437.h"

namespace platform::terminal {
namespace {

bool KeptControl(uint8_t b) { return b == '\r' || b == '\n' || b == '\b' || b == '\t' || b == '\a'; }

size_t Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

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
      if ((b & 0xC0) == 0x80) {
        partial_ += ch;
        if (partial_.size() == Utf8Length(static_cast<uint8_t>(partial_[0]))) {
          out += Utf8ToCp437(partial_);
          partial_.clear();
        }
        continue;
      }
      out += '?';  // the character broke off
      partial_.clear();
    }
    if (b == 0x1B) {
      state_ = State::Escape;
    } else if (b < 0x20 || b == 0x7F) {
      if (KeptControl(b)) out += ch;
    } else if (b < 0x80) {
      out += ch;
    } else if (Utf8Length(b) != 0) {
      partial_ += ch;
    } else {
      out += '?';
    }
  }
  return out;
}

}  // namespace platform::terminal
