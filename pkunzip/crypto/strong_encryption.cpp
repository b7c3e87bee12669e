/*
 * Parses the decryption header in front of a strongly encrypted member and turns a password into a
 * CBC decryptor for the data behind it. ReadStrongHeader checks sizes, algorithm and whole blocks
 * up front, and StrongDecryption::Start relies on that without checking again, so it needs a
 * header that was read successfully. Start opens the random data with one key, derives the second
 * from it and proves that one on the validation data. The decryptor it returns has already
 * consumed the validation data, so the caller goes on at headerBytes, in order and in whole
 * blocks, and takes the padding's length from the last block with StrongPadding.
 */
#include "pkunzip/crypto/strong_encryption.h"

#include <nettle/aes.h>
#include <nettle/des.h>
#include <nettle/memops.h>
#include <nettle/memxor.h>
#include <nettle/sha1.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <array>

#include "pkunzip/decoders/little_endian.h"
#include "pkunzip/crypto/wiped.h"

namespace pkunzip {

namespace {

// The identifiers that can be decrypted. Each needs both a table row with a key size and a case in
// CbcFor; ReadStrongHeader accepts by the row, and Start gives nothing without the case.
constexpr uint16_t kAes128 = 0x660E, kAes192 = 0x660F, kAes256 = 0x6610;
constexpr uint16_t kTripleDes168 = 0x6603, kTripleDes112 = 0x6609;
constexpr uint16_t kHeaderFormat = 3;
constexpr uint16_t kCertificatesOnlyFlag = 0x0002;
constexpr size_t kCrcBytes = 4;

// A key size of 0 keeps an algorithm known by name for the refusal message only. The 3DES sizes
// count the parity bits: 168 key bits are stored in 24 bytes, 112 in 16.
constexpr StrongAlgorithm kAlgorithms[] = {
    {0x6601, "DES", 0, 8},
    {0x6602, "RC2", 0, 8},
    {kTripleDes168, "3DES-168", 24, DES3_BLOCK_SIZE},
    {kTripleDes112, "3DES-112", 16, DES3_BLOCK_SIZE},
    {kAes128, "AES-128", AES128_KEY_SIZE, AES_BLOCK_SIZE},
    {kAes192, "AES-192", AES192_KEY_SIZE, AES_BLOCK_SIZE},
    {kAes256, "AES-256", AES256_KEY_SIZE, AES_BLOCK_SIZE},
    {0x6702, "RC2", 0, 8},
    {0x6720, "Blowfish", 0, 8},
    {0x6721, "Twofish", 0, 16},
    {0x6801, "RC4", 0, 1},
};

using Digest = std::array<uint8_t, SHA1_DIGEST_SIZE>;
using DerivedKey = std::array<uint8_t, 2 * SHA1_DIGEST_SIZE>;  // enough for any key here

// SHA-1 of 64 bytes of `fill` with `hash` XORed into their start.
void HashOfPad(const Digest& hash, uint8_t fill, uint8_t* out) {
  Wiped<std::array<uint8_t, 64>> block;
  block.value.fill(fill);
  // Only the first 20 bytes change; the other 44 keep the fill value.
  memxor(block.value.data(), hash.data(), hash.size());
  Wiped<sha1_ctx> sha;
  sha1_init(&sha.value);
  sha1_update(&sha.value, block.value.size(), block.value.data());
  sha1_digest(&sha.value, SHA1_DIGEST_SIZE, out);
}

// Stretches a SHA-1 hash to 40 key bytes, of which the key takes what it needs.
void DeriveKey(const Digest& hash, DerivedKey& key) {
  // The two digests stand one after the other, and a key is read from the front: AES-128 takes 16
  // bytes of the first, 3DES-168 all 20 and 4 of the second, AES-256 all 20 and 12 of the second.
  HashOfPad(hash, 0x36, key.data());
  HashOfPad(hash, 0x5C, key.data() + SHA1_DIGEST_SIZE);
}

// The key schedules, as nettle names them.
struct Aes128 {
  using Context = aes128_ctx;
  // CBC decryption runs the block cipher backwards, so the decrypting key schedule is set. These
  // wrappers give nettle's separately named functions one shape that CbcDecryption can take as a
  // template parameter.
  static void SetKey(Context* context, const uint8_t* key) { aes128_set_decrypt_key(context, key); }
  static void Decrypt(const Context* context, size_t size, uint8_t* to, const uint8_t* from) {
    aes128_decrypt(context, size, to, from);
  }
};
struct Aes192 {
  using Context = aes192_ctx;
  static void SetKey(Context* context, const uint8_t* key) { aes192_set_decrypt_key(context, key); }
  static void Decrypt(const Context* context, size_t size, uint8_t* to, const uint8_t* from) {
    aes192_decrypt(context, size, to, from);
  }
};
struct Aes256 {
  using Context = aes256_ctx;
  static void SetKey(Context* context, const uint8_t* key) { aes256_set_decrypt_key(context, key); }
  static void Decrypt(const Context* context, size_t size, uint8_t* to, const uint8_t* from) {
    aes256_decrypt(context, size, to, from);
  }
};
// Three DES keys; with two (3DES-112), the first serves again as the third. Parity
// bits are ignored, and a weak key is no reason to refuse what the writer chose.
template <size_t kKeyBytes>
struct TripleDes {
  using Context = des3_ctx;
  static void SetKey(Context* context, const uint8_t* key) {
    uint8_t keys[DES3_KEY_SIZE];
    memcpy(keys, key, kKeyBytes);
    // With 16 key bytes, bytes 0 to 7 are copied again to 16 to 23, which makes the first key the
    // third.
    if (kKeyBytes < DES3_KEY_SIZE) memcpy(keys + kKeyBytes, key, DES3_KEY_SIZE - kKeyBytes);
    des3_set_key(context, keys);
    // A plain memset of a buffer about to go out of scope may be optimized away; explicit_bzero is
    // not.
    explicit_bzero(keys, sizeof keys);
  }
  static void Decrypt(const Context* context, size_t size, uint8_t* to, const uint8_t* from) {
    des3_decrypt(context, size, to, from);
  }
};

// CBC decryption under one key, the chain carried from call to call.
template <class Cipher, size_t kBlockBytes>
class CbcDecryption final : public StrongDecryption {
 public:
  // Reads a full key and kBlockBytes of IV without knowing their lengths. DeriveKey's 40 bytes
  // cover the key, and ReadStrongHeader has matched the IV's size to the block.
  CbcDecryption(const uint8_t* key, const unsigned char* iv) {
    Cipher::SetKey(&cipher_.value, key);
    memcpy(chain_.value.data(), iv, kBlockBytes);
  }
  size_t BlockBytes() const override { return kBlockBytes; }

  // The size must be a multiple of the block size. A shorter rest would make n - kBlockBytes wrap
  // around below.
  void Decrypt(unsigned char* data, size_t size) override {
    // Block by block would be a call per 16 bytes: a chunk at a time, from a copy of
    // the encrypted bytes, which the chain needs after they are overwritten.
    while (size > 0) {
      const size_t n = std::min(size, kChunkBytes);
      memcpy(encrypted_.value.data(), data, n);
      Cipher::Decrypt(&cipher_.value, n, data, encrypted_.value.data());
      // Each block is XORed with the encrypted block before it. The first takes the one kept from
      // the last chunk or the IV, the others take the copy shifted by one block: with 48 bytes of
      // AES, bytes 16 to 47 are XORed with encrypted bytes 0 to 31, and 32 to 47 become the next
      // chain.
      memxor(data, chain_.value.data(), kBlockBytes);
      memxor(data + kBlockBytes, encrypted_.value.data(), n - kBlockBytes);
      memcpy(chain_.value.data(), encrypted_.value.data() + n - kBlockBytes, kBlockBytes);
      data += n;
      size -= n;
    }
  }

 private:
  // A multiple of the block size, so that cutting a long run into chunks never splits a block:
  // 4096 bytes for AES, 2048 for 3DES.
  static constexpr size_t kChunkBytes = 256 * kBlockBytes;
  Wiped<typename Cipher::Context> cipher_;
  Wiped<std::array<uint8_t, kBlockBytes>> chain_;
  Wiped<std::array<uint8_t, kChunkBytes>> encrypted_;
};

std::unique_ptr<StrongDecryption> CbcFor(uint16_t algorithm, const uint8_t* key, const unsigned char* iv) {
  switch (algorithm) {
    case kAes128: return std::make_unique<CbcDecryption<Aes128, AES_BLOCK_SIZE>>(key, iv);
    case kAes192: return std::make_unique<CbcDecryption<Aes192, AES_BLOCK_SIZE>>(key, iv);
    case kAes256: return std::make_unique<CbcDecryption<Aes256, AES_BLOCK_SIZE>>(key, iv);
    case kTripleDes168: return std::make_unique<CbcDecryption<TripleDes<24>, DES3_BLOCK_SIZE>>(key, iv);
    case kTripleDes112: return std::make_unique<CbcDecryption<TripleDes<16>, DES3_BLOCK_SIZE>>(key, iv);
    default: return nullptr;
  }
}

// Reads the header's fields in order; every read past the end makes it fail.
class FieldReader {
 public:
  explicit FieldReader(std::string_view bytes) : bytes_(bytes) {}
  // at_ never passes the end, so the subtraction cannot wrap, and a huge 32-bit size is compared
  // without an addition that could overflow.
  bool Fits(size_t size) const { return size <= bytes_.size() - at_; }
  // A failed read gives 0 and does not move on, so a later, smaller read may still succeed. The
  // failure flag stays set, and callers must look at Failed() before they trust any value.
  uint16_t Get16Or0() { return Fits(2) ? Get16(Take(2)) : (failed_ = true, uint16_t{0}); }
  uint32_t Get32Or0() { return Fits(4) ? Get32(Take(4)) : (failed_ = true, uint32_t{0}); }
  std::vector<unsigned char> Bytes(size_t size) {
    if (!Fits(size)) {
      failed_ = true;
      return {};
    }
    const unsigned char* from = Take(size);
    // Pointers do not convert to unsigned char, so the braces choose the constructor that copies a
    // range, not a list of two elements.
    return {from, from + size};
  }
  bool Failed() const { return failed_; }
  size_t At() const { return at_; }

 private:
  // Moves on without a check; callers ask Fits first.
  const unsigned char* Take(size_t size) {
    const auto* from = reinterpret_cast<const unsigned char*>(bytes_.data()) + at_;
    at_ += size;
    return from;
  }
  std::string_view bytes_;
  size_t at_ = 0;
  bool failed_ = false;
};

// Zero bytes are refused too, because Start looks at the last block: for blocks of 16, sizes 16
// and 32 pass, 0 and 24 do not.
bool WholeBlocks(size_t size, size_t blockBytes) { return size >= blockBytes && size % blockBytes == 0; }

}  // namespace

// An unknown identifier comes back with a key size of 0, so it is refused in the same way as one
// known only by name.
StrongAlgorithm StrongAlgorithmOf(uint16_t id) {
  for (const auto& algorithm : kAlgorithms) {
    if (algorithm.id == id) return algorithm;
  }
  return {id, "", 0, 0};
}

std::string NameOf(const StrongAlgorithm& algorithm) {
  return *algorithm.name != 0 ? algorithm.name : "number " + std::to_string(algorithm.id);
}

StrongHeaderReading ReadStrongHeader(std::string_view stored) {
  const auto damaged = [](const std::string& what) {
    return StrongHeaderReading{std::nullopt, "damaged entry (" + what + ")"};
  };
  FieldReader reader(stored);
  StrongHeader header;
  const uint16_t ivBytes = reader.Get16Or0();
  header.iv = reader.Bytes(ivBytes);
  const uint32_t remaining = reader.Get32Or0();
  if (reader.Failed() || !reader.Fits(remaining)) return damaged("its decryption header runs past its data");
  // The remaining size counts from behind its own field. With a 16-byte IV that is 2 + 16 + 4 = 22
  // bytes in, so a remaining size of 100 ends the header at 122.
  const size_t end = reader.At() + remaining;
  const uint16_t format = reader.Get16Or0();
  header.algorithm = StrongAlgorithmOf(reader.Get16Or0());
  reader.Get16Or0();  // the key's bit length, which the algorithm tells
  const uint16_t flags = reader.Get16Or0();
  header.encryptedRandom = reader.Bytes(reader.Get16Or0());
  const uint32_t recipients = reader.Get32Or0();
  header.validation = reader.Bytes(reader.Get16Or0());
  if (reader.Failed() || reader.At() > end) return damaged("its decryption header is cut short");
  const StrongAlgorithm& algorithm = header.algorithm;
  // Unsupported kinds are told apart from damage, and before the exact length is compared, since
  // only a version 3 header for a password is laid out as read above.
  if (format != kHeaderFormat) {
    return {std::nullopt, "its strong encryption header of format " + std::to_string(format) + " is not supported"};
  }
  if (algorithm.keyBytes == 0) {
    return {std::nullopt, "its encryption (" + NameOf(algorithm) + ") is not supported"};
  }
  if ((flags & kCertificatesOnlyFlag) != 0 || recipients != 0) {
    return {std::nullopt, "encrypted for certificates, which are not supported"};
  }
  // With format and recipients settled, the fields must fill the header exactly; bytes left over
  // mean that some size is wrong.
  if (reader.At() != end) return damaged("its decryption header does not add up");
  // The IV is the first block of the chain (an IV made from the CRC and size, which a
  // header without one asks for, is not supported).
  if (header.iv.size() != algorithm.blockBytes) {
    return {std::nullopt, "its encryption with an IV of " + std::to_string(header.iv.size()) +
                              " bytes is not supported"};
  }
  if (!WholeBlocks(header.encryptedRandom.size(), algorithm.blockBytes) ||
      !WholeBlocks(header.validation.size(), algorithm.blockBytes) || header.validation.size() < kCrcBytes) {
    return damaged("its decryption header holds no whole blocks");
  }
  header.headerBytes = end;
  return {std::move(header), {}};
}

// The last byte tells the length, and that many bytes must all hold it: a 16-byte block ending in
// five bytes of 5 gives 5. A block of sixteen 16s is padding throughout, and 0 is never valid.
std::optional<size_t> StrongPadding(const unsigned char* lastBlock, size_t blockBytes) {
  const size_t padding = lastBlock[blockBytes - 1];
  if (padding == 0 || padding > blockBytes) return std::nullopt;
  for (size_t i = blockBytes - padding; i < blockBytes; ++i) {
    if (lastBlock[i] != padding) return std::nullopt;
  }
  return padding;
}

std::unique_ptr<StrongDecryption> StrongDecryption::Start(std::string_view password, const StrongHeader& header) {
  const StrongAlgorithm& algorithm = header.algorithm;
  Wiped<Digest> hash;
  Wiped<DerivedKey> key;
  Wiped<sha1_ctx> sha;

  // The password's key opens the random data...
  sha1_init(&sha.value);
  sha1_update(&sha.value, password.size(), reinterpret_cast<const uint8_t*>(password.data()));
  sha1_digest(&sha.value, SHA1_DIGEST_SIZE, hash.value.data());
  DeriveKey(hash.value, key.value);
  auto passwordCbc = CbcFor(algorithm.id, key.value.data(), header.iv.data());
  // The second CbcFor below uses the same identifier, so it needs no check of its own.
  if (!passwordCbc) return nullptr;
  // Decrypted in a copy, which leaves the header as it was for another try with a different
  // password.
  std::vector<unsigned char> random = header.encryptedRandom;
  passwordCbc->Decrypt(random.data(), random.size());
  const auto randomPadding = StrongPadding(random.data() + random.size() - algorithm.blockBytes, algorithm.blockBytes);

  // ...which with the IV makes the file's key; the validation data shows it is right.
  std::unique_ptr<StrongDecryption> fileCbc;
  bool valid = false;
  if (randomPadding) {
    sha1_init(&sha.value);
    sha1_update(&sha.value, header.iv.size(), header.iv.data());
    // The padding is not part of the hash: 48 decrypted bytes with a padding of 16 add 32 bytes
    // after the IV.
    sha1_update(&sha.value, random.size() - *randomPadding, random.data());
    sha1_digest(&sha.value, SHA1_DIGEST_SIZE, hash.value.data());
    DeriveKey(hash.value, key.value);
    fileCbc = CbcFor(algorithm.id, key.value.data(), header.iv.data());
    std::vector<unsigned char> validation = header.validation;
    // Besides opening the validation data, this moves the chain to its last block, where the
    // member's own data goes on. The returned decryptor depends on that.
    fileCbc->Decrypt(validation.data(), validation.size());
    // There is no padding here, since the stream goes on into the member: of 16 bytes, the CRC
    // covers the first 12 and is stored in the last 4.
    const size_t checked = validation.size() - kCrcBytes;
    const auto crc = static_cast<uint32_t>(crc32(0L, validation.data(), static_cast<uInt>(checked)));
    valid = Get32(validation.data() + checked) == crc;
    explicit_bzero(validation.data(), validation.size());
  }
  // Cleared on both paths, as freeing the vector would leave the decrypted bytes in memory.
  explicit_bzero(random.data(), random.size());
  return valid ? std::move(fileCbc) : nullptr;
}

}  // namespace pkunzip
