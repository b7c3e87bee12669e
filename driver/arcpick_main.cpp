#include "driver/arcpick2.h"
#include "platform/terminal/terminal_platform.h"

int main(int argc, char** argv) {
  return platform::terminal::RunOnTerminal(argc, argv, [] { driver::RunArcpick(); });
}
