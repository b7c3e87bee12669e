#pragma once
// A member's stored bytes in the archive: found through its local header, which is
// checked against the central directory's entry, and read through a source that ends
// where the member's data ends.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pkunzip/container/archive_file.h"
#include "pkunzip/decoders/byte_stream.h"
#include "pkunzip/container/entry_record.h"

namespace pkunzip {

struct DataPlace {
  uint64_t start = 0;
  // The stored size, or nothing when the entry does not know it (the data ends
  // where its decoder says, and a data descriptor follows).
  std::optional<uint64_t> length;
  // Where the directory entry states what cannot be (a method other than its local
  // header's, data running past the end of the file), the local header's values.
  std::optional<uint16_t> method;
  std::optional<uint64_t> size;
  std::optional<uint32_t> crc;
  // The entry states an empty file (size 0, CRC 0) whose local header is lost: its
  // data is proven by those two alone.
  bool empty = false;
};

// Throws ArchiveError naming `shown` when the local header is missing (and no data can be
// found where the entry puts it) or disagrees with the entry in its encryption, or the
// data runs past the end of the archive by both headers.
DataPlace LocateMemberData(const ArchiveFile& file, const EntryRecord& entry, const std::string& shown);

// A stretch of the archive as a byte source.
class ArchiveRange : public ByteSource {
 public:
  ArchiveRange(const ArchiveFile& file, uint64_t start, uint64_t length);
  size_t Read(unsigned char* buffer, size_t size) override;
  // Bytes handed out so far.
  uint64_t Handed() const { return handed_; }

 private:
  const ArchiveFile& file_;
  uint64_t next_;       // the file offset of the next byte to fetch
  uint64_t left_;       // bytes of the range not yet fetched
  std::vector<unsigned char> buffer_;
  size_t bufferAt_ = 0, bufferEnd_ = 0;
  uint64_t handed_ = 0;
};

// Reads exactly `size` bytes, or gives false when the source ends first.
bool ReadFully(ByteSource& source, unsigned char* buffer, size_t size);

struct DataDescriptor {
  uint32_t crc = 0;
  uint64_t compressedSize = 0;
  uint64_t size = 0;
};

// The data descriptor at `at`, which follows data of `compressedSize` bytes: with or
// without its signature, with 4- or 8-byte sizes, whichever agrees with the data.
std::optional<DataDescriptor> ReadDataDescriptor(const ArchiveFile& file, uint64_t at, uint64_t compressedSize);

}  // namespace pkunzip
