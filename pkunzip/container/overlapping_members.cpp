#include "pkunzip/container/overlapping_members.h"

#include <limits>
#include <string>

#include "pkunzip/decoders/little_endian.h"
#include "pkunzip/container/zip_layout.h"

namespace pkunzip {

namespace {

using zip::kLocalHeaderBytes;

uint64_t SaturatingSum(uint64_t a, uint64_t b) {
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

}  // namespace

std::optional<size_t> OverlappingEntry(const Archive& archive, size_t index, const DataPlace& place) {
  const EntrySpan own = archive.SpanOf(index);
  const uint64_t start = own.localHeaderOffset;
  // Without its sizes only the local header is known to be the member's.
  const uint64_t end = place.length ? SaturatingSum(place.start, *place.length) : place.start;
  std::optional<size_t> before;  // the entry whose local header comes last before ours
  uint64_t beforeStart = 0;
  const uint64_t fileSize = archive.File().Size();
  std::optional<std::string> ownName;  // read only when another entry shares our place
  for (size_t other = 0; other < archive.Count(); ++other) {
    if (other == index) continue;
    EntrySpan span = archive.SpanOf(other);
    // Offsets are in the archive's one range (a split one's pieces joined), whatever
    // disk an entry claims. The same entry written twice is one member, not two.
    if (span.localHeaderOffset == start) {
      if (!ownName) ownName = std::string(archive.NameFields(index).name);
      if (archive.NameFields(other).name == *ownName) continue;
    }
    // A stated size that runs past the end of the file tells nothing of where the data
    // ends: only its header is known to be there.
    if (SaturatingSum(SaturatingSum(span.localHeaderOffset, kLocalHeaderBytes), span.compressedSize) > fileSize) {
      span.compressedSize = 0;
    }
    if (span.localHeaderOffset >= start && span.localHeaderOffset < end) return other;
    if (span.localHeaderOffset > start) continue;
    // Its data starts after its fixed header at the earliest: if even so it reaches
    // past our start, the two overlap.
    if (SaturatingSum(SaturatingSum(span.localHeaderOffset, kLocalHeaderBytes), span.compressedSize) > start) {
      return other;
    }
    if (!before || span.localHeaderOffset > beforeStart) {
      before = other;
      beforeStart = span.localHeaderOffset;
    }
  }
  // The nearest one before ours, with the name and extra field of its own local header.
  if (before) {
    unsigned char bytes[zip::kLocalHeaderBytes];
    const zip::LocalHeaderView header{bytes};
    if (archive.File().ReadAt(beforeStart, bytes, sizeof bytes) == sizeof bytes &&
        header.Signature() == zip::kLocalSignature) {
      const uint64_t dataStart = SaturatingSum(beforeStart, header.HeaderBytes());
      const uint64_t size = archive.SpanOf(*before).compressedSize;
      if (SaturatingSum(dataStart, size) <= fileSize && SaturatingSum(dataStart, size) > start) return before;
    }
  }
  return std::nullopt;
}

}  // namespace pkunzip
