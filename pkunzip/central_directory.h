#pragma once
// A lean reader of a ZIP archive's central directory, for the listing run: one read
// of the directory, no per-entry set-up. It follows the same rules for names and
// folder entries as the restoring run, which reads the archive through libzip, so
// every listed name is one the restoring run finds.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace pkunzip {

struct DirectoryEntry {
  uint64_t index;           // archive order, as libzip numbers the entries
  std::string_view stored;  // the name's bytes (from a Unicode path field when one belongs to it)
  bool utf8;                // whether those bytes are UTF-8, else code page 437
  bool folder;              // a folder entry, not a member
};

// Calls `visit` for every entry of the central directory, in order. Throws Failure
// (BadArchive) naming `displayName` for an archive that cannot be read.
void ReadCentralDirectory(const std::filesystem::path& hostPath, const std::string& displayName,
                          const std::function<void(const DirectoryEntry&)>& visit);

// The member list ("list.txt" content) of the archive at `hostPath`: every member's
// listed name and CR LF, in archive order, folder entries left out. Throws Failure
// (BadArchive) naming `displayName` for an archive that cannot be read.
std::string ListCentralDirectory(const std::filesystem::path& hostPath, const std::string& displayName,
                                 uint64_t& memberCount);

}  // namespace pkunzip
