#include "pkunzip/decoders/lzma_stream_codec.h"
#include "pkunzip/decoders/method_decoders.h"

namespace pkunzip {

namespace {
// The dictionary of the largest preset (xz -9e) is 64 MiB; writers with a custom
// one go up to 1.5 GiB. The limit keeps a damaged header from asking for more.
constexpr uint64_t kMemoryLimitBytes = uint64_t{1600} << 20;
}  // namespace

// One XZ stream, its own checks included; what follows its end is not part of it.
DecodeResult DecodeXz(const DecodeRequest&, ByteSource& in, ByteSink& out) {
  LzmaStreamCodec codec;
  if (lzma_stream_decoder(&codec.Stream(), kMemoryLimitBytes, 0) != LZMA_OK) {
    return {DecodeStatus::Damaged, "too little memory for XZ", 0};
  }
  StreamPump pump(in);
  return pump.Run(codec, out);
}

}  // namespace pkunzip
