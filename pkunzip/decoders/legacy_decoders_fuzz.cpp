// Fuzzes the decoders written without a library (Deflate64, shrink, reduce, implode)
// with arbitrary streams. The first byte picks the method and its flags, the next
// two the declared size (0xffff: none); the rest is the stored data. Nothing may
// crash, leak or hang; a size-bound method never gives more than the size, and Done
// only with all of it; Deflate64 never reports more unused input than it read; and
// the data read whole or in pieces of a few bytes decodes alike, to the same end of
// a Deflate64 stream (bytes read less those reported unused).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "pkunzip/decoders/decoders.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "legacy decoders: %s\n", what);
  std::abort();
}

class PieceSource : public pkunzip::ByteSource {
 public:
  PieceSource(const uint8_t* data, size_t size, size_t pieceBytes) : data_(data), size_(size), pieceBytes_(pieceBytes) {}
  size_t Read(unsigned char* buffer, size_t size) override {
    const size_t n = std::min({size, pieceBytes_, size_ - offset_});
    std::memcpy(buffer, data_ + offset_, n);
    offset_ += n;
    return n;
  }
  size_t Offset() const { return offset_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pieceBytes_;
  size_t offset_ = 0;
};

// Keeps the output, and stops a stream that would expand without end as a sink with
// no more room does.
class CappedSink : public pkunzip::ByteSink {
 public:
  static constexpr size_t kCapBytes = 16 << 20;
  void Write(const unsigned char* data, size_t size) override {
    if (text.size() + size > kCapBytes) throw std::length_error("more than the cap");
    text.append(reinterpret_cast<const char*>(data), size);
  }
  std::string text;
};

struct Outcome {
  bool capped = false;
  pkunzip::DecodeResult result;
  std::string text;
  uint64_t streamBytes = 0;  // what was read less what was read ahead
};

Outcome DecodeIn(const pkunzip::DecodeRequest& request, const uint8_t* data, size_t size, size_t pieceBytes) {
  PieceSource in(data, size, pieceBytes);
  CappedSink out;
  Outcome outcome;
  try {
    outcome.result = pkunzip::Decode(request, in, out);
  } catch (const std::length_error&) {
    outcome.capped = true;
  }
  outcome.text = std::move(out.text);
  if (outcome.result.unusedInput > in.Offset()) Fail("more unused input than was read");
  outcome.streamBytes = in.Offset() - outcome.result.unusedInput;
  return outcome;
}

constexpr uint16_t kMethods[] = {pkunzip::method::Deflate64, pkunzip::method::Shrink, 2, 3, 4,
                                 pkunzip::method::Reduce4, pkunzip::method::Implode};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 3) return 0;
  pkunzip::DecodeRequest request;
  request.method = kMethods[(bytes[0] & 0x0f) % std::size(kMethods)];
  request.flags = static_cast<uint16_t>((bytes[0] >> 4) & 0x06);
  const unsigned declared = bytes[1] | bytes[2] << 8;
  if (declared != 0xffff) request.size = declared;

  const Outcome whole = DecodeIn(request, bytes + 3, size - 3, size);
  const Outcome pieces = DecodeIn(request, bytes + 3, size - 3, 1 + bytes[0] % 5);
  if (whole.capped != pieces.capped || whole.text != pieces.text || whole.result.status != pieces.result.status)
    Fail("whole and in pieces decode differently");
  if (whole.capped) return 0;
  if (whole.result.status == pkunzip::DecodeStatus::Damaged && whole.result.detail.empty()) Fail("damage without a reason");
  if (request.method == pkunzip::method::Deflate64) {
    if (whole.result.status == pkunzip::DecodeStatus::Done) {
      if (whole.streamBytes != pieces.streamBytes) Fail("the stream's end depends on the reads");
      if (whole.streamBytes == 0) Fail("a stream of no bytes");
    }
  } else if (request.size) {
    if (whole.text.size() > *request.size) Fail("more output than the size");
    if (whole.result.status == pkunzip::DecodeStatus::Done && whole.text.size() != *request.size)
      Fail("done short of the size");
  }
  return 0;
}
