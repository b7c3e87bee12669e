#pragma once
// Running another program and waiting for it. The program name and its arguments go
// over as a list, each argument whole: nothing in them is interpreted by a shell, so a
// member name with blanks, ; & | < > or quotes reaches the child as one argument.

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// The longest command line (name, arguments, single blanks between them) a run takes.
inline constexpr size_t kMaxCommandLine = 124;

// Set to "1" in the environment of every program a run starts. The unzip program
// then knows that its messages land on this program's screen, which the next run
// clears, and waits for a key after a failure; started by the user, it never waits.
inline constexpr const char* kRunByArcpickVariable = "ARCPICK_CHILD";

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;

  // Runs the program (named without drive or directory: looked for in the current
  // directory, then along PATH) in the host folder of the current directory of the
  // current drive, and waits for it. Its exit status is not collected.
  // Throws DosError 5 for a command line longer than 124 characters or a failure to
  // start, 7 for lack of memory or processes. A program that is not found is reported
  // on the screen in one line and is no error.
  void Run(const std::string& program, const std::vector<std::string>& arguments);

  // Length of the command line that Run would make.
  static size_t CommandLineLength(const std::string& program,
                                  const std::vector<std::string>& arguments);

 protected:
  // Arguments are code page 437, as the program holds them.
  virtual void Launch(const std::string& program, const std::vector<std::string>& arguments) = 0;
};

}  // namespace platform
