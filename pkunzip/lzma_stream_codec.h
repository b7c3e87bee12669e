#pragma once
// liblzma's streaming call as a codec for StreamPump, shared by the LZMA and the XZ
// decoders; each sets the stream up with its own decoder first.

#include <lzma.h>

#include <cstdint>
#include <cstdlib>

#include "pkunzip/codec_resources.h"
#include "pkunzip/stream_pump.h"

namespace pkunzip {

class LzmaStreamCodec {
 public:
  // The dictionary, read at random all over as matches are copied out of it, goes on
  // huge pages: those copies, most of them a cache and address-cache miss, were half
  // of the time spent on a large text member (copying decoded bytes out of the
  // dictionary into the output is 0.5 % of it).
  LzmaStreamCodec() { stream_.allocator = &kAllocator; }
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
  static void* Allocate(void*, size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    return AllocateCodecBuffer(count * size);
  }
  static void Release(void*, void* buffer) { std::free(buffer); }
  static constexpr lzma_allocator kAllocator = {Allocate, Release, nullptr};

  lzma_stream stream_ = LZMA_STREAM_INIT;
};

}  // namespace pkunzip
