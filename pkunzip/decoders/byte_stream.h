#pragma once
// The two ends of a member's data path: stored (compressed, perhaps encrypted) bytes
// come from a ByteSource, decoded bytes go to a ByteSink. Decoders see only these, so
// decryption, the limit of the member's stored size, the size and CRC checks and the
// progress line wrap them without any decoder knowing.

#include <cstddef>

namespace pkunzip {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills up to `size` bytes of `buffer` and gives their number: 0 only at the end
  // of the data. A read error throws the source's own error.
  virtual size_t Read(unsigned char* buffer, size_t size) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes the next piece of decoded data. May throw (a write error, more data than
  // the member declares); decoders let the exception pass and hold no resource that
  // would leak through it.
  virtual void Write(const unsigned char* data, size_t size) = 0;
};

}  // namespace pkunzip
