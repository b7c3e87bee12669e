#include "pkunzip/container/directory_salvage.h"

#include <algorithm>
#include <string>

#include "pkunzip/container/central_directory.h"
#include "pkunzip/container/zip_layout.h"
#include "pkunzip/decoders/decoders.h"

namespace pkunzip {

namespace {

using zip::kEntryBytes;

// The entry at `at` when its bytes are all there and look like a writer's.
bool ReadEntry(const ArchiveBytes& bytes, uint64_t at, std::string& entry) {
  unsigned char fixed[kEntryBytes];
  const zip::CentralHeaderView header{fixed};
  if (bytes.ReadAt(at, fixed, sizeof fixed) != sizeof fixed || header.Signature() != zip::kEntrySignature) return false;
  if ((header.VersionNeeded() & 0xFF) > zip::kHighestVersionNeeded || (header.Flags() & zip::kReservedFlags) != 0 ||
      !MethodKnown(header.Method())) {
    return false;
  }
  const size_t nameBytes = header.NameBytes();
  entry.assign(reinterpret_cast<const char*>(fixed), sizeof fixed);
  entry.resize(header.EntryBytes());
  const size_t rest = entry.size() - kEntryBytes;
  return bytes.ReadAt(at + kEntryBytes, reinterpret_cast<unsigned char*>(entry.data() + kEntryBytes), rest) == rest &&
         PlausibleName(reinterpret_cast<const unsigned char*>(entry.data() + kEntryBytes), nameBytes);
}

}  // namespace

std::vector<SalvagedEntry> SalvageEntries(const ArchiveBytes& bytes, uint64_t from, const ScanTail& tail) {
  static constexpr unsigned char kPattern[4] = {'P', 'K', 1, 2};
  std::vector<SalvagedEntry> entries;
  std::string entry;
  uint64_t next = from;  // the next entry begins here at the earliest
  const auto take = [&](uint64_t at) {
    if (!ReadEntry(bytes, at, entry)) return at + 1;
    entries.push_back({RecordFromEntry(reinterpret_cast<const unsigned char*>(entry.data())), at});
    return at + entry.size();  // the next entry begins after this one
  };
  // Searched up to what the scan read; there, its signatures are taken as they stand.
  const uint64_t searchedFrom = std::max(from, tail.from);
  if (from < searchedFrom) {
    ForEachSignature(bytes, from, kPattern, [&](uint64_t at) { return next = take(at); }, searchedFrom);
  }
  if (tail.from != ScanTail::kNoTail) {
    for (const uint64_t at : tail.entrySignatures) {
      if (at >= next && at >= searchedFrom) next = take(at);
    }
  }
  return entries;
}

}  // namespace pkunzip
