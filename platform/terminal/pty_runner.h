#pragma once
// Child programs on a pseudo-terminal of 80x25: the user's keys go to the child, what
// it prints lands on the screen through the console's teletype output at the cursor.
// A program name is looked up at its first run only; every run starts that same file.
// A run's terminal serves the next run too when every holder has closed it (its
// settings, size and queues made new again): making one costs more than all the rest
// of a short run's steps.

#include <termios.h>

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
  ~PtyRunner() override;
  PtyRunner(const PtyRunner&) = delete;
  PtyRunner& operator=(const PtyRunner&) = delete;

 protected:
  void Launch(const std::string& program, const std::vector<std::string>& arguments) override;

 private:
  // The program file of a name, or nothing when its first run did not find one.
  const ProgramFile* Resolved(const std::string& name, const std::filesystem::path& folder);
  // The terminal of a run: the kept one as new, when it is free, else a new one. Throws
  // DosError when none can be made.
  void OpenTerminal(int& master, int& slave);

  DosFiles& files_;
  Console& console_;
  TerminalInput& input_;
  std::map<std::string, std::optional<ProgramFile>> programs_;
  // The last run's terminal, kept (-1: none), its slave's name, its settings when new.
  int keptMaster_ = -1;
  std::string keptSlave_;
  termios newModes_{};
};

}  // namespace platform::terminal
