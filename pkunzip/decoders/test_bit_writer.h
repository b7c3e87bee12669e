#pragma once
// Writes a ZIP method's bit stream bit by bit, for tests that make streams by hand:
// bytes filled from their least significant bit, fields least significant bit
// first, prefix codes most significant bit first.

#include <cstdint>
#include <string>

namespace pkunzip::test {

class BitWriter {
 public:
  BitWriter& Field(uint32_t value, int bitCount) {
    for (int i = 0; i < bitCount; ++i) Bit((value >> i) & 1);
    return *this;
  }
  BitWriter& Code(uint32_t code, int bitCount) {
    for (int i = bitCount - 1; i >= 0; --i) Bit((code >> i) & 1);
    return *this;
  }
  BitWriter& Bytes(const std::string& bytes) {
    for (char c : bytes) Field(static_cast<unsigned char>(c), 8);
    return *this;
  }
  std::string Done() const { return bytes_; }

 private:
  void Bit(uint32_t bit) {
    if (used_ % 8 == 0) bytes_ += '\0';
    if (bit) bytes_.back() = static_cast<char>(bytes_.back() | (1 << (used_ % 8)));
    ++used_;
  }
  std::string bytes_;
  size_t used_ = 0;
};

}  // namespace pkunzip::test
