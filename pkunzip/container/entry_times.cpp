#include "pkunzip/container/entry_times.h"

#include "pkunzip/container/extra_fields.h"
#include "pkunzip/decoders/little_endian.h"

namespace pkunzip {

namespace {

const unsigned char* Bytes(std::string_view field) { return reinterpret_cast<const unsigned char*>(field.data()); }

// The DOS date and time as one number, date first: moments compare as numbers.
constexpr uint32_t DosMoment(uint32_t year, uint32_t month, uint32_t day) {
  return (((year - 1980) << 9) | (month << 5) | day) << 16;
}

// A Unix field's 32 bits as the entry's DOS date tells (see entry_times.h); nothing
// when no reading agrees with it.
std::optional<timespec> FromUnixSeconds(uint32_t seconds, const EntryRecord& entry) {
  const uint32_t dos = (uint32_t{entry.dosDate} << 16) | entry.dosTime;
  if (dos >= DosMoment(2106, 2, 7)) return std::nullopt;
  if ((seconds & 0x8000'0000U) == 0) return timespec{static_cast<time_t>(seconds), 0};
  if (dos >= DosMoment(2038, 1, 18)) return timespec{static_cast<time_t>(seconds), 0};
  if (dos == DosMoment(1980, 1, 1)) return timespec{static_cast<time_t>(static_cast<int32_t>(seconds)), 0};
  return std::nullopt;
}

std::optional<timespec> FromExtendedTimestamp(const EntryRecord& entry) {
  const auto field = FindExtraField(entry.extra, extra_id::ExtendedTimestamp);
  // Flags byte, then the times its bits name, the modification time first.
  if (!field || field->size() < 5 || ((*field)[0] & 1) == 0) return std::nullopt;
  return FromUnixSeconds(Get32(Bytes(*field) + 1), entry);
}

std::optional<timespec> FromNtfs(std::string_view extra) {
  auto field = FindExtraField(extra, extra_id::Ntfs);
  if (!field || field->size() < 4) return std::nullopt;
  field->remove_prefix(4);  // reserved
  // Tagged attributes; tag 1 holds modification, access and creation times.
  while (field->size() >= 4) {
    const uint16_t tag = Get16(Bytes(*field));
    const uint16_t length = Get16(Bytes(*field) + 2);
    if (length > field->size() - 4) return std::nullopt;
    if (tag == 1 && length >= 8) {
      constexpr int64_t kTicksPerSecond = 10'000'000;
      constexpr int64_t kSeconds1601To1970 = 11'644'473'600;
      const uint64_t ticks = Get64(Bytes(*field) + 4);
      if (ticks == 0) return std::nullopt;
      const auto seconds = static_cast<int64_t>(ticks / kTicksPerSecond) - kSeconds1601To1970;
      return timespec{static_cast<time_t>(seconds), static_cast<long>((ticks % kTicksPerSecond) * 100)};
    }
    field->remove_prefix(4 + size_t{length});
  }
  return std::nullopt;
}

// The old Info-ZIP field and the format's own both begin with the access time, then
// the modification time (the format's own goes on with the uid, the gid and data of
// the file's kind; the uid and gid are not restored, as the user owns what they restore).
std::optional<timespec> FromUnixField(const EntryRecord& entry, uint16_t id) {
  const auto field = FindExtraField(entry.extra, id);
  if (!field || field->size() < 8) return std::nullopt;
  return FromUnixSeconds(Get32(Bytes(*field) + 4), entry);
}

}  // namespace

std::optional<timespec> DosTimeAsLocal(uint16_t dosDate, uint16_t dosTime) {
  std::tm parts{};
  parts.tm_year = 80 + (dosDate >> 9);
  parts.tm_mon = ((dosDate >> 5) & 0x0F) - 1;
  parts.tm_mday = dosDate & 0x1F;
  parts.tm_hour = dosTime >> 11;
  parts.tm_min = (dosTime >> 5) & 0x3F;
  parts.tm_sec = (dosTime & 0x1F) * 2;
  parts.tm_isdst = -1;  // whatever daylight saving time said on that day
  const std::time_t seconds = std::mktime(&parts);
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return timespec{seconds, 0};
}

std::optional<timespec> ModificationTime(const EntryRecord& entry) {
  if (!entry.extra.empty()) {
    if (auto time = FromExtendedTimestamp(entry)) return time;
    if (auto time = FromNtfs(entry.extra)) return time;
    if (auto time = FromUnixField(entry, extra_id::InfoZipUnix)) return time;
    if (auto time = FromUnixField(entry, extra_id::FormatUnix)) return time;
  }
  return DosTimeAsLocal(entry.dosDate, entry.dosTime);
}

}  // namespace pkunzip
