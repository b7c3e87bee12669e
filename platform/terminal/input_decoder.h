#pragma once
// Turns the bytes a terminal sends into PC keys and mouse reports. A pure function of
// the bytes and of the time since the previous byte, so every terminal family's
// sequences, split reads and the lone Escape are rows of a table.

#include <string>
#include <string_view>
#include <vector>

#include "platform/input_source.h"

namespace platform::terminal {

// An Escape with nothing after it for this long is the Escape key; the wait starts
// again with every byte, so a sequence split across reads still decodes.
inline constexpr int kLoneEscapeMs = 50;

using platform::MouseReport;

struct InputEvent {
  std::string key;  // a Key string; empty for a mouse report
  MouseReport mouse;
  bool IsMouse() const { return key.empty(); }
};

class InputDecoder {
 public:
  // utf8: bytes of 128 and above are UTF-8 and become their code page 437 characters;
  // otherwise they are taken as Latin-1.
  explicit InputDecoder(bool utf8 = true) : utf8_(utf8) {}

  // Bytes that arrived msSinceLastByte after the previous ones.
  std::vector<InputEvent> Feed(std::string_view bytes, int msSinceLastByte);
  // Nothing more arrived for msSinceLastByte: an Escape waiting alone long enough
  // becomes the Escape key, an unfinished sequence is dropped.
  std::vector<InputEvent> Idle(int msSinceLastByte);
  bool Pending() const { return !pending_.empty(); }
  // The bytes held so far give no key (a flush came while an Escape waited for the
  // rest of its sequence): what they start is dropped whole when it completes.
  void DropPending() { droppedBytes_ = pending_.size(); }

 private:
  void Decode(std::vector<InputEvent>& out, bool timedOut);
  void Expire(std::vector<InputEvent>& out);

  bool utf8_;
  std::string pending_;
  // The rest of a sequence too long to be a key is being dropped, up to its final
  // byte; where in the sequence it was cut tells which bytes still belong to it.
  enum class Discard { None, CsiParameters, CsiIntermediates, Ss3Parameters };
  Discard discarding_ = Discard::None;
  static Discard DiscardPhase(std::string_view cut);
  // Mouse buttons held, as the reports have told them.
  int mouseButtons_ = 0;
  // The first bytes of pending_ whose key a flush dropped.
  size_t droppedBytes_ = 0;
};

}  // namespace platform::terminal
