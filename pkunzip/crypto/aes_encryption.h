#pragma once
// WinZip AES encryption (AE-1 and AE-2): keys from the password by PBKDF2-HMAC-SHA1,
// the data in AES-CTR with a little-endian counter, and an HMAC-SHA1 code over the
// encrypted data, of which the archive keeps the first 10 bytes after the data.
// Layout of the stored data: salt, 2-byte password verifier, encrypted data, code.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace pkunzip {

inline constexpr size_t kAesVerifierBytes = 2;
inline constexpr size_t kAesCodeBytes = 10;

// 8, 12 or 16 for strengths 1, 2 and 3 (128, 192, 256 bits); 0 for another strength.
size_t AesSaltBytes(uint8_t strength);

class AesDecryption {
 public:
  virtual ~AesDecryption() = default;
  // Nothing when the password does not give `verifier` (a wrong password, but for
  // one in 65,536). `salt` holds AesSaltBytes(strength) bytes.
  static std::unique_ptr<AesDecryption> Start(std::string_view password, uint8_t strength,
                                              const unsigned char* salt, const unsigned char* verifier);
  // Adds the encrypted bytes to the authentication code, then decrypts them in place.
  virtual void Decrypt(unsigned char* data, size_t size) = 0;
  // Whether the data decrypted so far matches the stored code (kAesCodeBytes bytes).
  virtual bool Authentic(const unsigned char* storedCode) = 0;
};

}  // namespace pkunzip
