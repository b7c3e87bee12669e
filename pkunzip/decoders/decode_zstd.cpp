#include <zstd.h>
#include <zstd_errors.h>

#include <memory>

#include "pkunzip/decoders/method_decoders.h"
#include "pkunzip/decoders/stream_pump.h"

namespace pkunzip {
namespace {

// One zstd frame, as ZIP writers put a member; what follows the frame's end is not
// part of it. The library's default window limit (128 MiB) bounds the memory a
// frame can ask for; larger windows are refused as the library refuses them.
class ZstdCodec {
 public:
  bool Ready() const { return stream_ != nullptr; }

  StepResult Step(const unsigned char*& next, size_t& avail, unsigned char* output, size_t& outputAvail) {
    ZSTD_inBuffer input{next, avail, 0};
    ZSTD_outBuffer out{output, outputAvail, 0};
    const size_t result = ZSTD_decompressStream(stream_.get(), &out, &input);
    next += input.pos;
    avail -= input.pos;
    outputAvail -= out.pos;
    if (ZSTD_isError(result)) {
      if (ZSTD_getErrorCode(result) == ZSTD_error_memory_allocation) return {StepResult::Error, "too little memory for zstd"};
      return {StepResult::Error, std::string("invalid zstd data: ") + ZSTD_getErrorName(result)};
    }
    return {result == 0 ? StepResult::End : StepResult::More, ""};
  }
  size_t HeldBytes() const { return 0; }

 private:
  struct Free {
    void operator()(ZSTD_DStream* stream) const { ZSTD_freeDStream(stream); }
  };
  std::unique_ptr<ZSTD_DStream, Free> stream_{ZSTD_createDStream()};
};

}  // namespace

DecodeResult DecodeZstd(const DecodeRequest&, ByteSource& in, ByteSink& out) {
  ZstdCodec codec;
  if (!codec.Ready()) return {DecodeStatus::Damaged, "too little memory for zstd", 0};
  StreamPump pump(in);
  return pump.Run(codec, out);
}

}  // namespace pkunzip
