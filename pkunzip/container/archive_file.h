#pragma once
// The archive as an open, ordinary file read at given offsets. Every failure is one
// line naming the archive.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pkunzip/container/archive_error.h"
#include "pkunzip/container/local_scan.h"

namespace pkunzip {

class SplitPieces;

// Bytes of the archive read into memory of the program's own (never the file mapped,
// which a file cut while read turns into a bus error). A large stretch, the directory
// of many entries, gets its pages in one go rather than one fault at a time.
class ReadBytes {
 public:
  ReadBytes() = default;
  // Uninitialised room for `size` bytes; throws std::bad_alloc.
  explicit ReadBytes(size_t size);
  ~ReadBytes();
  ReadBytes(ReadBytes&& other) noexcept { *this = std::move(other); }
  ReadBytes& operator=(ReadBytes&& other) noexcept;
  ReadBytes(const ReadBytes&) = delete;
  ReadBytes& operator=(const ReadBytes&) = delete;

  unsigned char* data() { return data_; }
  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void Release() noexcept;
  unsigned char* data_ = nullptr;
  size_t size_ = 0;
  size_t mappedBytes_ = 0;  // of anonymous pages of their own; 0 for bytes from new[]
};

// Room for `size` bytes in huge pages where the system gives them, touched only as it is
// used; nullptr when no room is left. It is given back with munmap of `mappedBytes`.
unsigned char* HugePageRoom(size_t size, size_t& mappedBytes);
// The room HugePageRoom gave for `size` bytes at `data`, given back.
void GiveBackHugePageRoom(void* data, size_t size);

class ArchiveFile {
 public:
  // `shown` names the archive in messages. Throws ArchiveError.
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
  // The same, for a large stretch read once (the directory).
  ReadBytes ReadLarge(uint64_t offset, uint64_t length) const;
  [[noreturn]] void Fail(ArchiveProblem problem, const std::string& what) const;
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
