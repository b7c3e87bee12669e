#include "platform/terminal/terminal_settings.h"

#include <string_view>

#include "platform/terminal/terminal_source.h"

namespace platform::terminal {

TerminalSettings ChooseSettings(const char* noColor, const char* colorTerm, const char* term) {
  TerminalSettings settings;
  const std::string_view termName = term == nullptr ? "" : term;
  const std::string_view colourTerm = colorTerm == nullptr ? "" : colorTerm;
  if (noColor != nullptr && *noColor != '\0') {
    settings.colours = ColourMode::Monochrome;
    settings.adapter = Adapter::Mda;
  } else if ((colourTerm == "truecolor" || colourTerm == "24bit") && termName != "linux") {
    settings.colours = ColourMode::TrueColour;
  }
  settings.mouse = TerminalReportsMouse(term);
  return settings;
}

}  // namespace platform::terminal
