#pragma once
// The user's own "list.txt": a file of that name in the working folder before the
// listing run is the user's, not the program's. It is moved to a free name before
// the run overwrites it and put back at shutdown, after the run's list is removed.

#include <string>

namespace driver {

// Moves every ordinary file answering to "list.txt" aside; records each in State().
void SetAsideUserLists();
// Puts back what SetAsideUserLists moved (each one taken off the record once back).
void PutBackUserLists();
// "Your own list.txt is kept as C:\LIST_000.TXT" for each one not put back, one per line.
std::string UserListsNotice();

}  // namespace driver
