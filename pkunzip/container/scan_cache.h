#pragma once
// What a listing of a damaged archive chose its members from, kept for the runs that
// follow: ARCPICK lists the archive once and then restores member after member, and
// each restore would otherwise scan the whole archive and weigh its evidence again.
// A restore reads the kept members as they were laid out (see kept_members.h) and
// builds the record of its own member alone.
//
// The cache lies in the user's own cache folder ($XDG_CACHE_HOME/arcpick, else
// ~/.cache/arcpick, private to the user), never beside the archive or in the current
// folder: one file per archive, replaced whole. It counts only for the very file it
// was made from by the very program reading it: the archive's device, inode, size and
// modification and change times and a checksum of its first and last 64 KiB, and the
// pkunzip program's own file, must all be the same, and the contents must pass their
// checksum. Anything else, or no cache folder, is a scan as before. Off until
// EnableScanCache: only the program itself keeps one.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "pkunzip/container/archive_file.h"
#include "pkunzip/container/entry_record.h"
#include "pkunzip/container/kept_members.h"

namespace pkunzip {

void EnableScanCache();

// What a listing decided: the archive's central directory gives every member, or these
// members do.
struct KeptChoice {
  bool useDirectory = false;
  bool damaged = false;  // the members come from the local headers of a damaged archive
  std::optional<KeptMembers> members;
};

class ChoiceCache {
 public:
  // Takes the archive's identity, when kept choices are on and it is one file.
  explicit ChoiceCache(const ArchiveFile& file);

  // The choice an earlier run made for this very file, when there is one that counts.
  std::optional<KeptChoice> Find() const;
  // Kept for the runs that follow, unless the file changed since it was identified.
  void KeepDirectory() const;
  // The members as a listing laid them out, kept or not: the listing reads them as the
  // restores that follow it do.
  KeptMembers KeepMembers(KeptLayout layout, bool damaged) const;

 private:
  using Identity = std::array<uint64_t, 14>;
  void Keep(const KeptLayout& layout, uint64_t choice) const;

  const ArchiveFile& file_;
  std::optional<Identity> identity_;
};

}  // namespace pkunzip
