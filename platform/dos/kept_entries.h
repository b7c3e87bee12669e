#pragma once
// Entries a program moves out of a name's way, and files it has another program make
// for it, recorded so that every way out can undo them: the normal end through the
// calls below, an ending signal through UndoAll, which is safe inside a signal
// handler (fixed storage, no allocation, only lstat, rename, link and unlink).
//
// What is undone is bound to the very entry: a moved entry goes back under exactly the
// host name it had, never replacing another; a claimed file is removed only while its
// name still holds that same file.

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>

#include <array>
#include <csignal>
#include <string>
#include <vector>

namespace platform {

class DosFiles;

class KeptEntries {
 public:
  static constexpr int kCapacity = 16;
  static constexpr size_t kPathBytes = 4096;

  // One entry moved aside, and the DOS path it has meanwhile.
  struct Moved {
    int slot;
    std::string keptAs;
  };

  // Moves every entry but a folder that answers to the plain name in the current
  // directory (a case-insensitive name can answer for several host entries) to a
  // hidden name of its own beside it, random and checked free, and adds each to
  // `moved` as soon as it is moved. DosError on failure: what was moved before it is
  // in `moved` all the same.
  void MoveAside(DosFiles& files, const std::string& name, std::vector<Moved>& moved);
  // Back under its own host name, never replacing: 58 when that name is taken now.
  void PutBack(int slot);
  // What an earlier run that is gone (killed before it could put them back) left
  // moved aside from the plain name in the current directory: each back under its
  // own host name, never replacing; the DOS paths of those whose name is taken now
  // are added to `stillKept`. A hidden name tells the machine, process and start of
  // the run that keeps the entry, so a run still going is never robbed of it.
  void PutBackOrphans(DosFiles& files, const std::string& name, std::vector<std::string>& stillKept);

  // Claims the place the name would be created at in the current directory: the
  // ordinary file another program makes there, until Identify, is the claimer's.
  int Claim(DosFiles& files, const std::string& name);
  // Binds the claim to the file now there; a claim with no ordinary file there lapses.
  void Identify(int slot);
  // Removes the claimed file (identifying it first) if its name still holds that very
  // file, and ends the claim. 75 for a read-only file, which stays claimed.
  void RemoveClaimed(int slot);

  // Undoes everything recorded: claimed files removed, moved entries put back, last
  // moved first. Safe in a signal handler. What cannot be undone stays recorded.
  void UndoAll() noexcept;
  // Drops every record without acting on it (a fresh run in the same process).
  void Forget() noexcept;

 private:
  enum class Kind : int { Free, Moved, Claimed, Identified };
  struct Entry {
    volatile sig_atomic_t kind = 0;  // a Kind; set last, once the paths are complete
    std::array<char, kPathBytes> original{};  // host path it came from / of the claim
    std::array<char, kPathBytes> aside{};     // host path it is kept under
    // The claimed file as identified: a new file may get a freed inode number, and
    // the times and the size tell it apart (or tell that the file was changed since).
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
  };

  int FreeSlot() const;
  Entry& At(int slot);
  static bool PutBackNow(const Entry& entry) noexcept;
  static bool RemoveNow(const Entry& entry) noexcept;
  static bool StillTheSame(const Entry& entry, const struct ::stat& now) noexcept;

  std::array<Entry, kCapacity> entries_{};
};

}  // namespace platform
