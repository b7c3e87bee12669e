/*
 * Picks the display settings from environment strings by a chain in which the first match decides
 * the colours. A null string counts as empty, and the mouse is settled from TERM alone.
 */
#include "platform/terminal/terminal_settings.h"

#include <string_view>

#include "platform/terminal/terminal_source.h"

namespace platform::terminal {

TerminalSettings ChooseSettings(const char* noColor, const char* colorTerm, const char* term,
                                const char* forcedColours) {
  TerminalSettings settings;
  const std::string_view termName = term == nullptr ? "" : term;
  const std::string_view colourTerm = colorTerm == nullptr ? "" : colorTerm;
  const bool linuxConsole = termName == "linux";
  if (noColor != nullptr && *noColor != '\0') {
    settings.colours = ColourMode::Monochrome;
    settings.adapter = Adapter::Mda;
  } else if (forcedColours != nullptr && std::string_view(forcedColours) == "16") {
    settings.colours = ColourMode::Standard16;
  } else if (!linuxConsole) {
    if (colourTerm == "truecolor" || colourTerm == "24bit") settings.colours = ColourMode::TrueColour;
    else if (termName.ends_with("-256color")) settings.colours = ColourMode::Palette256;
    // TERM xterm-256color without COLORTERM gives the 256-colour palette and still asks; the other
    // branches leave askTerminal false.
    settings.askTerminal = settings.colours != ColourMode::TrueColour;
  }
  settings.mouse = TerminalReportsMouse(term);
  return settings;
}

}  // namespace platform::terminal
