#include "pkunzip/method_decoders.h"

namespace pkunzip {

// Not written yet.
DecodeResult DecodeReduce(const DecodeRequest&, ByteSource&, ByteSink&) {
  return {DecodeStatus::Unsupported, "not decoded yet", 0};
}

}  // namespace pkunzip
