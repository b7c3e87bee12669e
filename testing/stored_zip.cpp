/*
 * Builds a ZIP archive in memory and writes it in one go. Each member adds its header, name and
 * data to one buffer and its directory entry to another; the directory follows the last member,
 * and the end record gives its size and offset. Both places record the same checksum, so a damaged
 * one disagrees with the data alone.
 */
#include "testing/stored_zip.h"

#include "testing/files.h"

namespace test_support {
namespace {

// Low byte first, whatever the machine's order: 0x0304 becomes 04 03.
void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8 & 0xFF);
}

void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

}  // namespace

uint32_t Crc32(std::string_view data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    crc ^= byte;
    // The negated low bit is a mask of all ones or all zeros, which applies the polynomial without
    // a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void WriteStoredZip(const std::filesystem::path& path, const std::vector<ZipMember>& members) {
  std::string out, central;
  // The year counts from 1980, so 2020 is stored as 40.
  const uint32_t dosTime = (12u << 11) | (30u << 5), dosDate = ((2020u - 1980u) << 9) | (6u << 5) | 15u;
  for (const ZipMember& m : members) {
    // Taken before the header is appended, since the directory entry must point at its first byte.
    const uint32_t offset = static_cast<uint32_t>(out.size());
    // XOR with a nonzero constant always changes the checksum.
    const uint32_t crc = Crc32(m.data) ^ (m.damageChecksum ? 0x5A5A5A5Au : 0u);
    const uint32_t flags = m.utf8Flag ? 0x800u : 0u;
    const uint32_t size = static_cast<uint32_t>(m.data.size());
    Put32(out, 0x04034b50);
    Put16(out, 20), Put16(out, flags), Put16(out, 0), Put16(out, dosTime), Put16(out, dosDate);
    Put32(out, crc), Put32(out, size), Put32(out, size);
    Put16(out, static_cast<uint32_t>(m.name.size())), Put16(out, 0);
    out += m.name;
    out += m.data;
    Put32(central, 0x02014b50);
    Put16(central, 0x031E), Put16(central, 20), Put16(central, flags), Put16(central, 0);
    Put16(central, dosTime), Put16(central, dosDate);
    Put32(central, crc), Put32(central, size), Put32(central, size);
    Put16(central, static_cast<uint32_t>(m.name.size())), Put16(central, 0), Put16(central, 0);
    Put16(central, 0), Put16(central, 0), Put32(central, 0100644u << 16), Put32(central, offset);
    central += m.name;
  }
  const uint32_t centralOffset = static_cast<uint32_t>(out.size());
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0), Put16(out, 0);
  Put16(out, static_cast<uint32_t>(members.size())), Put16(out, static_cast<uint32_t>(members.size()));
  Put32(out, static_cast<uint32_t>(central.size())), Put32(out, centralOffset), Put16(out, 0);
  WriteFile(path, out);
}

}  // namespace test_support
