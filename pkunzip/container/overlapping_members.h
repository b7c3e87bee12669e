#pragma once
// Entries whose stored bytes overlap: several directory entries over one data stream
// is the form of the overlapping zip bomb, a small archive that restores to far more
// than its size. No writer makes such an archive; a member that overlaps another is
// refused.

#include <cstddef>
#include <optional>

#include "pkunzip/container/archive.h"
#include "pkunzip/container/member_data.h"

namespace pkunzip {

// Another entry whose local header or data lies in the local header and data of
// entry `index` (found at `place`), or whose data reaches into them; nothing when
// there is none. One pass over the directory, no sorting: cheap beside a restore.
std::optional<size_t> OverlappingEntry(const Archive& archive, size_t index, const DataPlace& place);

}  // namespace pkunzip
