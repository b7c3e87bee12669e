#pragma once
// Decoded bytes on their way to a ByteSink, with the last `windowBytes` of them kept
// for matches that copy from earlier output. Bytes gather in one buffer and go to the
// sink in large pieces; when the buffer is full, what the window needs moves to its
// front. A decoder calls MakeRoom before each piece of output (a literal, a match, a
// string) of at most `maxPieceBytes` and then writes straight into the buffer.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "pkunzip/decoders/byte_stream.h"

namespace pkunzip {

class OutputWindow {
 public:
  OutputWindow(ByteSink& sink, size_t windowBytes, size_t maxPieceBytes);

  void MakeRoom() {
    if (position_ > slideAt_) Slide();
  }

  void Put(unsigned char byte) { buffer_[position_++] = byte; }

  void Append(const unsigned char* bytes, size_t size) {
    std::memcpy(buffer_.get() + position_, bytes, size);
    position_ += size;
  }

  // Where the next `size` bytes go, written by the caller before Advance(size).
  unsigned char* Cursor() { return buffer_.get() + position_; }
  void Advance(size_t size) { position_ += size; }

  // True when `distance` bytes back lies within the output so far.
  bool Reaches(size_t distance) const { return distance <= position_; }

  // Repeats `length` bytes from `distance` back (1 to the window size; Reaches).
  void Copy(size_t distance, size_t length) {
    unsigned char* to = buffer_.get() + position_;
    const unsigned char* from = to - distance;
    position_ += length;
    if (distance >= length) {
      std::memcpy(to, from, length);
    } else if (distance == 1) {
      std::memset(to, *from, length);
    } else if (distance >= 8) {
      // Eight bytes at a time never read what this copy has yet to write; the last
      // step may write up to seven bytes past the end, which the buffer's slack holds.
      for (size_t done = 0; done < length; done += 8) std::memcpy(to + done, from + done, 8);
    } else {
      for (size_t i = 0; i < length; ++i) to[i] = from[i];
    }
  }

  // Like Copy, for methods whose compressor began with a window of zeros: the part
  // from before the start of the output reads as zeros.
  void CopyOrZeros(size_t distance, size_t length) {
    if (distance > position_) {
      const size_t zeros = std::min(length, distance - position_);
      std::memset(buffer_.get() + position_, 0, zeros);
      position_ += zeros;
      length -= zeros;
    }
    if (length != 0) Copy(distance, length);
  }

  // Bytes decoded so far.
  uint64_t Total() const { return slidOut_ + position_; }

  // Hands the rest of the decoded bytes to the sink.
  void Finish();

 private:
  void Slide();

  static constexpr size_t kFlushBytes = 256 * 1024;
  static constexpr size_t kSlackBytes = 8;

  ByteSink& sink_;
  size_t windowBytes_;
  size_t slideAt_;
  std::unique_ptr<unsigned char[]> buffer_;
  size_t position_ = 0;  // where the next byte goes
  size_t flushed_ = 0;   // bytes before it that the sink has
  uint64_t slidOut_ = 0;
};

}  // namespace pkunzip
