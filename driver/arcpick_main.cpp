#include <cstdio>
#include <cstring>

#include "driver/arcpick2.h"
#include "driver/user_list.h"
#include "platform/terminal/terminal_platform.h"
#include "platform/terminal/terminal_signals.h"

namespace {

constexpr const char* kVersion = "arcpick " ARCPICK_VERSION " (BACKUP DISK RESCUE)\n";
constexpr const char* kHelp =
    R"(usage: arcpick ARCHIVE
       arcpick --help | --version

Restores chosen members of a ZIP backup archive: it shows the members in a
list on the terminal, Space tags one, Enter restores the tagged ones into the
current folder, Escape cancels. ARCHIVE is a DOS path, quoted in a shell so
that its backslashes stay (arcpick 'A:\BACKUP.ZIP'), or a path on this machine.

More in the manual page, man arcpick.
)";

}  // namespace

int main(int argc, char** argv) {
  // The whole command tail is the archive's path; only these two words alone, which
  // name no archive anyone keeps, are taken for questions about the program. They
  // need no terminal.
  if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    std::fputs(std::strcmp(argv[1], "--version") == 0 ? kVersion : kHelp, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // A signal that ends the run still takes the program's list away and brings the
  // user's back.
  platform::terminal::SetEndingSignalHook(&driver::UndoAfterSignal);
  return platform::terminal::RunOnTerminal(argc, argv, [] { driver::RunArcpick(); });
}
