#pragma once
// One member as the archive states it: from its central directory entry or, when the
// directory is lost, from its local header alone. The fields are raw; what a name, a
// time or the attributes mean is read from them elsewhere, the same way for both.

#include <cstdint>
#include <string>

namespace pkunzip {

struct EntryRecord {
  uint64_t index = 0;        // archive order
  uint16_t madeBy = 0;       // version made by; the high byte is the writer's host system
  uint16_t versionNeeded = 0;
  uint16_t flags = 0;        // general-purpose flags
  uint16_t method = 0;       // compression method as stored (99 for WinZip AES)
  uint16_t dosTime = 0;
  uint16_t dosDate = 0;
  uint32_t crc = 0;
  uint64_t compressedSize = 0;  // zip64 values resolved
  uint64_t size = 0;
  // False for a local header whose sizes follow the data in a data descriptor (and a
  // central directory that could not be read): the data's end is found by decoding.
  bool sizesKnown = true;
  uint32_t disk = 0;            // the piece of a split archive the local header is on
  uint64_t localHeaderOffset = 0;  // within that piece, data in front of the archive accounted for
  uint16_t internalAttributes = 0;
  uint32_t externalAttributes = 0;
  std::string name;     // as stored
  std::string extra;    // the extra fields as stored
  std::string comment;
};

}  // namespace pkunzip
