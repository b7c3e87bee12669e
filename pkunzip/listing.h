#pragma once
// Writing the member list for the program.

#include <string>

namespace pkunzip {

// Writes `list` into `listName` (a plain name, code page 437) in the folder
// `folderFd`, replacing a file of that name in any letter case. The list appears
// whole or not at all. Throws Failure.
void WriteMemberList(const std::string& list, int folderFd, const std::string& listName);

}  // namespace pkunzip
