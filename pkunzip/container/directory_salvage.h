#pragma once
// The entries of a central directory that cannot be read whole (an entry hit by a bad
// sector, a wrong count, the end record lost): each entry whose bytes are whole and
// plausible still tells where its member is and what it is, one by one.

#include <cstdint>
#include <vector>

#include "pkunzip/container/entry_record.h"
#include "pkunzip/container/local_scan.h"

namespace pkunzip {

struct SalvagedEntry {
  EntryRecord record;  // its disk and offset as the entry states them
  uint64_t at = 0;     // where the entry itself stands
};

// Every plausible directory entry from `from` to the end of the bytes, in order. One
// pass over those bytes, none over what a scan of local headers has read already and
// tells of in `tail`.
std::vector<SalvagedEntry> SalvageEntries(const ArchiveBytes& bytes, uint64_t from, const ScanTail& tail = {});

}  // namespace pkunzip
