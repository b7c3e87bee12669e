#include "pkunzip/crypto/traditional_encryption.h"

#include <zlib.h>

namespace pkunzip {

namespace {

inline uint32_t CrcStep(const z_crc_t* table, uint32_t crc, uint8_t byte) {
  return static_cast<uint32_t>(table[(crc ^ byte) & 0xff]) ^ (crc >> 8);
}

}  // namespace

TraditionalDecryption::TraditionalDecryption(std::string_view password) : keys_{0x12345678, 0x23456789, 0x34567890} {
  const z_crc_t* const table = get_crc_table();
  for (const char c : password) {
    const uint8_t byte = static_cast<uint8_t>(c);
    keys_[0] = CrcStep(table, keys_[0], byte);
    keys_[1] = (keys_[1] + (keys_[0] & 0xff)) * 134775813 + 1;
    keys_[2] = CrcStep(table, keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
  }
}

bool TraditionalDecryption::AcceptHeader(unsigned char* header, uint8_t checkByte) {
  Decrypt(header, kTraditionalHeaderBytes);
  return header[kTraditionalHeaderBytes - 1] == checkByte;
}

void TraditionalDecryption::Decrypt(unsigned char* data, size_t size) {
  // Kept in locals so that the loop runs in registers: each byte's key stream
  // depends on the byte before, so the loop's speed is the length of that chain.
  const z_crc_t* const table = get_crc_table();
  uint32_t key0 = keys_[0], key1 = keys_[1], key2 = keys_[2];
  for (size_t i = 0; i < size; ++i) {
    const uint32_t temp = (key2 | 2) & 0xffff;
    const uint8_t plain = static_cast<uint8_t>(data[i] ^ ((temp * (temp ^ 1)) >> 8));
    data[i] = plain;
    key0 = CrcStep(table, key0, plain);
    key1 = (key1 + (key0 & 0xff)) * 134775813 + 1;
    key2 = CrcStep(table, key2, static_cast<uint8_t>(key1 >> 24));
  }
  keys_[0] = key0;
  keys_[1] = key1;
  keys_[2] = key2;
}

}  // namespace pkunzip
