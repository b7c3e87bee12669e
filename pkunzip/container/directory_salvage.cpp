#include "pkunzip/container/directory_salvage.h"

#include <string>

#include "pkunzip/container/central_directory.h"
#include "pkunzip/decoders/little_endian.h"
#include "pkunzip/container/zip_layout.h"

namespace pkunzip {

namespace {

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
  std::string entry;
  ForEachSignature(bytes, from, kPattern, [&](uint64_t at) {
    if (!ReadEntry(bytes, at, entry)) return at + 1;
    entries.push_back({RecordFromEntry(reinterpret_cast<const unsigned char*>(entry.data())), at});
    return at + entry.size();  // the next entry begins after this one
  });
  return entries;
}

}  // namespace pkunzip
