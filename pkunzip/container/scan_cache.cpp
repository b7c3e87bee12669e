#include "pkunzip/container/scan_cache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>

namespace pkunzip {

namespace {

bool enabled = false;

constexpr std::string_view kMagic = "ARCPICK scan 1\n";
// A kept scan larger than this is not read (its archive would hold millions of members).
constexpr uint64_t kMaxKeptBytes = 1ULL << 30;

// What makes a kept scan count: the archive's file and the program's own, as they are,
// and a checksum of the archive's first and last 64 KiB. File times move in clock
// ticks of a few milliseconds on some file systems, so an archive rewritten in place at
// the same size within one could keep its times; the checksum tells most such apart,
// and every member restored still has its data checked against its CRC.
using Identity = std::array<uint64_t, 14>;

uint64_t ChecksumAt(int fd, uint64_t offset, size_t length) {
  std::string bytes(length, '\0');
  size_t done = 0;
  while (done < length) {
    const ssize_t n = pread(fd, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return libdeflate_crc32(0, bytes.data(), done);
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

// Every field of a scanned member, in one order for writing and reading. The bindings
// name every field: one added to the records fails to compile here until it is kept too.
template <typename Member, typename Visit>
void EachField(Member& member, Visit&& visit) {
  auto& [record, headerOffset, dataOffset, dataWhole, endUnknown] = member;
  auto& [index, madeBy, versionNeeded, flags, method, dosTime, dosDate, crc, compressedSize, size, sizesKnown, disk,
         localHeaderOffset, internalAttributes, externalAttributes, name, extra, comment] = record;
  visit(index); visit(madeBy); visit(versionNeeded); visit(flags); visit(method); visit(dosTime); visit(dosDate);
  visit(crc); visit(compressedSize); visit(size); visit(sizesKnown); visit(disk); visit(localHeaderOffset);
  visit(internalAttributes); visit(externalAttributes); visit(name); visit(extra); visit(comment);
  visit(headerOffset); visit(dataOffset); visit(dataWhole); visit(endUnknown);
}

void Put(std::string& out, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool Ok() const { return ok_; }
  bool AtEnd() const { return at_ == in_.size(); }
  uint64_t Take(size_t bytes) {
    if (in_.size() - at_ < bytes) {
      ok_ = false;
      return 0;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i) value |= uint64_t{static_cast<uint8_t>(in_[at_ + i])} << (8 * i);
    at_ += bytes;
    return value;
  }
  std::string_view TakeBytes(uint64_t count) {
    if (in_.size() - at_ < count) {
      ok_ = false;
      return {};
    }
    const std::string_view bytes = in_.substr(at_, static_cast<size_t>(count));
    at_ += static_cast<size_t>(count);
    return bytes;
  }

 private:
  std::string_view in_;
  size_t at_ = 0;
  bool ok_ = true;
};

uint32_t Checksum(std::string_view bytes) { return libdeflate_crc32(0, bytes.data(), bytes.size()); }

std::string Serialized(const Identity& identity, const std::vector<ScannedMember>& members) {
  std::string out(kMagic);
  for (const uint64_t value : identity) Put(out, value, 8);
  Put(out, members.size(), 8);
  for (const ScannedMember& member : members) {
    EachField(member, [&](const auto& field) {
      using Field = std::decay_t<decltype(field)>;
      if constexpr (std::is_same_v<Field, std::string>) {
        Put(out, field.size(), 4);
        out += field;
      } else {
        Put(out, static_cast<uint64_t>(field), sizeof(Field));
      }
    });
  }
  Put(out, Checksum(out), 4);
  return out;
}

std::optional<std::vector<ScannedMember>> Parsed(std::string_view bytes, const Identity& identity) {
  if (bytes.size() < kMagic.size() + 4 || bytes.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  const std::string_view body = bytes.substr(0, bytes.size() - 4);
  Reader checksum(bytes.substr(body.size()));
  if (checksum.Take(4) != Checksum(body)) return std::nullopt;
  Reader in(body.substr(kMagic.size()));
  for (const uint64_t value : identity) {
    if (in.Take(8) != value) return std::nullopt;
  }
  const uint64_t count = in.Take(8);
  std::vector<ScannedMember> members;
  // Each member takes well over 32 bytes: a count beyond that is no count of these bytes.
  if (!in.Ok() || count > body.size() / 32) return std::nullopt;
  members.resize(static_cast<size_t>(count));
  for (ScannedMember& member : members) {
    EachField(member, [&](auto& field) {
      using Field = std::decay_t<decltype(field)>;
      if constexpr (std::is_same_v<Field, std::string>) {
        field = in.TakeBytes(in.Take(4));
      } else if constexpr (std::is_same_v<Field, bool>) {
        field = in.Take(1) != 0;
      } else {
        field = static_cast<Field>(in.Take(sizeof(Field)));
      }
    });
  }
  if (!in.Ok() || !in.AtEnd()) return std::nullopt;
  return members;
}

class Folder {
 public:
  explicit Folder(int fd = -1) : fd_(fd) {}
  ~Folder() {
    if (fd_ >= 0) close(fd_);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

// The cache folder, made when missing; only one that is the user's alone counts.
int OpenCacheFolder() {
  std::string base;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::string(home) + "/.cache";
  } else {
    return -1;
  }
  mkdir(base.c_str(), 0700);
  const Folder parent(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.Fd() < 0) return -1;
  mkdirat(parent.Fd(), "arcpick", 0700);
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

std::optional<std::vector<ScannedMember>> ReadKept(int folderFd, const Identity& identity) {
  const Folder file(openat(folderFd, KeptName(identity).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info;
  if (file.Fd() < 0 || fstat(file.Fd(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
      static_cast<uint64_t>(info.st_size) > kMaxKeptBytes) {
    return std::nullopt;
  }
  if (info.st_size == 0) return std::nullopt;
  // Mapped, not copied: a copy of a few MB costs a restore more in page faults than the
  // rest of it. Kept scans are only ever replaced whole, never cut short in place.
  const auto length = static_cast<size_t>(info.st_size);
  void* base = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.Fd(), 0);
  if (base == MAP_FAILED) return std::nullopt;
  auto members = Parsed(std::string_view(static_cast<const char*>(base), length), identity);
  munmap(base, length);
  return members;
}

// Written under a name of its own, then put in place whole; a failure keeps nothing.
void Keep(int folderFd, const Identity& identity, const std::vector<ScannedMember>& members) {
  const std::string bytes = Serialized(identity, members);
  const std::string name = KeptName(identity);
  const std::string partName = name + "." + std::to_string(getpid()) + ".part";
  const int fd = openat(folderFd, partName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  bool written = true;
  for (size_t done = 0; done < bytes.size() && written;) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  close(fd);
  if (!written || renameat(folderFd, partName.c_str(), folderFd, name.c_str()) != 0) {
    unlinkat(folderFd, partName.c_str(), 0);
  }
}

}  // namespace

void EnableScanCache() { enabled = true; }

std::vector<ScannedMember> ScanLocalHeadersOnce(const ArchiveFile& file) {
  const std::optional<Identity> identity = enabled && file.Fd() >= 0 ? IdentityOf(file.Fd()) : std::nullopt;
  const Folder folder(identity ? OpenCacheFolder() : -1);
  if (folder.Fd() < 0) return ScanLocalHeaders(file.Bytes());
  if (auto kept = ReadKept(folder.Fd(), *identity)) return std::move(*kept);
  std::vector<ScannedMember> scanned = ScanLocalHeaders(file.Bytes());
  // A file that changed while it was scanned is no file this scan belongs to.
  if (IdentityOf(file.Fd()) == identity) Keep(folder.Fd(), *identity, scanned);
  return scanned;
}

std::optional<std::vector<ScannedMember>> KeptScanOf(const ArchiveFile& file) {
  const std::optional<Identity> identity = file.Fd() >= 0 ? IdentityOf(file.Fd()) : std::nullopt;
  const Folder folder(identity ? OpenCacheFolder() : -1);
  if (folder.Fd() < 0) return std::nullopt;
  return ReadKept(folder.Fd(), *identity);
}

}  // namespace pkunzip
