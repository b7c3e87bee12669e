#pragma once
// The member list for the program: every member's name as listed, one per line,
// CR LF, in archive order, folder entries left out.

#include <string>

#include "pkunzip/archive.h"

namespace pkunzip {

// The whole list as it goes into the file.
std::string MemberList(const Archive& archive, uint64_t& memberCount);

// Writes the list into `listName` (a plain name, code page 437) in the folder
// `folderFd`, replacing a file of that name in any letter case. The list appears
// whole or not at all. Throws Failure.
void WriteMemberList(const Archive& archive, int folderFd, const std::string& listName, uint64_t& memberCount);

}  // namespace pkunzip
