#pragma once
// The host side of a DOS name: listing a host folder with each entry's code page 437
// form, looking a DOS name up case-insensitively, and what kind of entry a name is.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::detail {

struct HostEntry {
  std::string hostName;  // UTF-8 (or whatever bytes the host holds)
  // Its code page 437 form, "?" for what has none, without the ending DOS ignores
  // (so a host name "backup.zip " answers to BACKUP.ZIP).
  std::string dosName;
};

// The entries of a folder, "." and ".." left out, in byte order of their host names.
// Returns 0, or the host's errno when the folder cannot be read.
int ListHostFolder(const std::string& folder, std::vector<HostEntry>& entries);

// The host name a DOS name stands for in a folder: the entry whose code page 437 form
// is exactly the name, else the first (in byte order) whose form equals it ignoring
// case. A name holding a NUL byte, or that is empty, stands for nothing.
// Returns 0 and sets hostName (empty when nothing matches), or the host's errno when
// the folder cannot be read.
int LookUpHostName(const std::string& folder, std::string_view dosName, std::string& hostName);

// True for a name that the host could hold: not empty, no NUL or "/", not "." or
// "..", and not longer than the host allows.
bool IsValidHostName(std::string_view hostName);

struct EntryKind {
  bool exists = false;
  bool directory = false;
  bool regularFile = false;
  bool danglingLink = false;
  bool ownerWritable = false;
};
// Follows symbolic links as the host does for reading; a link that leads nowhere
// still exists as an entry (of no kind).
EntryKind KindOf(const std::string& hostPath);

std::string JoinHost(const std::string& folder, const std::string& name);

}  // namespace platform::detail
