#include "pkunzip/local_scan.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <tuple>

#include "pkunzip/decoders.h"
#include "pkunzip/failure.h"
#include "pkunzip/little_endian.h"
#include "pkunzip/zip_layout.h"

namespace pkunzip {

FileBytes::FileBytes(int fd, std::string shown) : fd_(fd), shown_(std::move(shown)) {
  struct stat info;
  if (fstat(fd_, &info) != 0) throw Failure(exit_code::BadArchive, shown_ + ": cannot read the archive");
  size_ = static_cast<uint64_t>(info.st_size);
}

size_t FileBytes::ReadAt(uint64_t offset, unsigned char* buffer, size_t size) const {
  size_t done = 0;
  while (done < size && offset + done < size_) {
    const ssize_t n = pread(fd_, buffer + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Failure(exit_code::BadArchive, shown_ + ": cannot read the archive: " + std::strerror(errno));
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

namespace {

// Flag bits reserved by the format, which no writer sets: bytes that only happen to
// look like a header mostly have some of them.
constexpr uint16_t kReservedFlags = 0xD780;
constexpr unsigned kHighestVersionNeeded = 63;
constexpr uint16_t kZip64Extra = 0x0001;
constexpr uint8_t kUnixHost = 3;
constexpr size_t kChunkBytes = 1 << 16;
constexpr uint32_t kNoSize32 = 0xFFFFFFFF;


// The records that may follow a member's data.
bool IsRecordSignature(uint32_t signature) {
  switch (signature) {
    case zip::kLocalSignature:  // the next local header
    case zip::kEntrySignature:  // a central directory entry
    case zip::kEndSignature:    // the end record
    case 0x06064B50:  // the zip64 end record
    case 0x07064B50:  // the zip64 end record's locator
    case 0x05054B50:  // the directory's digital signature
    case 0x08064B50:  // the archive extra data record
      return true;
    default:
      return false;
  }
}

// A member's data may end at `offset`: a record follows, or the bytes present end.
bool RecordOrEndAt(const ArchiveBytes& bytes, uint64_t offset) {
  if (offset >= bytes.PresentEnd(offset)) return true;
  unsigned char signature[4];
  if (bytes.ReadAt(offset, signature, 4) < 4) return true;
  return IsRecordSignature(Get32(signature));
}

// The next local header signature at or after `from`.
std::optional<uint64_t> FindLocalSignature(const ArchiveBytes& bytes, uint64_t from) {
  static constexpr unsigned char kPattern[4] = {'P', 'K', 3, 4};
  std::vector<unsigned char> chunk(kChunkBytes);
  uint64_t pos = bytes.NextPresent(from);
  while (pos < bytes.Size()) {
    const size_t n = bytes.ReadAt(pos, chunk.data(), chunk.size());
    if (n >= 4) {
      const void* hit = memmem(chunk.data(), n, kPattern, sizeof kPattern);
      if (hit != nullptr) return pos + static_cast<uint64_t>(static_cast<const unsigned char*>(hit) - chunk.data());
    }
    // A signature may straddle two chunks, not the edge of the bytes present.
    const uint64_t next = n == chunk.size() ? pos + n - 3 : bytes.NextPresent(pos + n);
    if (next <= pos) break;
    pos = next;
  }
  return std::nullopt;
}

// The method numbers the format assigns (decoded here or not); bytes that only look
// like a header mostly have another.
bool KnownMethod(uint16_t method) {
  return method <= 10 || method == 12 || method == 14 || (method >= 16 && method <= 20) ||
         (method >= 93 && method <= 99);
}

// A name a writer made, not bytes that happen to stand there: not empty, and hardly
// any control characters.
bool PlausibleName(const unsigned char* name, size_t length) {
  if (length == 0) return false;
  size_t controls = 0;
  for (size_t i = 0; i < length; ++i) {
    if (name[i] < 0x20 || name[i] == 0x7F) ++controls;
  }
  return controls * 8 <= length && name[0] != 0;
}

struct LocalHeader {
  EntryRecord record;
  uint64_t dataOffset = 0;
};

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
    if (id == kZip64Extra) {
      size_t value = 4;
      if (size32 == kNoSize32 && value + 8 <= length + 4) record.size = Get64(field + value), value += 8;
      if (compressed32 == kNoSize32 && value + 8 <= length + 4) record.compressedSize = Get64(field + value);
    }
    // Info-ZIP's Unix fields (new and old), the ASi Unix field and PKWARE's Unix field.
    if (id == 0x7875 || id == 0x5855 || id == 0x756E || id == 0x000D) unixField = true;
    at += 4 + length;
  }
  return unixField;
}

std::optional<LocalHeader> ReadLocalHeader(const ArchiveBytes& bytes, uint64_t offset) {
  unsigned char h[zip::kLocalHeaderBytes];
  if (bytes.ReadAt(offset, h, zip::kLocalHeaderBytes) != zip::kLocalHeaderBytes || Get32(h) != zip::kLocalSignature) return std::nullopt;
  LocalHeader header;
  EntryRecord& r = header.record;
  r.versionNeeded = Get16(h + 4);
  r.flags = Get16(h + 6);
  r.method = Get16(h + 8);
  r.dosTime = Get16(h + 10);
  r.dosDate = Get16(h + 12);
  r.crc = Get32(h + 14);
  const uint32_t compressed32 = Get32(h + 18);
  const uint32_t size32 = Get32(h + 22);
  const size_t nameLength = Get16(h + 26);
  const size_t extraLength = Get16(h + 28);
  if ((r.versionNeeded & 0xFF) > kHighestVersionNeeded || (r.flags & kReservedFlags) != 0 || !KnownMethod(r.method)) {
    return std::nullopt;
  }
  std::string nameAndExtra(nameLength + extraLength, '\0');
  if (bytes.ReadAt(offset + zip::kLocalHeaderBytes, reinterpret_cast<unsigned char*>(nameAndExtra.data()), nameAndExtra.size()) !=
          nameAndExtra.size() ||
      !PlausibleName(reinterpret_cast<const unsigned char*>(nameAndExtra.data()), nameLength)) {
    return std::nullopt;
  }
  r.name = nameAndExtra.substr(0, nameLength);
  r.extra = nameAndExtra.substr(nameLength);
  r.compressedSize = compressed32;
  r.size = size32;
  const bool unixField = ReadExtraFields(r.extra, size32, compressed32, r);
  r.madeBy = static_cast<uint16_t>((unixField ? kUnixHost << 8 : 0) | (r.versionNeeded & 0xFF));
  // Stored data is as long as the file, unless encryption adds its header.
  if (r.method == method::Stored && (r.flags & (zip::kDescriptorFlag | zip::kEncryptedFlag)) == 0 &&
      r.compressedSize != r.size) {
    return std::nullopt;
  }
  // Some writers state the size and not the compressed size before a descriptor.
  r.sizesKnown = (r.flags & zip::kDescriptorFlag) == 0 || r.compressedSize != 0;
  header.dataOffset = offset + zip::kLocalHeaderBytes + nameLength + extraLength;
  return header;
}

struct Descriptor {
  uint32_t crc = 0;
  uint64_t compressedSize = 0;
  uint64_t size = 0;
  uint64_t length = 0;  // of the descriptor itself
};

// The data descriptor at `offset` that states `compressedSize` (and `size` when it is
// known): with or without its signature, with 32-bit or zip64 sizes. Of the forms that
// fit, one followed by a record (or the end) is preferred.
std::optional<Descriptor> DescriptorAt(const ArchiveBytes& bytes, uint64_t offset, uint64_t compressedSize,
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
      if (RecordOrEndAt(bytes, offset + length)) return found;
      if (!fitting) fitting = found;
    }
  }
  return fitting;
}

// The bytes from a start up to the end of the bytes present, counted as a decoder takes them.
class RangeSource : public ByteSource {
 public:
  RangeSource(const ArchiveBytes& bytes, uint64_t start) : bytes_(bytes), pos_(start), end_(bytes.PresentEnd(start)) {}
  size_t Read(unsigned char* buffer, size_t size) override {
    if (pos_ >= end_) return 0;
    const size_t n = bytes_.ReadAt(pos_, buffer, static_cast<size_t>(std::min<uint64_t>(size, end_ - pos_)));
    pos_ += n;
    taken_ += n;
    return n;
  }
  uint64_t Taken() const { return taken_; }

 private:
  const ArchiveBytes& bytes_;
  uint64_t pos_;
  uint64_t end_;
  uint64_t taken_ = 0;
};

class CrcSink : public ByteSink {
 public:
  void Write(const unsigned char* data, size_t size) override {
    crc_ = crc32_z(crc_, data, size);
    size_ += size;
  }
  uint32_t Crc() const { return static_cast<uint32_t>(crc_); }
  uint64_t Size() const { return size_; }

 private:
  uLong crc_ = crc32_z(0, nullptr, 0);
  uint64_t size_ = 0;
};

uint32_t CrcOf(const ArchiveBytes& bytes, uint64_t from, uint64_t length) {
  std::vector<unsigned char> chunk(kChunkBytes);
  uLong crc = crc32_z(0, nullptr, 0);
  while (length > 0) {
    const size_t n = bytes.ReadAt(from, chunk.data(), static_cast<size_t>(std::min<uint64_t>(length, chunk.size())));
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
std::optional<Descriptor> SearchDescriptor(const ArchiveBytes& bytes, const EntryRecord& record, uint64_t dataOffset) {
  const bool plainStored = record.method == method::Stored && (record.flags & zip::kEncryptedFlag) == 0;
  const uint64_t end = bytes.PresentEnd(dataOffset);
  constexpr size_t kOverlap = 24;
  std::vector<unsigned char> chunk(kChunkBytes + kOverlap);
  for (uint64_t base = dataOffset; base < end; base += kChunkBytes) {
    const size_t n = bytes.ReadAt(base, chunk.data(), static_cast<size_t>(std::min<uint64_t>(chunk.size(), end - base)));
    const size_t positions = std::min(n, kChunkBytes);
    for (size_t i = 0; i < positions; ++i) {
      const uint64_t distance = base + i - dataOffset;
      const unsigned char* p = chunk.data() + i;
      const size_t left = n - i;
      // The cheap test first: a compressed size equal to the distance, in any form.
      const bool signature = left >= 16 && Get32(p) == zip::kDescriptorSignature;
      const bool candidate = (signature && (Get32(p + 8) == distance || (left >= 24 && Get64(p + 8) == distance))) ||
                             (left >= 12 && Get32(p + 4) == distance) || (left >= 20 && Get64(p + 4) == distance);
      if (!candidate) continue;
      std::optional<uint64_t> size;
      if (plainStored) size = distance;
      std::optional<Descriptor> found = DescriptorAt(bytes, base + i, distance, size);
      if (!found) continue;
      // The CRC of stored data is proof enough (the record after the last member may be
      // lost); of other data, only the record that follows.
      if (plainStored ? CrcOf(bytes, dataOffset, distance) != found->crc
                      : !RecordOrEndAt(bytes, base + i + found->length)) {
        continue;
      }
      return found;
    }
  }
  return std::nullopt;
}

struct MemberEnd {
  bool whole = false;
  uint64_t resume = 0;  // where the search for the next header goes on
};

// A member whose header states its sizes: its data must fit the bytes present.
MemberEnd EndBySizes(const ArchiveBytes& bytes, ScannedMember& member) {
  EntryRecord& r = member.record;
  const uint64_t present = bytes.PresentEnd(member.dataOffset);
  if (r.compressedSize > present - std::min(present, member.dataOffset)) return {false, member.dataOffset};
  uint64_t end = member.dataOffset + r.compressedSize;
  if ((r.flags & zip::kDescriptorFlag) != 0) {
    if (auto descriptor = DescriptorAt(bytes, end, r.compressedSize, r.size)) {
      if (r.crc == 0) r.crc = descriptor->crc;
      end += descriptor->length;
    }
  }
  // Sizes that do not lead to the next record are not to be trusted for skipping: the
  // search goes on inside the data.
  return {true, RecordOrEndAt(bytes, end) ? end : member.dataOffset};
}

// Data of this method ends with an end mark of its own, so decoding finds its end.
bool EndMarked(const EntryRecord& r) {
  switch (r.method) {
    case method::Deflate:
    case method::Deflate64:
    case method::Bzip2:
    case method::Zstd:
    case method::Xz:
      return true;
    case method::Lzma:
      return (r.flags & zip::kLzmaEndMarkFlag) != 0;
    default:
      return false;  // stored, and the old methods that stop at the stated size
  }
}

MemberEnd EndByDescriptor(const ArchiveBytes& bytes, ScannedMember& member) {
  EntryRecord& r = member.record;
  const bool encrypted = (r.flags & zip::kEncryptedFlag) != 0;
  if (!encrypted && EndMarked(r) && MethodSupported(r.method)) {
    RangeSource source(bytes, member.dataOffset);
    CrcSink sink;
    DecodeRequest request;
    request.method = r.method;
    request.flags = r.flags;
    const DecodeResult decoded = Decode(request, source, sink);
    if (decoded.status == DecodeStatus::Done && decoded.unusedInput <= source.Taken()) {
      const uint64_t compressedSize = source.Taken() - decoded.unusedInput;
      const uint64_t end = member.dataOffset + compressedSize;
      const std::optional<Descriptor> descriptor = DescriptorAt(bytes, end, compressedSize, sink.Size());
      r.compressedSize = compressedSize;
      r.size = sink.Size();
      // No descriptor where the data ends: the header may be no member's.
      if (!descriptor) return {false, member.dataOffset};
      r.crc = descriptor->crc;
      r.sizesKnown = true;
      return {descriptor->crc == sink.Crc(), end + descriptor->length};
    }
    if (decoded.status == DecodeStatus::Damaged) {
      // Its data is lost; its descriptor only tells where the next member may start.
      const std::optional<Descriptor> descriptor = SearchDescriptor(bytes, r, member.dataOffset);
      return {false, descriptor ? member.dataOffset + descriptor->compressedSize + descriptor->length
                                : member.dataOffset};
    }
  }
  const std::optional<Descriptor> descriptor = SearchDescriptor(bytes, r, member.dataOffset);
  if (!descriptor) return {false, member.dataOffset};
  r.crc = descriptor->crc;
  r.compressedSize = descriptor->compressedSize;
  r.size = descriptor->size;
  r.sizesKnown = true;
  return {true, member.dataOffset + descriptor->compressedSize + descriptor->length};
}

}  // namespace

std::vector<ScannedMember> ScanLocalHeaders(const ArchiveBytes& bytes) {
  std::vector<ScannedMember> members;
  // Where a member's data ends the next header mostly stands: it is read there first,
  // and searched for only when it is not.
  std::optional<uint64_t> at = bytes.NextPresent(0);
  while (at) {
    std::optional<LocalHeader> header = ReadLocalHeader(bytes, *at);
    if (!header) {
      at = FindLocalSignature(bytes, *at + 1);
      continue;
    }
    ScannedMember member;
    member.record = std::move(header->record);
    member.headerOffset = *at;
    member.dataOffset = header->dataOffset;
    member.record.index = members.size();
    std::tie(member.record.disk, member.record.localHeaderOffset) = bytes.PieceOffset(*at);
    const MemberEnd end =
        member.record.sizesKnown ? EndBySizes(bytes, member) : EndByDescriptor(bytes, member);
    member.dataWhole = end.whole;
    at = std::max(end.resume, member.dataOffset);
    members.push_back(std::move(member));
  }
  return members;
}

}  // namespace pkunzip
