#pragma once
// The DOS file world over the host's folders: drive letters mapped onto folders,
// a current drive and a current directory per drive, DOS paths with case-insensitive
// lookup, find-first with wildcards, line-by-line text input with DOS line rules,
// delete, rename. Every failure is a DosError with a number of the error table.
//
// Strings here are code page 437; host names are UTF-8 and are converted at this
// boundary. Shared with the unzip program, so a DOS path means the same to both.
//
// Host paths: where the DOS reading of a path finds nothing, a path without a drive
// part that starts with "/", or that climbs with ".." above the current drive's root,
// names the host entry it leads to, found by the same case-insensitive lookup
// ("/MEDIA/USB/BACKUP.ZIP" finds /media/usb/backup.zip). Finding, opening and
// resolving existing entries read paths so; creating, deleting, renaming and changing
// directory keep to the drives.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// The folder of each drive, A (index 0) to Z; no folder means no such drive.
// A drive whose folder does not exist (a diskette not in its drive) is not ready.
using DriveMap = std::array<std::optional<std::filesystem::path>, 26>;

// Find-first attribute bits.
namespace attribute {
inline constexpr uint16_t ReadOnly = 0x01, Hidden = 0x02, System = 0x04, VolumeLabel = 0x08,
                          Directory = 0x10, Archive = 0x20;
// Every attribute bit: entries of every kind are found.
inline constexpr uint16_t AnyEntry = ReadOnly | Hidden | System | VolumeLabel | Directory | Archive;
}

// Find-first results (the service's AX).
namespace find {
inline constexpr int16_t Found = 0, FileNotFound = 2, PathNotFound = 3, NoMoreFiles = 18;
}

class DosFiles {
 public:
  // ARCPICK_DRIVE_A ... ARCPICK_DRIVE_Z name each drive's host folder (an empty
  // value: no such drive). With none set, drive C is the start folder; so it is
  // whenever ARCPICK_DRIVE_C itself is not set.
  static DriveMap DriveMapFromEnvironment(const std::filesystem::path& startFolder);

  // The current drive and its directory come from the start folder: the mapped drive
  // whose folder holds it most deeply, the rest of the path being the directory. Every
  // other drive's current directory is its root. A start folder outside every drive
  // makes the current drive the first mapped one, at its root (see StartsOnADrive).
  DosFiles(DriveMap drives, const std::filesystem::path& startFolder);
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  const DriveMap& Drives() const;
  // Whether a ready drive holds the start folder. A program that works in its current
  // directory must not start without: it would work on a drive the user is not on.
  bool StartsOnADrive() const;
  // 'A' to 'Z'.
  char CurrentDrive() const;
  // The current directory of the current drive: "C:\" or "A:\SUB\DIR". Throws 68
  // (device unavailable) when it cannot be read, 71 when the drive is not ready.
  std::string CurrentDirectory() const;
  // Changes the current directory of the drive the path names (or of the current
  // drive); the current drive stays. 76 for no such drive or directory, 71 not ready.
  void ChangeDirectory(const std::string& dosPath);

  // DOS find-first, then the host reading: "?" and "*" in the last name, an attribute
  // mask (directories, hidden entries -- dot-files -- and system entries only when asked
  // for; ordinary files always). Returns find::Found when any entry matches, else the service's error
  // code. A drive that is not ready throws 71.
  int16_t FindFirst(const std::string& dosPath, uint16_t attributeMask) const;
  // The same, and the host path of the entry found, the first in byte order of the host
  // names (a name without wildcards: its exactly named entry first).
  int16_t FindFirstEntry(const std::string& dosPath, uint16_t attributeMask,
                         std::filesystem::path& found) const;

  // Sequential text input. Opening: 53 no such file, 75 access denied or a directory,
  // 76 path not found, 67 no free handle, 71 not ready.
  int OpenForInput(const std::string& dosPath);
  // One line by the DOS line rules: CR or CR LF ends a line, a lone LF stays in the
  // line, NUL bytes are dropped, byte 26 ends the file, a last line without CR counts.
  // Reading when already at the end throws 62.
  std::string LineInput(int fileNumber);
  bool Eof(int fileNumber) const;
  void Close(int fileNumber);
  void CloseAll();

  // Deletes every ordinary file matching the name (wildcards allowed); 53 when none
  // matches, 75 for a read-only one (a file without owner-write permission).
  void Kill(const std::string& dosPattern);
  // Renames a file within its folder or to another path of the same drive.
  void Rename(const std::string& fromDosPath, const std::string& toDosPath);

  // Host path of an existing entry named by a DOS path, or by its host reading (53/76/71
  // as for opening).
  std::filesystem::path ResolveExisting(const std::string& dosPath) const;
  // The entry a program opening the path takes: as ResolveExisting, or, with "?" or "*"
  // in the last name, the entry FindFirstEntry finds with this mask.
  std::filesystem::path ResolveFirstMatch(const std::string& dosPath, uint16_t attributeMask) const;
  // Host path for a DOS path whose last name may not exist yet: the folders must
  // exist; the last name takes the host name of an existing case-insensitive match,
  // else its own UTF-8 form.
  std::filesystem::path ResolveForCreation(const std::string& dosPath) const;
  // The host folder of the current directory of the current drive.
  std::filesystem::path CurrentHostFolder() const;

  // The drive settings a child program needs to see the same drives: one
  // ARCPICK_DRIVE_X=folder for every drive, mapped or not.
  std::vector<std::pair<std::string, std::string>> ChildEnvironment() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
