#include "driver/arcpick2.h"
#include "driver/user_list.h"
#include "platform/terminal/terminal_platform.h"
#include "platform/terminal/terminal_signals.h"

int main(int argc, char** argv) {
  // A signal that ends the run still takes the program's list away and brings the
  // user's back.
  platform::terminal::SetEndingSignalHook(&driver::UndoAfterSignal);
  return platform::terminal::RunOnTerminal(argc, argv, [] { driver::RunArcpick(); });
}
