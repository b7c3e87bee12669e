#include "pkunzip/container/overlapping_members.h"

#include <algorithm>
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

// The earliest end of the entry's data as the checks count it: a stated size that runs
// past the end of the file tells nothing of where the data ends, only its header is
// known to be there.
uint64_t ReachOf(const EntrySpan& span, uint64_t fileSize) {
  const uint64_t reach = SaturatingSum(SaturatingSum(span.localHeaderOffset, kLocalHeaderBytes), span.compressedSize);
  return reach > fileSize ? SaturatingSum(span.localHeaderOffset, kLocalHeaderBytes) : reach;
}

// Whether the data of the entry whose local header is at `beforeStart` (the nearest
// one before `start`) and whose stated size is `size` reaches past `start` by the name
// and extra field of that header.
bool NearestBeforeReaches(const ArchiveFile& file, uint64_t beforeStart, uint64_t size, uint64_t start) {
  unsigned char bytes[kLocalHeaderBytes];
  const zip::LocalHeaderView header{bytes};
  const uint64_t fileSize = file.Size();
  if (file.ReadAt(beforeStart, bytes, sizeof bytes) != sizeof bytes || header.Signature() != zip::kLocalSignature) {
    return false;
  }
  const uint64_t dataStart = SaturatingSum(beforeStart, header.HeaderBytes());
  return SaturatingSum(dataStart, size) <= fileSize && SaturatingSum(dataStart, size) > start;
}

bool NearestBeforeReaches(const Archive& archive, size_t before, uint64_t beforeStart, uint64_t start) {
  return NearestBeforeReaches(archive.File(), beforeStart, archive.SpanOf(before).compressedSize, start);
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
    const EntrySpan span = archive.SpanOf(other);
    // Offsets are in the archive's one range (a split one's pieces joined), whatever
    // disk an entry claims. The same entry written twice is one member, not two.
    if (span.localHeaderOffset == start) {
      if (!ownName) ownName = std::string(archive.NameFields(index).name);
      if (archive.NameFields(other).name == *ownName) continue;
    }
    if (span.localHeaderOffset >= start && span.localHeaderOffset < end) return other;
    if (span.localHeaderOffset > start) continue;
    // Its data starts after its fixed header at the earliest: if even so it reaches
    // past our start, the two overlap.
    if (ReachOf(span, fileSize) > start) return other;
    if (!before || span.localHeaderOffset > beforeStart) {
      before = other;
      beforeStart = span.localHeaderOffset;
    }
  }
  // The nearest one before ours, with the name and extra field of its own local header.
  if (before && NearestBeforeReaches(archive, *before, beforeStart, start)) return before;
  return std::nullopt;
}

SortedSpans::SortedSpans(const Archive& archive) : archive_(archive) {
  if (archive.Count() > kMaxEntries) return;
  const uint64_t fileSize = archive.File().Size();
  places_.reserve(archive.Count());
  for (size_t index = 0; index < archive.Count(); ++index) {
    const EntrySpan span = archive.SpanOf(index);
    places_.push_back({span.localHeaderOffset, ReachOf(span, fileSize), index});
  }
  std::sort(places_.begin(), places_.end(),
            [](const Place& a, const Place& b) { return a.offset != b.offset ? a.offset < b.offset : a.index < b.index; });
  reachBefore_.resize(places_.size());
  oneName_.resize(places_.size());
  positionOf_.resize(places_.size());
  groupFirst_.resize(places_.size());
  groupNext_.resize(places_.size());
  uint64_t furthest = 0;
  for (size_t group = 0; group < places_.size();) {
    size_t next = group + 1;
    while (next < places_.size() && places_[next].offset == places_[group].offset) ++next;
    bool oneName = true;
    if (next - group > 1) {
      const std::string name(archive.NameFields(places_[group].index).name);
      for (size_t i = group + 1; i < next && oneName; ++i) oneName = archive.NameFields(places_[i].index).name == name;
    }
    for (size_t i = group; i < next; ++i) {
      reachBefore_[i] = furthest;
      oneName_[i] = oneName;
      positionOf_[places_[i].index] = i;
      groupFirst_[i] = group;
      groupNext_[i] = next;
    }
    for (size_t i = group; i < next; ++i) furthest = std::max(furthest, places_[i].reach);
    group = next;
  }
}

bool PlaceFactsInOrder(const Archive& archive, const std::function<void(size_t, const PlaceFacts&)>& take) {
  const size_t count = archive.Count();
  for (size_t index = 1; index < count; ++index) {
    if (archive.SpanOf(index).localHeaderOffset <= archive.SpanOf(index - 1).localHeaderOffset) return false;
  }
  // Each offset holds one entry: the group of SortedSpans is the entry alone, the
  // nearest before it the entry before, the next place the entry after.
  const uint64_t fileSize = archive.File().Size();
  uint64_t furthest = 0;
  EntrySpan before;
  for (size_t index = 0; index < count; ++index) {
    const EntrySpan span = archive.SpanOf(index);
    PlaceFacts facts;
    facts.aloneHere = furthest <= span.localHeaderOffset;
    if (index + 1 < count) facts.nextOffset = archive.SpanOf(index + 1).localHeaderOffset;
    if (index > 0) {
      facts.anyBefore = true;
      facts.beforeOffset = before.localHeaderOffset;
      facts.beforeCompressedSize = before.compressedSize;
    }
    take(index, facts);
    furthest = std::max(furthest, ReachOf(span, fileSize));
    before = span;
  }
  return true;
}

bool ClearOfOthers(const ArchiveFile& file, uint64_t start, const PlaceFacts& facts, const DataPlace& place) {
  const uint64_t end = place.length ? SaturatingSum(place.start, *place.length) : place.start;
  return facts.aloneHere && facts.nextOffset >= end &&
         !(facts.anyBefore && NearestBeforeReaches(file, facts.beforeOffset, facts.beforeCompressedSize, start));
}

std::optional<PlaceFacts> SortedSpans::FactsOf(size_t index) const {
  if (places_.empty()) return std::nullopt;
  const size_t at = positionOf_[index];
  const size_t first = groupFirst_[at], next = groupNext_[at];
  // Every other entry of our offset is ours written again, none of the next offset lies
  // before our end, nothing before reaches past our start, nor does the data of the
  // nearest one before (the first in archive order of its offset) by its local header.
  PlaceFacts facts;
  facts.aloneHere = oneName_[at] && reachBefore_[first] <= places_[at].offset;
  if (next < places_.size()) facts.nextOffset = places_[next].offset;
  if (first > 0) {
    const Place& before = places_[groupFirst_[first - 1]];
    facts.anyBefore = true;
    facts.beforeOffset = before.offset;
    facts.beforeCompressedSize = archive_.SpanOf(before.index).compressedSize;
  }
  return facts;
}

std::optional<size_t> SortedSpans::OverlappingEntry(size_t index, const DataPlace& place) const {
  const std::optional<PlaceFacts> facts = FactsOf(index);
  if (facts && ClearOfOthers(archive_.File(), places_[positionOf_[index]].offset, *facts, place)) return std::nullopt;
  return pkunzip::OverlappingEntry(archive_, index, place);
}

}  // namespace pkunzip
