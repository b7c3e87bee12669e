#pragma once
// The extra fields of an entry: a run of (id, length, data). Writers get them wrong
// now and then; a field whose length runs past the end is ignored with what follows
// it, never the entry or the archive.

#include <cstdint>
#include <optional>
#include <string_view>

namespace pkunzip {

namespace extra_id {
inline constexpr uint16_t Zip64 = 0x0001;
inline constexpr uint16_t Ntfs = 0x000a;
inline constexpr uint16_t FormatUnix = 0x000d;         // the format's own Unix field
inline constexpr uint16_t StrongEncryption = 0x0017;   // the strong encryption's algorithm
inline constexpr uint16_t ExtendedTimestamp = 0x5455;  // "UT"
inline constexpr uint16_t InfoZipUnix = 0x5855;        // "UX", the old Info-ZIP Unix field
inline constexpr uint16_t UnicodePath = 0x7075;        // "up"
inline constexpr uint16_t AsiUnix = 0x756E;            // "nu", the ASi Unix field
inline constexpr uint16_t InfoZipUnixNew = 0x7875;     // "ux", Info-ZIP's new Unix field
inline constexpr uint16_t WinZipAes = 0x9901;
}  // namespace extra_id

// The data of the first well-formed field with `id`.
std::optional<std::string_view> FindExtraField(std::string_view extra, uint16_t id);

}  // namespace pkunzip
