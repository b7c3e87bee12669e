#include "pkunzip/container/member_data.h"

#include <algorithm>
#include <cstring>

#include "pkunzip/decoders/decoders.h"
#include "pkunzip/container/archive_error.h"
#include "pkunzip/decoders/little_endian.h"
#include "pkunzip/container/zip_layout.h"

namespace pkunzip {

namespace {

// Small reads (the old methods take a byte at a time) come from a buffer of this size;
// larger ones go straight to the file.
constexpr size_t kReadBufferBytes = 64 * 1024;

}  // namespace

namespace {

constexpr size_t kMostLocalExtraBytes = 0xFFFF;

bool RecordSignature(uint32_t signature) {
  return signature == zip::kLocalSignature || signature == zip::kEntrySignature || signature == zip::kEndSignature;
}

// The data of an entry whose local header is lost: as long as the entry says, after
// the header's fixed part, its name and an extra field of any length, and followed
// (past a data descriptor where the entry has one) by the next record. The first such
// place is taken; the data's CRC-32 then proves it or not.
std::optional<uint64_t> DataOfLostHeader(const ArchiveFile& file, const EntryRecord& entry) {
  const uint64_t earliest = entry.localHeaderOffset + zip::kLocalHeaderBytes + entry.name.size();
  if (earliest > file.Size() || entry.compressedSize > file.Size() - earliest) return std::nullopt;
  const bool descriptor = (entry.flags & zip::kDescriptorFlag) != 0;
  const std::vector<uint64_t> descriptorBytes = descriptor ? std::vector<uint64_t>{16, 12, 24, 20}
                                                           : std::vector<uint64_t>{0};
  const uint64_t from = earliest + entry.compressedSize;
  std::vector<unsigned char> window(kMostLocalExtraBytes + 24 + 4);
  window.resize(file.ReadAt(from, window.data(), window.size()));
  for (size_t at = 0; at + 4 <= window.size(); ++at) {
    if (!RecordSignature(Get32(window.data() + at))) continue;
    for (const uint64_t bytes : descriptorBytes) {
      if (bytes > at) continue;
      const uint64_t extra = at - bytes;
      if (extra <= kMostLocalExtraBytes) return earliest + extra;
    }
  }
  return std::nullopt;
}

}  // namespace

DataPlace LocateMemberData(const ArchiveFile& file, const EntryRecord& entry, const std::string& shown) {
  const auto fail = [&](const std::string& what) {
    throw ArchiveError(ArchiveProblem::MemberDamaged, shown + ": " + what);
  };
  const bool encrypted = (entry.flags & zip::kEncryptedFlag) != 0;
  unsigned char bytes[zip::kLocalHeaderBytes];
  const zip::LocalHeaderView header{bytes};
  DataPlace place;
  if (file.ReadAt(entry.localHeaderOffset, bytes, sizeof bytes) != sizeof bytes ||
      header.Signature() != zip::kLocalSignature) {
    if (entry.size == 0 && entry.crc == 0 && !encrypted) {
      place.start = entry.localHeaderOffset;
      place.length = 0;
      place.empty = true;
      return place;
    }
    const std::optional<uint64_t> start = entry.sizesKnown ? DataOfLostHeader(file, entry) : std::nullopt;
    if (!start) fail("damaged entry (no local header where the directory says)");
    place.start = *start;
    place.length = entry.compressedSize;
    return place;
  }
  // The encryption must agree; names and times may differ between the two headers in
  // archives from some writers, and sizes are zero when a data descriptor follows.
  if ((header.Flags() & zip::kEncryptedFlag) != (entry.flags & zip::kEncryptedFlag)) {
    fail("damaged entry (its local header disagrees with the directory)");
  }
  // A method the local header does not share is a damaged entry: the local header's is
  // tried, and the data's CRC-32 tells.
  const uint16_t localMethod = header.Method();
  if (localMethod != entry.method && localMethod != method::Aes && entry.method != method::Aes) {
    place.method = localMethod;
  }
  place.start = entry.localHeaderOffset + header.HeaderBytes();
  if (!entry.sizesKnown) return place;
  if (place.start <= file.Size() && entry.compressedSize <= file.Size() - place.start) {
    place.length = entry.compressedSize;
    return place;
  }
  // The entry's size runs past the end of the file: the local header's, when it states
  // sizes that fit.
  const uint32_t localCompressed = header.CompressedSize(), localSize = header.Size();
  // Sizes that follow the data: it ends where its decoder says.
  if ((header.Flags() & zip::kDescriptorFlag) != 0) return place;
  const bool localSizes = localCompressed != zip::kMask32 && localSize != zip::kMask32;
  if (!localSizes || place.start > file.Size() || localCompressed > file.Size() - place.start) {
    file.Fail(ArchiveProblem::Damaged, "archive truncated (" + shown + " runs past its end)");
  }
  place.length = localCompressed;
  place.size = localSize;
  place.crc = header.Crc();
  return place;
}

ArchiveRange::ArchiveRange(const ArchiveFile& file, uint64_t start, uint64_t length)
    : file_(file), next_(start), left_(length) {}

size_t ArchiveRange::Read(unsigned char* buffer, size_t size) {
  if (bufferAt_ == bufferEnd_) {
    if (left_ == 0 || size == 0) return 0;
    const auto want = static_cast<size_t>(std::min<uint64_t>(left_, size >= kReadBufferBytes ? size : kReadBufferBytes));
    unsigned char* target = buffer;
    if (size < kReadBufferBytes) {
      buffer_.resize(kReadBufferBytes);
      target = buffer_.data();
    }
    const size_t got = file_.ReadAt(next_, target, want);
    if (got == 0) file_.Fail(ArchiveProblem::Damaged, "archive truncated while reading a member");
    next_ += got;
    left_ -= got;
    if (target == buffer) {
      handed_ += got;
      return got;
    }
    bufferAt_ = 0;
    bufferEnd_ = got;
  }
  const size_t give = std::min(size, bufferEnd_ - bufferAt_);
  std::memcpy(buffer, buffer_.data() + bufferAt_, give);
  bufferAt_ += give;
  handed_ += give;
  return give;
}

bool ReadFully(ByteSource& source, unsigned char* buffer, size_t size) {
  for (size_t done = 0; done < size;) {
    const size_t got = source.Read(buffer + done, size - done);
    if (got == 0) return false;
    done += got;
  }
  return true;
}

std::optional<DataDescriptor> ReadDataDescriptor(const ArchiveFile& file, uint64_t at, uint64_t compressedSize) {
  unsigned char bytes[24];
  const size_t got = file.ReadAt(at, bytes, sizeof bytes);
  const auto tryLayout = [&](size_t from, bool wide) -> std::optional<DataDescriptor> {
    const size_t need = from + (wide ? 20 : 12);
    if (got < need) return std::nullopt;
    DataDescriptor descriptor;
    descriptor.crc = Get32(bytes + from);
    descriptor.compressedSize = wide ? Get64(bytes + from + 4) : Get32(bytes + from + 4);
    descriptor.size = wide ? Get64(bytes + from + 12) : Get32(bytes + from + 8);
    if (descriptor.compressedSize != compressedSize) return std::nullopt;
    return descriptor;
  };
  // The signature is optional: with it the fields start four bytes later.
  // (A CRC may happen to equal the signature: then the fields start right away.)
  const bool withSignature = got >= 4 && Get32(bytes) == zip::kDescriptorSignature;
  for (const size_t from : {size_t{4}, size_t{0}}) {
    if (from == 4 && !withSignature) continue;
    if (auto narrow = tryLayout(from, false)) return narrow;
    if (auto wide = tryLayout(from, true)) return wide;
  }
  return std::nullopt;
}

}  // namespace pkunzip
