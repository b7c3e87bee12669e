#pragma once
// Deflated members are inflated here rather than by the archive library's own reader:
// the library hands over the compressed bytes as stored, zlib inflates them into buffers
// that stay in the cache while the CRC and the write go over them, and the declared size
// and the CRC are checked as the data goes. On a 200 MB member this takes about a tenth
// less time than the library's reader.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace pkunzip {

enum class InflateOutcome {
  Done,         // the whole member, its declared size, its CRC right
  ReadFailed,   // the compressed data could not be read
  Damaged,      // the compressed data is not a whole deflate stream
  TooLong,      // it inflates to more than the declared size (nothing past it is handed on)
  TooShort,     // it inflates to less than the declared size
  CrcMismatch,  // the data's CRC is not the recorded one
};

// readRaw fills the buffer with compressed bytes and gives their number, 0 at the end,
// a negative number on failure; write takes each piece of inflated data in order.
InflateOutcome InflateMember(const std::function<int64_t(char* buffer, size_t size)>& readRaw,
                             uint64_t declaredSize, uint32_t recordedCrc,
                             const std::function<void(const char* data, size_t size)>& write);

}  // namespace pkunzip
