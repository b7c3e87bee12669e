#pragma once
// The ZIP format's record signatures, fixed record sizes and general-purpose flags,
// named once for every reader of the archive.

#include <cstddef>
#include <cstdint>

#include "pkunzip/decoders/decoders.h"

namespace pkunzip::zip {

inline constexpr uint32_t kLocalSignature = 0x04034B50;
inline constexpr uint32_t kDescriptorSignature = 0x08074B50;
inline constexpr uint32_t kEntrySignature = 0x02014B50;
inline constexpr uint32_t kEndSignature = 0x06054B50;

inline constexpr size_t kLocalHeaderBytes = 30;

inline constexpr uint16_t kEncryptedFlag = 0x0001;
inline constexpr uint16_t kLzmaEndMarkFlag = method_flag::LzmaEndMark;  // method 14: the stream ends in a mark
inline constexpr uint16_t kDescriptorFlag = 0x0008;   // sizes and CRC follow the data
inline constexpr uint16_t kStrongEncryptionFlag = 0x0040;
inline constexpr uint16_t kUtf8Flag = 0x0800;

}  // namespace pkunzip::zip
