#include "pkunzip/container/central_directory.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <tuple>

#include "pkunzip/container/extra_fields.h"
#include "pkunzip/decoders/little_endian.h"
#include "pkunzip/container/split_pieces.h"
#include "pkunzip/container/zip_layout.h"

namespace pkunzip {

namespace {

using zip::kEndBytes;
using zip::kEntryBytes;
using zip::kMask16;
using zip::kMask32;
using zip::kZip64EndBytes;
using zip::kZip64EndSignature;
using zip::kZip64LocatorBytes;
using zip::kZip64LocatorSignature;

const char* const kNotZip = "not a ZIP archive, or one whose end is cut off (no end of central directory record)";

struct DirectoryPlace {
  uint64_t entries = 0;
  uint64_t offset = 0;  // in the file, the shift for data in front already added
  uint64_t size = 0;
  uint64_t shift = 0;   // bytes in front of the archive, added to every stored offset
  bool countFromZip64 = false;  // else a 16-bit count, which wraps past 65,535
  bool acrossPieces = false;    // the directory of a split archive, its offsets per piece
};

// What one end record says, its masked fields resolved through the zip64 record.
struct EndRecord {
  uint32_t disk = 0, directoryDisk = 0;
  uint64_t entriesHere = 0, entries = 0, size = 0, offset = 0;
  uint64_t directoryEnd = 0;  // where the directory should end: the zip64 record or this one
  bool countFromZip64 = false;
  bool zip64Missing = false;  // fields left to a zip64 record that cannot be found
};

// The zip64 end record for the end record at `endAt`, when a valid locator stands in
// front of it and points at one. Bytes that merely look like a locator (the end of
// the last name, say) point nowhere sensible and are ignored.
std::optional<uint64_t> FindZip64Record(const ArchiveFile& file, uint64_t endAt) {
  if (endAt < kZip64LocatorBytes + kZip64EndBytes) return std::nullopt;
  const uint64_t locatorAt = endAt - kZip64LocatorBytes;
  const auto locator = file.Read(locatorAt, kZip64LocatorBytes);
  const zip::Zip64LocatorView view{locator.data()};
  if (view.Signature() != kZip64LocatorSignature) return std::nullopt;
  const auto isRecord = [&](uint64_t at) {
    return at <= locatorAt - kZip64EndBytes && Get32(file.Read(at, 4).data()) == kZip64EndSignature;
  };
  // A split archive's locator gives the piece the record is on, and the offset in it.
  const SplitPieces* pieces = file.WholePieces() ? file.Pieces() : nullptr;
  const std::optional<uint64_t> stated =
      pieces ? pieces->JoinedOffset(view.RecordDisk(), view.RecordOffset())
             : std::optional<uint64_t>(view.RecordOffset());
  if (stated && isRecord(*stated)) return *stated;
  // Data in front of the archive moves the record too; without extensible data it
  // stands right before the locator.
  if (isRecord(locatorAt - kZip64EndBytes)) return locatorAt - kZip64EndBytes;
  return std::nullopt;
}

// The end record at `at` in the file, whose bytes `end` holds.
EndRecord ReadEndRecord(const ArchiveFile& file, uint64_t at, const unsigned char* end) {
  EndRecord record;
  const zip::EndRecordView view{end};
  record.disk = view.Disk();
  record.directoryDisk = view.DirectoryDisk();
  record.entriesHere = view.EntriesHere();
  record.entries = view.Entries();
  record.size = view.DirectorySize();
  record.offset = view.DirectoryOffset();
  record.directoryEnd = at;
  const auto zip64At = FindZip64Record(file, at);
  if (!zip64At) {
    record.zip64Missing = record.disk == kMask16 || record.entries == kMask16 || record.size == kMask32 ||
                          record.offset == kMask32;
    return record;
  }
  const auto zip64Bytes = file.Read(*zip64At, kZip64EndBytes);
  const zip::Zip64EndView zip64{zip64Bytes.data()};
  record.directoryEnd = *zip64At;
  // Only the fields the end record leaves to the zip64 record are taken from it.
  if (record.disk == kMask16) record.disk = zip64.Disk();
  if (record.directoryDisk == kMask16) record.directoryDisk = zip64.DirectoryDisk();
  if (record.entriesHere == kMask16) record.entriesHere = zip64.EntriesHere();
  if (record.entries == kMask16) {
    record.entries = zip64.Entries();
    record.countFromZip64 = true;
  }
  if (record.size == kMask32) record.size = zip64.DirectorySize();
  if (record.offset == kMask32) record.offset = zip64.DirectoryOffset();
  return record;
}

bool DirectoryStartsAt(const ArchiveFile& file, uint64_t at, uint64_t size) {
  if (size == 0) return true;
  return size >= 4 && at + 4 <= file.Size() && Get32(file.Read(at, 4).data()) == zip::kEntrySignature;
}

// Where the directory is by this end record, or nothing when the record does not fit
// the file (then it was no end record, or a damaged one).
std::optional<DirectoryPlace> PlaceOf(const ArchiveFile& file, const EndRecord& end) {
  if (end.size > end.directoryEnd) return std::nullopt;
  DirectoryPlace place{end.entries, end.offset, end.size, 0, end.countFromZip64};
  if (end.offset <= end.directoryEnd - end.size && DirectoryStartsAt(file, end.offset, end.size)) return place;
  // Data in front of the archive: the directory ends where the end record begins,
  // and the difference from its stated offset is the shift for every offset.
  const uint64_t start = end.directoryEnd - end.size;
  if (start < end.offset || !DirectoryStartsAt(file, start, end.size)) return std::nullopt;
  place.offset = start;
  place.shift = start - end.offset;
  return place;
}

// Where the directory of an archive split into `pieces` is by this end record, its
// piece and offset in it read as a place in the pieces joined; it may run on from one
// piece into the next.
std::optional<DirectoryPlace> PlaceAcrossPieces(const ArchiveFile& file, const SplitPieces& pieces,
                                                const EndRecord& end) {
  const std::optional<uint64_t> start = pieces.JoinedOffset(end.directoryDisk, end.offset);
  if (!start || end.size > end.directoryEnd || *start > end.directoryEnd - end.size ||
      !DirectoryStartsAt(file, *start, end.size)) {
    return std::nullopt;
  }
  DirectoryPlace place{end.entries, *start, end.size, 0, end.countFromZip64};
  place.acrossPieces = true;
  return place;
}

DirectoryPlace FindDirectory(const ArchiveFile& file) {
  if (file.Size() < kEndBytes) {
    file.Fail(ArchiveProblem::NotAnArchive, file.Size() == 0 ? "not a ZIP archive (an empty file)" : kNotZip);
  }
  const uint64_t tailBytes = std::min<uint64_t>(file.Size(), kEndBytes + zip::kLongestComment);
  const uint64_t tailStart = file.Size() - tailBytes;
  const std::vector<unsigned char> tail = file.Read(tailStart, tailBytes);
  // With a piece missing the directory is not read: the local headers in the pieces
  // present give what can be had.
  const SplitPieces* pieces = file.WholePieces() ? file.Pieces() : nullptr;
  bool sawSplit = false, sawDamaged = false, sawZip64Missing = false;
  for (size_t at = tail.size() - kEndBytes + 1; at-- > 0;) {
    if (Get32(tail.data() + at) != zip::kEndSignature) continue;
    const EndRecord end = ReadEndRecord(file, tailStart + at, tail.data() + at);
    // The last piece's end record numbers its own disk as the last of the pieces.
    if (pieces && end.disk == pieces->LastDisk()) {
      if (const auto place = PlaceAcrossPieces(file, *pieces, end)) return *place;
      sawDamaged = true;
      sawZip64Missing = sawZip64Missing || end.zip64Missing;
      continue;
    }
    if (end.disk != 0 || end.directoryDisk != 0 || end.entriesHere != end.entries) {
      sawSplit = true;
      continue;
    }
    if (const auto place = PlaceOf(file, end)) return *place;
    sawDamaged = true;
    sawZip64Missing = sawZip64Missing || end.zip64Missing;
  }
  // The reason of the last record seen: the first in the file is most likely the real one.
  if (sawZip64Missing) {
    file.Fail(ArchiveProblem::Damaged, "damaged ZIP archive (its zip64 end record is missing or damaged)");
  }
  if (sawDamaged) {
    file.Fail(ArchiveProblem::Damaged, "damaged ZIP archive (its central directory is not where the end record says)");
  }
  if (sawSplit) {
    file.Fail(ArchiveProblem::Incomplete,
              "one piece of an archive split over several disks (the other pieces are needed)");
  }
  file.Fail(ArchiveProblem::NotAnArchive, kNotZip);
}

// The zip64 field holds, in this order, only the values the entry leaves to it.
void ResolveZip64(EntryRecord& entry, std::string_view field, bool sizeMasked, bool compressedMasked,
                  bool offsetMasked, bool diskMasked) {
  const auto* p = reinterpret_cast<const unsigned char*>(field.data());
  size_t at = 0;
  const auto take = [&](uint64_t& value, size_t bytes) {
    if (field.size() - at < bytes) return;
    value = bytes == 8 ? Get64(p + at) : Get32(p + at);
    at += bytes;
  };
  if (sizeMasked) take(entry.size, 8);
  if (compressedMasked) take(entry.compressedSize, 8);
  if (offsetMasked) take(entry.localHeaderOffset, 8);
  if (diskMasked) {
    uint64_t disk = entry.disk;
    take(disk, 4);
    entry.disk = static_cast<uint32_t>(disk);
  }
}

}  // namespace

const unsigned char* CentralDirectory::BytesAt(uint64_t at, size_t length) const {
  if (!windowed_) return bytes_.data() + at;
  if (at < windowStart_ || at + length > windowStart_ + window_.size()) {
    const auto bytes = static_cast<size_t>(std::min<uint64_t>(kWindowBytes, size_ - at));
    window_.resize(bytes);
    if (file_.ReadAt(start_ + at, window_.data(), bytes) != bytes) {
      file_.Fail(ArchiveProblem::Changed, "the archive changed while it was read (it is shorter now)");
    }
    windowStart_ = at;
  }
  return window_.data() + (at - windowStart_);
}

// The entries' bytes were checked to lie whole inside the directory on reading.
uint64_t CentralDirectory::EntryBytes(uint64_t at) const {
  return zip::CentralHeaderView{BytesAt(at, kEntryBytes)}.EntryBytes();
}

uint64_t CentralDirectory::OffsetOf(size_t index) const {
  if (!windowed_) return offsets_[index];
  if (index != cursorIndex_) {
    // From the entry found last when it lies on the way, else from the checkpoint before.
    if (index < cursorIndex_ || index - cursorIndex_ > index % kStride) {
      cursorIndex_ = index - index % kStride;
      cursorOffset_ = checkpoints_[index / kStride];
    }
    for (; cursorIndex_ < index; ++cursorIndex_) cursorOffset_ += EntryBytes(cursorOffset_);
  }
  return cursorOffset_;
}

const unsigned char* CentralDirectory::Entry(size_t index) const {
  const uint64_t at = OffsetOf(index);
  if (!windowed_) return bytes_.data() + at;
  return BytesAt(at, static_cast<size_t>(EntryBytes(at)));
}

EntryNameFields CentralDirectory::NameFields(size_t index) const {
  const zip::CentralHeaderView header{Entry(index)};
  return {std::string_view(header.Name(), header.NameBytes()), std::string_view(header.Extra(), header.ExtraBytes()),
          header.Flags(), header.MadeBy(), header.ExternalAttributes()};
}

EntryRecord RecordFromEntry(const unsigned char* bytes) {
  const zip::CentralHeaderView header{bytes};
  EntryRecord entry;
  entry.madeBy = header.MadeBy();
  entry.versionNeeded = header.VersionNeeded();
  entry.flags = header.Flags();
  entry.method = header.Method();
  entry.dosTime = header.DosTime();
  entry.dosDate = header.DosDate();
  entry.crc = header.Crc();
  entry.compressedSize = header.CompressedSize();
  entry.size = header.Size();
  entry.disk = header.Disk();
  entry.internalAttributes = header.InternalAttributes();
  entry.externalAttributes = header.ExternalAttributes();
  entry.localHeaderOffset = header.LocalHeaderOffset();
  entry.name.assign(header.Name(), header.NameBytes());
  entry.extra.assign(header.Extra(), header.ExtraBytes());
  entry.comment.assign(header.Comment(), header.CommentBytes());
  const bool sizeMasked = entry.size == kMask32, compressedMasked = entry.compressedSize == kMask32;
  const bool offsetMasked = entry.localHeaderOffset == kMask32, diskMasked = entry.disk == kMask16;
  if (sizeMasked || compressedMasked || offsetMasked || diskMasked) {
    if (const auto field = FindExtraField(entry.extra, extra_id::Zip64)) {
      ResolveZip64(entry, *field, sizeMasked, compressedMasked, offsetMasked, diskMasked);
    }
  }
  return entry;
}

// The entry's bytes were checked to lie whole inside the directory on reading.
EntryRecord CentralDirectory::Record(size_t index) const {
  EntryRecord entry = RecordFromEntry(Entry(index));
  entry.index = index;
  std::tie(entry.disk, entry.localHeaderOffset) = Joined(entry.disk, entry.localHeaderOffset);
  return entry;
}

EntrySpan CentralDirectory::SpanOf(size_t index) const {
  const zip::CentralHeaderView header{Entry(index)};
  // Asked of every entry for each restore: without zip64 fields no record is made at all.
  if (header.CompressedSize() != kMask32 && header.Size() != kMask32 && header.Disk() != kMask16 &&
      header.LocalHeaderOffset() != kMask32) {
    const auto [disk, offset] = Joined(header.Disk(), header.LocalHeaderOffset());
    return {offset, header.CompressedSize(), disk};
  }
  EntryRecord entry;  // only the fields that place the data: no strings copied
  entry.compressedSize = header.CompressedSize();
  entry.size = header.Size();
  entry.disk = header.Disk();
  entry.localHeaderOffset = header.LocalHeaderOffset();
  const bool sizeMasked = entry.size == kMask32, compressedMasked = entry.compressedSize == kMask32;
  const bool offsetMasked = entry.localHeaderOffset == kMask32, diskMasked = entry.disk == kMask16;
  if (sizeMasked || compressedMasked || offsetMasked || diskMasked) {
    const std::string_view extra(header.Extra(), header.ExtraBytes());
    if (const auto field = FindExtraField(extra, extra_id::Zip64)) {
      ResolveZip64(entry, *field, sizeMasked, compressedMasked, offsetMasked, diskMasked);
    }
  }
  const auto [disk, offset] = Joined(entry.disk, entry.localHeaderOffset);
  return {offset, entry.compressedSize, disk};
}

std::pair<uint32_t, uint64_t> CentralDirectory::Joined(uint32_t disk, uint64_t offset) const {
  // An archive in one piece has only disk 0, whatever an entry says: the local header
  // is read at its offset in this file, and every check must see it there.
  if (pieces_ == nullptr) return {0, offset + shift_};
  // An offset on no piece, or past its piece's end, is given the end of the pieces:
  // no local header is found there, and that member alone fails.
  return {0, pieces_->JoinedOffset(disk, offset).value_or(pieces_->Size())};
}

CentralDirectory::CentralDirectory(const ArchiveFile& file) : file_(file) {
  const DirectoryPlace place = FindDirectory(file);
  start_ = place.offset;
  size_ = place.size;
  windowed_ = place.size > kWholeDirectoryBytes;
  if (place.offset > file.Size() || place.size > file.Size() - place.offset) {
    file.Fail(ArchiveProblem::Damaged, "archive truncated (it ends before its directory's data)");
  }
  // Read, not mapped: a file cut while mapped (a copy still being written, a medium
  // going away) would kill the program with a bus error on the next look at a name.
  if (!windowed_) bytes_ = file.ReadLarge(place.offset, place.size);
  shift_ = place.shift;
  if (place.acrossPieces) pieces_ = file.Pieces();
  // The count may be a 16-bit one that wrapped: the directory's bytes decide.
  if (!windowed_) offsets_.reserve(static_cast<size_t>(std::min<uint64_t>(place.entries, place.size / kEntryBytes)));
  const char* damaged = "damaged ZIP archive (an entry of its central directory is damaged)";
  uint64_t at = 0;
  while (size_ - at >= 4) {
    if (Get32(BytesAt(at, 4)) != zip::kEntrySignature) break;
    if (size_ - at < kEntryBytes) file.Fail(ArchiveProblem::Damaged, damaged);
    const uint64_t entryBytes = EntryBytes(at);
    if (size_ - at < entryBytes) file.Fail(ArchiveProblem::Damaged, damaged);
    if (!windowed_) {
      offsets_.push_back(static_cast<uint32_t>(at));
    } else if (count_ % kStride == 0) {
      checkpoints_.push_back(at);
    }
    ++count_;
    at += entryBytes;
  }
  // Some writers put a digital signature record after the entries; anything else
  // left over, or a count that disagrees, means the directory is damaged.
  if (size_ - at >= 4 && Get32(BytesAt(at, 4)) != zip::kDigitalSignatureSignature) {
    file.Fail(ArchiveProblem::Damaged, damaged);
  }
  const uint64_t found = count_;
  const bool countAgrees = place.countFromZip64 ? found == place.entries : found % 0x10000 == place.entries;
  if (!countAgrees) {
    file.Fail(ArchiveProblem::Damaged, "damaged ZIP archive (its central directory holds " + std::to_string(found) +
              " entries, its end record says " + std::to_string(place.entries) + ")");
  }
}

}  // namespace pkunzip
