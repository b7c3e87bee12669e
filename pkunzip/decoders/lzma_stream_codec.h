#pragma once
// liblzma's streaming call as a codec for StreamPump, shared by the LZMA and the XZ
// decoders; each sets the stream up with its own decoder first.

#include <lzma.h>

#include "pkunzip/decoders/stream_pump.h"

namespace pkunzip {

class LzmaStreamCodec {
 public:
  LzmaStreamCodec() = default;
  ~LzmaStreamCodec() { lzma_end(&stream_); }
  LzmaStreamCodec(const LzmaStreamCodec&) = delete;
  LzmaStreamCodec& operator=(const LzmaStreamCodec&) = delete;

  lzma_stream& Stream() { return stream_; }

  StepResult Step(const unsigned char*& next, size_t& avail, unsigned char* output, size_t& outputAvail) {
    stream_.next_in = next;
    stream_.avail_in = avail;
    stream_.next_out = output;
    stream_.avail_out = outputAvail;
    const lzma_ret result = lzma_code(&stream_, LZMA_RUN);
    next = stream_.next_in;
    avail = stream_.avail_in;
    outputAvail = stream_.avail_out;
    switch (result) {
      case LZMA_OK:
      case LZMA_BUF_ERROR: return {};  // no progress: the pump decides
      case LZMA_STREAM_END: return {StepResult::End, ""};
      case LZMA_MEM_ERROR: return {StepResult::Error, "too little memory to decode"};
      case LZMA_MEMLIMIT_ERROR: return {StepResult::Error, "needs more memory than allowed"};
      case LZMA_OPTIONS_ERROR: return {StepResult::Error, "unsupported options"};
      case LZMA_FORMAT_ERROR: return {StepResult::Error, "not an XZ stream"};
      case LZMA_DATA_ERROR: return {StepResult::Error, "invalid compressed data"};
      case LZMA_UNSUPPORTED_CHECK: return {StepResult::Error, "unsupported integrity check"};
      default: return {StepResult::Error, "damaged compressed data"};
    }
  }
  size_t HeldBytes() const { return 0; }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

}  // namespace pkunzip
