#pragma once
// The ZIP format's own strong encryption, opened with a password. A decryption header
// in front of the member's data names the algorithm and holds what the password is
// checked against:
//
//   IV size (2), IV, remaining size (4), format (2, = 3), algorithm (2), bit length
//   (2), flags (2), random data size (2), random data encrypted under the password's
//   key, recipient count (4, = 0 with a password), validation size (2), validation
//   data whose last 4 bytes are the CRC-32 of the rest.
//
// The password's key comes from its SHA-1, the file's key from the SHA-1 of the IV and
// the decrypted random data; both are stretched to the key's length the way the format
// states (SHA-1 of the hash XORed into 64 bytes of 0x36, then into 64 bytes of 0x5C).
// The validation data and then the member's data are one CBC stream under the file's
// key, padded at its end to a whole block (PKCS #7).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pkunzip {

// The algorithm by its identifier, as the format numbers them.
struct StrongAlgorithm {
  uint16_t id = 0;
  const char* name = "";
  size_t keyBytes = 0;    // 0: known by name, not decrypted here
  size_t blockBytes = 0;
};

// The entry for `id`; one named by its number when the format knows no such algorithm.
StrongAlgorithm StrongAlgorithmOf(uint16_t id);
// "AES-256", or "number 26128" for one the format does not name.
std::string NameOf(const StrongAlgorithm& algorithm);

// The most bytes a decryption header takes (its sizes are 16-bit but for the
// remaining size, which these bound).
inline constexpr size_t kLargestStrongHeaderBytes = 2 + 16 + 4 + 10 + 65535 + 4 + 2 + 65535;

struct StrongHeader {
  StrongAlgorithm algorithm;
  std::vector<unsigned char> iv;
  std::vector<unsigned char> encryptedRandom;
  std::vector<unsigned char> validation;
  size_t headerBytes = 0;  // where the encrypted data starts
};

struct StrongHeaderReading {
  std::optional<StrongHeader> header;
  // Otherwise why not, in a few words: "damaged entry (...)" or "its encryption ... is not supported".
  std::string problem;
};

// Reads the decryption header from the first bytes of the member's stored data
// (`stored`, as many as there are up to kLargestStrongHeaderBytes).
StrongHeaderReading ReadStrongHeader(std::string_view stored);

class StrongDecryption {
 public:
  virtual ~StrongDecryption() = default;
  // Nothing when the password does not open the header (a wrong password passes its
  // checks about once in 2^40 tries; the member's CRC catches it then).
  static std::unique_ptr<StrongDecryption> Start(std::string_view password, const StrongHeader& header);
  virtual size_t BlockBytes() const = 0;
  // Decrypts whole blocks in place, each call going on where the last one ended.
  virtual void Decrypt(unsigned char* data, size_t size) = 0;
};

// The padding's length at the end of the decrypted stream (`lastBlock`, BlockBytes
// bytes), or nothing when it is not a valid padding.
std::optional<size_t> StrongPadding(const unsigned char* lastBlock, size_t blockBytes);

}  // namespace pkunzip
