#pragma once
// A ZIP archive written byte by byte (stored members), so a test controls every name
// byte, flag and checksum; independent of the reader under test.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

struct ZipMember {
  std::string name;  // bytes as stored
  std::string data;
  bool utf8Flag = false;
  bool damageChecksum = false;  // record a CRC the data does not have
};

// The ZIP checksum (CRC-32, polynomial EDB88320), worked out bit by bit.
uint32_t Crc32(std::string_view data);

// The members in this order, every one dated 15 June 2020 12:30, mode 644; throws when
// the file cannot be written.
void WriteStoredZip(const std::filesystem::path& path, const std::vector<ZipMember>& members);

}  // namespace test_support
