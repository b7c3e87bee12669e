#include "platform/dos/kept_entries.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <utility>

#include "platform/cp437.h"
#include "platform/dos/dos_files.h"
#include "platform/errors.h"
#include "platform/dos/host/dos_name_lookup.h"

namespace platform {
namespace {

constexpr int kNameTries = 8;

// Renames without ever replacing what is at `to`; 0 or an errno value. Where the
// file system cannot rename that way, a second link and the old one's removal do it.
int MoveNoReplace(const char* from, const char* to) noexcept {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from, to) != 0) return errno;
  return ::unlink(from) == 0 ? 0 : errno;
}

// The run that keeps an entry, as its hidden name tells it: a hash of the machine's
// name, the process and the time it started (a process number is used again, never
// with the same start), all in hexadecimal.
struct Owner {
  unsigned host = 0;
  unsigned long process = 0;
  unsigned long long started = 0;
};

unsigned HostHash() {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  unsigned hash = 2166136261u;  // FNV-1a, cut to 16 bits
  for (const char* c = host; *c != '\0'; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
  return (hash ^ hash >> 16) & 0xFFFF;
}

// The start of a process in clock ticks since boot; 0 when it cannot be told (no
// such process, or no /proc).
unsigned long long StartOf(unsigned long process) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%lu/stat", process);
  std::FILE* stat = std::fopen(path, "re");
  if (stat == nullptr) return 0;
  char line[1024] = {};
  const size_t got = std::fread(line, 1, sizeof line - 1, stat);
  std::fclose(stat);
  line[got] = '\0';
  // The 22nd field; the name in parentheses (the 2nd) may hold blanks and parentheses.
  const char* at = std::strrchr(line, ')');
  if (at == nullptr) return 0;
  unsigned long long started = 0;
  if (std::sscanf(at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                  &started) != 1) {
    return 0;
  }
  return started;
}

const Owner& ThisRun() {
  static const Owner owner{HostHash(), static_cast<unsigned long>(::getpid()),
                           StartOf(static_cast<unsigned long>(::getpid()))};
  return owner;
}

// Whether the run that kept an entry is gone: on this machine, and its process is
// not there, or is another one under the same number. A run on another machine (a
// shared folder) is never taken for gone.
bool Gone(const Owner& owner) {
  if (owner.host != ThisRun().host) return false;
  if (owner.process == 0 || owner.process > static_cast<unsigned long>(std::numeric_limits<pid_t>::max())) return false;
  if (::kill(static_cast<pid_t>(owner.process), 0) != 0 && errno == ESRCH) return true;
  const unsigned long long started = StartOf(owner.process);
  return started != 0 && owner.started != 0 && started != owner.started;
}

constexpr const char* kHiddenPrefix = ".arcpick-";

// A name nobody could have guessed, that names the run keeping the entry: the hidden
// prefix keeps it out of listings and out of the way of every DOS name.
std::string HiddenName(const std::string& hostName) {
  uint32_t random = 0;
  if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    random = static_cast<uint32_t>(std::time(nullptr)) ^ static_cast<uint32_t>(::getpid()) << 16;
  }
  const Owner& owner = ThisRun();
  char prefix[96];
  std::snprintf(prefix, sizeof prefix, "%s%08x-%04x-%lx-%llx-", kHiddenPrefix, random, owner.host, owner.process,
                owner.started);
  return prefix + hostName;
}

// The run and the original name a hidden name of HiddenName's form gives; nothing
// for another name.
std::optional<std::pair<Owner, std::string>> ParseHiddenName(const std::string& hidden) {
  const size_t prefix = std::strlen(kHiddenPrefix);
  if (hidden.compare(0, prefix, kHiddenPrefix) != 0) return std::nullopt;
  Owner owner;
  unsigned random = 0;
  int used = 0;
  if (std::sscanf(hidden.c_str() + prefix, "%8x-%4x-%lx-%llx-%n", &random, &owner.host, &owner.process,
                  &owner.started, &used) != 4 ||
      used == 0) {
    return std::nullopt;
  }
  const std::string original = hidden.substr(prefix + static_cast<size_t>(used));
  if (original.empty()) return std::nullopt;
  return std::make_pair(owner, original);
}

// The entries of the current directory's host folder; DosError when it cannot be read.
std::vector<detail::HostEntry> EntriesOf(const std::string& folder) {
  std::vector<detail::HostEntry> found;
  if (const int failure = detail::ListHostFolder(folder, found); failure != 0) {
    throw DosError(ErrorFromErrno(failure), std::strerror(failure));
  }
  return found;
}

bool Copy(const std::string& path, std::array<char, KeptEntries::kPathBytes>& into) {
  if (path.size() >= into.size()) return false;
  std::memcpy(into.data(), path.c_str(), path.size() + 1);
  return true;
}

bool SameTime(const timespec& a, const timespec& b) noexcept {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool KeptEntries::StillTheSame(const Entry& entry, const struct stat& now) noexcept {
  return S_ISREG(now.st_mode) && now.st_dev == entry.device && now.st_ino == entry.inode &&
         now.st_size == entry.size && SameTime(now.st_mtim, entry.modified) &&
         SameTime(now.st_ctim, entry.changed);
}

int KeptEntries::FreeSlot() const {
  for (int slot = 0; slot < kCapacity; ++slot) {
    if (entries_[static_cast<size_t>(slot)].kind == static_cast<int>(Kind::Free)) return slot;
  }
  throw DosError(error::TooManyFiles, "no room to record one more kept entry");
}

KeptEntries::Entry& KeptEntries::At(int slot) { return entries_.at(static_cast<size_t>(slot)); }

void KeptEntries::MoveAside(DosFiles& files, const std::string& name, std::vector<Moved>& moved) {
  const std::string dosFolder = files.CurrentDirectory();  // 71 when the drive is not ready
  const std::string folder = files.CurrentHostFolder().string();
  const std::vector<detail::HostEntry> found = EntriesOf(folder);
  for (const auto& entry : found) {
    if (!EqualIgnoringCase(entry.dosName, name)) continue;
    const std::string from = detail::JoinHost(folder, entry.hostName);
    // A folder of that name is nobody's list; it stays where it is.
    if (detail::KindOf(from).directory) continue;
    const int slot = FreeSlot();
    Entry& record = At(slot);
    std::string asideName, aside;
    int failure = EEXIST;
    for (int attempt = 0; attempt < kNameTries && failure == EEXIST; ++attempt) {
      asideName = HiddenName(entry.hostName);
      aside = detail::JoinHost(folder, asideName);
      if (!Copy(from, record.original) || !Copy(aside, record.aside)) {
        throw DosError(error::PathNotFound, "path too long to keep");
      }
      // Recorded before it moves: a signal in between finds nothing at the hidden
      // name and leaves the entry where it still is.
      std::atomic_signal_fence(std::memory_order_seq_cst);
      record.kind = static_cast<int>(Kind::Moved);
      failure = MoveNoReplace(from.c_str(), aside.c_str());
      if (failure != 0) record.kind = static_cast<int>(Kind::Free);
    }
    if (failure != 0) throw DosError(ErrorFromErrno(failure), std::strerror(failure));
    const std::string separator = dosFolder.back() == '\\' ? "" : "\\";
    moved.push_back({slot, dosFolder + separator + Utf8ToCp437(asideName)});
  }
}

void KeptEntries::PutBackOrphans(DosFiles& files, const std::string& name, std::vector<std::string>& stillKept) {
  const std::string dosFolder = files.CurrentDirectory();  // 71 when the drive is not ready
  const std::string folder = files.CurrentHostFolder().string();
  const std::vector<detail::HostEntry> found = EntriesOf(folder);
  for (const auto& entry : found) {
    const auto kept = ParseHiddenName(entry.hostName);
    if (!kept || !EqualIgnoringCase(Utf8ToCp437(kept->second), name) || !Gone(kept->first)) continue;
    const std::string aside = detail::JoinHost(folder, entry.hostName);
    if (MoveNoReplace(aside.c_str(), detail::JoinHost(folder, kept->second).c_str()) == 0) continue;
    const std::string separator = dosFolder.back() == '\\' ? "" : "\\";
    stillKept.push_back(dosFolder + separator + Utf8ToCp437(entry.hostName));
  }
}

bool KeptEntries::PutBackNow(const Entry& entry) noexcept {
  return MoveNoReplace(entry.aside.data(), entry.original.data()) == 0;
}

void KeptEntries::PutBack(int slot) {
  Entry& entry = At(slot);
  if (entry.kind != static_cast<int>(Kind::Moved)) return;
  if (const int failure = MoveNoReplace(entry.aside.data(), entry.original.data()); failure != 0) {
    throw DosError(failure == EEXIST ? error::FileAlreadyExists : ErrorFromErrno(failure),
                   std::strerror(failure));
  }
  entry.kind = static_cast<int>(Kind::Free);
}

int KeptEntries::Claim(DosFiles& files, const std::string& name) {
  const std::string path = files.ResolveForCreation(name).string();
  const int slot = FreeSlot();
  Entry& entry = At(slot);
  if (!Copy(path, entry.original)) throw DosError(error::PathNotFound, "path too long to claim");
  std::atomic_signal_fence(std::memory_order_seq_cst);
  entry.kind = static_cast<int>(Kind::Claimed);
  return slot;
}

void KeptEntries::Identify(int slot) {
  Entry& entry = At(slot);
  if (entry.kind != static_cast<int>(Kind::Claimed)) return;
  struct stat now {};
  if (::lstat(entry.original.data(), &now) != 0 || !S_ISREG(now.st_mode)) {
    entry.kind = static_cast<int>(Kind::Free);
    return;
  }
  entry.device = now.st_dev;
  entry.inode = now.st_ino;
  entry.size = now.st_size;
  entry.modified = now.st_mtim;
  entry.changed = now.st_ctim;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  entry.kind = static_cast<int>(Kind::Identified);
}

void KeptEntries::RemoveClaimed(int slot) {
  Identify(slot);
  Entry& entry = At(slot);
  if (entry.kind != static_cast<int>(Kind::Identified)) return;
  struct stat now {};
  if (::lstat(entry.original.data(), &now) == 0 && StillTheSame(entry, now)) {
    // As a DOS delete: a file without owner-write permission is read-only.
    if ((now.st_mode & S_IWUSR) == 0) throw DosError(error::PathFileAccessError, "read-only file");
    if (::unlink(entry.original.data()) != 0 && errno != ENOENT) {
      const int failure = errno;
      throw DosError(ErrorFromErrno(failure), std::strerror(failure));
    }
  }
  // Removed, or the name no longer holds that file: either way it is not ours to remove.
  entry.kind = static_cast<int>(Kind::Free);
}

bool KeptEntries::RemoveNow(const Entry& entry) noexcept {
  struct stat now {};
  if (::lstat(entry.original.data(), &now) != 0) return true;
  if (!S_ISREG(now.st_mode)) return true;
  if (entry.kind == static_cast<int>(Kind::Identified) && !StillTheSame(entry, now)) return true;
  if ((now.st_mode & S_IWUSR) == 0) return false;
  return ::unlink(entry.original.data()) == 0 || errno == ENOENT;
}

void KeptEntries::UndoAll() noexcept {
  // The claimed files first: a moved entry may go back to the very name one holds.
  for (Entry& entry : entries_) {
    const int kind = entry.kind;
    if (kind != static_cast<int>(Kind::Claimed) && kind != static_cast<int>(Kind::Identified)) continue;
    if (RemoveNow(entry)) entry.kind = static_cast<int>(Kind::Free);
  }
  for (int slot = kCapacity - 1; slot >= 0; --slot) {
    Entry& entry = entries_[static_cast<size_t>(slot)];
    if (entry.kind == static_cast<int>(Kind::Moved) && PutBackNow(entry)) {
      entry.kind = static_cast<int>(Kind::Free);
    }
  }
}

void KeptEntries::Forget() noexcept {
  for (Entry& entry : entries_) entry.kind = static_cast<int>(Kind::Free);
}

}  // namespace platform
