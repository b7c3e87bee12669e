#include "pkunzip/container/local_scan.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <tuple>

#include "pkunzip/container/extra_fields.h"
#include "pkunzip/decoders/decoders.h"
#include "pkunzip/container/archive_error.h"
#include "pkunzip/decoders/little_endian.h"
#include "pkunzip/container/zip_layout.h"

namespace pkunzip {

FileBytes::FileBytes(int fd, std::string shown) : fd_(fd), shown_(std::move(shown)) {
  struct stat info;
  if (fstat(fd_, &info) != 0) throw ArchiveError(ArchiveProblem::Unreadable, shown_ + ": cannot read the archive");
  size_ = static_cast<uint64_t>(info.st_size);
}

size_t FileBytes::ReadAt(uint64_t offset, unsigned char* buffer, size_t size) const {
  size_t done = 0;
  while (done < size && offset + done < size_) {
    const ssize_t n = pread(fd_, buffer + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      throw ArchiveError(ArchiveProblem::Unreadable, shown_ + ": cannot read the archive: " + std::strerror(errno));
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// The method numbers the format assigns (decoded here or not); bytes that only look
// like a header mostly have another.
// A name a writer made, not bytes that happen to stand there: not empty, and hardly
// any control characters.
bool PlausibleName(const unsigned char* name, size_t length) {
  if (length == 0) return false;
  size_t controls = 0;
  // Eight bytes at a time: a byte's top bit marks it a control character. Its low seven
  // bits plus 0x60 reach the top bit from 0x20 on, plus 1 only at 0x7F; no carry leaves
  // a byte.
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F, kTop = 0x8080808080808080;
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t w;
    std::memcpy(&w, name + i, 8);
    const uint64_t below20 = ~(((w & kLow7) + 0x6060606060606060) | w) & kTop;
    const uint64_t is7F = ((w & kLow7) + 0x0101010101010101) & ~w & kTop;
    // Most names have none: no count taken (a call where the target lacks the instruction).
    if (const uint64_t marked = below20 | is7F; marked != 0) controls += static_cast<size_t>(std::popcount(marked));
  }
  for (; i < length; ++i) controls += static_cast<size_t>((name[i] < 0x20) | (name[i] == 0x7F));
  return controls * 8 <= length && name[0] != 0;
}

// The first place in `bytes` where the four bytes of `pattern` stand. Signatures are
// met every few dozen bytes in some archives: memchr beats memmem's setup there. It
// looks for the third byte, which names and the 'P' of every record seldom hold.
const unsigned char* FindPattern(const unsigned char* bytes, size_t size, const unsigned char (&pattern)[4]) {
  for (const unsigned char* at = bytes; size >= 4;) {
    const auto* third = static_cast<const unsigned char*>(std::memchr(at + 2, pattern[2], size - 3));
    if (third == nullptr) return nullptr;
    const unsigned char* first = third - 2;
    if (first[0] == pattern[0] && first[1] == pattern[1] && first[3] == pattern[3]) return first;
    size -= static_cast<size_t>(first + 1 - at);
    at = first + 1;
  }
  return nullptr;
}

void ForEachSignature(const ArchiveBytes& bytes, uint64_t from, const unsigned char (&pattern)[4],
                      const std::function<uint64_t(uint64_t)>& found, uint64_t to) {
  std::vector<unsigned char> chunk(kScanChunkBytes);
  // The bytes of a signature that begins before `to`.
  const uint64_t end = to >= bytes.Size() ? bytes.Size() : std::min(bytes.Size(), to + 3);
  uint64_t pos = bytes.NextPresent(from);
  while (pos < end) {
    const size_t n = bytes.ReadAt(pos, chunk.data(), static_cast<size_t>(std::min<uint64_t>(chunk.size(), end - pos)));
    uint64_t resume = 0;  // past this chunk, where `found` sent the search
    for (size_t at = 0; n >= 4 && at <= n - 4;) {
      const unsigned char* hit = FindPattern(chunk.data() + at, n - at, pattern);
      if (hit == nullptr) break;
      const uint64_t place = pos + static_cast<uint64_t>(hit - chunk.data());
      const uint64_t next = std::max(found(place), place + 1);
      if (next == kNoMoreSignatures) return;
      if (next > pos + n - 4) {
        resume = next;
        break;
      }
      at = static_cast<size_t>(next - pos);
    }
    // A signature may straddle two chunks, not the edge of the bytes present.
    const uint64_t next = resume != 0 ? bytes.NextPresent(resume)
                          : n == chunk.size() ? pos + n - 3
                                              : bytes.NextPresent(pos + n);
    if (next <= pos) break;
    pos = next;
  }
}

std::optional<uint64_t> FindSignature(const ArchiveBytes& bytes, uint64_t from, const unsigned char (&pattern)[4]) {
  std::optional<uint64_t> first;
  ForEachSignature(bytes, from, pattern, [&](uint64_t at) {
    first = at;
    return kNoMoreSignatures;
  });
  return first;
}

bool EndMarked(const EntryRecord& r) { return MethodEndsByItself(r.method, r.flags); }

namespace {

constexpr size_t kChunkBytes = kScanChunkBytes;

uint64_t SaturatingSum(uint64_t a, uint64_t b) {
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// The archive's bytes read through a window of memory: the scan reads a header, its
// name, a descriptor and the next signature of each member, a few bytes each, mostly
// close together. The scan's own steps call it as what it is (no call through the
// interface for a few bytes).
class WindowedBytes final : public ArchiveBytes {
 public:
  explicit WindowedBytes(const ArchiveBytes& bytes) : bytes_(bytes), size_(bytes.Size()), window_(kWindowBytes) {}
  uint64_t Size() const override { return size_; }
  uint64_t NextPresent(uint64_t offset) const override { return bytes_.NextPresent(offset); }
  uint64_t PresentEnd(uint64_t offset) const override {
    // The window lies in one stretch of bytes present.
    return offset >= start_ && offset < start_ + held_ ? presentEnd_ : bytes_.PresentEnd(offset);
  }
  std::pair<uint32_t, uint64_t> PieceOffset(uint64_t offset) const override { return bytes_.PieceOffset(offset); }
  size_t ReadAt(uint64_t offset, unsigned char* buffer, size_t size) const override {
    // The chunks of a search (a CRC, an end mark) go past it: read through the window,
    // they would move it away from the headers ahead.
    if (size >= kScanChunkBytes) return bytes_.ReadAt(offset, buffer, size);
    const auto [held, give] = Held(offset, size);
    std::memcpy(buffer, held, give);
    return give;
  }
  // The bytes from `offset` on in the window, up to `size` of them (fewer only where
  // the bytes present end), read into it when it does not hold them all.
  std::pair<const unsigned char*, size_t> Held(uint64_t offset, size_t size) const {
    if (offset < start_ || offset + size > start_ + held_) {
      // A window never spans a gap: it holds the bytes present from `offset` on.
      presentEnd_ = bytes_.PresentEnd(offset);
      start_ = offset;
      held_ = presentEnd_ <= offset ? 0
                                    : bytes_.ReadAt(offset, window_.data(),
                                                    static_cast<size_t>(std::min<uint64_t>(kWindowBytes, presentEnd_ - offset)));
    }
    const size_t give = offset >= start_ + held_ ? 0 : static_cast<size_t>(std::min<uint64_t>(size, start_ + held_ - offset));
    return {window_.data() + (offset - start_), give};
  }

 private:
  static constexpr size_t kWindowBytes = 256 * 1024;
  const ArchiveBytes& bytes_;
  uint64_t size_;
  mutable std::vector<unsigned char> window_;
  mutable uint64_t start_ = 0;
  mutable size_t held_ = 0;
  mutable uint64_t presentEnd_ = 0;
};

// The records that may follow a member's data.
bool IsRecordSignature(uint32_t signature) {
  switch (signature) {
    case zip::kLocalSignature:  // the next local header
    case zip::kEntrySignature:  // a central directory entry
    case zip::kEndSignature:    // the end record
    case zip::kZip64EndSignature:
    case zip::kZip64LocatorSignature:
    case zip::kDigitalSignatureSignature:
    case zip::kArchiveExtraDataSignature:
      return true;
    default:
      return false;
  }
}

// A member's data may end at `offset`: a record follows, or the bytes present end.
bool RecordOrEndAt(const WindowedBytes& bytes, uint64_t offset) {
  if (offset >= bytes.PresentEnd(offset)) return true;
  unsigned char signature[4];
  if (bytes.ReadAt(offset, signature, 4) < 4) return true;
  return IsRecordSignature(Get32(signature));
}


// Fills in the zip64 sizes and tells whether a Unix writer's field is among the extra
// fields. A malformed field ends the walk: what stands before it still counts.
bool ReadExtraFields(const std::string& extra, uint32_t size32, uint32_t compressed32, EntryRecord& record) {
  bool unixField = false;
  size_t at = 0;
  while (at + 4 <= extra.size()) {
    const auto* field = reinterpret_cast<const unsigned char*>(extra.data() + at);
    const uint16_t id = Get16(field);
    const size_t length = Get16(field + 2);
    if (at + 4 + length > extra.size()) break;
    if (id == extra_id::Zip64) {
      size_t value = 4;
      if (size32 == zip::kMask32 && value + 8 <= length + 4) record.size = Get64(field + value), value += 8;
      if (compressed32 == zip::kMask32 && value + 8 <= length + 4) record.compressedSize = Get64(field + value);
    }
    // Info-ZIP's Unix fields (new and old), the ASi Unix field and the format's own Unix field.
    if (id == extra_id::InfoZipUnixNew || id == extra_id::InfoZipUnix || id == extra_id::AsiUnix ||
        id == extra_id::FormatUnix) {
      unixField = true;
    }
    at += 4 + length;
  }
  return unixField;
}

// The member whose local header is at `offset`, into `member` (every field of its
// record set, its texts in the room they had). False when no plausible header is there.
bool ReadLocalHeader(const WindowedBytes& bytes, uint64_t offset, ScannedMember& member) {
  unsigned char h[zip::kLocalHeaderBytes];
  const zip::LocalHeaderView view{h};
  if (bytes.ReadAt(offset, h, zip::kLocalHeaderBytes) != zip::kLocalHeaderBytes || view.Signature() != zip::kLocalSignature) return false;
  EntryRecord& r = member.record;
  r.versionNeeded = view.VersionNeeded();
  r.flags = view.Flags();
  r.method = view.Method();
  r.dosTime = view.DosTime();
  r.dosDate = view.DosDate();
  r.crc = view.Crc();
  const uint32_t compressed32 = view.CompressedSize();
  const uint32_t size32 = view.Size();
  const size_t nameLength = view.NameBytes();
  const size_t extraLength = view.ExtraBytes();
  if ((r.versionNeeded & 0xFF) > zip::kHighestVersionNeeded || (r.flags & zip::kReservedFlags) != 0 || !MethodKnown(r.method)) {
    return false;
  }
  r.name.resize(nameLength);
  r.extra.resize(extraLength);
  if (bytes.ReadAt(offset + zip::kLocalHeaderBytes, reinterpret_cast<unsigned char*>(r.name.data()), nameLength) !=
          nameLength ||
      !PlausibleName(reinterpret_cast<const unsigned char*>(r.name.data()), nameLength) ||
      bytes.ReadAt(offset + zip::kLocalHeaderBytes + nameLength, reinterpret_cast<unsigned char*>(r.extra.data()),
                   extraLength) != extraLength) {
    return false;
  }
  r.compressedSize = compressed32;
  r.size = size32;
  const bool unixField = ReadExtraFields(r.extra, size32, compressed32, r);
  r.madeBy = static_cast<uint16_t>((unixField ? zip::kUnixHost << 8 : 0) | (r.versionNeeded & 0xFF));
  // Stored data is as long as the file, unless encryption adds its header.
  if (r.method == method::Stored && (r.flags & (zip::kDescriptorFlag | zip::kEncryptedFlag)) == 0 &&
      r.compressedSize != r.size) {
    return false;
  }
  // Some writers state the size and not the compressed size before a descriptor.
  r.sizesKnown = (r.flags & zip::kDescriptorFlag) == 0 || r.compressedSize != 0;
  r.internalAttributes = 0;
  r.externalAttributes = 0;
  r.comment.clear();
  member.headerOffset = offset;
  member.dataOffset = offset + zip::kLocalHeaderBytes + nameLength + extraLength;
  member.dataWhole = false;
  member.endUnknown = false;
  return true;
}

struct Descriptor {
  uint32_t crc = 0;
  uint64_t compressedSize = 0;
  uint64_t size = 0;
  uint64_t length = 0;  // of the descriptor itself
  bool recordFollows = false;  // a record or the end of the bytes present
};

// The data descriptor at `offset` that states `compressedSize` (and `size` when it is
// known): with or without its signature, with 32-bit or zip64 sizes. Of the forms that
// fit, one followed by a record (or the end) is preferred.
std::optional<Descriptor> DescriptorAt(const WindowedBytes& bytes, uint64_t offset, uint64_t compressedSize,
                                       std::optional<uint64_t> size) {
  unsigned char d[24] = {};
  const size_t got = bytes.ReadAt(offset, d, sizeof d);
  std::optional<Descriptor> fitting;
  for (const bool signature : {true, false}) {
    if (signature && (got < 4 || Get32(d) != zip::kDescriptorSignature)) continue;
    const unsigned char* p = d + (signature ? 4 : 0);
    for (const bool wide : {false, true}) {
      const size_t length = (signature ? 4 : 0) + (wide ? 20 : 12);
      if (got < length) continue;
      Descriptor found;
      found.crc = Get32(p);
      found.compressedSize = wide ? Get64(p + 4) : Get32(p + 4);
      found.size = wide ? Get64(p + 12) : Get32(p + 8);
      found.length = length;
      if (found.compressedSize != compressedSize || (size && found.size != *size)) continue;
      found.recordFollows = RecordOrEndAt(bytes, offset + length);
      if (found.recordFollows) return found;
      if (!fitting) fitting = found;
    }
  }
  return fitting;
}

// The bytes from a start up to the end of the bytes present, counted as a decoder takes them.
class RangeSource : public ByteSource {
 public:
  RangeSource(const WindowedBytes& bytes, uint64_t start) : bytes_(bytes), pos_(start), end_(bytes.PresentEnd(start)) {}
  size_t Read(unsigned char* buffer, size_t size) override {
    if (pos_ >= end_) return 0;
    const size_t n = bytes_.ReadAt(pos_, buffer, static_cast<size_t>(std::min<uint64_t>(size, end_ - pos_)));
    pos_ += n;
    taken_ += n;
    return n;
  }
  uint64_t Taken() const { return taken_; }

 private:
  const WindowedBytes& bytes_;
  uint64_t pos_;
  uint64_t end_;
  uint64_t taken_ = 0;
};

// What is left of one listing's limits.
struct ScanBudget {
  uint64_t decodeBytes = 0;
  uint64_t searchBytes = 0;
  // Where data descriptor signatures stand from `signaturesFrom` up to `signaturesTo`,
  // found as the members ask for them, a step at a time, so the walk's window holds the
  // bytes for both; members come in the order of the file, so every byte is searched
  // for signatures once at most.
  std::vector<uint64_t> signatures;
  uint64_t signaturesFrom = 0;
  uint64_t signaturesTo = 0;
  // The first of them at or after the data of the member looked at last: the next
  // member's are mostly a step further on.
  size_t signatureCursor = 0;
  bool spent = false;  // a search stopped at the limit
  // Room the searches read chunks into, taken once for all members (a hostile archive
  // has tens of thousands of them search): one for a search, one for a CRC within it.
  std::vector<unsigned char> searchChunk;
  std::vector<unsigned char> crcChunk;
};

// `room` at least `size` long, kept from use to use.
std::vector<unsigned char>& Room(std::vector<unsigned char>& room, size_t size) {
  if (room.size() < size) room.resize(size);
  return room;
}

// How many signatures passed are let go of at once.
constexpr size_t kSignaturesLetGo = 1024;

// Looking at one signature costs the budget as much as searching this many bytes.
constexpr uint64_t kSignatureCostBytes = 16;

// The bytes searched for descriptor signatures in one step: less than a window, so they
// are read through it.
constexpr size_t kSignatureStepBytes = 16 * 1024;

// Signatures before `dataOffset` are no later member's: the search starts there when
// what was searched ends before it (the bytes between are never searched).
void SignaturesFrom(ScanBudget& budget, uint64_t dataOffset) {
  if (dataOffset >= budget.signaturesFrom && dataOffset <= budget.signaturesTo) return;
  budget.signatures.clear();
  budget.signatureCursor = 0;
  budget.signaturesFrom = budget.signaturesTo = dataOffset;
}

// Searches the next step of bytes for descriptor signatures; false at the end of the bytes.
bool MoreSignatures(const WindowedBytes& bytes, ScanBudget& budget) {
  static constexpr unsigned char kPattern[4] = {'P', 'K', 7, 8};
  const uint64_t pos = bytes.NextPresent(budget.signaturesTo);
  if (pos >= bytes.Size()) {
    budget.signaturesTo = bytes.Size();
    return false;
  }
  const uint64_t presentEnd = bytes.PresentEnd(pos);
  const size_t want = static_cast<size_t>(std::min<uint64_t>(kSignatureStepBytes, presentEnd - pos));
  // Searched where the window holds them, which the headers and descriptors near them
  // are read from too.
  const auto [chunk, n] = bytes.Held(pos, want);
  if (n == 0) {
    budget.signaturesTo = bytes.Size();
    return false;
  }
  for (size_t at = 0; n >= 4 && at <= n - 4;) {
    const unsigned char* hit = FindPattern(chunk + at, n - at, kPattern);
    if (hit == nullptr) break;
    budget.signatures.push_back(pos + static_cast<uint64_t>(hit - chunk));
    at = static_cast<size_t>(hit - chunk) + 1;
  }
  // A signature may straddle two steps, not the edge of the bytes present: the last
  // three bytes are searched again with the next step's (no hit stands there yet).
  budget.signaturesTo = n == want && pos + n < presentEnd ? pos + n - 3 : pos + n;
  return true;
}

struct BudgetSpent {};  // thrown out of a decoder when the budget is spent

class CrcSink : public ByteSink {
 public:
  explicit CrcSink(ScanBudget& budget) : budget_(budget) {}
  void Write(const unsigned char* data, size_t size) override {
    if (size > budget_.decodeBytes) throw BudgetSpent{};
    budget_.decodeBytes -= size;
    crc_ = crc32_z(crc_, data, size);
    size_ += size;
  }
  uint32_t Crc() const { return static_cast<uint32_t>(crc_); }
  uint64_t Size() const { return size_; }

 private:
  ScanBudget& budget_;
  uLong crc_ = crc32_z(0, nullptr, 0);
  uint64_t size_ = 0;
};

uint32_t CrcOf(const WindowedBytes& bytes, uint64_t from, uint64_t length, std::vector<unsigned char>& room) {
  std::vector<unsigned char>& chunk = Room(room, kChunkBytes);
  uLong crc = crc32_z(0, nullptr, 0);
  while (length > 0) {
    const size_t n = bytes.ReadAt(from, chunk.data(), static_cast<size_t>(std::min<uint64_t>(length, kChunkBytes)));
    if (n == 0) break;
    crc = crc32_z(crc, chunk.data(), n);
    from += n;
    length -= n;
  }
  return static_cast<uint32_t>(crc);
}

// Where a member without sizes in its header ends, when its data cannot be decoded
// (stored, encrypted, a method not decoded here, or damaged): the first data descriptor
// whose compressed size is its distance from the data's start, followed by a record or
// the end. For stored data the descriptor's sizes must agree and its CRC must be that
// of the bytes before it, so a descriptor inside stored data is not taken for its end,
// and none need follow it.
// With `signedOnly`, only descriptors with their signature are looked for, and
// `unconfirmed` is given the first of them that stands at its distance with no record
// after it.
std::optional<Descriptor> SearchDescriptor(const WindowedBytes& bytes, const EntryRecord& record, uint64_t dataOffset,
                                           ScanBudget& budget, bool signedOnly = false,
                                           std::optional<Descriptor>* unconfirmed = nullptr) {
  const bool plainStored = record.method == method::Stored && (record.flags & zip::kEncryptedFlag) == 0;
  const uint64_t end = bytes.PresentEnd(dataOffset);
  // The descriptor at `at`, `distance` bytes after the data's start, when it ends this
  // member: the CRC of stored data is proof enough (the record after the last member
  // may be lost); of other data, only the record that follows.
  const auto endsHere = [&](uint64_t at, uint64_t distance) -> std::optional<Descriptor> {
    std::optional<uint64_t> size;
    if (plainStored) size = distance;
    std::optional<Descriptor> found = DescriptorAt(bytes, at, distance, size);
    if (!found) return std::nullopt;
    if (plainStored) return CrcOf(bytes, dataOffset, distance, budget.crcChunk) == found->crc ? found : std::nullopt;
    if (found->recordFollows) return found;
    if (unconfirmed != nullptr && !*unconfirmed) *unconfirmed = found;
    return std::nullopt;
  };
  // Descriptors with their signature (what writers write) first, from the one list of
  // where signatures stand; so thousands of members each looking to the end of the
  // archive cost no more than one.
  SignaturesFrom(budget, dataOffset);
  std::vector<uint64_t>& signatures = budget.signatures;
  size_t& cursor = budget.signatureCursor;
  if (cursor > signatures.size() || (cursor > 0 && signatures[cursor - 1] >= dataOffset)) {
    cursor = static_cast<size_t>(std::lower_bound(signatures.begin(), signatures.end(), dataOffset) - signatures.begin());
  }
  while (cursor < signatures.size() && signatures[cursor] < dataOffset) ++cursor;
  // Members come in the order of the file, so the signatures before this member's data
  // are no later member's: let go of them now and then, and the list stays a few
  // thousand long (memory already touched) however many members there are.
  if (cursor >= kSignaturesLetGo) {
    budget.signatures.erase(budget.signatures.begin(), budget.signatures.begin() + static_cast<ptrdiff_t>(cursor));
    budget.signaturesFrom = dataOffset;
    cursor = 0;
  }
  for (size_t i = cursor;; ++i) {
    // The next step is searched only when every signature found so far is passed.
    while (i == signatures.size() && budget.signaturesTo < end && MoreSignatures(bytes, budget)) {
    }
    if (i == signatures.size()) break;
    const uint64_t at = signatures[i];
    if (at >= end) break;
    if (budget.searchBytes < kSignatureCostBytes) return budget.spent = true, std::nullopt;
    budget.searchBytes -= kSignatureCostBytes;
    unsigned char d[24] = {};
    const size_t got = bytes.ReadAt(at, d, sizeof d);
    const uint64_t distance = at - dataOffset;
    if (!((got >= 16 && Get32(d + 8) == distance) || (got >= 24 && Get64(d + 8) == distance))) continue;
    if (auto found = endsHere(at, distance)) return found;
  }
  if (signedOnly) return std::nullopt;
  // Then every place, for a descriptor without its signature.
  constexpr size_t kOverlap = 24;
  std::vector<unsigned char>& chunk = Room(budget.searchChunk, kChunkBytes + kOverlap);
  for (uint64_t base = dataOffset; base < end; base += kChunkBytes) {
    const size_t n = bytes.ReadAt(base, chunk.data(), static_cast<size_t>(std::min<uint64_t>(kChunkBytes + kOverlap, end - base)));
    const size_t positions = std::min(n, kChunkBytes);
    if (budget.searchBytes < positions) return budget.spent = true, std::nullopt;
    budget.searchBytes -= positions;
    for (size_t i = 0; i < positions; ++i) {
      const uint64_t distance = base + i - dataOffset;
      const unsigned char* p = chunk.data() + i;
      const size_t left = n - i;
      // The cheap test first: a compressed size equal to the distance.
      const bool candidate = (left >= 12 && Get32(p + 4) == distance) || (left >= 20 && Get64(p + 4) == distance);
      if (!candidate) continue;
      if (auto found = endsHere(base + i, distance)) return found;
    }
  }
  return std::nullopt;
}

// The bytes present end inside a data descriptor at `at`: its signature (when there)
// and at least two bytes of its CRC survive, and they are those of `crc`.
bool CutDescriptorAgrees(const WindowedBytes& bytes, uint64_t at, uint32_t crc) {
  const uint64_t left = bytes.PresentEnd(at) - std::min(bytes.PresentEnd(at), at);
  constexpr size_t kEnoughCrcBytes = 2;
  unsigned char d[16] = {};
  const size_t got = bytes.ReadAt(at, d, static_cast<size_t>(std::min<uint64_t>(left, sizeof d)));
  if (got != left || got >= sizeof d) return false;  // not cut inside a descriptor
  const size_t from = got >= 4 && Get32(d) == zip::kDescriptorSignature ? 4 : 0;
  if (got < from + kEnoughCrcBytes) return false;
  for (size_t i = from; i < std::min<size_t>(got, from + 4); ++i) {
    if (d[i] != static_cast<unsigned char>(crc >> (8 * (i - from)))) return false;
  }
  return true;
}

struct MemberEnd {
  bool whole = false;
  uint64_t resume = 0;  // where the search for the next header goes on
};

// A member whose header states its sizes: its data must fit the bytes present.
MemberEnd EndBySizes(const WindowedBytes& bytes, ScannedMember& member) {
  EntryRecord& r = member.record;
  const uint64_t present = bytes.PresentEnd(member.dataOffset);
  // Data that runs past the bytes present is lost from there on; headers inside its
  // stated span are still its data.
  const uint64_t end = SaturatingSum(member.dataOffset, r.compressedSize);
  if (r.compressedSize > present - std::min(present, member.dataOffset)) return {false, end};
  uint64_t resume = end;
  if ((r.flags & zip::kDescriptorFlag) != 0) {
    if (auto descriptor = DescriptorAt(bytes, end, r.compressedSize, r.size)) {
      if (r.crc == 0) r.crc = descriptor->crc;
      resume += descriptor->length;
    }
  }
  // A header inside the stated data is part of this member's data (an archive stored
  // in the archive), never a member of its own: the search goes on after it.
  return {true, resume};
}

// Where a bzip2 stream ends by its end-of-stream mark, without decoding it: the 48-bit
// mark at any bit, its 32-bit CRC, the padding to a byte; the first such end that a data
// descriptor of its distance follows. (Its data is checked by its CRC on restoring.)
std::optional<std::pair<uint64_t, Descriptor>> Bzip2EndByMark(const WindowedBytes& bytes, uint64_t dataOffset,
                                                              ScanBudget& budget) {
  constexpr uint64_t kEndMark = 0x177245385090;
  constexpr uint64_t kMask48 = (uint64_t{1} << 48) - 1;
  const uint64_t end = bytes.PresentEnd(dataOffset);
  std::vector<unsigned char>& chunk = Room(budget.searchChunk, kChunkBytes);
  uint64_t bits = 0;  // the last 64 bits read, the latest lowest
  for (uint64_t base = dataOffset; base < end;) {
    const size_t n = bytes.ReadAt(base, chunk.data(), static_cast<size_t>(std::min<uint64_t>(kChunkBytes, end - base)));
    if (n == 0) return std::nullopt;
    if (budget.searchBytes < n) return budget.spent = true, std::nullopt;
    budget.searchBytes -= n;
    for (size_t i = 0; i < n; ++i) {
      bits = bits << 8 | chunk[i];
      if (base + i - dataOffset < 6) continue;
      for (unsigned shift = 0; shift < 8; ++shift) {
        if (((bits >> shift) & kMask48) != kEndMark) continue;
        // The mark ends `shift` bits before this byte ends; 32 bits of CRC follow.
        const uint64_t markEndBits = (base + i + 1 - dataOffset) * 8 - shift;
        const uint64_t compressedSize = (markEndBits + 32 + 7) / 8;
        if (auto descriptor = DescriptorAt(bytes, dataOffset + compressedSize, compressedSize, std::nullopt)) {
          return std::make_pair(compressedSize, *descriptor);
        }
      }
    }
    base += n;
  }
  return std::nullopt;
}

MemberEnd EndByDescriptor(const WindowedBytes& bytes, ScannedMember& member, ScanBudget& budget) {
  EntryRecord& r = member.record;
  const bool encrypted = (r.flags & zip::kEncryptedFlag) != 0;
  // A descriptor with its signature where the data's distance says, a record after it:
  // the end is found without decoding (the restore checks the data).
  std::optional<Descriptor> unconfirmed;
  if (r.method != method::Stored) {
    if (const auto descriptor = SearchDescriptor(bytes, r, member.dataOffset, budget, true, &unconfirmed)) {
      r.crc = descriptor->crc;
      r.compressedSize = descriptor->compressedSize;
      r.size = descriptor->size;
      r.sizesKnown = true;
      return {true, member.dataOffset + descriptor->compressedSize + descriptor->length};
    }
  }
  if (!encrypted && r.method == method::Bzip2) {
    if (const auto found = Bzip2EndByMark(bytes, member.dataOffset, budget)) {
      const auto& [compressedSize, descriptor] = *found;
      r.compressedSize = compressedSize;
      r.size = descriptor.size;
      r.crc = descriptor.crc;
      r.sizesKnown = true;
      return {true, member.dataOffset + compressedSize + descriptor.length};
    }
  }
  if (!encrypted && EndMarked(r) && MethodSupported(r.method)) {
    RangeSource source(bytes, member.dataOffset);
    CrcSink sink(budget);
    DecodeRequest request;
    request.method = r.method;
    request.flags = r.flags;
    // Deflate stops at its end mark whatever the size; the size only tells which
    // inflater suits the member. The one a descriptor at the data's distance states
    // (the last member's, with the directory after it lost) spares a member of a few
    // bytes the one for large members, which takes longer to set up than to decode it.
    if (r.method == method::Deflate && unconfirmed) request.size = unconfirmed->size;
    DecodeResult decoded;
    try {
      decoded = Decode(request, source, sink);
    } catch (const BudgetSpent&) {
      // Listed with its end unknown; what was decoded holds no member.
      member.endUnknown = true;
      return {false, member.dataOffset + source.Taken()};
    }
    if (decoded.status == DecodeStatus::Done && decoded.unusedInput <= source.Taken()) {
      const uint64_t compressedSize = source.Taken() - decoded.unusedInput;
      const uint64_t end = member.dataOffset + compressedSize;
      const std::optional<Descriptor> descriptor = DescriptorAt(bytes, end, compressedSize, sink.Size());
      r.compressedSize = compressedSize;
      r.size = sink.Size();
      if (!descriptor) {
        // The bytes end inside its descriptor: what survives of it (its CRC's first
        // bytes at least) agreeing with the data decoded to its own end is proof.
        if (CutDescriptorAgrees(bytes, end, sink.Crc())) {
          r.crc = sink.Crc();
          r.sizesKnown = true;
          return {true, bytes.PresentEnd(end)};
        }
        // No descriptor where the data ends: the header may be no member's. Its
        // stream is accounted for all the same: nothing inside it is a member.
        return {false, end};
      }
      r.crc = descriptor->crc;
      r.sizesKnown = true;
      return {descriptor->crc == sink.Crc(), end + descriptor->length};
    }
    if (decoded.status == DecodeStatus::Damaged) {
      // Its data is lost; its descriptor only tells where the next member may start.
      const std::optional<Descriptor> descriptor = SearchDescriptor(bytes, r, member.dataOffset, budget);
      return {false, descriptor ? member.dataOffset + descriptor->compressedSize + descriptor->length
                                : member.dataOffset};
    }
  }
  const std::optional<Descriptor> descriptor = SearchDescriptor(bytes, r, member.dataOffset, budget);
  if (!descriptor) {
    // Past the limit, a member that its restore can find the end of by decoding is
    // listed; stored data and AES need their sizes.
    member.endUnknown = budget.spent && r.method != method::Stored && r.method != method::Aes;
    return {false, member.dataOffset};
  }
  r.crc = descriptor->crc;
  r.compressedSize = descriptor->compressedSize;
  r.size = descriptor->size;
  r.sizesKnown = true;
  return {true, member.dataOffset + descriptor->compressedSize + descriptor->length};
}

}  // namespace

namespace {

// The most entry signatures a scan keeps of the bytes after its last member: a hostile
// archive of nothing but signatures must not fill memory with their places.
constexpr size_t kMostTailSignatures = size_t{1} << 16;

// The next local header signature after `from` (one at `from` is not looked at), and,
// into `entries`, the places of central directory entry signatures from `from` up to it,
// found in the same chunks as it. `chunk` is the room read into, kScanChunkBytes long.
std::optional<uint64_t> NextLocalSignature(const ArchiveBytes& bytes, uint64_t from, std::vector<uint64_t>* entries,
                                           std::vector<unsigned char>& chunk) {
  static constexpr unsigned char kLocalPattern[4] = {'P', 'K', 3, 4};
  static constexpr unsigned char kEntryPattern[4] = {'P', 'K', 1, 2};
  uint64_t pos = bytes.NextPresent(from);
  while (pos < bytes.Size()) {
    const size_t n = bytes.ReadAt(pos, chunk.data(), chunk.size());
    const unsigned char* const start = chunk.data();
    // Past `from` only, in this chunk.
    const size_t skip = from >= pos ? static_cast<size_t>(from - pos) + 1 : 0;
    const unsigned char* local = skip < n ? FindPattern(start + skip, n - skip, kLocalPattern) : nullptr;
    if (entries != nullptr) {
      const size_t upTo = local != nullptr ? static_cast<size_t>(local - start) : n;
      const size_t first = skip > 0 ? skip - 1 : 0;
      for (size_t at = first; at < upTo && entries->size() <= kMostTailSignatures;) {
        const unsigned char* hit = FindPattern(start + at, std::min(n, upTo + 3) - at, kEntryPattern);
        if (hit == nullptr || static_cast<size_t>(hit - start) >= upTo) break;
        entries->push_back(pos + static_cast<uint64_t>(hit - start));
        at = static_cast<size_t>(hit - start) + 1;
      }
    }
    if (local != nullptr) return pos + static_cast<uint64_t>(local - start);
    // A signature may straddle two chunks, not the edge of the bytes present.
    const uint64_t next = n == chunk.size() ? pos + n - 3 : bytes.NextPresent(pos + n);
    if (next <= pos) break;
    pos = next;
  }
  return std::nullopt;
}

}  // namespace

void ForEachScannedMember(const ArchiveBytes& archiveBytes, const ScanLimits& limits,
                          const std::function<void(ScannedMember&)>& found, ScanTail* tail) {
  const WindowedBytes bytes(archiveBytes);
  ScanBudget budget;
  budget.decodeBytes = limits.decodeBytes;
  budget.searchBytes = limits.searchBytes;
  uint64_t count = 0;
  // One member read into from header to header: the room its texts took is taken again,
  // as the room a search for the next header reads into is.
  ScannedMember member;
  std::vector<unsigned char> searchChunk(kScanChunkBytes);
  // Where a member's data ends the next header mostly stands: it is read there first,
  // and searched for only when it is not.
  std::optional<uint64_t> at = bytes.NextPresent(0);
  while (at) {
    if (!ReadLocalHeader(bytes, *at, member)) {
      std::vector<uint64_t> entries;
      const uint64_t searchedFrom = *at;
      at = NextLocalSignature(bytes, searchedFrom, tail != nullptr ? &entries : nullptr, searchChunk);
      if (!at && tail != nullptr) {
        const bool all = entries.size() <= kMostTailSignatures;
        tail->from = all ? searchedFrom : ScanTail::kNoTail;
        if (all) tail->entrySignatures = std::move(entries);
      }
      continue;
    }
    member.record.index = count++;
    std::tie(member.record.disk, member.record.localHeaderOffset) = bytes.PieceOffset(*at);
    const MemberEnd end =
        member.record.sizesKnown ? EndBySizes(bytes, member) : EndByDescriptor(bytes, member, budget);
    member.dataWhole = end.whole;
    const uint64_t dataOffset = member.dataOffset;
    found(member);
    if (end.resume >= bytes.Size()) {
      if (tail != nullptr) tail->from = bytes.Size();
      break;
    }
    at = bytes.NextPresent(std::max(end.resume, dataOffset));
  }
}

size_t MostMembersIn(uint64_t archiveBytes) {
  // As many members as the archive could hold, up to a bound: room reserved for them
  // at once, which no member takes, is never touched and costs no memory.
  constexpr size_t kMostReserved = 1 << 16;
  constexpr uint64_t kSmallestMemberBytes = zip::kLocalHeaderBytes + 1;
  return static_cast<size_t>(std::min<uint64_t>(archiveBytes / kSmallestMemberBytes + 1, kMostReserved));
}

std::vector<ScannedMember> ScanLocalHeaders(const ArchiveBytes& bytes, const ScanLimits& limits) {
  std::vector<ScannedMember> members;
  members.reserve(MostMembersIn(bytes.Size()));
  ForEachScannedMember(bytes, limits, [&](ScannedMember& member) { members.push_back(std::move(member)); });
  return members;
}

}  // namespace pkunzip
