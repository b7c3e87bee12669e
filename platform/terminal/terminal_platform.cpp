// Placeholder until the terminal platform lands.
#include "platform/terminal/terminal_platform.h"

#include <cstdio>

namespace platform::terminal {
int RunOnTerminal(int, char**, const std::function<void()>&) {
  std::fputs("arcpick: the terminal platform is not built yet\n", stderr);
  return 2;
}
}  // namespace platform::terminal
