#include "pkunzip/recovery.h"

#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "pkunzip/failure.h"
#include "pkunzip/little_endian.h"
#include "pkunzip/local_scan.h"
#include "pkunzip/scan_cache.h"
#include "pkunzip/zip_layout.h"

namespace pkunzip {

namespace {


// A local header stands where the directory says the entry's is. Its name is not
// compared: some writers store the two names differently.
bool LocalHeaderAt(const ArchiveFile& file, const EntryRecord& entry) {
  unsigned char signature[4];
  return file.ReadAt(entry.localHeaderOffset, signature, sizeof signature) == sizeof signature &&
         Get32(signature) == zip::kLocalSignature;
}

// The members the scan found whole, as entries. The archive is read as one range (the
// pieces of a split one too), so their offsets are in that range.
std::vector<EntryRecord> WholeMembers(const std::vector<ScannedMember>& scanned) {
  std::vector<EntryRecord> entries;
  for (const ScannedMember& member : scanned) {
    if (!member.dataWhole) continue;
    EntryRecord entry = member.record;
    entry.disk = 0;
    entry.localHeaderOffset = member.headerOffset;
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Directory entries whose local header the scan found whole.
size_t Confirmed(const Archive& directory, const std::vector<EntryRecord>& found) {
  std::set<uint64_t> places;
  for (const EntryRecord& entry : found) places.insert(entry.localHeaderOffset);
  size_t confirmed = 0;
  for (size_t index = 0; index < directory.Count(); ++index) {
    confirmed += places.count(directory.Record(index).localHeaderOffset);
  }
  return confirmed;
}

}  // namespace

OpenedArchive OpenArchive(const std::filesystem::path& hostPath, const std::string& shown) {
  std::unique_ptr<Archive> directory;
  std::optional<Failure> unreadable;
  try {
    directory = std::make_unique<Archive>(hostPath, shown);
    // The first and the last entry cost two reads; a directory that belongs to other
    // bytes than these (or to none) fails them.
    const size_t count = directory->Count();
    if (count == 0 || (LocalHeaderAt(directory->File(), directory->Record(0)) &&
                       LocalHeaderAt(directory->File(), directory->Record(count - 1)))) {
      return {std::move(directory), false};
    }
  } catch (const Failure& failure) {
    unreadable = failure;
  }
  // Opening it again fails as the first time for a file that is missing or no file.
  const ArchiveFile file(hostPath, shown);
  const std::vector<ScannedMember> scanned = ScanLocalHeadersOnce(file);
  std::vector<EntryRecord> found = WholeMembers(scanned);
  // A sound directory with one damaged local header still gives every other member,
  // and what it knows beyond the local headers (attributes, the writer's system).
  if (directory && Confirmed(*directory, found) >= found.size()) return {std::move(directory), false};
  if (found.empty()) {
    if (unreadable) throw *unreadable;
    return {std::move(directory), false};
  }
  // The pieces of a sound split archive are read by their local headers: no damage.
  const bool wholePieces = file.WholePieces() && found.size() == scanned.size();
  return {std::make_unique<Archive>(hostPath, shown, std::move(found)), !wholePieces};
}

}  // namespace pkunzip
