#pragma once
// Reads a ZIP method's bit stream: bits packed into bytes least significant first, as
// deflate, implode, shrink and reduce all pack them. Stored bytes come from a
// ByteSource in large pieces; past the end of the data the reader supplies zero bits
// and counts them, so a decoder can peek freely and still tell a stream that ends
// early (Overran) from one that ends where it should.

#include <cstdint>
#include <cstring>
#include <memory>

#include "pkunzip/decoders/byte_stream.h"

namespace pkunzip {

class LsbBitReader {
 public:
  explicit LsbBitReader(ByteSource& source);

  // The most bits a decoder may ask for between two refills.
  static constexpr unsigned kMaxRefillBits = 56;

  // Tops the buffer up to at least kMaxRefillBits bits.
  void Refill() {
    if (count_ >= kMaxRefillBits) return;
    if (end_ - next_ >= 8) {
      uint64_t word;
      std::memcpy(&word, input_.get() + next_, 8);
      // Bits of a byte only partly taken in lie above count_; the next load puts the
      // same bits there, so OR-ing them in again does no harm.
      bits_ |= word << count_;
      next_ += (63 - count_) >> 3;
      count_ |= 56;
    } else {
      RefillSlowly();
    }
  }

  // The next bits of the stream, the first in bit 0; only the lowest Available() count.
  uint64_t Peek() const { return bits_; }
  unsigned Available() const { return count_; }
  void Skip(unsigned bitCount) {
    bits_ >>= bitCount;
    count_ -= bitCount;
  }

  // The next `bitCount` (at most 32) bits as a number, first bit lowest.
  uint32_t Take(unsigned bitCount) {
    if (count_ < bitCount) Refill();
    const uint32_t value = static_cast<uint32_t>(bits_ & ((uint64_t{1} << bitCount) - 1));
    Skip(bitCount);
    return value;
  }

  // True once the decoder has used bits beyond the end of the stored data.
  bool Overran() const { return static_cast<int64_t>(count_) < padBits_; }

  // True when fewer than `bitCount` bits of the stored data are left.
  bool FewerLeftThan(unsigned bitCount) {
    Refill();
    return static_cast<int64_t>(count_) - padBits_ < static_cast<int64_t>(bitCount);
  }

  // Drops the bits up to the next byte boundary.
  void AlignToByte() { Skip(count_ % 8); }

  // After AlignToByte: copies up to `size` whole bytes of the stream; fewer only at
  // the end of the data.
  size_t TakeBytes(unsigned char* buffer, size_t size);

  // Whole bytes read from the source and not yet used (the partly used byte counts
  // as used).
  uint64_t UnusedBytes() const;

 private:
  void RefillSlowly();
  bool FillInput();

  static constexpr size_t kInputBytes = 64 * 1024;

  ByteSource& source_;
  std::unique_ptr<unsigned char[]> input_;
  size_t next_ = 0;
  size_t end_ = 0;
  bool sourceEnded_ = false;
  uint64_t bits_ = 0;
  unsigned count_ = 0;
  int64_t padBits_ = 0;  // zero bits supplied past the end of the data
};

}  // namespace pkunzip
