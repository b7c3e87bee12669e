#pragma once
// Members asked for with a DOS pattern, as a user running the unzip program directly
// may (ARCPICK always names one member as listed). The pattern is the last word: a
// request that names a member as it stands means that member, even with "*" or "?"
// in it. The pattern's rules:
//   "*" any run of characters and "?" exactly one, within one name of the path, and a
//   pattern ending in ".*" also matches the name without an extension, as DOS has it;
//   a pattern without "\" or "/" matches the last name of the members in every folder
//   ("*.TXT" finds DOCS/A.TXT), one with a folder part the whole path, name by name;
//   letters match whatever their case (code page 437 pairs), "/" and "\" alike.

#include <string_view>
#include <vector>

#include "pkunzip/container/archive.h"
#include "pkunzip/container/member_names.h"

namespace pkunzip {

bool IsMemberPattern(std::string_view request);

// Whether a listed name (code page 437) matches the pattern.
bool MatchesMemberPattern(std::string_view pattern, std::string_view listed);

// The members the pattern restores, in archive order: every member whose listed name
// matches it, folder entries and members without a name left out, as the listing
// leaves them out; of members that land on the same file, the last in the archive.
std::vector<Candidate> MembersMatchingPattern(const Archive& archive, std::string_view pattern);

}  // namespace pkunzip
