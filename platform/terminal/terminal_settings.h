#pragma once
// What the environment says about the terminal: colours, the adapter the program
// detects, whether there is a mouse, and whether to ask the terminal itself.

#include "platform/console.h"
#include "platform/terminal/screen_renderer.h"

namespace platform::terminal {

struct TerminalSettings {
  ColourMode colours = ColourMode::Standard16;
  Adapter adapter = Adapter::Vga;
  bool mouse = true;
  // Whether the terminal's own answer may give more colours (see terminal_answer.h).
  bool askTerminal = false;
};

// NO_COLOR (set and not empty) makes the adapter monochrome; ARCPICK_COLOURS=16 keeps
// to the 16 standard colours; otherwise COLORTERM truecolor or 24bit gives the exact
// palette and a TERM ending in -256color the 256-colour palette, except on the Linux
// console, which has 16. Where that leaves less than direct colour, the terminal is
// asked.
TerminalSettings ChooseSettings(const char* noColor, const char* colorTerm, const char* term,
                                const char* forcedColours = nullptr);

// Whether TERM names a terminal that can place the cursor: not unset, empty or "dumb",
// and not one whose terminfo entry (where there is one) has no cursor addressing.
bool TerminalPlacesTheCursor(const char* term);

}  // namespace platform::terminal
