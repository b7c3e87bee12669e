#pragma once
// Child programs on a pseudo-terminal of 80x25: the user's keys go to the child, what
// it prints lands on the screen through the console's teletype output at the cursor.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/runner.h"

namespace platform {
class Console;
}

namespace platform::terminal {

class TerminalInput;

class PtyRunner final : public CommandRunner {
 public:
  PtyRunner(DosFiles& files, Console& console, TerminalInput& input)
      : files_(files), console_(console), input_(input) {}

 protected:
  void Launch(const std::string& program, const std::vector<std::string>& arguments) override;

 private:
  DosFiles& files_;
  Console& console_;
  TerminalInput& input_;
};

// The program's file: in the folder (its name matched without regard to case), then
// along the search path.
std::optional<std::filesystem::path> FindProgram(const std::string& name,
                                                 const std::filesystem::path& folder,
                                                 const char* searchPath);

}  // namespace platform::terminal
