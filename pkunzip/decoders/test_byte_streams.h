#pragma once
// A ByteSource over bytes in memory, read in pieces of a chosen size, and a ByteSink
// that keeps what it is given: for testing decoders without files.

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "pkunzip/decoders/byte_stream.h"

namespace pkunzip::test {

class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string_view data, size_t pieceBytes = 1 << 20) : data_(data), pieceBytes_(pieceBytes) {}
  size_t Read(unsigned char* buffer, size_t size) override {
    const size_t n = std::min({size, pieceBytes_, data_.size() - offset_});
    std::memcpy(buffer, data_.data() + offset_, n);
    offset_ += n;
    return n;
  }
  size_t Offset() const { return offset_; }

 private:
  std::string_view data_;
  size_t pieceBytes_;
  size_t offset_ = 0;
};

class StringSink : public ByteSink {
 public:
  void Write(const unsigned char* data, size_t size) override {
    text.append(reinterpret_cast<const char*>(data), size);
    ++writes;
  }
  std::string text;
  size_t writes = 0;
};

}  // namespace pkunzip::test
