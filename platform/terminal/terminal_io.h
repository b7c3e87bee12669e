#pragma once
// Small, careful wrappers for talking to the terminal.

#include <string_view>

namespace platform::terminal {

// Writes everything, through short writes and interrupted calls. False when the
// terminal has gone away.
bool WriteAll(int fd, std::string_view bytes);

struct TerminalSize {
  int rows = 25;
  int columns = 80;
};
// The terminal's size; 80x25 when it does not say.
TerminalSize SizeOf(int fd);

// Monotonic milliseconds, for input timing.
long long MonotonicMs();

}  // namespace platform::terminal
