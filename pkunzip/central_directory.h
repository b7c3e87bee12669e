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

#include "pkunzip/archive_file.h"
#include "pkunzip/entry_names.h"
#include "pkunzip/entry_record.h"

namespace pkunzip {

// Where an entry's local header and stored bytes lie, zip64 values resolved.
struct EntrySpan {
  uint64_t localHeaderOffset = 0;  // data in front of the archive accounted for
  uint64_t compressedSize = 0;
  uint32_t disk = 0;
};

inline constexpr size_t kEntryBytes = 46;  // a directory entry's fixed part

// The record of the directory entry whose fixed part starts at `header` (its name,
// extra field and comment following it), zip64 values resolved; its disk and offset as
// the entry states them.
EntryRecord RecordFromEntry(const unsigned char* header);

// The directory's bytes, checked whole on reading; records are made from them one at
// a time, so that finding one member among many builds only that member's record.
class CentralDirectory {
 public:
  // Throws Failure (BadArchive) naming the archive, with the one reason it cannot be read.
  explicit CentralDirectory(const ArchiveFile& file);

  size_t Count() const { return offsets_.size(); }
  // Views into the directory, valid while it lives.
  EntryNameFields NameFields(size_t index) const;
  EntryRecord Record(size_t index) const;
  // Cheap enough to ask of every entry.
  EntrySpan SpanOf(size_t index) const;

 private:
  ReadBytes bytes_;
  std::vector<size_t> offsets_;  // of each entry in bytes_
  uint64_t shift_ = 0;           // data in front of the archive, added to every offset
  // Of a split archive read across its pieces: where each piece lies in the pieces joined.
  const SplitPieces* pieces_ = nullptr;

  // The disk and offset an entry states as the reader's disk and offset.
  std::pair<uint32_t, uint64_t> Joined(uint32_t disk, uint64_t offset) const;
};

}  // namespace pkunzip
