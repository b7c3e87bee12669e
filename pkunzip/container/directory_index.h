#pragma once
// An index of a sound central directory, written by the listing for the restores that
// follow it: ARCPICK lists the archive once, then runs one restore per tagged member,
// and each would otherwise read the whole directory (2 MB at 30,000 members), check it
// and walk it twice to find its one member and check that no other shares its data.
//
// For every line of the list (and every nameless entry a request could still name),
// the index tells where its directory entry lies and what the sorted places of all
// entries say about its overlapping others (overlapping_members.h), under the line as
// a request for it is compared: letter case folded, "/" and "\" alike, trailing blanks
// dropped. It is a hash table laid out for few small reads: a header, a window of
// slots, the entry listed under the name (and any others chained to it); each slot
// holds a check value of its name and each entry a checksum of its own, so that nothing
// needs the whole file read. A restore reads
// the entries it points at from the archive itself and confirms their names by the
// rule the full lookup uses; anything missing, short or not matching sends it to the
// full lookup, which then decides (a name the index does not know is no verdict).
//
// Kept beside the kept scans (scan_cache.h), under the same identity and rules: one
// file per archive, replaced whole, read and never mapped. A damaged archive's listing
// keeps the same index of the members it kept: each entry then points at the member's
// kept entry and texts in the kept file, with a checksum of those bytes, and the index
// counts only with the kept file whose own checksum its header records.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pkunzip/container/archive.h"
#include "pkunzip/container/entry_record.h"
#include "pkunzip/container/overlapping_members.h"
#include "pkunzip/container/scan_cache.h"

namespace pkunzip {

// Gathers the lines of one listing of an archive opened by its sound directory, or by
// the kept members of a damaged one, and keeps them as its index. Wanted() is false,
// and nothing is kept, for an archive whose directory (or kept file) is too small to be
// worth it (see kLeastIndexedDirectoryBytes), read across the pieces of a split archive,
// or whose identity is unknown.
class DirectoryIndexWriter {
 public:
  explicit DirectoryIndexWriter(const Archive& archive);
  bool Wanted() const { return wanted_; }
  // The entry's line as listed (`twinNumber`, or 0, as ListedTwins numbered it); a
  // nameless entry's line as it would have been listed.
  void Add(size_t index, std::string_view line, uint32_t twinNumber, bool nameless = false);
  // Written into the cache folder, unless the archive changed since it was opened.
  void Keep() const;

 private:
  struct Line {
    uint64_t digest;
    uint32_t index;
    uint32_t twinNumber;
    bool nameless;
  };
  const Archive& archive_;
  bool wanted_ = false;
  KeptIdentity identity_{};
  std::optional<KeptFileFacts> keptFile_;  // the entries are these kept members
  std::vector<Line> lines_;
};

struct IndexedEntry {
  EntryRecord record;  // as the directory gives it, its index and place resolved
  uint32_t twinNumber = 0;
  bool nameless = false;
  PlaceFacts facts;
};

struct IndexedEntries {
  std::vector<IndexedEntry> entries;  // in archive order
  size_t count = 0;                   // of the directory's entries
};

// The entries whose line reads as `request` (code page 437) by the index the listing
// kept of this very file, read from its directory or its kept members; nothing when
// there is no index that counts, it does not know the name, or a piece of it does not
// hold.
std::optional<IndexedEntries> FindInIndex(const ArchiveFile& file, std::string_view request);

}  // namespace pkunzip
