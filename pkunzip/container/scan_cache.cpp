#include "pkunzip/container/scan_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "pkunzip/container/folder_handle.h"
#include "pkunzip/container/kept_files_pruning.h"

namespace pkunzip {

namespace {

bool enabled = false;

// The layout of the members is the program's own; the identity names the program. A
// file of another layout (another version here) does not count.
constexpr std::string_view kMagic = "ARCPICK choice3\n";
// A kept scan larger than this is not read (its archive would hold millions of members).
constexpr uint64_t kMaxKeptBytes = 1ULL << 30;

// What makes a kept scan count: the archive's file and the program's own, as they are,
// and a checksum of the archive's first and last 64 KiB. File times move in clock
// ticks of a few milliseconds on some file systems, so an archive rewritten in place at
// the same size within one could keep its times; the checksum tells most such apart,
// and every member restored still has its data checked against its CRC.
using Identity = KeptIdentity;

// Read a piece at a time into one small buffer on the stack: every run that looks for a
// kept file takes the identity, and 128 KiB of fresh memory cost it more in page faults
// and zeroing than the reads and the checksum together.
uint64_t ChecksumAt(int fd, uint64_t offset, size_t length) {
  unsigned char buffer[16 * 1024];
  uint32_t crc = 0;
  size_t done = 0;
  while (done < length) {
    const ssize_t n = pread(fd, buffer, std::min(sizeof buffer, length - done), static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    crc = libdeflate_crc32(crc, buffer, static_cast<size_t>(n));
    done += static_cast<size_t>(n);
  }
  return crc;
}

std::optional<Identity> IdentityOf(int fd) {
  struct stat archive, program;
  if (fstat(fd, &archive) != 0 || stat("/proc/self/exe", &program) != 0) return std::nullopt;
  const auto u = [](auto value) { return static_cast<uint64_t>(value); };
  constexpr uint64_t kEndBytes = 64 * 1024;
  const uint64_t size = u(archive.st_size);
  const auto edge = static_cast<size_t>(std::min(size, kEndBytes));
  return Identity{u(archive.st_dev),          u(archive.st_ino),          size,
                  u(archive.st_mtim.tv_sec),  u(archive.st_mtim.tv_nsec), u(archive.st_ctim.tv_sec),
                  u(archive.st_ctim.tv_nsec), u(program.st_dev),          u(program.st_ino),
                  u(program.st_size),         u(program.st_mtim.tv_sec),  u(program.st_mtim.tv_nsec),
                  ChecksumAt(fd, 0, edge),    ChecksumAt(fd, size - edge, edge)};
}

void Put(unsigned char* out, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t Take(const unsigned char* in) {
  uint64_t value = 0;
  for (size_t i = 0; i < 8; ++i) value |= uint64_t{in[i]} << (8 * i);
  return value;
}

uint32_t Checksum(const unsigned char* bytes, size_t size) { return libdeflate_crc32(0, bytes, size); }

// The kept file: the magic, the identity, the choice, the count of members, the members'
// entries and their texts as KeptLayout lays them out, and a checksum of all that.
constexpr uint64_t kUseDirectory = 1;
constexpr uint64_t kDamaged = 2;
constexpr size_t kHeaderBytes = kMagic.size() + sizeof(Identity) + 16;
static_assert(kHeaderBytes % 8 == 0, "the entries that follow stay aligned");

std::array<unsigned char, kHeaderBytes> Header(const Identity& identity, uint64_t choice, uint64_t count) {
  std::array<unsigned char, kHeaderBytes> header{};
  unsigned char* at = header.data();
  std::memcpy(at, kMagic.data(), kMagic.size());
  at += kMagic.size();
  for (const uint64_t value : identity) Put(at, value, 8), at += 8;
  Put(at, choice, 8);
  Put(at + 8, count, 8);
  return header;
}

uint32_t Take32(const unsigned char* in) {
  return static_cast<uint32_t>(in[0] | in[1] << 8 | in[2] << 16 | static_cast<uint32_t>(in[3]) << 24);
}

struct ParsedHeader {
  uint64_t choice;
  uint64_t count;
};

// The header's choice and count, when it is a kept file of this layout for `identity`.
std::optional<ParsedHeader> HeaderOf(const unsigned char* in, const Identity& identity) {
  if (std::memcmp(in, kMagic.data(), kMagic.size()) != 0) return std::nullopt;
  size_t at = kMagic.size();
  for (const uint64_t value : identity) {
    if (Take(in + at) != value) return std::nullopt;
    at += 8;
  }
  return ParsedHeader{Take(in + at), Take(in + at + 8)};
}

std::optional<KeptChoice> Parsed(ReadBytes bytes, const Identity& identity) {
  const unsigned char* in = bytes.data();
  if (bytes.size() < kHeaderBytes + 4) return std::nullopt;
  const size_t body = bytes.size() - 4;
  const uint32_t stated = Take32(in + body);
  if (stated != Checksum(in, body)) return std::nullopt;
  const std::optional<ParsedHeader> header = HeaderOf(in, identity);
  if (!header) return std::nullopt;
  const uint64_t choice = header->choice;
  const uint64_t count = header->count;
  KeptChoice kept;
  kept.useDirectory = (choice & kUseDirectory) != 0;
  kept.damaged = (choice & kDamaged) != 0;
  if (kept.useDirectory) return count == 0 ? std::optional(std::move(kept)) : std::nullopt;
  kept.members = KeptMembers::Adopt(std::move(bytes), kHeaderBytes, body, count);
  if (!kept.members) return std::nullopt;
  kept.members->SetFile(
      {identity, stated, kept.damaged, kHeaderBytes, kHeaderBytes + count * sizeof(KeptEntry), body + 4});
  return kept;
}

// The cache folder, made when missing and a file is to be kept (a run that only reads
// has nothing to find in a folder that is not there); only one that is the user's
// alone counts.
int OpenCacheFolder(KeptFolderUse use) {
  std::string base;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::string(home) + "/.cache";
  } else {
    return -1;
  }
  const bool make = use == KeptFolderUse::Write;
  if (make) mkdir(base.c_str(), 0700);
  const FolderHandle parent(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.Fd() < 0) return -1;
  if (make) mkdirat(parent.Fd(), "arcpick", 0700);
  const int fd = openat(parent.Fd(), "arcpick", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0 || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

std::string KeptName(const Identity& identity) {
  return "scan-" + std::to_string(identity[0]) + "-" + std::to_string(identity[1]);
}

std::optional<KeptChoice> ReadKept(int folderFd, const Identity& identity) {
  const FolderHandle file(openat(folderFd, KeptName(identity).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info;
  if (file.Fd() < 0 || fstat(file.Fd(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
      info.st_size <= 0 || static_cast<uint64_t>(info.st_size) > kMaxKeptBytes) {
    return std::nullopt;
  }
  // Read, not mapped: the restore keeps views into these bytes, and a kept file cut
  // short meanwhile must not become a bus error.
  ReadBytes bytes(static_cast<size_t>(info.st_size));
  if (!ReadFullyAt(file.Fd(), bytes.data(), bytes.size(), 0)) return std::nullopt;
  return Parsed(std::move(bytes), identity);
}

// The pieces are written where they stand, a step at a time: given megabytes in one
// write, the page cache takes large pages for them, and clearing those cost more than
// the file's own bytes (a listing took up to 10 ms longer so).
constexpr size_t kWriteStepBytes = 256 * 1024;

}  // namespace

bool ReadFullyAt(int fd, unsigned char* out, size_t length, uint64_t offset) {
  for (size_t done = 0; done < length;) {
    const ssize_t n = pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Written under a name of its own, then put in place whole; a failure keeps nothing.
bool WriteKeptFile(int folderFd, const std::string& name, const std::vector<std::string_view>& pieces) {
  const std::string partName = name + "." + std::to_string(getpid()) + ".part";
  const int fd = openat(folderFd, partName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool written = true;
  for (const std::string_view bytes : pieces) {
    for (size_t done = 0; done < bytes.size() && written;) {
      const ssize_t n = write(fd, bytes.data() + done, std::min(bytes.size() - done, kWriteStepBytes));
      if (n < 0 && errno == EINTR) continue;
      written = n > 0;
      if (written) done += static_cast<size_t>(n);
    }
  }
  close(fd);
  if (!written || renameat(folderFd, partName.c_str(), folderFd, name.c_str()) != 0) {
    unlinkat(folderFd, partName.c_str(), 0);
    return false;
  }
  PruneKeptFiles(folderFd, name);
  return true;
}

void EnableScanCache() { enabled = true; }

bool KeptFilesEnabled() { return enabled; }

std::optional<KeptIdentity> KeptIdentityOf(int archiveFd) {
  if (!enabled || archiveFd < 0) return std::nullopt;
  return IdentityOf(archiveFd);
}

int OpenKeptFolder(KeptFolderUse use) { return OpenCacheFolder(use); }

ChoiceCache::ChoiceCache(const ArchiveFile& file) : file_(file) {
  if (enabled && file.Fd() >= 0) identity_ = IdentityOf(file.Fd());
}

std::optional<KeptChoice> ChoiceCache::Find() const {
  const FolderHandle folder(identity_ ? OpenCacheFolder(KeptFolderUse::Read) : -1);
  if (folder.Fd() < 0) return std::nullopt;
  return ReadKept(folder.Fd(), *identity_);
}

void ChoiceCache::KeepDirectory() const { Keep({}, kUseDirectory); }

KeptMembers ChoiceCache::KeepMembers(KeptLayout layout, bool damaged) const {
  const std::optional<uint32_t> checksum = Keep(layout, damaged ? kDamaged : 0);
  const uint64_t count = layout.Count();
  const uint64_t bytes = kHeaderBytes + layout.EntryBytes().size() + layout.TextBytes().size() + 4;
  KeptMembers members(std::move(layout));
  if (checksum) {
    members.SetFile({*identity_, *checksum, damaged, kHeaderBytes, kHeaderBytes + count * sizeof(KeptEntry), bytes});
  }
  return members;
}

std::optional<uint32_t> ChoiceCache::Keep(const KeptLayout& layout, uint64_t choice) const {
  // A file that changed while it was scanned is no file this choice belongs to.
  if (!identity_ || IdentityOf(file_.Fd()) != identity_) return std::nullopt;
  const FolderHandle folder(OpenCacheFolder(KeptFolderUse::Write));
  if (folder.Fd() < 0) return std::nullopt;
  const auto header = Header(*identity_, choice, layout.Count());
  const std::string_view headerBytes(reinterpret_cast<const char*>(header.data()), header.size());
  uint32_t checksum = 0;
  for (const std::string_view piece : {headerBytes, layout.EntryBytes(), layout.TextBytes()}) {
    // Given no bytes at all (a null pointer), libdeflate starts the checksum over.
    if (!piece.empty()) checksum = libdeflate_crc32(checksum, piece.data(), piece.size());
  }
  std::array<unsigned char, 4> checksumBytes{};
  Put(checksumBytes.data(), checksum, 4);
  if (!WriteKeptFile(folder.Fd(), KeptName(*identity_),
                     {headerBytes, layout.EntryBytes(), layout.TextBytes(),
                      std::string_view(reinterpret_cast<const char*>(checksumBytes.data()), checksumBytes.size())})) {
    return std::nullopt;
  }
  return checksum;
}

std::optional<KeptMembersFile> OpenKeptMembers(const KeptIdentity& identity) {
  const FolderHandle folder(enabled ? OpenCacheFolder(KeptFolderUse::Read) : -1);
  if (folder.Fd() < 0) return std::nullopt;
  FolderHandle file(openat(folder.Fd(), KeptName(identity).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info;
  if (file.Fd() < 0 || fstat(file.Fd(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
      static_cast<uint64_t>(info.st_size) < kHeaderBytes + 4 || static_cast<uint64_t>(info.st_size) > kMaxKeptBytes) {
    return std::nullopt;
  }
  const auto size = static_cast<uint64_t>(info.st_size);
  std::array<unsigned char, kHeaderBytes + 4> read{};
  if (!ReadFullyAt(file.Fd(), read.data(), kHeaderBytes, 0) ||
      !ReadFullyAt(file.Fd(), read.data() + kHeaderBytes, 4, size - 4)) {
    return std::nullopt;
  }
  const std::optional<ParsedHeader> header = HeaderOf(read.data(), identity);
  if (!header) return std::nullopt;
  const uint64_t choice = header->choice;
  const uint64_t count = header->count;
  if ((choice & kUseDirectory) != 0 || count > (size - kHeaderBytes - 4) / sizeof(KeptEntry)) return std::nullopt;
  KeptMembersFile kept;
  kept.facts = {identity,
                Take32(read.data() + kHeaderBytes),
                (choice & kDamaged) != 0,
                kHeaderBytes,
                kHeaderBytes + count * sizeof(KeptEntry),
                size};
  kept.count = count;
  kept.size = size;
  kept.fd = std::move(file);
  return kept;
}

}  // namespace pkunzip
