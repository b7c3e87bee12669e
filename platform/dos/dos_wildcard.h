#pragma once
// Wildcards in the last name of a DOS path, for the long names of host folders:
//   "*"  any run of characters, the empty run included;
//   "?"  exactly one character;
//   a pattern ending in ".*" also matches the name without that ending, so
//   "README.*" matches README as well as README.TXT, and "*.*" matches every name;
//   every other character matches itself, letters ignoring case (code page 437 pairs).
// Names are compared in their code page 437 form.

#include <string_view>

namespace platform::detail {

bool HasWildcards(std::string_view name);
bool MatchesWildcard(std::string_view pattern, std::string_view name);

}  // namespace platform::detail
