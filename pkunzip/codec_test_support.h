#pragma once
// Test helpers for the decoders and the encryptions: member data taken straight out
// of archives that real writers made, and content to put into them.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "pkunzip/test_fixture.h"

namespace pkunzip::test {

// A member as its archive holds it: header fields and the stored bytes.
struct StoredMember {
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t dosTime = 0;
  uint32_t crc = 0;
  uint64_t size = 0;
  std::string extra;  // the central directory's extra fields
  std::string data;   // the stored (compressed, perhaps encrypted) bytes
};

inline uint32_t LittleEndian(const std::string& bytes, size_t at, int count) {
  if (at + count > bytes.size()) throw std::runtime_error("archive cut short");
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The member called `name` of a small archive (no zip64, no comment past 64 KiB),
// found through the central directory, as the sizes in the local header may be 0.
inline StoredMember ReadStoredMember(const fs::path& archive, const std::string& name) {
  const std::string zip = ReadFile(archive);
  const size_t end = zip.rfind(std::string("PK\5\6", 4));
  if (end == std::string::npos) throw std::runtime_error("no end record in " + archive.string());
  size_t at = LittleEndian(zip, end + 16, 4);
  for (uint32_t left = LittleEndian(zip, end + 10, 2); left > 0; --left) {
    const size_t nameBytes = LittleEndian(zip, at + 28, 2), extraBytes = LittleEndian(zip, at + 30, 2);
    if (zip.compare(at + 46, nameBytes, name) == 0 && nameBytes == name.size()) {
      StoredMember member;
      member.flags = static_cast<uint16_t>(LittleEndian(zip, at + 8, 2));
      member.method = static_cast<uint16_t>(LittleEndian(zip, at + 10, 2));
      member.dosTime = static_cast<uint16_t>(LittleEndian(zip, at + 12, 2));
      member.crc = LittleEndian(zip, at + 16, 4);
      member.size = LittleEndian(zip, at + 24, 4);
      member.extra = zip.substr(at + 46 + nameBytes, extraBytes);
      const size_t local = LittleEndian(zip, at + 42, 4);
      const size_t data = local + 30 + LittleEndian(zip, local + 26, 2) + LittleEndian(zip, local + 28, 2);
      member.data = zip.substr(data, LittleEndian(zip, at + 20, 4));
      return member;
    }
    at += 46 + nameBytes + extraBytes + LittleEndian(zip, at + 32, 2);
  }
  throw std::runtime_error(name + " is not in " + archive.string());
}

using test_support::RunTool;

// Text lines with runs of pseudo-random bytes among them: matches near and far, and
// literals, over `size` bytes.
inline std::string MixedContent(size_t size) {
  std::string data;
  uint32_t state = 12345;
  while (data.size() < size) {
    state = state * 1103515245 + 12345;
    if (state >> 28 == 0) {
      for (int i = 0; i < 200; ++i, state = state * 1103515245 + 12345) data += static_cast<char>(state >> 24);
    } else {
      data += "line " + std::to_string(state % 5003) + " of the backup\r\n";
    }
  }
  data.resize(size);
  return data;
}

}  // namespace pkunzip::test
