// Fuzzes the method decoders with arbitrary stored data: the first byte picks the
// method, the second the flags and whether the size is known, the next three the
// size; the rest is the data, handed over in uneven pieces. Nothing may crash, hang
// or take unbounded memory; what comes out is capped, as a member's declared size
// caps it in a restore.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "pkunzip/decoders/decoders.h"

namespace {

constexpr uint16_t kMethods[] = {
    pkunzip::method::Stored, pkunzip::method::Deflate, pkunzip::method::Bzip2,
    pkunzip::method::Lzma,   pkunzip::method::Xz,      pkunzip::method::Zstd,
};
constexpr size_t kLargestOutputBytes = 8 << 20;

class PieceSource : public pkunzip::ByteSource {
 public:
  PieceSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t Read(unsigned char* buffer, size_t size) override {
    const size_t n = std::min({size, size_ - offset_, size_t{1} + (offset_ * 7 + 3) % 5000});
    std::memcpy(buffer, data_ + offset_, n);
    offset_ += n;
    return n;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

class CappedSink : public pkunzip::ByteSink {
 public:
  void Write(const unsigned char*, size_t size) override {
    written_ += size;
    if (written_ > kLargestOutputBytes) throw std::length_error("more than the member declares");
  }

 private:
  size_t written_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  pkunzip::DecodeRequest request;
  request.method = kMethods[data[0] % std::size(kMethods)];
  request.flags = static_cast<uint16_t>(data[1] & 0x0e);
  if (data[1] & 1) request.size = data[2] | data[3] << 8 | (data[4] & 0x7f) << 16;
  PieceSource source(data + 5, size - 5);
  CappedSink sink;
  try {
    const pkunzip::DecodeResult result = pkunzip::Decode(request, source, sink);
    if (result.status == pkunzip::DecodeStatus::Damaged && result.detail.empty()) std::abort();
    if (result.unusedInput > size) std::abort();
  } catch (const std::length_error&) {
  }
  return 0;
}
