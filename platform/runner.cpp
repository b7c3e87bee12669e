/*
 * Measures the command line a child would get and refuses one over the limit before anything
 * starts, then hands the name and the untouched argument list to Launch, which each platform
 * supplies.
 */
#include "platform/runner.h"

#include "platform/errors.h"

namespace platform {

size_t CommandRunner::CommandLineLength(const std::string& program,
                                        const std::vector<std::string>& arguments) {
  size_t length = program.size();
  // The 1 is the blank before each argument: "unzip", "-o", "A.ZIP" make 5 + 3 + 6 = 14.
  for (const auto& argument : arguments) length += 1 + argument.size();
  return length;
}

void CommandRunner::Run(const std::string& program, const std::vector<std::string>& arguments) {
  if (CommandLineLength(program, arguments) > kMaxCommandLine) {
    throw DosError(error::IllegalFunctionCall, "command line longer than 124 characters");
  }
  Launch(program, arguments);
}

}  // namespace platform
