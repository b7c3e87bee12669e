#include "driver/arcpick2.h"

#include <cstdlib>

#include "platform/platform.h"

namespace driver {

ProgramState& State() {
  static ProgramState state;
  return state;
}

void InstallErrorHandler() {
  State() = ProgramState{};
  // A run in the same process as an earlier one (tests) starts with nothing recorded.
  Kept().Forget();
}

}  // namespace driver

namespace driver {

void ExitProgram(int exitCode) {
  platform::Current().process.Exit(exitCode);
  std::abort();  // an Exit that comes back would let the run go on past its end
}

}  // namespace driver
