#pragma once
// Member names in their three forms: as stored in the archive, as listed for the
// program (code page 437, one line of "list.txt") and as a path on the host (UTF-8).
// Also the rule for which members a requested name restores, and the check that a
// name stays inside the current folder.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pkunzip {

struct MemberName {
  // Code page 437 bytes: an old DOS name as stored, a UTF-8 name converted, "?" for
  // a character without a code page 437 form and for the bytes that would break a
  // line of the list (CR, LF, Ctrl-Z) or vanish from it (NUL).
  std::string listed;
  // The real name in UTF-8 (an old DOS name decoded from code page 437), with the
  // archive's own separators ("/" or "\").
  std::string host;
};

// `raw` is the name as stored; `strictUtf8` is the same name read the strict way
// (UTF-8 when the archive says so, else decoded from code page 437). They differ only
// for an old DOS name with bytes outside plain ASCII.
MemberName NameFromArchive(std::string_view raw, std::string_view strictUtf8);
// The same from the stored bytes and whether they are UTF-8.
MemberName NameFromEntry(std::string_view stored, bool utf8);
// Only the listed form, appended to `list`.
void AppendListedName(std::string& list, std::string_view stored, bool utf8);

// Directory entries end in a separator; they are not members to restore.
bool IsDirectoryName(std::string_view name);

// Case-insensitive (code page 437 pairs), "/" and "\" alike, trailing blanks not
// counted (the program drops them from the list). "?" is no wildcard here: it matches
// only a "?" stand-in of the listed name.
bool NamesMatch(std::string_view request, std::string_view listed);
bool NamesEqualExactly(std::string_view request, std::string_view listed);

struct Candidate {
  size_t index;      // archive order
  MemberName name;
};

// Which members a request restores. All members whose listed name matches; if some
// match byte for byte (case included), only those. Of members with the same host
// path only the last in the archive counts (a later copy supersedes an earlier one).
// Members whose host paths differ -- "?" stand-ins of different real names, or case
// twins asked for in a third spelling -- are each restored under their own name.
// Result in archive order.
std::vector<Candidate> ChooseMembers(std::string_view request, const std::vector<Candidate>& members);

// The folder names and the file name of a host path, or nothing when the name could
// reach outside the current folder: empty, absolute, with a drive letter, with an
// empty, "." or ".." component, or a NUL byte.
std::optional<std::vector<std::string>> SafeComponents(std::string_view hostName);

// A name fit for one line of a message: control characters become "?", so no
// archive can send escape sequences to the terminal.
std::string Printable(std::string_view utf8);

}  // namespace pkunzip
