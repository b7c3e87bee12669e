#include "pkunzip/container/directory_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "pkunzip/container/central_directory.h"
#include "pkunzip/container/folder_handle.h"
#include "pkunzip/container/member_names.h"
#include "pkunzip/container/zip_layout.h"
#include "pkunzip/decoders/little_endian.h"
#include "platform/cp437.h"

namespace pkunzip {

namespace {

// The file: the header, the slots, the entries.
//   header   the magic, the identity, the directory's count of entries and its shift
//            (data in front of the archive), the slots' count (a power of two) and
//            where the slots and the entries lie, whether the entries lie in the kept
//            members of a damaged archive (scan_cache.h) rather than in its directory
//            and that kept file's checksum, and a checksum of all that;
//   slots    8 bytes each: the check value of a name (0: empty) and the number of the
//            first entry listed under it. A name is in one of the kProbeSlots slots
//            from its home slot on (the table has that many more than its count, so a
//            window never wraps): one read finds it or not;
//   entries  kIndexEntryBytes each, in archive order as the listing made them (written
//            in the order of the names, every look-up of the listing missed the
//            caches): where its directory entry lies and how long it is (or its kept
//            entry and how long its texts are), flags, its index, its twins' number,
//            the next entry listed under the same name, its place facts, a checksum of
//            the kept entry and texts, and a checksum of its own. Names that several entries share
//            (case twins, a member written twice) chain them.
constexpr std::string_view kMagic = "ARCPICK index3\n";
constexpr size_t kMagicBytes = 16;
constexpr size_t kHeaderBytes = kMagicBytes + sizeof(KeptIdentity) + 8 * 8 + 8;
constexpr size_t kSlotBytes = 8;
constexpr size_t kProbeSlots = 32;
constexpr size_t kIndexEntryBytes = 56;
constexpr size_t kChecked = kIndexEntryBytes - 4;  // what the entry's checksum covers
constexpr size_t kKeptChecksumAt = 48;
constexpr uint32_t kNoEntry = UINT32_MAX;
// An index larger than this is not read; a chain longer than this is not followed.
constexpr uint64_t kMaxIndexBytes = 1ULL << 32;
constexpr size_t kMaxChain = 4096;
// The index is made in memory, about 130 bytes an entry (200 where the local headers
// are in another order than the entries and their places are sorted): past this many
// entries a listing would outgrow its bound of 16 MB, and none is kept.
constexpr size_t kMostIndexedEntries = 50000;

constexpr uint32_t kNameless = 1;
constexpr uint32_t kAloneHere = 2;
constexpr uint32_t kAnyBefore = 4;

void Put(unsigned char* out, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

void Put(std::string& out, uint64_t value, size_t bytes) {
  unsigned char raw[8];
  Put(raw, value, bytes);
  out.append(reinterpret_cast<const char*>(raw), bytes);
}

uint32_t Checksum(const void* bytes, size_t size) {
  return size == 0 ? 0 : libdeflate_crc32(0, bytes, size);
}

// MatchByte of every byte, looked up: the listing takes the digest of every line.
const std::array<uint8_t, 256>& MatchBytes() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> bytes{};
    for (size_t byte = 0; byte < bytes.size(); ++byte) bytes[byte] = MatchByte(static_cast<char>(byte));
    return bytes;
  }();
  return table;
}

// FNV-1a over the name as NamesMatch compares it, then mixed: the low bits choose the
// home slot, the high ones are the check value.
uint64_t DigestOf(std::string_view name) {
  name = platform::WithoutTrailingBlanks(name);
  const std::array<uint8_t, 256>& match = MatchBytes();
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char ch : name) {
    hash ^= match[static_cast<uint8_t>(ch)];
    hash *= 0x100000001b3ULL;
  }
  hash ^= hash >> 31;
  hash *= 0x9e3779b97f4a7c15ULL;
  hash ^= hash >> 29;
  return hash;
}

uint32_t CheckValueOf(uint64_t digest) {
  const auto check = static_cast<uint32_t>(digest >> 32);
  return check == 0 ? 1 : check;
}

// Named by the archive's device and inode, as its identity begins.
std::string IndexName(uint64_t device, uint64_t inode) {
  return "index-" + std::to_string(device) + "-" + std::to_string(inode);
}

struct Header {
  KeptIdentity identity{};
  uint64_t entryCount = 0;
  uint64_t shift = 0;
  uint64_t slotCount = 0;
  uint64_t slotsAt = 0;
  uint64_t recordsAt = 0;
  uint64_t recordsBytes = 0;
  uint64_t inKept = 0;  // 1: the entries are kept members
  uint64_t keptChecksum = 0;
};

std::string HeaderBytes(const Header& header) {
  std::string bytes(kMagic);
  bytes.resize(kMagicBytes, '\0');
  for (const uint64_t value : header.identity) Put(bytes, value, 8);
  for (const uint64_t value : {header.entryCount, header.shift, header.slotCount, header.slotsAt, header.recordsAt,
                               header.recordsBytes, header.inKept, header.keptChecksum}) {
    Put(bytes, value, 8);
  }
  Put(bytes, Checksum(bytes.data(), bytes.size()), 4);
  Put(bytes, 0, 4);
  return bytes;
}

std::optional<Header> ParsedHeader(const unsigned char* in) {
  if (std::memcmp(in, kMagic.data(), kMagic.size()) != 0) return std::nullopt;
  const size_t checked = kHeaderBytes - 8;
  if (Get32(in + checked) != Checksum(in, checked)) return std::nullopt;
  Header header;
  const unsigned char* at = in + kMagicBytes;
  for (uint64_t& value : header.identity) value = Get64(at), at += 8;
  for (uint64_t* value : {&header.entryCount, &header.shift, &header.slotCount, &header.slotsAt, &header.recordsAt,
                          &header.recordsBytes, &header.inKept, &header.keptChecksum}) {
    *value = Get64(at);
    at += 8;
  }
  return header;
}

struct OpenIndex {
  FolderHandle fd;
  Header header;
};

// The index kept for the file of that device and inode, when there is one whose header
// holds and whose size is the one its header lays out; whose identity it is, the
// caller compares (taking the identity reads 128 KiB of the archive: only worth it
// when there is an index).
std::optional<OpenIndex> OpenIndexOf(uint64_t device, uint64_t inode) {
  const FolderHandle folder(OpenKeptFolder(KeptFolderUse::Read));
  if (folder.Fd() < 0) return std::nullopt;
  FolderHandle index(openat(folder.Fd(), IndexName(device, inode).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info;
  if (index.Fd() < 0 || fstat(index.Fd(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
      static_cast<uint64_t>(info.st_size) > kMaxIndexBytes) {
    return std::nullopt;
  }
  const auto indexBytes = static_cast<uint64_t>(info.st_size);
  std::array<unsigned char, kHeaderBytes> headerBytes;
  if (!ReadFullyAt(index.Fd(), headerBytes.data(), headerBytes.size(), 0)) return std::nullopt;
  const std::optional<Header> header = ParsedHeader(headerBytes.data());
  if (!header || header->slotCount == 0 || header->slotCount > (1ULL << 32) ||
      (header->slotCount & (header->slotCount - 1)) != 0 || header->slotsAt != kHeaderBytes ||
      header->recordsAt != kHeaderBytes + (header->slotCount + kProbeSlots - 1) * kSlotBytes ||
      header->recordsAt > indexBytes || header->recordsBytes != indexBytes - header->recordsAt ||
      header->recordsBytes % kIndexEntryBytes != 0 || header->inKept > 1) {
    return std::nullopt;
  }
  return OpenIndex{std::move(index), *header};
}

// The record of kept member `index`, its entry at `entryAt` and its texts
// `textsLength` long, read from the kept file and checked by the index's `checksum` of
// those bytes.
std::optional<EntryRecord> KeptRecordAt(const KeptMembersFile& kept, uint32_t index, uint64_t entryAt,
                                        uint32_t textsLength, uint32_t checksum, std::vector<unsigned char>& bytes) {
  if (entryAt != kept.facts.entriesAt + uint64_t{index} * sizeof(KeptEntry)) return std::nullopt;
  KeptEntry entry;
  if (!ReadFullyAt(kept.fd.Fd(), reinterpret_cast<unsigned char*>(&entry), sizeof entry, entryAt)) return std::nullopt;
  // The texts lie between the entries and the checksum at the file's end.
  const uint64_t textsAt = kept.facts.textsAt + entry.textAt;
  if (entry.textAt > kept.size || textsAt + textsLength > kept.size - 4) return std::nullopt;
  bytes.resize(sizeof(KeptEntry) + textsLength);
  std::memcpy(bytes.data(), &entry, sizeof entry);
  if (textsLength != 0 && !ReadFullyAt(kept.fd.Fd(), bytes.data() + sizeof(KeptEntry), textsLength, textsAt)) {
    return std::nullopt;
  }
  if (Checksum(bytes.data(), bytes.size()) != checksum) return std::nullopt;
  return RecordOfKeptBytes({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, index);
}

}  // namespace

DirectoryIndexWriter::DirectoryIndexWriter(const Archive& archive) : archive_(archive) {
  const CentralDirectory* directory = archive.Directory();
  const KeptMembers* kept = archive.Kept();
  if (directory != nullptr) {
    wanted_ = archive.OpenedAs() && !directory->AcrossPieces() && directory->Bytes() >= kLeastIndexedDirectoryBytes;
    if (wanted_) identity_ = *archive.OpenedAs();
  } else if (kept != nullptr && kept->File() && kept->File()->damaged) {
    // The kept members of a damaged archive, read whole by every restore without it.
    keptFile_ = kept->File();
    identity_ = keptFile_->identity;
    wanted_ = keptFile_->bytes >= kLeastIndexedDirectoryBytes && archive.File().Size() >= kLeastIndexedDirectoryBytes;
  }
  wanted_ = wanted_ && archive.Count() <= kMostIndexedEntries;
  // A listing of the very file the index was made from has nothing to add to it.
  if (wanted_) {
    const std::optional<OpenIndex> index = OpenIndexOf(identity_[0], identity_[1]);
    if (index && index->header.identity == identity_ && index->header.inKept == (keptFile_ ? 1 : 0) &&
        index->header.keptChecksum == (keptFile_ ? keptFile_->checksum : 0)) {
      wanted_ = false;
    }
  }
  if (wanted_) lines_.reserve(archive.Count());
}

void DirectoryIndexWriter::Add(size_t index, std::string_view line, uint32_t twinNumber, bool nameless) {
  if (!wanted_) return;
  lines_.push_back({DigestOf(line), static_cast<uint32_t>(index), twinNumber, nameless});
}

void DirectoryIndexWriter::Keep() const {
  if (!wanted_) return;
  const CentralDirectory* directory = archive_.Directory();
  const KeptMembers* kept = archive_.Kept();

  // At most half full, so that every name sits near its home slot; a name that would
  // not fit its window doubles the table. Lines of a name already there are chained.
  uint64_t slotCount = 16;
  while (slotCount < 2 * lines_.size()) slotCount *= 2;
  std::vector<uint64_t> slots;
  std::vector<uint32_t> next, last;  // per line, per slot
  for (bool placed = false; !placed;) {
    slots.assign(slotCount + kProbeSlots - 1, 0);
    last.assign(slots.size(), kNoEntry);
    next.assign(lines_.size(), kNoEntry);
    placed = true;
    for (size_t number = 0; number < lines_.size() && placed; ++number) {
      const uint64_t digest = lines_[number].digest;
      const uint32_t check = CheckValueOf(digest);
      const uint64_t home = digest & (slotCount - 1);
      size_t at = home;
      // The line of a slot is looked at only when the check values agree.
      while (at < home + kProbeSlots && slots[at] != 0 &&
             !(static_cast<uint32_t>(slots[at]) == check && lines_[last[at]].digest == digest)) {
        ++at;
      }
      if (at == home + kProbeSlots) {
        placed = false;
        slotCount *= 2;
      } else if (slots[at] != 0) {
        next[last[at]] = static_cast<uint32_t>(number);
        last[at] = static_cast<uint32_t>(number);
      } else {
        slots[at] = CheckValueOf(digest) | static_cast<uint64_t>(number) << 32;
        last[at] = static_cast<uint32_t>(number);
      }
    }
  }
  std::vector<uint32_t>().swap(last);
  // Each slot laid out in its own place, in the file's byte order.
  for (uint64_t& slot : slots) Put(reinterpret_cast<unsigned char*>(&slot), uint64_t{slot}, kSlotBytes);
  const std::string_view slotBytes(reinterpret_cast<const char*>(slots.data()), slots.size() * kSlotBytes);

  std::string entries(lines_.size() * kIndexEntryBytes, '\0');
  size_t number = 0;  // the lines come in archive order, as the facts do
  std::string bytes;   // a kept member's entry and texts
  const auto put = [&](size_t index, const PlaceFacts& facts) {
    if (number == lines_.size() || lines_[number].index != index) return;
    const Line& line = lines_[number];
    const uint32_t flags = (line.nameless ? kNameless : 0) | (facts.aloneHere ? kAloneHere : 0) |
                           (facts.anyBefore ? kAnyBefore : 0);
    auto* out = reinterpret_cast<unsigned char*>(entries.data() + number * kIndexEntryBytes);
    if (directory != nullptr) {
      Put(out, directory->EntryAt(line.index), 8);
      Put(out + 8, directory->EntryBytesOf(line.index) | uint64_t{flags} << 24, 4);
    } else {
      kept->EntryAndTexts(line.index, bytes);
      Put(out, keptFile_->entriesAt + uint64_t{line.index} * sizeof(KeptEntry), 8);
      Put(out + 8, (bytes.size() - sizeof(KeptEntry)) | uint64_t{flags} << 24, 4);
      Put(out + kKeptChecksumAt, Checksum(bytes.data(), bytes.size()), 4);
    }
    Put(out + 12, line.index, 4);
    Put(out + 16, line.twinNumber, 4);
    Put(out + 20, next[number], 4);
    Put(out + 24, facts.nextOffset, 8);
    Put(out + 32, facts.beforeOffset, 8);
    Put(out + 40, facts.beforeCompressedSize, 8);
    Put(out + kChecked, Checksum(out, kChecked), 4);
    ++number;
  };
  if (!PlaceFactsInOrder(archive_, put)) {
    // Local headers in another order than the entries: sorted, in more memory.
    const SortedSpans spans(archive_);
    for (size_t index = 0; index < archive_.Count() && number < lines_.size(); ++index) {
      const std::optional<PlaceFacts> facts = spans.FactsOf(index);
      if (!facts) return;
      put(index, *facts);
    }
  }
  if (number != lines_.size()) return;

  // A file that changed since it was opened is no file this index belongs to.
  const std::optional<KeptIdentity> identity = KeptIdentityOf(archive_.File().Fd());
  if (!identity || identity != identity_) return;
  Header header;
  header.identity = *identity;
  header.entryCount = archive_.Count();
  header.shift = directory != nullptr ? directory->Shift() : 0;
  header.inKept = keptFile_ ? 1 : 0;
  header.keptChecksum = keptFile_ ? keptFile_->checksum : 0;
  header.slotCount = slotCount;
  header.slotsAt = kHeaderBytes;
  header.recordsAt = kHeaderBytes + slotBytes.size();
  header.recordsBytes = entries.size();
  const std::string headerBytes = HeaderBytes(header);
  const FolderHandle folder(OpenKeptFolder(KeptFolderUse::Write));
  if (folder.Fd() < 0) return;
  WriteKeptFile(folder.Fd(), IndexName((*identity)[0], (*identity)[1]), {headerBytes, slotBytes, entries});
}

std::optional<IndexedEntries> FindInIndex(const ArchiveFile& file, std::string_view request) {
  struct stat archive;
  if (!KeptFilesEnabled() || file.Fd() < 0 || file.Size() < kLeastIndexedDirectoryBytes ||
      fstat(file.Fd(), &archive) != 0) {
    return std::nullopt;
  }
  std::optional<OpenIndex> opened = OpenIndexOf(static_cast<uint64_t>(archive.st_dev), archive.st_ino);
  if (!opened) return std::nullopt;
  const std::optional<KeptIdentity> identity = KeptIdentityOf(file.Fd());
  if (!identity || opened->header.identity != *identity) return std::nullopt;
  const FolderHandle& index = opened->fd;
  const Header* const header = &opened->header;
  // Kept members count only from the kept file of the listing that made the index.
  std::optional<KeptMembersFile> kept;
  if (header->inKept == 1) {
    kept = OpenKeptMembers(*identity);
    if (!kept || !kept->facts.damaged || kept->facts.checksum != header->keptChecksum ||
        kept->count != header->entryCount) {
      return std::nullopt;
    }
  }

  const uint64_t digest = DigestOf(request);
  const uint32_t check = CheckValueOf(digest);
  std::array<unsigned char, kProbeSlots * kSlotBytes> window;
  const uint64_t home = digest & (header->slotCount - 1);
  if (!ReadFullyAt(index.Fd(), window.data(), window.size(), header->slotsAt + home * kSlotBytes)) return std::nullopt;
  uint32_t number = kNoEntry;
  for (size_t slot = 0; slot < kProbeSlots; ++slot) {
    const uint64_t value = Get64(window.data() + slot * kSlotBytes);
    if (value == 0) break;
    if (static_cast<uint32_t>(value) == check) {
      number = static_cast<uint32_t>(value >> 32);
      break;
    }
  }
  const uint64_t entryCount = header->recordsBytes / kIndexEntryBytes;
  if (number == kNoEntry || header->recordsBytes % kIndexEntryBytes != 0) return std::nullopt;

  IndexedEntries found;
  found.count = static_cast<size_t>(header->entryCount);
  std::vector<unsigned char> entryBytes;
  // Each entry of the chain comes after the one before it, so the chain ends.
  for (uint64_t least = 0; number != kNoEntry;) {
    if (number < least || number >= entryCount || found.entries.size() == kMaxChain) return std::nullopt;
    least = uint64_t{number} + 1;
    std::array<unsigned char, kIndexEntryBytes> in;
    if (!ReadFullyAt(index.Fd(), in.data(), in.size(), header->recordsAt + uint64_t{number} * kIndexEntryBytes) ||
        Get32(in.data() + kChecked) != Checksum(in.data(), kChecked)) {
      return std::nullopt;
    }
    const uint64_t entryAt = Get64(in.data());
    const uint32_t entryLength = Get32(in.data() + 8) & 0xFFFFFF;
    const uint32_t flags = Get32(in.data() + 8) >> 24;
    const uint32_t entryIndex = Get32(in.data() + 12);
    if (entryIndex >= found.count) return std::nullopt;
    IndexedEntry entry;
    if (kept) {
      std::optional<EntryRecord> record = KeptRecordAt(*kept, entryIndex, entryAt, entryLength,
                                                       Get32(in.data() + kKeptChecksumAt), entryBytes);
      if (!record) return std::nullopt;
      entry.record = std::move(*record);
    } else {
      // A directory entry's fixed part and at most three fields of 64 KiB.
      if (entryLength < zip::kEntryBytes || entryLength > zip::kEntryBytes + 3 * 0xFFFF) return std::nullopt;
      // The entry must be one whole directory entry, just as long as the index says.
      entryBytes.resize(entryLength);
      if (file.ReadAt(entryAt, entryBytes.data(), entryLength) != entryLength) return std::nullopt;
      const zip::CentralHeaderView view{entryBytes.data()};
      if (Get32(entryBytes.data()) != zip::kEntrySignature || view.EntryBytes() != entryLength) return std::nullopt;
      entry.record = RecordFromEntry(entryBytes.data());
      entry.record.index = entryIndex;
      // As the directory resolves it for an archive in one piece.
      entry.record.disk = 0;
      entry.record.localHeaderOffset += header->shift;
    }
    entry.twinNumber = Get32(in.data() + 16);
    entry.nameless = (flags & kNameless) != 0;
    entry.facts.aloneHere = (flags & kAloneHere) != 0;
    entry.facts.anyBefore = (flags & kAnyBefore) != 0;
    entry.facts.nextOffset = Get64(in.data() + 24);
    entry.facts.beforeOffset = Get64(in.data() + 32);
    entry.facts.beforeCompressedSize = Get64(in.data() + 40);
    found.entries.push_back(std::move(entry));
    number = Get32(in.data() + 20);
  }
  std::sort(found.entries.begin(), found.entries.end(),
            [](const IndexedEntry& a, const IndexedEntry& b) { return a.record.index < b.record.index; });
  return found;
}

}  // namespace pkunzip
