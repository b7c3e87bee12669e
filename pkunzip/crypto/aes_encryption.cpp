/*
 * Turns a password into AES and HMAC keys, then decrypts a member's data in place as it arrives in
 * runs of any length. AesDecryption::Start picks the cipher by strength, and StartWith derives the
 * keys and checks the verifier before it builds a WinZipAes. Each Decrypt call moves on the
 * running code and the key stream position, so the data must be passed once, in stored order.
 * Authentic then compares the code over the bytes passed so far, and is conclusive only after the
 * last of them.
 */
#include "pkunzip/crypto/aes_encryption.h"

#include <nettle/aes.h>
#include <nettle/hmac.h>
#include <nettle/memops.h>
#include <nettle/memxor.h>
#include <nettle/pbkdf2.h>
#include <string.h>

#include <algorithm>
#include <array>

#include "pkunzip/crypto/wiped.h"

namespace pkunzip {

size_t AesSaltBytes(uint8_t strength) {
  switch (strength) {
    case 1: return 8;
    case 2: return 12;
    case 3: return 16;
    default: return 0;
  }
}

namespace {

// Fixed by the format: another count would derive other keys, and the right password would fail
// the verifier.
constexpr unsigned kPbkdf2Iterations = 1000;
constexpr size_t kLargestKeyBytes = 32;

// The key schedule of one AES key size, as nettle names them.
struct Aes128 {
  using Context = aes128_ctx;
  static constexpr size_t kKeyBytes = AES128_KEY_SIZE;
  static void SetKey(Context* context, const uint8_t* key) { aes128_set_encrypt_key(context, key); }
  static void Encrypt(const Context* context, size_t size, uint8_t* to, const uint8_t* from) {
    aes128_encrypt(context, size, to, from);
  }
};
struct Aes192 {
  using Context = aes192_ctx;
  static constexpr size_t kKeyBytes = AES192_KEY_SIZE;
  static void SetKey(Context* context, const uint8_t* key) { aes192_set_encrypt_key(context, key); }
  static void Encrypt(const Context* context, size_t size, uint8_t* to, const uint8_t* from) {
    aes192_encrypt(context, size, to, from);
  }
};
struct Aes256 {
  using Context = aes256_ctx;
  static constexpr size_t kKeyBytes = AES256_KEY_SIZE;
  static void SetKey(Context* context, const uint8_t* key) { aes256_set_encrypt_key(context, key); }
  static void Encrypt(const Context* context, size_t size, uint8_t* to, const uint8_t* from) {
    aes256_encrypt(context, size, to, from);
  }
};

// AES in counter mode with the counter as a little-endian number from 1, the key
// stream made many blocks at a time; HMAC-SHA1 over the encrypted bytes.
template <class Cipher>
class WinZipAes final : public AesDecryption {
 public:
  // `keys`: the encryption key, then the authentication key.
  explicit WinZipAes(const uint8_t* keys) {
    Cipher::SetKey(&cipher_.value, keys);
    // The authentication key is as long as the cipher key and starts right after it: bytes 16 to
    // 31 for AES-128.
    hmac_sha1_set_key(&mac_.value, Cipher::kKeyBytes, keys + Cipher::kKeyBytes);
  }

  void Decrypt(unsigned char* data, size_t size) override {
    // Must come before the loop, which overwrites the encrypted bytes the code is computed over.
    hmac_sha1_update(&mac_.value, size, data);
    while (size > 0) {
      if (streamUsed_ == kStreamBytes) MakeKeyStream();
      const size_t n = std::min(size, kStreamBytes - streamUsed_);
      // Stream bytes left over serve the next call: after a first call of 100 bytes, 924 of the
      // 1,024 remain.
      memxor(data, stream_.value.data() + streamUsed_, n);
      streamUsed_ += n;
      data += n;
      size -= n;
    }
  }

  bool Authentic(const unsigned char* storedCode) override {
    // On a copy, so that the data may go on after a look.
    Wiped<hmac_sha1_ctx> mac;
    mac.value = mac_.value;
    Wiped<std::array<uint8_t, SHA1_DIGEST_SIZE>> code;
    hmac_sha1_digest(&mac.value, SHA1_DIGEST_SIZE, code.value.data());
    // Only the first 10 of the digest's 20 bytes are stored, so only those are compared, in time
    // that does not depend on where they differ.
    return memeql_sec(code.value.data(), storedCode, kAesCodeBytes) != 0;
  }

 private:
  static constexpr size_t kStreamBytes = 64 * AES_BLOCK_SIZE;

  void MakeKeyStream() {
    for (size_t at = 0; at < kStreamBytes; at += AES_BLOCK_SIZE) {
      // Raised before use, so the first block is encrypted from counter 1, not 0.
      ++counter_;
      for (size_t i = 0; i < AES_BLOCK_SIZE; ++i) {
        // Counter 258 gives the bytes 2, 1, then zeros. The test on i also keeps the shift below
        // 64, past which it is undefined.
        stream_.value[at + i] = i < sizeof counter_ ? static_cast<uint8_t>(counter_ >> (8 * i)) : uint8_t{0};
      }
    }
    Cipher::Encrypt(&cipher_.value, kStreamBytes, stream_.value.data(), stream_.value.data());
    streamUsed_ = 0;
  }

  Wiped<typename Cipher::Context> cipher_;
  Wiped<hmac_sha1_ctx> mac_;
  Wiped<std::array<uint8_t, kStreamBytes>> stream_;
  // Starts as used up, so the first Decrypt makes a stream before reading any.
  size_t streamUsed_ = kStreamBytes;
  uint64_t counter_ = 0;  // 2^64 blocks is beyond any member
};

template <class Cipher>
std::unique_ptr<AesDecryption> StartWith(std::string_view password, const unsigned char* salt, size_t saltBytes,
                                         const unsigned char* verifier) {
  // The encryption key, the authentication key, the password verifier.
  Wiped<std::array<uint8_t, 2 * kLargestKeyBytes + kAesVerifierBytes>> derived;
  // 34, 50 or 66 bytes by key size; the array has room for the largest.
  const size_t derivedBytes = 2 * Cipher::kKeyBytes + kAesVerifierBytes;
  pbkdf2_hmac_sha1(password.size(), reinterpret_cast<const uint8_t*>(password.data()), kPbkdf2Iterations, saltBytes,
                   salt, derivedBytes, derived.value.data());
  if (!memeql_sec(derived.value.data() + 2 * Cipher::kKeyBytes, verifier, kAesVerifierBytes)) return nullptr;
  return std::make_unique<WinZipAes<Cipher>>(derived.value.data());
}

}  // namespace

std::unique_ptr<AesDecryption> AesDecryption::Start(std::string_view password, uint8_t strength,
                                                    const unsigned char* salt, const unsigned char* verifier) {
  const size_t saltBytes = AesSaltBytes(strength);
  // An unknown strength returns null just as a wrong password does, so a caller that must tell
  // them apart checks the strength itself.
  switch (strength) {
    case 1: return StartWith<Aes128>(password, salt, saltBytes, verifier);
    case 2: return StartWith<Aes192>(password, salt, saltBytes, verifier);
    case 3: return StartWith<Aes256>(password, salt, saltBytes, verifier);
    default: return nullptr;
  }
}

}  // namespace pkunzip
