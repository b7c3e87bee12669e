#pragma once
// The archive's central directory read into entry records, in one read of the
// directory's bytes. The end record is looked for from the back and every candidate
// is checked against the file, so a comment holding the end record's signature, data
// in front of the archive (a self-extractor stub) and a directory of more than 65,535
// entries without a zip64 record all read as their writers meant. The directory of an
// archive split into pieces, all of them present, is read across the pieces, and every
// entry's piece and offset in it become one offset in the pieces joined (disk 0).

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "pkunzip/container/archive_file.h"
#include "pkunzip/container/member_names.h"
#include "pkunzip/container/entry_record.h"

namespace pkunzip {

// Where an entry's local header and stored bytes lie, zip64 values resolved.
struct EntrySpan {
  uint64_t localHeaderOffset = 0;  // data in front of the archive accounted for
  uint64_t compressedSize = 0;
  uint32_t disk = 0;
};

// The record of the directory entry whose fixed part starts at `header` (its name,
// extra field and comment following it), zip64 values resolved; its disk and offset as
// the entry states them.
EntryRecord RecordFromEntry(const unsigned char* header);

// The directory's bytes, checked whole on reading; records are made from them one at
// a time, so that finding one member among many builds only that member's record. A
// directory of up to kWholeDirectoryBytes is held whole; a larger one (hundreds of
// thousands of members) is read a window at a time, so that memory stays bounded
// whatever the count.
class CentralDirectory {
 public:
  static constexpr uint64_t kWholeDirectoryBytes = 4 << 20;

  // Throws ArchiveError naming the archive, with the one reason it cannot be
  // read. `file` must outlive the directory.
  explicit CentralDirectory(const ArchiveFile& file);

  size_t Count() const { return count_; }
  // Views into the directory, valid until the next call on it.
  EntryNameFields NameFields(size_t index) const;
  EntryRecord Record(size_t index) const;
  // Cheap enough to ask of every entry.
  EntrySpan SpanOf(size_t index) const;
  // Where an entry's bytes lie in the file, and how many they are: what an index of the
  // directory points at. The shift for data in front of the archive, added to every
  // entry's offset; whether the directory is read across the pieces of a split archive.
  uint64_t EntryAt(size_t index) const { return start_ + OffsetOf(index); }
  uint64_t EntryBytesOf(size_t index) const { return EntryBytes(OffsetOf(index)); }
  uint64_t Shift() const { return shift_; }
  uint64_t Bytes() const { return size_; }
  bool AcrossPieces() const { return pieces_ != nullptr; }

 private:
  static constexpr size_t kWindowBytes = 1 << 20;  // more than the largest entry (3 x 64 KiB + 46)

  const ArchiveFile& file_;
  uint64_t start_ = 0;  // of the directory in the file
  uint64_t size_ = 0;
  ReadBytes bytes_;     // the whole directory, when it is held whole
  bool windowed_ = false;
  mutable std::vector<unsigned char> window_;
  mutable uint64_t windowStart_ = 0;  // in the directory
  size_t count_ = 0;
  // Where each entry starts, in a directory held whole: looked up, not stepped to,
  // so that the walks of a restore cost little.
  std::vector<uint32_t> offsets_;
  // Where every kStride-th entry starts, in a directory read a window at a time; the
  // others are found by stepping from there, or from the entry found last (walks go in
  // order). Memory stays bounded whatever the count.
  static constexpr size_t kStride = 64;
  std::vector<uint64_t> checkpoints_;
  mutable size_t cursorIndex_ = 0;
  mutable uint64_t cursorOffset_ = 0;
  uint64_t shift_ = 0;           // data in front of the archive, added to every offset
  // Of a split archive read across its pieces: where each piece lies in the pieces joined.
  const SplitPieces* pieces_ = nullptr;

  // The directory's bytes [at, at + length), `length` at most kWindowBytes.
  const unsigned char* BytesAt(uint64_t at, size_t length) const;
  uint64_t EntryBytes(uint64_t at) const;
  uint64_t OffsetOf(size_t index) const;
  const unsigned char* Entry(size_t index) const;
  // The disk and offset an entry states as the reader's disk and offset.
  std::pair<uint32_t, uint64_t> Joined(uint32_t disk, uint64_t offset) const;
};

}  // namespace pkunzip
