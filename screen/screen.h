#pragma once
// The text-screen toolkit: text straight into the text buffer, framed windows with
// title, shadow, growing animation and sounds, a stack of saved screen regions, mouse
// requests and a key-or-click wait, timer-paced delays and speaker sounds.
// Every argument is taken by reference; only MouseCall and WaitKeyOrClick write theirs.
// Nothing is ever written outside the 80x25 buffer, whatever the coordinates.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace screen {

// ---- direct text output ----

struct VideoInfo {
  int16_t adapterCode;     // 0 MDA, 1 Hercules, 2 CGA, 3 EGA, 4 VGA
  uint16_t bufferSegment;  // B000h monochrome, B800h otherwise
};
VideoInfo DetectVideo();
// The two entry points the program itself never calls.
void GetAdapterCode(int16_t& adapterCode);
void GetScreenLimits(int16_t& lastRow, int16_t& lastColumn);

// The text at (row, column) in the attribute's low byte, one cell per byte, no control
// codes interpreted; the offset arithmetic is 16-bit, so a text runs on past column 80
// into the next row and a column of 0 or less starts in the row above.
void PrintAt(const std::string& text, const int16_t& row, const int16_t& column,
             const int16_t& attribute);

// ---- timer delay and speaker sounds ----

uint16_t ReadTimerCount();
void TimerDelay(const uint16_t& stamp, const int16_t& counts);
void PlayTone(const uint16_t& divisor);
void SpeakerOff();
void RisingSweep();
void FallingSweep();
void ShortBeep();

// ---- framed window ----

// A frame: a style number 0-5 of the frame style table, or the caller's eight frame
// characters in slot order (top-left corner, top edge, top-right corner, right edge,
// bottom-right corner, bottom edge, bottom-left corner, left edge).
struct Frame {
  Frame(int16_t styleNumber) : style(styleNumber) {}  // NOLINT: a style number is a frame
  explicit Frame(const std::array<uint8_t, 8>& characters) : custom(true), slots(characters) {}
  int16_t style = 0;
  bool custom = false;
  std::array<uint8_t, 8> slots{};
};

void DrawBox(const std::string& title, const int16_t& titlePosition, const int16_t& top,
             const int16_t& left, const int16_t& bottom, const int16_t& right,
             const int16_t& attribute, const Frame& frame, const int16_t& shadow,
             const int16_t& sound);

// ---- screen region save and restore ----

// A caller-owned array of 16-bit words, all 0 before its first use; word 0 is the
// byte offset of the newest record's flag word (0: empty).
using SaveStack = std::vector<uint16_t>;

void SaveAndDrawBox(const std::string& title, const int16_t& titlePosition, const int16_t& top,
                    const int16_t& left, const int16_t& bottom, const int16_t& right,
                    const int16_t& attribute, const Frame& frame, const int16_t& shadow,
                    const int16_t& sound, SaveStack& saveStack);
// Pushes one record; a record that would not fit the stack, or a region not wholly on
// the screen, is refused and the stack left as it was.
void SaveRegion(const int16_t& top, const int16_t& left, const int16_t& bottom,
                const int16_t& right, const bool& grows, const int16_t& sound,
                SaveStack& saveStack);
void RestoreBox(SaveStack& saveStack);

// ---- mouse and key wait ----

void MouseCall(int16_t& ax, int16_t& bx, int16_t& cx, int16_t& dx, const int16_t& enabled);
// On entry the time limit in clock ticks (0: none); on return the result: a key's code,
// 256 + scan code, 512 + buttons, or 0 when the time ran out.
void WaitKeyOrClick(int16_t& timeoutTicks);

}  // namespace screen
