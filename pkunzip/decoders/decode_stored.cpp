#include <vector>

#include "pkunzip/decoders/method_decoders.h"

namespace pkunzip {

// The caller limits the source to the member's stored size, so everything it gives
// is the member.
DecodeResult DecodeStored(const DecodeRequest&, ByteSource& in, ByteSink& out) {
  std::vector<unsigned char> buffer(256 * 1024);
  while (const size_t got = in.Read(buffer.data(), buffer.size())) out.Write(buffer.data(), got);
  return {};
}

}  // namespace pkunzip
