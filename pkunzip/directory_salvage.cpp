/*
 * Recovers directory entries by searching the archive's bytes for their signature rather than
 * following a directory's offsets. SalvageEntries scans chunk by chunk from `from`, ReadEntry
 * checks each hit and gathers its variable parts, and accepted entries become records paired with
 * the offset they were found at, in ascending order.
 */
#include "pkunzip/directory_salvage.h"

#include <cstring>
#include <string>

#include "pkunzip/central_directory.h"
#include "pkunzip/little_endian.h"
#include "pkunzip/zip_layout.h"

namespace pkunzip {

namespace {

constexpr size_t kChunkBytes = 1 << 16;
constexpr unsigned kHighestVersionNeeded = 63;

// The entry at `at` when its bytes are all there and look like a writer's.
bool ReadEntry(const ArchiveBytes& bytes, uint64_t at, std::string& entry) {
  unsigned char fixed[kEntryBytes];
  if (bytes.ReadAt(at, fixed, sizeof fixed) != sizeof fixed || Get32(fixed) != zip::kEntrySignature) return false;
  const uint16_t versionNeeded = Get16(fixed + 6), flags = Get16(fixed + 8), method = Get16(fixed + 10);
  if ((versionNeeded & 0xFF) > kHighestVersionNeeded || (flags & kReservedFlags) != 0 || !KnownMethod(method)) {
    return false;
  }
  const size_t nameBytes = Get16(fixed + 28);
  entry.assign(reinterpret_cast<const char*>(fixed), sizeof fixed);
  entry.resize(kEntryBytes + nameBytes + Get16(fixed + 30) + Get16(fixed + 32));
  const size_t rest = entry.size() - kEntryBytes;
  return bytes.ReadAt(at + kEntryBytes, reinterpret_cast<unsigned char*>(entry.data() + kEntryBytes), rest) == rest &&
         PlausibleName(reinterpret_cast<const unsigned char*>(entry.data() + kEntryBytes), nameBytes);
}

}  // namespace

std::vector<SalvagedEntry> SalvageEntries(const ArchiveBytes& bytes, uint64_t from) {
  static constexpr unsigned char kPattern[4] = {'P', 'K', 1, 2};
  std::vector<SalvagedEntry> entries;
  std::vector<unsigned char> chunk(kChunkBytes);
  std::string entry;
  uint64_t pos = bytes.NextPresent(from);
  while (pos < bytes.Size()) {
    const size_t n = bytes.ReadAt(pos, chunk.data(), chunk.size());
    const void* hit = n >= 4 ? memmem(chunk.data(), n, kPattern, sizeof kPattern) : nullptr;
    // After a full chunk of 65,536 bytes at 0 the search resumes at 65,533, so a signature
    // starting in the last three bytes is seen whole.
    if (hit == nullptr) {
      // A signature may straddle two chunks, not the edge of the bytes present.
      const uint64_t next = n == chunk.size() ? pos + n - 3 : bytes.NextPresent(pos + n);
      // Without progress the same bytes would be searched forever.
      if (next <= pos) break;
      pos = next;
      continue;
    }
    const uint64_t at = pos + static_cast<uint64_t>(static_cast<const unsigned char*>(hit) - chunk.data());
    if (ReadEntry(bytes, at, entry)) {
      entries.push_back({RecordFromEntry(reinterpret_cast<const unsigned char*>(entry.data())), at});
      // Skipping the whole entry keeps signature-like bytes in its name, extra field or comment
      // from counting as entries.
      pos = at + entry.size();
    } else {
      // A rejected hit may overlap a real entry, so only its first byte is skipped.
      pos = at + 1;
    }
  }
  return entries;
}

}  // namespace pkunzip
