/*
 * Finds an entry's modification time, taking the first source that yields one: the extended
 * timestamp, the NTFS field, the Info-ZIP Unix field, and last the DOS date and time. Each From
 * function looks up its own extra field and returns nothing when the field is absent or too short,
 * which sends ModificationTime on to the next.
 */
#include "pkunzip/entry_times.h"

#include "pkunzip/extra_fields.h"
#include "pkunzip/little_endian.h"

namespace pkunzip {

namespace {

const unsigned char* Bytes(std::string_view field) { return reinterpret_cast<const unsigned char*>(field.data()); }

std::optional<timespec> FromExtendedTimestamp(std::string_view extra) {
  const auto field = FindExtraField(extra, extra_id::ExtendedTimestamp);
  // Flags byte, then the times its bits name, the modification time first.
  if (!field || field->size() < 5 || ((*field)[0] & 1) == 0) return std::nullopt;
  // The signed cast lets times before 1970 come out negative: 0xFFFFFFFF is one second before it.
  return timespec{static_cast<int32_t>(Get32(Bytes(*field) + 1)), 0};
}

std::optional<timespec> FromNtfs(std::string_view extra) {
  auto field = FindExtraField(extra, extra_id::Ntfs);
  if (!field || field->size() < 4) return std::nullopt;
  field->remove_prefix(4);  // reserved
  // Tagged attributes; tag 1 holds modification, access and creation times.
  while (field->size() >= 4) {
    const uint16_t tag = Get16(Bytes(*field));
    const uint16_t length = Get16(Bytes(*field) + 2);
    // Keeps both the read of the times and the remove_prefix below inside the field.
    if (length > field->size() - 4) return std::nullopt;
    if (tag == 1 && length >= 8) {
      constexpr int64_t kTicksPerSecond = 10'000'000;
      constexpr int64_t kSeconds1601To1970 = 11'644'473'600;
      const uint64_t ticks = Get64(Bytes(*field) + 4);
      if (ticks == 0) return std::nullopt;
      // Ticks are 100 ns counted from 1601: 116,444,736,000,000,015 gives 0 seconds and 1,500 ns.
      // The cast comes before the subtraction so that earlier dates turn negative instead of
      // wrapping.
      const auto seconds = static_cast<int64_t>(ticks / kTicksPerSecond) - kSeconds1601To1970;
      return timespec{static_cast<time_t>(seconds), static_cast<long>((ticks % kTicksPerSecond) * 100)};
    }
    field->remove_prefix(4 + size_t{length});
  }
  return std::nullopt;
}

std::optional<timespec> FromInfoZipUnix(std::string_view extra) {
  const auto field = FindExtraField(extra, extra_id::InfoZipUnix);
  if (!field || field->size() < 8) return std::nullopt;  // access time, then modification time
  return timespec{static_cast<int32_t>(Get32(Bytes(*field) + 4)), 0};
}

}  // namespace

std::optional<timespec> DosTimeAsLocal(uint16_t dosDate, uint16_t dosTime) {
  std::tm parts{};
  // Date 0x5A21 splits into 45, 1 and 1, which is 1 January 2025.
  parts.tm_year = 80 + (dosDate >> 9);
  parts.tm_mon = ((dosDate >> 5) & 0x0F) - 1;
  parts.tm_mday = dosDate & 0x1F;
  parts.tm_hour = dosTime >> 11;
  parts.tm_min = (dosTime >> 5) & 0x3F;
  parts.tm_sec = (dosTime & 0x1F) * 2;
  parts.tm_isdst = -1;  // whatever daylight saving time said on that day
  // mktime normalizes out-of-range parts instead of refusing them, so a zero date becomes 30
  // November 1979.
  const std::time_t seconds = std::mktime(&parts);
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return timespec{seconds, 0};
}

std::optional<timespec> ModificationTime(const EntryRecord& entry) {
  if (!entry.extra.empty()) {
    if (auto time = FromExtendedTimestamp(entry.extra)) return time;
    if (auto time = FromNtfs(entry.extra)) return time;
    if (auto time = FromInfoZipUnix(entry.extra)) return time;
  }
  return DosTimeAsLocal(entry.dosDate, entry.dosTime);
}

}  // namespace pkunzip
