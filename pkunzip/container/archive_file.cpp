#include "pkunzip/container/archive_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "pkunzip/container/failure.h"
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
    if (error == ENOENT) Fail("no such file");
    Fail(std::string("cannot open: ") + std::strerror(error));
  }
  struct stat info;
  if (fstat(fd_, &info) != 0) {
    close(fd_);
    Fail("cannot read the archive");
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd_);
    Fail(S_ISDIR(info.st_mode) ? "is a folder, not a ZIP archive" : "not a ZIP archive (not an ordinary file)");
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
  if (offset > size_ || length > size_ - offset) Fail("archive truncated (it ends before its directory's data)");
  std::vector<unsigned char> bytes(length);
  if (ReadAt(offset, bytes.data(), bytes.size()) != length) Fail("the archive changed while it was read (it is shorter now)");
  return bytes;
}

ReadBytes ArchiveFile::ReadLarge(uint64_t offset, uint64_t length) const {
  if (offset > size_ || length > size_ - offset) Fail("archive truncated (it ends before its directory's data)");
  ReadBytes bytes(static_cast<size_t>(length));
  if (ReadAt(offset, bytes.data(), bytes.size()) != length) Fail("the archive changed while it was read (it is shorter now)");
  return bytes;
}

ReadBytes::ReadBytes(size_t size) : size_(size) {
  constexpr size_t kOwnPagesFromBytes = 256 * 1024;
  if (size < kOwnPagesFromBytes) {
    data_ = new unsigned char[size];
    return;
  }
  void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<unsigned char*>(pages);
  mapped_ = true;
}

ReadBytes::~ReadBytes() { Release(); }

void ReadBytes::Release() noexcept {
  if (mapped_) {
    munmap(data_, size_);
  } else {
    delete[] data_;
  }
  data_ = nullptr;
  size_ = 0;
  mapped_ = false;
}

ReadBytes& ReadBytes::operator=(ReadBytes&& other) noexcept {
  if (this == &other) return *this;
  Release();
  data_ = std::exchange(other.data_, nullptr);
  size_ = std::exchange(other.size_, 0);
  mapped_ = std::exchange(other.mapped_, false);
  return *this;
}

void ArchiveFile::Fail(const std::string& what) const { throw Failure(exit_code::BadArchive, shown_ + ": " + what); }

}  // namespace pkunzip
