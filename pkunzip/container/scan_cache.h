#pragma once
// What a scan of the local headers found in a damaged archive, kept for the runs that
// follow: ARCPICK lists the archive once and then restores member after member, and
// each restore would otherwise scan the whole archive again.
//
// The cache lies in the user's own cache folder ($XDG_CACHE_HOME/arcpick, else
// ~/.cache/arcpick, private to the user), never beside the archive or in the current
// folder: one file per archive, replaced whole. It counts only for the very file it
// was made from by the very program reading it: the archive's device, inode, size and
// modification and change times and a checksum of its first and last 64 KiB, and the
// pkunzip program's own file, must all be the same, and the contents must pass their
// checksum. Anything else, or no cache folder, is a
// scan as before. Off until EnableScanCache: only the program itself keeps one.

#include <filesystem>
#include <optional>
#include <vector>

#include "pkunzip/container/archive_file.h"
#include "pkunzip/container/local_scan.h"

namespace pkunzip {

void EnableScanCache();

// ScanLocalHeaders over the archive's bytes, or what an earlier run's scan of this
// very file found.
std::vector<ScannedMember> ScanLocalHeadersOnce(const ArchiveFile& file);

// The kept scan of `file` when there is one that counts, for the tests.
std::optional<std::vector<ScannedMember>> KeptScanOf(const ArchiveFile& file);

}  // namespace pkunzip
