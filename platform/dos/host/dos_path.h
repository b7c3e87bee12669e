#pragma once
// Splitting a DOS path into its drive, its folders and its last name, before any
// lookup on the host. "\" and "/" both separate names; "." and ".." are resolved
// here, by the text alone, as DOS does, and never climb above a drive's root.
// Trailing blanks, and a trailing dot, are no part of a DOS name: "BACKUP.ZIP " and
// "README." name BACKUP.ZIP and README, as DOS find-first and open take them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::detail {

struct DosPath {
  // What the path ends in: a name (or pattern) to look up, a folder (a path ending in
  // a separator, ".", "..", or the root itself), or nothing at all ("" or "C:").
  enum class Ends { Name, Folder, Nothing };

  // 0-25 for A-Z when the path names a drive.
  std::optional<int> drive;
  // A drive part that is no letter ("1:\X"): the path names no drive that can exist.
  bool invalidDrive = false;
  // Starts at the root rather than at the drive's current directory.
  bool absolute = false;
  // The names between the separators, "." and ".." included, without the endings DOS
  // ignores. An empty name (two separators in a row) stays in the list: it matches
  // nothing on the host.
  std::vector<std::string> names;
  bool trailingSeparator = false;

  Ends ending() const;
};

DosPath ParseDosPath(std::string_view path);

// A name without what DOS ignores at its end: trailing blanks, then one trailing dot
// and the blanks before it. "." and "..", and patterns ("*." is not "*"), keep their dots.
std::string_view WithoutIgnoredEnding(std::string_view name);

// One step of a folder path: either a host name already known (from the current
// directory) or a DOS name still to be looked up.
struct FolderStep {
  bool isHostName;
  std::string name;
};

struct NormalizedPath {
  int drive = 0;
  std::vector<FolderStep> folder;  // from the drive's root to the folder of the last name
  DosPath::Ends ending = DosPath::Ends::Nothing;
  std::string lastName;  // set when ending is Name
  // A ".." was met at the drive's root (and stayed there).
  bool climbedAboveRoot = false;
};

// Applies the path to a drive's current directory (host names from its root):
// "." is dropped, ".." removes the step before it, and ".." at the root stays there.
NormalizedPath Normalize(const DosPath& path, int drive,
                         const std::vector<std::string>& currentHostNames);

}  // namespace platform::detail
