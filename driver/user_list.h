#pragma once
// The two lists named "list.txt" in the working folder. One there before the listing
// run is the user's: it is moved to a hidden name of its own before the run would
// overwrite it and comes back under exactly its own name as soon as the member list
// is read, before any member is restored into the folder. The one the listing run
// writes is the program's: it is removed as soon as it is read, and only while the
// name still holds that very file. Whatever ends the run, Shutdown (or, after an
// ending signal, UndoAfterSignal) finishes what is left of both.

#include <string>

namespace driver {

// Moves every entry but a folder answering to "list.txt" aside; records each in State().
void SetAsideUserLists();
// Puts back what SetAsideUserLists moved (each one taken off the record once back).
void PutBackUserLists();
// "Your own list.txt is kept as C:\.arcpick-...-list.txt", one line for each not put back.
std::string UserListsNotice();

// Before anything else: the user's lists that an earlier run left under their hidden
// names (killed, by SIGKILL or a power cut, before it could put them back) come back,
// those of a run still going excepted. Where a name is taken now, the list stays and
// EarlierListsNotice says where.
void PutBackEarlierRunsLists();
// "Your list.txt is kept as C:\.arcpick-...-list.txt" for the first list an earlier run
// kept that could not come back (with how many more there are); empty when none.
std::string EarlierListsNotice();

// Before the listing run: the ordinary file that appears under "list.txt" from now on
// is the program's, until it is identified as the very file that was read.
void ClaimProgramList();
// Once read, the listing run's list is removed while the name still holds that file
// (and kept claimed when it cannot be removed); the claim then ends.
void RemoveProgramList();

// For an ending signal: removes the program's list and puts back the user's, with
// nothing but calls that are safe inside a signal handler.
void UndoAfterSignal() noexcept;

}  // namespace driver
