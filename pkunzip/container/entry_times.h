#pragma once
// An entry's modification time, from the most exact record of it the entry holds:
// the extended timestamp (0x5455, Unix seconds), the NTFS field (0x000a, 100 ns
// since 1601), the old Info-ZIP Unix field (0x5855), the format's own Unix field
// (0x000d), and last the DOS date and time, which the writer recorded in its own
// local time and in steps of two seconds.
//
// The three Unix fields hold 32 bits, which writers fill from a signed time (1901 to
// 2038) or an unsigned one (1970 to 2106). The DOS date beside them tells which was
// meant: a value with its top bit set is a time past 2038 when the DOS date is
// 2038-01-18 or later, a time before 1970 when the DOS date is the earliest it can
// hold (1980-01-01 00:00, where writers put older files), and neither reading agrees
// with the entry otherwise, so the DOS time counts. A DOS date from 2106-02-07 on is
// past what 32 bits hold: the DOS time counts then too.

#include <ctime>
#include <optional>

#include "pkunzip/container/entry_record.h"

namespace pkunzip {

std::optional<timespec> ModificationTime(const EntryRecord& entry);

// The DOS date and time as local time here.
std::optional<timespec> DosTimeAsLocal(uint16_t dosDate, uint16_t dosTime);

}  // namespace pkunzip
