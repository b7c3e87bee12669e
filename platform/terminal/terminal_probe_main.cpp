// A tiny program on the terminal platform, for tests that watch the terminal from
// outside: it draws a line, switches the mouse on, shows the command tail and waits
// for keys; "q" ends it through the process's exit, "x" with an error.

#include <string>

#include "platform/errors.h"
#include "platform/platform.h"
#include "platform/terminal/terminal_platform.h"

namespace {

void Put(platform::Console& console, int row, const std::string& text, uint8_t attribute) {
  for (size_t i = 0; i < text.size(); ++i) {
    console.Active()[platform::CellIndex(row, static_cast<int>(i) + 1)] =
        platform::Cell{static_cast<uint8_t>(text[i]), attribute};
  }
  console.Present();
}

void Probe() {
  platform::Platform& p = platform::Current();
  p.process.IgnoreBreak();
  int16_t ax = platform::mouse_function::ButtonsAndPosition, bx = 0, cx = 0, dx = 0;
  p.mouse.Interrupt33(ax, bx, cx, dx);
  Put(p.console, 1, "tail=[" + p.process.CommandTail() + "]", 0x1E);
  Put(p.console, 2, "probe ready", 0x0F);
  p.console.SetCursor(3, 1);
  std::string keys;
  for (;;) {
    const std::string key = p.keyboard.PollKey();
    if (key.empty()) continue;
    if (key == "q") p.process.Exit(0);
    if (key == "x") throw platform::DosError(platform::error::DiskNotReady);
    keys += key[0] == '\0' ? "<" + std::to_string(static_cast<uint8_t>(key[1])) + ">"
                           : "<" + std::to_string(static_cast<uint8_t>(key[0])) + ">";
    Put(p.console, 4, "keys=" + keys, 0x07);
  }
}

}  // namespace

int main(int argc, char** argv) { return platform::terminal::RunOnTerminal(argc, argv, Probe); }
