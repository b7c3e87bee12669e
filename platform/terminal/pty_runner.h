#pragma once
// Child programs on a pseudo-terminal of 80x25: the user's keys go to the child, what
// it prints lands on the screen through the console's teletype output at the cursor.
// A program name is looked up at its first run only; every run starts that same file.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos_files.h"
#include "platform/runner.h"
#include "platform/terminal/program_search.h"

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
  // The program file of a name, or nothing when its first run did not find one.
  const ProgramFile* Resolved(const std::string& name, const std::filesystem::path& folder);

  DosFiles& files_;
  Console& console_;
  TerminalInput& input_;
  std::map<std::string, std::optional<ProgramFile>> programs_;
};

}  // namespace platform::terminal
