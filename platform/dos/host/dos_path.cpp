/*
 * Turns DOS path text into folder steps and a last name without touching the disk. ParseDosPath
 * takes off the drive and one separator at either end, then splits the rest into names. Normalize
 * puts the current directory's host names in front of a relative path and applies the parsed names
 * to that list as a stack.
 */
#include "platform/dos/host/dos_path.h"

#include "platform/dos/dos_wildcard.h"

namespace platform::detail {

DosPath::Ends DosPath::ending() const {
  if (names.empty()) return absolute ? Ends::Folder : Ends::Nothing;
  if (trailingSeparator || names.back() == "." || names.back() == "..") return Ends::Folder;
  return Ends::Name;
}

namespace {
bool IsSeparator(char ch) { return ch == '\\' || ch == '/'; }
bool IsAsciiLetter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

std::string_view WithoutTrailingBlanks(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}
}  // namespace

std::string_view WithoutIgnoredEnding(std::string_view name) {
  name = WithoutTrailingBlanks(name);
  const bool onlyDots = name.find_first_not_of('.') == std::string_view::npos;
  // Takes one dot at most: "README . " becomes "README ." and then README, while "A.." keeps its
  // first dot.
  if (!name.empty() && name.back() == '.' && !onlyDots && !HasWildcards(name)) {
    name = WithoutTrailingBlanks(name.substr(0, name.size() - 1));
  }
  return name;
}

DosPath ParseDosPath(std::string_view path) {
  DosPath parsed;
  if (path.size() >= 2 && path[1] == ':') {
    if (IsAsciiLetter(path[0])) {
      // Setting bit 0x20 makes an ASCII letter lower case, so both "C:" and "c:" give 2.
      parsed.drive = (path[0] | 0x20) - 'a';
    } else {
      parsed.invalidDrive = true;
    }
    path.remove_prefix(2);
  }
  if (!path.empty() && IsSeparator(path.front())) {
    parsed.absolute = true;
    path.remove_prefix(1);
  }
  // "C:" and "\" stop here with no names, which ending() needs to tell them apart; the loop below
  // would add an empty name.
  if (path.empty()) return parsed;
  if (IsSeparator(path.back())) {
    parsed.trailingSeparator = true;
    path.remove_suffix(1);
  }
  size_t start = 0;
  while (true) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    parsed.names.emplace_back(WithoutIgnoredEnding(path.substr(start, end - start)));
    if (end == path.size()) break;
    start = end + 1;
  }
  return parsed;
}

NormalizedPath Normalize(const DosPath& path, int drive,
                         const std::vector<std::string>& currentHostNames) {
  NormalizedPath result;
  result.drive = drive;
  if (!path.absolute) {
    for (const auto& hostName : currentHostNames) result.folder.push_back({true, hostName});
  }
  result.ending = path.ending();
  // Ends::Name implies at least one name, so the subtraction cannot wrap.
  const size_t folderNames =
      result.ending == DosPath::Ends::Name ? path.names.size() - 1 : path.names.size();
  for (size_t i = 0; i < folderNames; ++i) {
    const std::string& name = path.names[i];
    if (name == ".") continue;
    if (name == "..") {
      // The step removed may come from the current directory: in Sub, "..\X" leaves the folder
      // list empty and X as the last name.
      if (result.folder.empty()) result.climbedAboveRoot = true;
      else result.folder.pop_back();
      continue;
    }
    result.folder.push_back({false, name});
  }
  if (result.ending == DosPath::Ends::Name) result.lastName = path.names.back();
  return result;
}

}  // namespace platform::detail
