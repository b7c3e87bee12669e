#pragma once
// The traditional ZIP encryption: a stream cipher keyed by the password, with a
// 12-byte header in front of the data whose last byte checks the password.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pkunzip {

inline constexpr size_t kTraditionalHeaderBytes = 12;

class TraditionalDecryption {
 public:
  explicit TraditionalDecryption(std::string_view password);

  // Decrypts the header in place; true when its last byte is `checkByte` (the high
  // byte of the CRC, or of the DOS time when a data descriptor follows the data).
  // A wrong password passes this check once in 256 tries; the CRC catches it then.
  bool AcceptHeader(unsigned char* header, uint8_t checkByte);
  void Decrypt(unsigned char* data, size_t size);

 private:
  [[maybe_unused]] uint32_t keys_[3];  // unused while the cipher is a stub
};

}  // namespace pkunzip
