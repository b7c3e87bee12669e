#include "platform/dos/dos_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "platform/dos/host/dos_path.h"
#include "platform/dos/dos_wildcard.h"
#include "platform/errors.h"
#include "platform/dos/host/dos_name_lookup.h"
#include "platform/dos/host/line_reader.h"

namespace platform {

using detail::DosPath;
using detail::EntryKind;
using detail::JoinHost;
using detail::KindOf;
using detail::NormalizedPath;

namespace {

constexpr int kDriveC = 'C' - 'A';
// File numbers run from 1 to this, as the program's language allows.
constexpr int kMaxFileNumber = 255;

std::string VariableOf(int drive) {
  return std::string("ARCPICK_DRIVE_") + static_cast<char>('A' + drive);
}

std::filesystem::path Canonical(const std::filesystem::path& path) {
  std::error_code ignored;
  auto canonical = std::filesystem::weakly_canonical(path, ignored);
  return canonical.empty() ? path.lexically_normal() : canonical;
}

// Drive folders are kept absolute and without a trailing separator.
std::filesystem::path CleanFolder(const std::filesystem::path& folder,
                                  const std::filesystem::path& base) {
  auto absolute = folder.is_absolute() ? folder : base / folder;
  absolute = absolute.lexically_normal();
  if (absolute.has_relative_path() && !absolute.has_filename()) absolute = absolute.parent_path();
  return absolute;
}

// The names of `inner` below `outer`, when `outer` holds it (or is it).
std::optional<std::vector<std::string>> NamesBelow(const std::filesystem::path& outer,
                                                   const std::filesystem::path& inner) {
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *o != *i) return std::nullopt;
  }
  std::vector<std::string> names;
  for (; i != inner.end(); ++i) {
    if (!i->empty() && *i != ".") names.push_back(i->string());
  }
  return names;
}

// A folder that is missing on the way is a path not found, never a file not found.
int16_t FolderErrorFrom(int failure) {
  return failure == ENOENT ? error::PathNotFound : ErrorFromErrno(failure);
}

// Whether a find-first with this mask takes the entry: ordinary files always;
// directories and hidden entries (dot-files) only when the mask asks for them.
bool Qualifies(const std::string& folder, const std::string& hostName, uint16_t attributeMask) {
  if (hostName.front() == '.' && !(attributeMask & attribute::Hidden)) return false;
  const EntryKind kind = KindOf(JoinHost(folder, hostName));
  if (!kind.exists) return false;  // gone since the listing
  return !kind.directory || (attributeMask & attribute::Directory);
}

// Find-first in one host folder: the host name of the first entry that matches the
// name (or pattern) and the mask, in byte order of the host names. A name without
// wildcards tries its own entry before any listing, so a folder that may be traversed
// but not read still finds an exactly named entry. PathNotFound when the folder
// cannot be listed and that was not enough.
int16_t FindInFolder(const std::string& folder, const std::string& dosName, uint16_t attributeMask,
                     std::string& hostName) {
  const bool pattern = detail::HasWildcards(dosName);
  const std::string ownForm = Cp437ToUtf8(dosName);
  if (!pattern && detail::IsValidHostName(ownForm) && Qualifies(folder, ownForm, attributeMask)) {
    hostName = ownForm;
    return find::Found;
  }
  std::vector<detail::HostEntry> entries;
  if (detail::ListHostFolder(folder, entries) != 0) {
    return pattern ? find::PathNotFound : find::FileNotFound;
  }
  for (const auto& entry : entries) {
    const bool matches = pattern ? detail::MatchesWildcard(dosName, entry.dosName)
                                 : EqualIgnoringCase(dosName, entry.dosName);
    if (matches && Qualifies(folder, entry.hostName, attributeMask)) {
      hostName = entry.hostName;
      return find::Found;
    }
  }
  return pattern ? find::NoMoreFiles : find::FileNotFound;
}

int Depth(const std::filesystem::path& path) {
  return static_cast<int>(std::distance(path.begin(), path.end()));
}

}  // namespace

struct DosFiles::State {
  DriveMap drives;
  // The current directory of each drive, as host names from its root.
  std::array<std::vector<std::string>, 26> currentNames;
  int currentDrive = kDriveC;
  bool startsOnADrive = false;
  // Index 0 unused: file numbers start at 1.
  std::array<std::unique_ptr<detail::LineReader>, kMaxFileNumber + 1> openFiles;

  // ---- drives ----

  bool Mapped(int drive) const { return drives[drive].has_value(); }
  std::string Folder(int drive) const { return drives[drive]->string(); }

  bool Ready(int drive) const {
    struct stat status;
    return ::stat(Folder(drive).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  }

  // Every access starts here: a drive mapped to nothing is no drive (76 where a
  // number is thrown), a drive whose folder is missing is not ready (71).
  void RequireReady(int drive) const {
    if (!Mapped(drive)) throw DosError(error::PathNotFound, "no such drive");
    if (!Ready(drive)) throw DosError(error::DiskNotReady, Folder(drive));
  }

  // A failure met on the host: when the drive's folder has gone meanwhile, the
  // drive is not ready rather than the file missing.
  [[noreturn]] void Fail(int drive, int16_t number, const std::string& detail) const {
    if (!Ready(drive)) throw DosError(error::DiskNotReady, Folder(drive));
    throw DosError(number, detail);
  }

  int DriveOf(const DosPath& path) const {
    return path.drive.value_or(currentDrive);
  }

  // ---- paths ----

  NormalizedPath Normalized(const DosPath& path) const {
    const int drive = DriveOf(path);
    return detail::Normalize(path, drive, currentNames[drive]);
  }

  // The folder of a path on the host: its path, and its names below the drive's root.
  struct HostFolder {
    std::string hostPath;
    std::vector<std::string> hostNames;
  };
  // Looks the folder steps up on the host; nothing (and the errno) when a step is
  // not an existing folder.
  std::optional<HostFolder> ResolveFolder(const NormalizedPath& path, int& failure) const {
    HostFolder folder{Folder(path.drive), {}};
    failure = 0;
    for (const auto& step : path.folder) {
      std::string hostName = step.name;
      if (!step.isHostName) {
        failure = detail::LookUpHostName(folder.hostPath, step.name, hostName);
        if (failure != 0) return std::nullopt;
        if (hostName.empty()) {
          failure = ENOENT;
          return std::nullopt;
        }
      }
      folder.hostPath = JoinHost(folder.hostPath, hostName);
      folder.hostNames.push_back(hostName);
    }
    if (!path.folder.empty() && !KindOf(folder.hostPath).directory) {
      failure = ENOTDIR;
      return std::nullopt;
    }
    return folder;
  }

  // The folder of a path; 76 when it is not there.
  HostFolder RequireFolder(const NormalizedPath& path) const {
    int failure = 0;
    auto folder = ResolveFolder(path, failure);
    if (!folder) {
      Fail(path.drive, FolderErrorFrom(failure), std::strerror(failure));
    }
    return *folder;
  }

  // The host name of the last name in a folder; empty when there is none.
  std::string LookUpLast(int drive, const std::string& folder, const std::string& dosName) const {
    std::string hostName;
    if (const int failure = detail::LookUpHostName(folder, dosName, hostName); failure != 0) {
      Fail(drive, FolderErrorFrom(failure), std::strerror(failure));
    }
    return hostName;
  }

  // A DOS path on a drive that is there and ready, in normal form. 76 for a drive
  // letter that cannot be, 71 for a drive without its folder.
  NormalizedPath ReadyPath(const std::string& dosPath) const {
    const DosPath parsed = detail::ParseDosPath(dosPath);
    if (parsed.invalidDrive) throw DosError(error::PathNotFound, "no such drive");
    RequireReady(DriveOf(parsed));
    return Normalized(parsed);
  }

  std::filesystem::path ResolveExisting(const std::string& dosPath) const {
    const NormalizedPath path = ReadyPath(dosPath);
    const int drive = path.drive;
    if (path.ending == DosPath::Ends::Nothing) throw DosError(error::FileNotFound, "empty name");
    const HostFolder folder = RequireFolder(path);
    if (path.ending == DosPath::Ends::Folder) return folder.hostPath;
    const std::string hostName = LookUpLast(drive, folder.hostPath, path.lastName);
    if (hostName.empty()) Fail(drive, error::FileNotFound, "no such file");
    return JoinHost(folder.hostPath, hostName);
  }

  std::filesystem::path ResolveForCreation(const std::string& dosPath) const {
    const NormalizedPath path = ReadyPath(dosPath);
    const int drive = path.drive;
    if (path.ending == DosPath::Ends::Nothing) throw DosError(error::PathNotFound, "empty name");
    const HostFolder folder = RequireFolder(path);
    if (path.ending == DosPath::Ends::Folder) {
      throw DosError(error::PathFileAccessError, "names a directory");
    }
    std::string hostName = LookUpLast(drive, folder.hostPath, path.lastName);
    if (hostName.empty()) {
      hostName = Cp437ToUtf8(path.lastName);
      if (!detail::IsValidHostName(hostName)) {
        throw DosError(error::PathNotFound, "not a name the host can hold");
      }
    }
    return JoinHost(folder.hostPath, hostName);
  }

  // ---- host paths ----

  std::string CurrentHostFolder() const {
    if (!Mapped(currentDrive)) return {};
    std::string folder = Folder(currentDrive);
    for (const auto& name : currentNames[currentDrive]) folder = JoinHost(folder, name);
    return folder;
  }

  // A path that names a host entry when its DOS reading finds nothing: one without a
  // drive part that is absolute with "/", or that climbs with ".." above the root of
  // the current drive.
  bool MayNameHostEntry(std::string_view text, const DosPath& parsed) const {
    if (parsed.drive || parsed.invalidDrive || parsed.names.empty()) return false;
    if (parsed.absolute) return text.front() == '/';
    return Mapped(currentDrive) && Normalized(parsed).climbedAboveRoot;
  }

  // The host folder that holds the last name of a path read as a host path: from "/"
  // or from the host folder of the current directory, each name looked up as on a
  // drive, ".." left to the host. Nothing when a folder on the way is not there.
  std::optional<std::string> HostReadingFolder(const DosPath& parsed) const {
    std::string folder = parsed.absolute ? std::string("/") : CurrentHostFolder();
    const size_t folderNames =
        parsed.ending() == DosPath::Ends::Name ? parsed.names.size() - 1 : parsed.names.size();
    for (size_t i = 0; i < folderNames; ++i) {
      const std::string& name = parsed.names[i];
      if (name.empty() || name == ".") continue;  // the host reads "a//b" and "a/./b" as a/b
      std::string hostName = name;
      if (name != ".." &&
          (detail::LookUpHostName(folder, name, hostName) != 0 || hostName.empty())) {
        return std::nullopt;
      }
      folder = JoinHost(folder, hostName);
    }
    if (!KindOf(folder).directory) return std::nullopt;
    return folder;
  }

  // An existing entry by the DOS reading of the path, else by its host reading.
  std::filesystem::path ResolveNamed(const std::string& dosPath) const {
    try {
      return ResolveExisting(dosPath);
    } catch (const DosError& failure) {
      const DosPath parsed = detail::ParseDosPath(dosPath);
      const bool missing =
          failure.Number() == error::FileNotFound || failure.Number() == error::PathNotFound;
      if (!missing || !MayNameHostEntry(dosPath, parsed)) throw;
      if (const auto folder = HostReadingFolder(parsed)) {
        if (parsed.ending() == DosPath::Ends::Folder) return *folder;
        std::string hostName;
        if (detail::LookUpHostName(*folder, parsed.names.back(), hostName) == 0 && !hostName.empty()) {
          return JoinHost(*folder, hostName);
        }
      }
      throw;
    }
  }
};

// ---- drives and directories ----

DriveMap DosFiles::DriveMapFromEnvironment(const std::filesystem::path& startFolder) {
  std::error_code ignored;
  const auto start = std::filesystem::absolute(startFolder, ignored);
  DriveMap drives;
  for (int drive = 0; drive < 26; ++drive) {
    const char* value = std::getenv(VariableOf(drive).c_str());
    if (value == nullptr) {
      // Drive C is there unless a setting says otherwise, so mapping a diskette
      // drive alone keeps the start folder as drive C.
      if (drive == kDriveC) drives[drive] = CleanFolder(start, start);
      continue;
    }
    if (*value != '\0') drives[drive] = CleanFolder(value, start);
  }
  return drives;
}

DosFiles::DosFiles(DriveMap drives, const std::filesystem::path& startFolder)
    : state_(std::make_unique<State>()) {
  const auto start = Canonical(startFolder);
  int firstMapped = -1, bestDepth = -1;
  for (int drive = 0; drive < 26; ++drive) {
    if (!drives[drive]) continue;
    const auto folder = CleanFolder(*drives[drive], start);
    state_->drives[drive] = folder;
    if (firstMapped < 0) firstMapped = drive;
    std::error_code ignored;
    if (!std::filesystem::is_directory(folder, ignored)) continue;  // not ready: holds nothing
    const auto canonical = Canonical(folder);
    auto names = NamesBelow(canonical, start);
    if (names && Depth(canonical) > bestDepth) {
      bestDepth = Depth(canonical);
      state_->currentDrive = drive;
      state_->currentNames[drive] = std::move(*names);
    }
  }
  state_->startsOnADrive = bestDepth >= 0;
  if (bestDepth < 0 && firstMapped >= 0) state_->currentDrive = firstMapped;
}

DosFiles::~DosFiles() = default;

const DriveMap& DosFiles::Drives() const { return state_->drives; }

bool DosFiles::StartsOnADrive() const { return state_->startsOnADrive; }

char DosFiles::CurrentDrive() const { return static_cast<char>('A' + state_->currentDrive); }

std::string DosFiles::CurrentDirectory() const {
  const int drive = state_->currentDrive;
  if (!state_->Mapped(drive)) throw DosError(error::DeviceUnavailable, "no such drive");
  if (!state_->Ready(drive)) throw DosError(error::DiskNotReady, state_->Folder(drive));
  std::string text{static_cast<char>('A' + drive), ':', '\\'};
  const auto& names = state_->currentNames[drive];
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += '\\';
    text += Utf8ToCp437(names[i]);
  }
  return text;
}

void DosFiles::ChangeDirectory(const std::string& dosPath) {
  NormalizedPath path = state_->ReadyPath(dosPath);
  const int drive = path.drive;
  if (path.ending == DosPath::Ends::Nothing) throw DosError(error::PathNotFound, "empty name");
  if (path.ending == DosPath::Ends::Name) {
    path.folder.push_back({false, path.lastName});
    path.ending = DosPath::Ends::Folder;
  }
  auto folder = state_->RequireFolder(path);
  if (::access(folder.hostPath.c_str(), X_OK) != 0 && errno == EACCES) {
    state_->Fail(drive, error::PathFileAccessError, "access denied");
  }
  state_->currentNames[drive] = std::move(folder.hostNames);
}

// ---- find-first ----

int16_t DosFiles::FindFirst(const std::string& dosPath, uint16_t attributeMask) const {
  std::filesystem::path ignored;
  return FindFirstEntry(dosPath, attributeMask, ignored);
}

int16_t DosFiles::FindFirstEntry(const std::string& dosPath, uint16_t attributeMask,
                                 std::filesystem::path& found) const {
  const DosPath parsed = detail::ParseDosPath(dosPath);
  if (parsed.invalidDrive) return find::PathNotFound;
  const int drive = state_->DriveOf(parsed);
  if (!state_->Mapped(drive)) return find::PathNotFound;
  if (!state_->Ready(drive)) throw DosError(error::DiskNotReady, state_->Folder(drive));
  const NormalizedPath path = state_->Normalized(parsed);
  if (path.ending != DosPath::Ends::Name) return find::FileNotFound;

  int failure = 0;
  const auto folder = state_->ResolveFolder(path, failure);
  std::string hostName;
  const int16_t result = folder ? FindInFolder(folder->hostPath, path.lastName, attributeMask, hostName)
                                : find::PathNotFound;
  if (result == find::PathNotFound && !state_->Ready(drive)) {
    throw DosError(error::DiskNotReady, state_->Folder(drive));
  }
  if (result == find::Found) {
    found = JoinHost(folder->hostPath, hostName);
    return result;
  }
  if (state_->MayNameHostEntry(dosPath, parsed)) {
    const auto hostFolder = state_->HostReadingFolder(parsed);
    if (hostFolder && FindInFolder(*hostFolder, path.lastName, attributeMask, hostName) == find::Found) {
      found = JoinHost(*hostFolder, hostName);
      return find::Found;
    }
  }
  return result;
}

std::filesystem::path DosFiles::ResolveFirstMatch(const std::string& dosPath,
                                                  uint16_t attributeMask) const {
  const DosPath parsed = detail::ParseDosPath(dosPath);
  if (parsed.ending() != DosPath::Ends::Name || !detail::HasWildcards(parsed.names.back())) {
    return ResolveExisting(dosPath);
  }
  std::filesystem::path found;
  const int16_t result = FindFirstEntry(dosPath, attributeMask, found);
  if (result == find::Found) return found;
  if (result == find::PathNotFound) throw DosError(error::PathNotFound, "path not found");
  throw DosError(error::FileNotFound, "no entry matches");
}

// ---- sequential text input ----

int DosFiles::OpenForInput(const std::string& dosPath) {
  const DosPath parsed = detail::ParseDosPath(dosPath);
  const int drive = state_->DriveOf(parsed);
  const std::string hostPath = state_->ResolveNamed(dosPath).string();
  int fileNumber = 1;
  while (fileNumber <= kMaxFileNumber && state_->openFiles[fileNumber]) ++fileNumber;
  if (fileNumber > kMaxFileNumber) throw DosError(error::TooManyFiles, "every file number in use");
  if (KindOf(hostPath).directory) throw DosError(error::PathFileAccessError, "a directory");
  // Not waiting on the open: a named pipe would otherwise hold the program forever.
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int failure = errno;
    state_->Fail(drive, ErrorFromErrno(failure), std::strerror(failure));
  }
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    throw DosError(error::PathFileAccessError, "not an ordinary file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  state_->openFiles[fileNumber] = std::make_unique<detail::LineReader>(fd);
  return fileNumber;
}

namespace {
template <typename Files>
detail::LineReader& InputOf(const Files& files, int fileNumber) {
  if (fileNumber < 1 || fileNumber > kMaxFileNumber || !files[fileNumber]) {
    throw DosError(error::BadFileNumber, "file not open");
  }
  return *files[fileNumber];
}
}  // namespace

std::string DosFiles::LineInput(int fileNumber) {
  return InputOf(state_->openFiles, fileNumber).ReadLine();
}

bool DosFiles::Eof(int fileNumber) const { return InputOf(state_->openFiles, fileNumber).AtEnd(); }

void DosFiles::Close(int fileNumber) {
  if (fileNumber >= 1 && fileNumber <= kMaxFileNumber) state_->openFiles[fileNumber].reset();
}

void DosFiles::CloseAll() {
  for (auto& file : state_->openFiles) file.reset();
}

// ---- delete and rename ----

void DosFiles::Kill(const std::string& dosPattern) {
  const NormalizedPath path = state_->ReadyPath(dosPattern);
  const int drive = path.drive;
  if (path.ending != DosPath::Ends::Name) throw DosError(error::FileNotFound, "no name");
  const auto folder = state_->RequireFolder(path);

  // An ordinary file: not a directory, not hidden. A link that leads nowhere is
  // removed as the entry it is; the file a link leads to is never touched.
  std::vector<std::string> doomed;
  bool readOnly = false;
  const auto consider = [&](const std::string& hostName) {
    if (hostName.front() == '.') return;
    const std::string hostPath = JoinHost(folder.hostPath, hostName);
    const EntryKind kind = KindOf(hostPath);
    if (!kind.regularFile && !kind.danglingLink) return;
    if (kind.regularFile && !kind.ownerWritable) readOnly = true;
    doomed.push_back(hostPath);
  };
  if (detail::HasWildcards(path.lastName)) {
    std::vector<detail::HostEntry> entries;
    if (const int failure = detail::ListHostFolder(folder.hostPath, entries); failure != 0) {
      state_->Fail(drive, ErrorFromErrno(failure), std::strerror(failure));
    }
    for (const auto& entry : entries) {
      if (detail::MatchesWildcard(path.lastName, entry.dosName)) consider(entry.hostName);
    }
  } else {
    const std::string hostName = state_->LookUpLast(drive, folder.hostPath, path.lastName);
    if (!hostName.empty()) consider(hostName);
  }
  if (doomed.empty()) state_->Fail(drive, error::FileNotFound, "no such file");
  // A read-only match refuses the whole delete, so nothing is half done.
  if (readOnly) throw DosError(error::PathFileAccessError, "read-only file");
  for (const auto& hostPath : doomed) {
    if (::unlink(hostPath.c_str()) != 0 && errno != ENOENT) {
      const int failure = errno;
      state_->Fail(drive, ErrorFromErrno(failure), std::strerror(failure));
    }
  }
}

void DosFiles::Rename(const std::string& fromDosPath, const std::string& toDosPath) {
  const DosPath fromParsed = detail::ParseDosPath(fromDosPath);
  const DosPath toParsed = detail::ParseDosPath(toDosPath);
  if (toParsed.invalidDrive) throw DosError(error::PathNotFound, "no such drive");
  const std::string from = state_->ResolveExisting(fromDosPath).string();
  const int drive = state_->DriveOf(fromParsed);
  if (fromParsed.ending() != DosPath::Ends::Name) {
    throw DosError(error::PathFileAccessError, "no name to rename");
  }
  if (state_->DriveOf(toParsed) != drive) throw DosError(error::RenameAcrossDisks);

  const NormalizedPath toPath = state_->Normalized(toParsed);
  if (toPath.ending != DosPath::Ends::Name) {
    throw DosError(error::PathFileAccessError, "no new name");
  }
  const auto folder = state_->RequireFolder(toPath);
  const std::string ownForm = Cp437ToUtf8(toPath.lastName);
  if (!detail::IsValidHostName(ownForm)) {
    throw DosError(error::PathNotFound, "not a name the host can hold");
  }
  const std::string existing = state_->LookUpLast(drive, folder.hostPath, toPath.lastName);
  if (!existing.empty()) {
    // Only the entry itself may stand under the new name: a change of case.
    struct stat a, b;
    const std::string existingPath = JoinHost(folder.hostPath, existing);
    const bool same = ::lstat(existingPath.c_str(), &a) == 0 && ::lstat(from.c_str(), &b) == 0 &&
                      a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    if (!same) throw DosError(error::FileAlreadyExists);
  }
  const std::string to = JoinHost(folder.hostPath, ownForm);
  if (to == from) return;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    const int failure = errno;
    if (failure == EEXIST) throw DosError(error::FileAlreadyExists);
    state_->Fail(drive, ErrorFromErrno(failure), std::strerror(failure));
  }
}

// ---- host side ----

std::filesystem::path DosFiles::ResolveExisting(const std::string& dosPath) const {
  return state_->ResolveNamed(dosPath);
}

std::filesystem::path DosFiles::ResolveForCreation(const std::string& dosPath) const {
  return state_->ResolveForCreation(dosPath);
}

std::filesystem::path DosFiles::CurrentHostFolder() const { return state_->CurrentHostFolder(); }

std::vector<std::pair<std::string, std::string>> DosFiles::ChildEnvironment() const {
  std::vector<std::pair<std::string, std::string>> settings;
  for (int drive = 0; drive < 26; ++drive) {
    settings.emplace_back(VariableOf(drive),
                          state_->Mapped(drive) ? state_->Folder(drive) : std::string());
  }
  return settings;
}

}  // namespace platform
