#pragma once
// What the terminal says of itself. Many terminals show 256 or direct colours under a
// TERM that names fewer (Debian's xterm runs as TERM=xterm), so the terminal is asked
// once at start for its secondary device attributes, with the primary ones behind as a
// marker every terminal answers; a terminal that answers neither is waited for no
// longer than kTerminalAnswerMs.

#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal/screen_renderer.h"

namespace platform::terminal {

inline constexpr int kTerminalAnswerMs = 100;
// Secondary device attributes, then primary ones.
inline constexpr const char* kTerminalQuery = "\x1b[>c\x1b[c";

// The colours a terminal is known to show from its answer to the secondary device
// attributes ("ESC [ > kind ; version ; ... c" somewhere in the bytes): xterm from
// patch 111 the 256-colour palette and from patch 331 direct colour; VTE, kitty and
// foot direct colour; tmux and screen, which answer for themselves whatever runs them,
// the 256-colour palette. Nothing for any other answer, or none (the Linux console).
std::optional<ColourMode> ColoursFromAnswer(std::string_view bytes);

// Asks and reads the answers; returns every byte read meanwhile (answers and keys the
// user typed), for the key decoder, which drops the answers.
std::string AskTerminal(int inFd, int outFd, int limitMs = kTerminalAnswerMs);

}  // namespace platform::terminal
