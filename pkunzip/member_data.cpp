#include "pkunzip/member_data.h"

#include <algorithm>
#include <cstring>

#include "pkunzip/failure.h"
#include "pkunzip/little_endian.h"
#include "pkunzip/zip_layout.h"

namespace pkunzip {

namespace {

// Small reads (the old methods take a byte at a time) come from a buffer of this size;
// larger ones go straight to the file.
constexpr size_t kReadBufferBytes = 64 * 1024;

}  // namespace

DataPlace LocateMemberData(const ArchiveFile& file, const EntryRecord& entry, const std::string& shown) {
  const auto fail = [&](const std::string& what) {
    throw Failure(exit_code::MemberRefused, shown + ": " + what + "; nothing restored");
  };
  unsigned char header[zip::kLocalHeaderBytes];
  if (file.ReadAt(entry.localHeaderOffset, header, sizeof header) != sizeof header ||
      Get32(header) != zip::kLocalSignature) {
    fail("damaged entry (no local header where the directory says)");
  }
  // The method and the encryption must agree; names and times may differ between the
  // two headers in archives from some writers, and sizes are zero when a data
  // descriptor follows.
  if (Get16(header + 8) != entry.method || (Get16(header + 6) & zip::kEncryptedFlag) != (entry.flags & zip::kEncryptedFlag)) {
    fail("damaged entry (its local header disagrees with the directory)");
  }
  DataPlace place;
  place.start = entry.localHeaderOffset + zip::kLocalHeaderBytes + Get16(header + 26) + Get16(header + 28);
  if (entry.sizesKnown) {
    if (place.start > file.Size() || entry.compressedSize > file.Size() - place.start) {
      file.Fail("archive truncated (" + shown + " runs past its end)");
    }
    place.length = entry.compressedSize;
  }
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
    if (got == 0) file_.Fail("archive truncated while reading a member");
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
