#include "pkunzip/decoders/lsb_bit_reader.h"

#include <algorithm>

namespace pkunzip {

LsbBitReader::LsbBitReader(ByteSource& source)
    : source_(source), input_(std::make_unique<unsigned char[]>(kInputBytes)) {}

bool LsbBitReader::FillInput() {
  if (sourceEnded_) return false;
  next_ = 0;
  end_ = source_.Read(input_.get(), kInputBytes);
  if (end_ == 0) sourceEnded_ = true;
  return end_ != 0;
}

void LsbBitReader::RefillSlowly() {
  while (count_ < kMaxRefillBits) {
    if (next_ == end_ && !FillInput()) {
      count_ += 8;
      padBits_ += 8;
      continue;
    }
    bits_ |= uint64_t{input_[next_++]} << count_;
    count_ += 8;
  }
}

size_t LsbBitReader::TakeBytes(unsigned char* buffer, size_t size) {
  size_t done = 0;
  // First the whole bytes of the stored data still in the bit buffer.
  while (done < size && static_cast<int64_t>(count_) - padBits_ >= 8) {
    buffer[done++] = static_cast<unsigned char>(bits_);
    Skip(8);
  }
  if (done == size) return done;
  if (padBits_ > 0) return done;  // the data has ended
  // The bit buffer is empty of whole bytes; what lies above count_ is a copy of the
  // byte at next_ and must go.
  bits_ = 0;
  count_ = 0;
  while (done < size) {
    if (next_ == end_ && !FillInput()) break;
    const size_t piece = std::min(size - done, end_ - next_);
    std::memcpy(buffer + done, input_.get() + next_, piece);
    next_ += piece;
    done += piece;
  }
  return done;
}

uint64_t LsbBitReader::UnusedBytes() const {
  const int64_t wholeBytesInBuffer = std::max<int64_t>(0, (static_cast<int64_t>(count_) - padBits_) / 8);
  return static_cast<uint64_t>(wholeBytesInBuffer) + (end_ - next_);
}

}  // namespace pkunzip
