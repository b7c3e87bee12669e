#pragma once
// Turns the bytes a terminal sends into PC keys and mouse reports. A pure function of
// the bytes and of the time since the previous byte, so every terminal family's
// sequences, split reads and the lone Escape are rows of a table.

#include <string>
#include <string_view>
#include <vector>

namespace platform::terminal {

// An Escape with nothing after it for this long is the Escape key; the wait starts
// again with every byte, so a sequence split across reads still decodes.
inline constexpr int kLoneEscapeMs = 50;

struct MouseReport {
  int column = 1;   // 1-based cells
  int row = 1;
  int buttons = 0;  // after this report: bit 0 left, bit 1 right, bit 2 middle
  int button = -1;  // the button pressed or released (0 left, 1 right, 2 middle), -1 for motion
  bool press = false;
  bool release = false;
  friend bool operator==(const MouseReport&, const MouseReport&) = default;
};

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
};

}  // namespace platform::terminal
