#pragma once
// What the environment says about the terminal: colours, the adapter the program
// detects, whether there is a mouse.

#include "platform/console.h"
#include "platform/terminal/screen_renderer.h"

namespace platform::terminal {

struct TerminalSettings {
  ColourMode colours = ColourMode::Standard16;
  Adapter adapter = Adapter::Vga;
  bool mouse = true;
};

// NO_COLOR (set and not empty) makes the adapter monochrome; COLORTERM truecolor or
// 24bit gives the exact palette except on the Linux console.
TerminalSettings ChooseSettings(const char* noColor, const char* colorTerm, const char* term);

}  // namespace platform::terminal
