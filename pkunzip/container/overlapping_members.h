#pragma once
// Entries whose stored bytes overlap: several directory entries over one data stream
// is the form of the overlapping zip bomb, a small archive that restores to far more
// than its size. No writer makes such an archive; a member that overlaps another is
// refused.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "pkunzip/container/archive.h"
#include "pkunzip/container/member_data.h"

namespace pkunzip {

// Another entry whose local header or data lies in the local header and data of
// entry `index` (found at `place`), or whose data reaches into them; nothing when
// there is none. One pass over the directory, no sorting: cheap beside a restore.
std::optional<size_t> OverlappingEntry(const Archive& archive, size_t index, const DataPlace& place);

// The same verdict for a run that restores many members (a pattern): the entries'
// places are sorted once, and a member that overlaps nothing is shown so by a few
// look-ups rather than a pass over the directory, which made such a run's time grow
// with the square of its members. Only a member that may overlap another takes the
// pass above, which names the other exactly as a run of one member does.
// What the sorted places tell of one entry short of its own local header, which ends
// the verdict: kept beside a directory's index for the restores that follow a listing.
struct PlaceFacts {
  // Every other entry of its offset is itself written again, and none before it
  // reaches past its start by its fixed header and stated size.
  bool aloneHere = false;
  uint64_t nextOffset = UINT64_MAX;  // the nearest local header after its own
  // The nearest before it (the first of its offset in archive order), when there is one.
  bool anyBefore = false;
  uint64_t beforeOffset = 0;
  uint64_t beforeCompressedSize = 0;
};

// The facts of every entry, in archive order, given to `take`, without sorting and in
// little memory: when the local headers come in the order of the entries, one after
// another, as writers lay them out. False, and nothing given, otherwise.
bool PlaceFactsInOrder(const Archive& archive, const std::function<void(size_t, const PlaceFacts&)>& take);

// Whether the facts of the entry whose local header is at `start`, its data found at
// `place`, show that it overlaps nothing; false says only that the full check decides.
bool ClearOfOthers(const ArchiveFile& file, uint64_t start, const PlaceFacts& facts, const DataPlace& place);

// The verdict for a member, given where its data was found: another entry that
// overlaps it, or nothing.
class OverlapCheck {
 public:
  virtual ~OverlapCheck() = default;
  virtual std::optional<size_t> OverlappingEntry(size_t index, const DataPlace& place) const = 0;
};

class SortedSpans : public OverlapCheck {
 public:
  explicit SortedSpans(const Archive& archive);
  std::optional<size_t> OverlappingEntry(size_t index, const DataPlace& place) const override;
  // Nothing past kMaxEntries.
  std::optional<PlaceFacts> FactsOf(size_t index) const;
  // Past this many entries the places are not kept (their memory grows with the
  // count); each member takes the pass over the directory.
  static constexpr size_t kMaxEntries = size_t{1} << 19;

 private:
  struct Place {
    uint64_t offset;  // of the local header
    uint64_t reach;   // the earliest end of its data: header, fixed part and stored size
    size_t index;
  };
  const Archive& archive_;
  std::vector<Place> places_;  // by offset, then archive order
  // For the places from the first one of each offset on: the furthest reach of every
  // place before it, and whether all entries of its offset share one name.
  std::vector<uint64_t> reachBefore_;
  std::vector<bool> oneName_;
  std::vector<size_t> positionOf_;  // of each entry in places_
  std::vector<size_t> groupFirst_, groupNext_;  // of each place: where its offset's places begin and end
};

}  // namespace pkunzip
