#pragma once
// What a child program prints, made fit for the teletype: UTF-8 decoded back to code
// page 437, escape sequences dropped, controls other than CR, LF, BS, TAB and BEL
// dropped. Keeps its state across chunks, so a sequence or character split between
// two reads still comes out right.

#include <string>
#include <string_view>

namespace platform::terminal {

class ChildOutputFilter {
 public:
  std::string Filter(std::string_view bytes);

 private:
  enum class State { Text, Escape, Csi, String, StringEscape };
  State state_ = State::Text;
  std::string partial_;  // an unfinished UTF-8 character
};

}  // namespace platform::terminal
