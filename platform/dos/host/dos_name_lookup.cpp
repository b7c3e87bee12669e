/*
 * Ties DOS names to the entries of a host folder. LookUpHostName probes the name in its UTF-8 form
 * and reads the folder through ListHostFolder only when that probe fails. Failures to read come
 * back as errno values, while a name without a match is a success with an empty hostName.
 */
#include "platform/dos/host/dos_name_lookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>

#include "platform/cp437.h"
#include "platform/dos/host/dos_path.h"

namespace platform::detail {

int ListHostFolder(const std::string& folder, std::vector<HostEntry>& entries) {
  entries.clear();
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return errno;
  while (true) {
    // readdir returns null both at the end and on failure, so errno is cleared before each call to
    // tell the two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), std::string(WithoutIgnoredEnding(Utf8ToCp437(name)))});
  }
  // readdir promises no order; sorting keeps the choice among names that differ only in case the
  // same from run to run.
  std::sort(entries.begin(), entries.end(),
            [](const HostEntry& a, const HostEntry& b) { return a.hostName < b.hostName; });
  return 0;
}

bool IsValidHostName(std::string_view hostName) {
  return !hostName.empty() && hostName.size() <= NAME_MAX &&
         hostName.find('\0') == std::string_view::npos &&
         hostName.find('/') == std::string_view::npos && hostName != "." && hostName != "..";
}

int LookUpHostName(const std::string& folder, std::string_view dosName, std::string& hostName) {
  hostName.clear();
  const std::string ownForm = Cp437ToUtf8(dosName);
  if (!IsValidHostName(ownForm)) return 0;
  // The name as it is written is the common case: one stat instead of a listing.
  struct stat status;
  const std::string direct = JoinHost(folder, ownForm);
  // lstat also finds a link whose target is missing. Any failure here, not just a missing entry,
  // falls through to the listing.
  if (::lstat(direct.c_str(), &status) == 0) {
    hostName = ownForm;
    return 0;
  }
  std::vector<HostEntry> entries;
  if (const int failure = ListHostFolder(folder, entries); failure != 0) return failure;
  for (const auto& entry : entries) {
    if (entry.dosName == dosName) {
      hostName = entry.hostName;
      return 0;
    }
  }
  // A separate pass, so that an exact form late in the list wins: with "README" and "readme." on
  // the host, "readme" finds the second.
  for (const auto& entry : entries) {
    if (EqualIgnoringCase(entry.dosName, dosName)) {
      hostName = entry.hostName;
      return 0;
    }
  }
  return 0;
}

EntryKind KindOf(const std::string& hostPath) {
  EntryKind kind;
  struct stat status;
  if (::stat(hostPath.c_str(), &status) == 0) {
    kind.exists = true;
    kind.directory = S_ISDIR(status.st_mode);
    kind.regularFile = S_ISREG(status.st_mode);
    kind.ownerWritable = (status.st_mode & S_IWUSR) != 0;
    return kind;
  }
  // stat fails on a link that leads nowhere, so the link itself is examined; otherwise exists
  // stays false.
  if (::lstat(hostPath.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    kind.exists = true;
    kind.danglingLink = true;
  }
  return kind;
}

std::string JoinHost(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace platform::detail
