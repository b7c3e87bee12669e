#pragma once
// The archive as an open, ordinary file read at given offsets. Every failure is one
// line naming the archive.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pkunzip/local_scan.h"

namespace pkunzip {

class SplitPieces;

// Bytes of the archive mapped into memory (or read, where mapping fails); unmapped
// when it goes.
class MappedBytes {
 public:
  MappedBytes() = default;
  MappedBytes(void* base, size_t mappedBytes, const unsigned char* data, size_t size)
      : base_(base), mappedBytes_(mappedBytes), data_(data), size_(size) {}
  explicit MappedBytes(std::vector<unsigned char> copy)
      : copy_(std::move(copy)), data_(copy_.data()), size_(copy_.size()) {}
  ~MappedBytes();
  MappedBytes(MappedBytes&& other) noexcept { *this = std::move(other); }
  MappedBytes& operator=(MappedBytes&& other) noexcept;
  MappedBytes(const MappedBytes&) = delete;
  MappedBytes& operator=(const MappedBytes&) = delete;

  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void* base_ = nullptr;
  size_t mappedBytes_ = 0;
  std::vector<unsigned char> copy_;
  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

class ArchiveFile {
 public:
  // `shown` names the archive in messages. Throws Failure (BadArchive).
  ArchiveFile(const std::filesystem::path& path, std::string shown);
  ~ArchiveFile();
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  uint64_t Size() const { return size_; }
  const std::string& Shown() const { return shown_; }
  // Up to `length` bytes at `offset` into `buffer`, fewer only at the end of the file.
  size_t ReadAt(uint64_t offset, unsigned char* buffer, size_t length) const;
  // Exactly `length` bytes at `offset`; an archive too short for them is truncated.
  std::vector<unsigned char> Read(uint64_t offset, uint64_t length) const;
  // The same bytes without copying them: the directory of a large archive is read
  // once, and mapping it spares a buffer the size of it.
  MappedBytes Map(uint64_t offset, uint64_t length) const;
  [[noreturn]] void Fail(const std::string& what) const;
  // The bytes as a scan of the local headers reads them.
  const ArchiveBytes& Bytes() const { return *bytes_; }
  // The archive is split into pieces and every one of them is there.
  bool WholePieces() const { return wholePieces_; }
  // The descriptor of the one file; -1 for the pieces of a split archive.
  int Fd() const { return fd_; }
  // The pieces of a split archive, read as Bytes() reads them; nullptr for one file.
  const SplitPieces* Pieces() const { return pieces_; }

 private:
  int fd_ = -1;
  // The file, or the pieces of a split archive read as one range.
  std::unique_ptr<ArchiveBytes> bytes_;
  const SplitPieces* pieces_ = nullptr;  // bytes_ when it is the pieces
  bool wholePieces_ = false;
  uint64_t size_ = 0;
  std::string shown_;
};

}  // namespace pkunzip
