#pragma once
// The keyboard as the program sees it: one queue of keys typed ahead, read in order.
// A key is a Key string: one character (13 Enter, 27 Escape, ...) or NUL followed by
// a PC scan code for an extended key (72 Up, 80 Down, ...; Ctrl-Break gives NUL, NUL).

#include <cstdint>
#include <string>

namespace platform {

class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // The next waiting key, or "" when none is waiting. A poll that finds none waits for
  // input first, so that polling loops sit idle: until a key comes, or no longer than
  // the wait limit (or, with a mouse button held, a few milliseconds).
  virtual std::string PollKey() = 0;

  // DOS console input, as the key-or-click wait uses it.
  // Discard every key already waiting (function 0Ch).
  virtual void FlushInput() = 0;
  // Whether a character is waiting (function 0Bh); may idle briefly like PollKey.
  virtual bool InputReady() = 0;
  // Read one character without echo (function 07h), waiting if none is there. An
  // extended key comes as 0, and the next call gives its scan code.
  virtual uint8_t ReadCharNoEcho() = 0;
  // Empty the BIOS keyboard buffer (head := tail): keys typed but not yet read are dropped.
  virtual void FlushBiosBuffer() = 0;

  // From now on an empty poll or status call waits at most this many timer counts
  // before it answers (0: until input comes), for a caller that must look at the
  // clock in time.
  virtual void SetWaitLimit(uint32_t timerCounts) = 0;
};

// Key strings for the keys the program knows.
namespace key {
inline std::string Extended(uint8_t scanCode) { return std::string{'\0', static_cast<char>(scanCode)}; }
inline constexpr uint8_t Up = 72, Down = 80, Left = 75, Right = 77, PgUp = 73, PgDn = 81,
                         Home = 71, End = 79, Ins = 82, Del = 83, F1 = 59, F10 = 68,
                         F11 = 133, F12 = 134;
// The codes the BIOS gives keys held with Shift, Ctrl or Alt. F2 to F10 follow F1's code
// in order, F12 follows F11's.
inline constexpr uint8_t ShiftF1 = 84, CtrlF1 = 94, AltF1 = 104, ShiftF11 = 135, CtrlF11 = 137, AltF11 = 139;
inline constexpr uint8_t CtrlUp = 141, CtrlDown = 145, CtrlLeft = 115, CtrlRight = 116, CtrlHome = 119,
                         CtrlEnd = 117, CtrlPgUp = 132, CtrlPgDn = 118, CtrlIns = 146, CtrlDel = 147;
inline constexpr uint8_t AltUp = 152, AltDown = 160, AltLeft = 155, AltRight = 157, AltHome = 151,
                         AltEnd = 159, AltPgUp = 153, AltPgDn = 161, AltIns = 162, AltDel = 163;
inline constexpr uint8_t ShiftTab = 15, AltBackspace = 14, AltEnter = 28, AltTab = 165, CtrlAt = 3;
// Alt with a letter gives the letter key's own scan code: the top row Q to P from AltQ
// on, the middle row A to L from AltA, the bottom row Z to M from AltZ. Alt with 1 to 9
// follows Alt1, then come Alt with 0, - and =.
inline constexpr uint8_t AltQ = 16, AltA = 30, AltZ = 44, Alt1 = 120, Alt0 = 129, AltMinus = 130, AltEquals = 131;
inline const std::string Enter = "\r";
inline const std::string Escape = "\x1b";
inline const std::string Space = " ";
}  // namespace key

}  // namespace platform
