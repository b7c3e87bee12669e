// The one way a run ends: files closed, what is left of the run's own "list.txt"
// removed and the user's put back, the starting directory current again, the cursor
// on row 23.

#include "driver/arcpick2.h"
#include "driver/user_list.h"
#include "platform/platform.h"

namespace driver {

void Shutdown(const std::string& dir) {
  auto& platform = platform::Current();
  ProgramState& state = State();

  state.Place = "Shutdown: closing files";
  platform.files.CloseAll();

  // Only the list the listing run wrote, and only while the name still holds it: a run
  // that ends before the listing, or after the list was read, deletes nothing.
  state.Place = "Shutdown: deleting list.txt";
  RemoveProgramList();
  // Also when setting the user's lists aside failed half-way, before the listing.
  state.Place = "Shutdown: putting back the user's list.txt";
  PutBackUserLists();

  // Empty when the start-up could not even read it: there is nothing to go back to.
  if (!dir.empty()) {
    state.Place = "Shutdown: changing back to " + dir;
    platform.files.ChangeDirectory(dir);
  }

  platform.console.SetCursor(23, 1);
  ExitProgram(state.ExitCode);
}

}  // namespace driver
