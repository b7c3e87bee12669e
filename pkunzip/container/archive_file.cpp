#include "pkunzip/container/archive_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "pkunzip/container/archive_error.h"
#include "pkunzip/container/split_pieces.h"

namespace pkunzip {

ArchiveFile::ArchiveFile(const std::filesystem::path& path, std::string shown) : shown_(std::move(shown)) {
  if (std::unique_ptr<SplitPieces> pieces = SplitPieces::Find(path, shown_)) {
    size_ = pieces->Size();
    wholePieces_ = pieces->Complete();
    pieces_ = pieces.get();
    bytes_ = std::move(pieces);
    return;
  }
  // Non-blocking, so that a pipe or device under the name cannot hold the open.
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) {
    const int error = errno;
    if (error == ENOENT) Fail(ArchiveProblem::Unreadable, "no such file");
    Fail(ArchiveProblem::Unreadable, std::string("cannot open: ") + std::strerror(error));
  }
  struct stat info;
  if (fstat(fd_, &info) != 0) {
    close(fd_);
    Fail(ArchiveProblem::Unreadable, "cannot read the archive");
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd_);
    Fail(ArchiveProblem::NotAnArchive,
         S_ISDIR(info.st_mode) ? "is a folder, not a ZIP archive" : "not a ZIP archive (not an ordinary file)");
  }
  size_ = static_cast<uint64_t>(info.st_size);
  bytes_ = std::make_unique<FileBytes>(fd_, shown_);
}

ArchiveFile::~ArchiveFile() {
  if (fd_ >= 0) close(fd_);
}

size_t ArchiveFile::ReadAt(uint64_t offset, unsigned char* buffer, size_t length) const {
  return bytes_->ReadAt(offset, buffer, length);
}

std::vector<unsigned char> ArchiveFile::Read(uint64_t offset, uint64_t length) const {
  if (offset > size_ || length > size_ - offset) {
    Fail(ArchiveProblem::Damaged, "archive truncated (it ends before its directory's data)");
  }
  std::vector<unsigned char> bytes(length);
  if (ReadAt(offset, bytes.data(), bytes.size()) != length) {
    Fail(ArchiveProblem::Changed, "the archive changed while it was read (it is shorter now)");
  }
  return bytes;
}

ReadBytes ArchiveFile::ReadLarge(uint64_t offset, uint64_t length) const {
  if (offset > size_ || length > size_ - offset) {
    Fail(ArchiveProblem::Damaged, "archive truncated (it ends before its directory's data)");
  }
  ReadBytes bytes(static_cast<size_t>(length));
  if (ReadAt(offset, bytes.data(), bytes.size()) != length) {
    Fail(ArchiveProblem::Changed, "the archive changed while it was read (it is shorter now)");
  }
  return bytes;
}

namespace {

constexpr size_t kHugePageBytes = 2 << 20;

}  // namespace

// Room for `size` bytes in huge pages where the system gives them: a directory of a few
// MB in small pages costs one page fault, a page to zero and one to free per 4 KiB
// (about 1.9 ms for 2 MB on a loaded machine, against 0.5 ms in one huge page), and
// every restore reads the directory. Where huge pages are off, the same room fills a
// small page at a time as it is read into. Nothing when no room is left.
unsigned char* HugePageRoom(size_t size, size_t& mappedBytes) {
  mappedBytes = (size + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  // Mapped a huge page larger, then trimmed to a huge page's boundary at both ends.
  void* raw = mmap(nullptr, mappedBytes + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  auto* const start = static_cast<unsigned char*>(raw);
  const size_t misalignment = reinterpret_cast<uintptr_t>(start) % kHugePageBytes;
  unsigned char* const aligned = start + (misalignment == 0 ? 0 : kHugePageBytes - misalignment);
  if (aligned > start) munmap(start, static_cast<size_t>(aligned - start));
  const size_t tail = kHugePageBytes - static_cast<size_t>(aligned - start);
  if (tail > 0) munmap(aligned + mappedBytes, tail);
  madvise(aligned, mappedBytes, MADV_HUGEPAGE);
  return aligned;
}

void GiveBackHugePageRoom(void* data, size_t size) {
  munmap(data, (size + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes);
}

ReadBytes::ReadBytes(size_t size) : size_(size) {
  constexpr size_t kOwnPagesFromBytes = 256 * 1024;
  if (size < kOwnPagesFromBytes) {
    data_ = new unsigned char[size];
    return;
  }
  if (size >= kHugePageBytes / 2) {
    data_ = HugePageRoom(size, mappedBytes_);
    if (data_ == nullptr) throw std::bad_alloc();
    return;
  }
  void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<unsigned char*>(pages);
  mappedBytes_ = size;
}

ReadBytes::~ReadBytes() { Release(); }

void ReadBytes::Release() noexcept {
  if (mappedBytes_ > 0) {
    munmap(data_, mappedBytes_);
  } else {
    delete[] data_;
  }
  data_ = nullptr;
  size_ = 0;
  mappedBytes_ = 0;
}

ReadBytes& ReadBytes::operator=(ReadBytes&& other) noexcept {
  if (this == &other) return *this;
  Release();
  data_ = std::exchange(other.data_, nullptr);
  size_ = std::exchange(other.size_, 0);
  mappedBytes_ = std::exchange(other.mappedBytes_, 0);
  return *this;
}

void ArchiveFile::Fail(ArchiveProblem problem, const std::string& what) const {
  throw ArchiveError(problem, shown_ + ": " + what);
}

}  // namespace pkunzip
