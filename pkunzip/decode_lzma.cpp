#include "pkunzip/method_decoders.h"

namespace pkunzip {

// Not written yet.
DecodeResult DecodeLzma(const DecodeRequest&, ByteSource&, ByteSink&) {
  return {DecodeStatus::Unsupported, "not decoded yet", 0};
}

}  // namespace pkunzip
