#pragma once
// The loop every library-based decoder shares: compressed bytes from the source in
// chunks into the library, decoded bytes out to the sink in big pieces, until the
// library reports the stream's end. A codec adapter wraps one library's call:
//
//   StepResult Step(const unsigned char*& next, size_t& avail,
//                   unsigned char* output, size_t& outputAvail);
//
// consumes from `next`/`avail`, fills `output` and lowers `outputAvail` by what it
// wrote; and `size_t HeldBytes() const`, whole input bytes the library read ahead into
// state of its own at the stream's end (0 for most).

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>

#include "pkunzip/decoders/decoders.h"

namespace pkunzip {

struct StepResult {
  enum Kind { More, End, Error } kind = More;
  std::string detail;  // for Error
};

class StreamPump {
 public:
  // Measured: 256 KiB pieces beat both 64 KiB and 1 MiB (which falls out of the cache).
  static constexpr size_t kChunkBytes = 256 * 1024;

  // The buffers are left unset: zeroing them cost a small member more than decoding it,
  // and the pages a small member never touches are never mapped in.
  explicit StreamPump(ByteSource& in)
      : in_(in),
        input_(std::make_unique_for_overwrite<unsigned char[]>(kChunkBytes)),
        output_(std::make_unique_for_overwrite<unsigned char[]>(kChunkBytes)) {}

  // Reads until at least `count` bytes are at hand, for a header in front of the
  // stream; false when the source ends first.
  bool Fill(size_t count) {
    if (next_ != input_.get()) {
      std::copy(next_, next_ + avail_, input_.get());
      next_ = input_.get();
    }
    while (avail_ < count) {
      const size_t got = in_.Read(input_.get() + avail_, kChunkBytes - avail_);
      if (got == 0) return false;
      avail_ += got;
    }
    return true;
  }
  const unsigned char* Data() const { return next_; }
  void Consume(size_t count) {
    next_ += count;
    avail_ -= count;
  }

  template <class Codec>
  DecodeResult Run(Codec& codec, ByteSink& out) {
    bool sourceEnded = false;
    for (;;) {
      if (avail_ == 0 && !sourceEnded) {
        next_ = input_.get();
        avail_ = in_.Read(input_.get(), kChunkBytes);
        sourceEnded = avail_ == 0;
      }
      const size_t availBefore = avail_;
      size_t outputAvail = kChunkBytes;
      StepResult step = codec.Step(next_, avail_, output_.get(), outputAvail);
      const size_t produced = kChunkBytes - outputAvail;
      if (produced > 0) out.Write(output_.get(), produced);
      if (step.kind == StepResult::End) return {DecodeStatus::Done, "", avail_ + codec.HeldBytes()};
      if (step.kind == StepResult::Error) return {DecodeStatus::Damaged, std::move(step.detail), 0};
      // Output still held by the library comes out on the next call, with or
      // without new input; a call that moves nothing ends the stream too early.
      if (produced == 0 && avail_ == availBefore) {
        if (sourceEnded) return {DecodeStatus::Damaged, "the compressed data ends early", 0};
        if (avail_ > 0) return {DecodeStatus::Damaged, "the compressed data does not decode", 0};
      }
    }
  }

 private:
  ByteSource& in_;
  std::unique_ptr<unsigned char[]> input_;
  std::unique_ptr<unsigned char[]> output_;
  const unsigned char* next_ = nullptr;
  size_t avail_ = 0;
};

}  // namespace pkunzip
