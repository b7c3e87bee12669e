#include "pkunzip/archive_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "pkunzip/failure.h"
#include "pkunzip/split_pieces.h"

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
  if (ReadAt(offset, bytes.data(), bytes.size()) != length) Fail("archive truncated while reading");
  return bytes;
}

MappedBytes ArchiveFile::Map(uint64_t offset, uint64_t length) const {
  if (offset > size_ || length > size_ - offset) Fail("archive truncated (it ends before its directory's data)");
  if (length == 0) return MappedBytes();
  // Small stretches are cheaper read; and a file cut short while mapped would fault
  // on access, so only what pays for that risk is mapped.
  constexpr uint64_t kMapFromBytes = 256 * 1024;
  // The pieces of a split archive are several files: their bytes are read.
  if (length < kMapFromBytes || fd_ < 0) return MappedBytes(Read(offset, length));
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const uint64_t start = offset - offset % page;
  const auto mappedBytes = static_cast<size_t>(length + (offset - start));
  // Every byte is read at once (the directory is walked whole): the pages are mapped in
  // one go, not a fault at a time, which took a third of opening 30,000 members.
  void* base = mmap(nullptr, mappedBytes, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd_, static_cast<off_t>(start));
  if (base == MAP_FAILED) return MappedBytes(Read(offset, length));
  return MappedBytes(base, mappedBytes, static_cast<const unsigned char*>(base) + (offset - start),
                     static_cast<size_t>(length));
}

MappedBytes::~MappedBytes() {
  if (base_ != nullptr) munmap(base_, mappedBytes_);
}

MappedBytes& MappedBytes::operator=(MappedBytes&& other) noexcept {
  if (this == &other) return *this;
  if (base_ != nullptr) munmap(base_, mappedBytes_);
  base_ = std::exchange(other.base_, nullptr);
  mappedBytes_ = std::exchange(other.mappedBytes_, 0);
  const bool copied = other.data_ == other.copy_.data() && !other.copy_.empty();
  copy_ = std::move(other.copy_);
  data_ = copied ? copy_.data() : other.data_;
  size_ = std::exchange(other.size_, 0);
  other.data_ = nullptr;
  return *this;
}

void ArchiveFile::Fail(const std::string& what) const { throw Failure(exit_code::BadArchive, shown_ + ": " + what); }

}  // namespace pkunzip
