#pragma once
// An entry's modification time, from the most exact record of it the entry holds:
// the extended timestamp (0x5455, Unix seconds), the NTFS field (0x000a, 100 ns
// since 1601), the old Info-ZIP Unix field (0x5855), and last the DOS date and time,
// which the writer recorded in its own local time and in steps of two seconds.

#include <ctime>
#include <optional>

#include "pkunzip/entry_record.h"

namespace pkunzip {

std::optional<timespec> ModificationTime(const EntryRecord& entry);

// The DOS date and time as local time here.
std::optional<timespec> DosTimeAsLocal(uint16_t dosDate, uint16_t dosTime);

}  // namespace pkunzip
