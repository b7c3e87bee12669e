#include "pkunzip/container/recovery.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "pkunzip/container/directory_salvage.h"
#include "pkunzip/container/archive_error.h"
#include "pkunzip/decoders/little_endian.h"
#include "pkunzip/container/local_scan.h"
#include "pkunzip/container/scan_cache.h"
#include "pkunzip/container/zip_layout.h"

namespace pkunzip {

namespace {

bool LocalHeaderAt(const ArchiveFile& file, uint64_t offset) {
  unsigned char signature[4];
  return file.ReadAt(offset, signature, sizeof signature) == sizeof signature &&
         Get32(signature) == zip::kLocalSignature;
}

// A local header stands where the directory says the entry's is. Its name is not
// compared: some writers store the two names differently.
bool LocalHeaderAt(const ArchiveFile& file, const EntryRecord& entry) {
  return LocalHeaderAt(file, entry.localHeaderOffset);
}

// The directory belongs to bytes that begin after other bytes, and those begin with a
// local header: another archive in front of this one (two joined end to end), or this
// directory is that of an archive stored inside the real one. Either way the bytes in
// front hold members the directory does not know.
bool MembersInFront(const Archive& directory) {
  const uint64_t first = directory.SpanOf(0).localHeaderOffset;
  const uint64_t start = directory.File().Bytes().NextPresent(0);
  return first > start && LocalHeaderAt(directory.File(), start);
}

// What the archive says about the member whose local header is at one place.
struct Evidence {
  std::vector<EntryRecord*> entries;     // directory entries pointing here
  ScannedMember* localHeader = nullptr;  // the local header found here
};

uint64_t SaturatingSum(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// What a lost local header's name and extra field may have held beyond the name the
// directory gives, and a data descriptor after the data: where the next member's
// header is looked for past the data a directory entry states.
constexpr uint64_t kLostHeaderSlackBytes = 64 + 24;

// A local header, a directory entry or the end record begins a little after `at`
// (past the part of a lost local header the directory does not give, and a descriptor).
bool RecordFollows(const ArchiveBytes& bytes, uint64_t at) {
  unsigned char window[kLostHeaderSlackBytes + 4];
  const size_t got = bytes.ReadAt(at, window, sizeof window);
  for (size_t i = 0; i + 4 <= got; ++i) {
    const uint32_t signature = Get32(window + i);
    if (signature == zip::kLocalSignature || signature == zip::kEntrySignature || signature == zip::kEndSignature) {
      return true;
    }
  }
  return false;
}

// Where the member at `offset` ends, by the best evidence: where its data was found
// whole, or a directory entry's size that fits the file (the shorter, where the two
// disagree: a span too long would swallow the members after it); else the local
// header's stated size (even past the end: what lies inside it is its data); else only
// its header. An entry whose local header is lost is trusted only when a record
// follows where it says its data ends.
uint64_t SpanEnd(uint64_t offset, const Evidence& evidence, const ArchiveBytes& bytes) {
  const uint64_t fileSize = bytes.Size();
  const ScannedMember* local = evidence.localHeader;
  std::optional<uint64_t> end;
  if (local && local->dataWhole) end = SaturatingSum(local->dataOffset, local->record.compressedSize);
  for (const EntryRecord* entryPointer : evidence.entries) {
    const EntryRecord& entry = *entryPointer;
    const uint64_t dataStart = local ? local->dataOffset
                                     : SaturatingSum(offset, zip::kLocalHeaderBytes + entry.name.size());
    const uint64_t stated = SaturatingSum(dataStart, entry.compressedSize);
    if (stated > fileSize || !(local || RecordFollows(bytes, stated))) continue;
    end = std::min(end.value_or(stated), stated);
  }
  if (end) return *end;
  if (local && local->record.sizesKnown) return SaturatingSum(local->dataOffset, local->record.compressedSize);
  return SaturatingSum(offset, zip::kLocalHeaderBytes);
}

// The local header's member as an entry. The archive is read as one range (the pieces
// of a split one too), so its offset is in that range.
const EntryRecord* FromLocalHeader(ScannedMember& member) {
  EntryRecord& entry = member.record;
  entry.disk = 0;
  entry.localHeaderOffset = member.headerOffset;
  if (member.endUnknown) entry.sizesKnown = false;
  return &entry;
}

// A directory entry and a local header tell of one member: the same name (some
// writers store the two differently in case or separators), or the same CRC and size.
bool Agree(const EntryRecord& entry, const EntryRecord& local) {
  const auto fold = [](char ch) {
    return ch == '\\' ? '/' : static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
  };
  const bool sameName = entry.name.size() == local.name.size() &&
                        std::equal(entry.name.begin(), entry.name.end(), local.name.begin(),
                                   [&](char a, char b) { return fold(a) == fold(b); });
  return sameName || (local.sizesKnown && local.crc == entry.crc && local.compressedSize == entry.compressedSize);
}

struct Chosen {
  std::vector<const EntryRecord*> records;  // in archive order, into the entries and the scan
  size_t fromDirectory = 0;          // records that are directory entries
  bool allWhole = true;              // every local header found had its data whole
};

// Each member once, by proof and position. Walking the places in the order of the
// file, a place inside the stated span of a member before it is that member's data (an
// archive stored in the archive), never a member. A member is its directory entry when
// there is one (what only the directory records kept); else its local header, when its
// data was found whole. A local header alone never stands for a name that a directory
// entry confirmed by its local header already gives; a directory entry whose local
// header is missing gives way to a local header of its name found elsewhere.
Chosen ChooseMembers(std::vector<EntryRecord>& entries, std::vector<ScannedMember>& scanned,
                     const ArchiveBytes& bytes) {
  // The places in the order of the file: the entries sorted, merged with the local
  // headers (which the scan found in that order).
  std::vector<EntryRecord*> byPlace;
  byPlace.reserve(entries.size());
  for (EntryRecord& entry : entries) byPlace.push_back(&entry);
  std::stable_sort(byPlace.begin(), byPlace.end(), [](const EntryRecord* a, const EntryRecord* b) {
    return a->localHeaderOffset < b->localHeaderOffset;
  });
  std::vector<std::pair<uint64_t, Evidence>> places;
  places.reserve(byPlace.size() + scanned.size());
  const auto placeAt = [&](uint64_t offset) -> Evidence& {
    if (places.empty() || places.back().first != offset) places.emplace_back(offset, Evidence{});
    return places.back().second;
  };
  auto nextEntry = byPlace.begin();
  auto nextLocal = scanned.begin();
  while (nextEntry != byPlace.end() || nextLocal != scanned.end()) {
    const bool entryFirst = nextLocal == scanned.end() ||
                            (nextEntry != byPlace.end() && (*nextEntry)->localHeaderOffset <= nextLocal->headerOffset);
    if (entryFirst) {
      EntryRecord& entry = **nextEntry++;
      std::vector<EntryRecord*>& here = placeAt(entry.localHeaderOffset).entries;
      // Two identical entries (same name, same place) are one member.
      const bool twin = std::any_of(here.begin(), here.end(), [&](const EntryRecord* e) { return e->name == entry.name; });
      if (!twin) here.push_back(&entry);
      continue;
    }
    ScannedMember& member = *nextLocal++;
    Evidence& here = placeAt(member.headerOffset);
    here.localHeader = &member;
    // An entry that names another member than the local header where it points is no
    // evidence for it.
    here.entries.erase(std::remove_if(here.entries.begin(), here.entries.end(),
                                      [&](const EntryRecord* entry) { return !Agree(*entry, member.record); }),
                       here.entries.end());
  }

  std::vector<Evidence*> topLevel;
  uint64_t coveredUntil = 0;
  for (auto& [offset, evidence] : places) {
    if (offset < coveredUntil) continue;
    topLevel.push_back(&evidence);
    coveredUntil = std::max(coveredUntil, SpanEnd(offset, evidence, bytes));
  }

  // Names only matter where both kinds of evidence are there.
  std::set<std::string> confirmedNames, localNames;
  if (!entries.empty()) {
    for (const Evidence* evidence : topLevel) {
      if (!evidence->localHeader) continue;
      if (evidence->entries.empty()) {
        localNames.insert(evidence->localHeader->record.name);
      } else {
        for (const EntryRecord* entry : evidence->entries) confirmedNames.insert(entry->name);
      }
    }
  }
  Chosen chosen;
  chosen.records.reserve(topLevel.size());
  for (Evidence* evidence : topLevel) {
    ScannedMember* local = evidence->localHeader;
    if (local && !local->dataWhole) chosen.allWhole = false;
    if (!evidence->entries.empty()) {
      for (EntryRecord* entry : evidence->entries) {
        if (!local && localNames.count(entry->name) != 0) continue;
        chosen.records.push_back(entry);
        ++chosen.fromDirectory;
      }
      continue;
    }
    if (!local || !(local->dataWhole || local->endUnknown)) continue;
    if (confirmedNames.count(local->record.name) != 0) continue;
    chosen.records.push_back(FromLocalHeader(*local));
  }
  return chosen;
}

// Every member the scan found, in the order of the file, laid out as it would be kept
// (no record of its own built). While the choice is made an entry's local header
// offset is where its header stands in the archive's bytes, and its form tells
// whether its data was found whole or its end not looked for.
struct Scanned {
  KeptLayout layout;
  ScanTail tail;  // what the scan read after the last member
};

Scanned ScanAll(const ArchiveBytes& bytes) {
  Scanned scanned;
  const size_t most = MostMembersIn(bytes.Size());
  // The names and extra fields of the headers found never take more than the archive.
  constexpr uint64_t kMostTextReserved = uint64_t{64} << 20;
  scanned.layout.Reserve(most, static_cast<size_t>(std::min(bytes.Size(), kMostTextReserved)));
  ForEachScannedMember(bytes, {}, [&](ScannedMember& member) {
    // Where the header stands in the archive's bytes, as FromLocalHeader gives it.
    member.record.disk = 0;
    member.record.localHeaderOffset = member.headerOffset;
    scanned.layout.Add(member.record);
    KeptEntry& entry = scanned.layout.Entry(scanned.layout.Count() - 1);
    if (member.dataWhole) entry.form |= kept_form::kDataWhole;
    if (member.endUnknown) entry.form |= kept_form::kEndUnknown;
  }, &scanned.tail);
  return scanned;
}

bool DataWhole(const KeptEntry& entry) { return (entry.form & kept_form::kDataWhole) != 0; }
bool SizesKnown(const KeptEntry& entry) { return (entry.form & kept_form::kSizesKnown) != 0; }

// Where the scanned member's data starts: after its header, name and extra field.
uint64_t DataOffset(const Scanned& scanned, size_t index) {
  const KeptEntry& entry = scanned.layout.Entry(index);
  return entry.localHeaderOffset + zip::kLocalHeaderBytes + entry.nameLength +
         scanned.layout.Texts(index).extra.size();
}

// The members as the scan gave them, for the choice among them and directory entries.
std::vector<ScannedMember> Members(const Scanned& scanned) {
  std::vector<ScannedMember> members(scanned.layout.Count());
  for (size_t index = 0; index < members.size(); ++index) {
    const KeptEntry& entry = scanned.layout.Entry(index);
    members[index] = {scanned.layout.Record(index), entry.localHeaderOffset, DataOffset(scanned, index),
                      DataWhole(entry), (entry.form & kept_form::kEndUnknown) != 0};
  }
  return members;
}

// Each member once where no directory entry tells of any: the choice of ChooseMembers
// for local headers alone, made on the layout in place. Gives whether every local
// header found had its data whole.
bool ChooseLocalHeaders(Scanned& scanned) {
  bool allWhole = true;
  uint64_t coveredUntil = 0;
  scanned.layout.KeepOnly([&](size_t index, KeptEntry& entry) {
    const uint64_t headerOffset = entry.localHeaderOffset;
    const bool dataWhole = DataWhole(entry);
    const bool endUnknown = (entry.form & kept_form::kEndUnknown) != 0;
    entry.form &= kept_form::kKeptBits;
    // Inside the span of a member before it: that member's data.
    if (headerOffset < coveredUntil) return false;
    const uint64_t end = dataWhole || SizesKnown(entry)
                             ? SaturatingSum(DataOffset(scanned, index), entry.compressedSize)
                             : SaturatingSum(headerOffset, zip::kLocalHeaderBytes);
    coveredUntil = std::max(coveredUntil, end);
    if (!dataWhole) allWhole = false;
    if (!(dataWhole || endUnknown)) return false;
    // As FromLocalHeader makes it.
    if (endUnknown) entry.form &= static_cast<uint8_t>(~kept_form::kSizesKnown);
    return true;
  });
  return allWhole;
}

// The end of the last member the scan found, where a lost directory would start.
uint64_t AfterMembers(const Scanned& scanned) {
  uint64_t end = 0;
  for (size_t index = 0; index < scanned.layout.Count(); ++index) {
    const KeptEntry& entry = scanned.layout.Entry(index);
    if (DataWhole(entry)) end = std::max(end, DataOffset(scanned, index) + entry.compressedSize);
  }
  return end;
}

// Whether `at` lies in the stated data of a member the scan found.
bool InsideMemberData(const Scanned& scanned, uint64_t at) {
  const KeptLayout& layout = scanned.layout;
  size_t low = 0, high = layout.Count();  // the first member whose header is past `at`
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (at < layout.Entry(middle).localHeaderOffset) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  if (low == 0) return false;
  const KeptEntry& member = layout.Entry(low - 1);
  const uint64_t dataOffset = DataOffset(scanned, low - 1);
  return at >= dataOffset && (SizesKnown(member) || DataWhole(member)) && at - dataOffset < member.compressedSize;
}

}  // namespace

OpenedArchive OpenArchive(const std::filesystem::path& hostPath, const std::string& shown) {
  std::unique_ptr<Archive> directory;
  std::optional<ArchiveError> unreadable;
  try {
    directory = std::make_unique<Archive>(hostPath, shown);
    // The first and the last entry cost two reads; a directory that belongs to other
    // bytes than these (or to none) fails them.
    const size_t count = directory->Count();
    if (count == 0 || (LocalHeaderAt(directory->File(), directory->Record(0)) &&
                       LocalHeaderAt(directory->File(), directory->Record(count - 1)) &&
                       !MembersInFront(*directory))) {
      return {std::move(directory), false};
    }
  } catch (const ArchiveError& error) {
    unreadable = error;
  }
  // Opening it again fails as the first time for a file that is missing or no file.
  const ArchiveFile file(hostPath, shown);
  // What the listing chose, for the restores that follow it.
  const ChoiceCache cache(file);
  if (std::optional<KeptChoice> kept = cache.Find()) {
    if (kept->members) {
      const bool damaged = kept->damaged;
      auto fromKept = std::make_unique<Archive>(hostPath, shown, std::move(*kept->members));
      return {std::move(fromKept), damaged};
    }
    if (directory) return {std::move(directory), false};
  }
  Scanned scanned = ScanAll(file.Bytes());
  std::vector<EntryRecord> entries;
  if (directory) {
    for (size_t index = 0; index < directory->Count(); ++index) entries.push_back(directory->Record(index));
  } else if (file.Pieces() == nullptr) {
    // A directory that fails as a whole still has entries that tell where their members
    // are; those that stand inside a member's data are that member's (the directory of
    // an archive stored in the archive).
    for (SalvagedEntry& salvaged : SalvageEntries(file.Bytes(), AfterMembers(scanned), scanned.tail)) {
      if (InsideMemberData(scanned, salvaged.at)) continue;
      salvaged.record.disk = 0;
      entries.push_back(std::move(salvaged.record));
    }
  }
  if (entries.empty()) {
    // The local headers alone (no directory, none of its entries left): chosen where
    // they are laid out already.
    const bool allWhole = ChooseLocalHeaders(scanned);
    if (scanned.layout.Count() == 0) {
      if (unreadable) throw *unreadable;
      cache.KeepDirectory();
      return {std::move(directory), false};
    }
    const bool wholePieces = file.WholePieces() && allWhole;
    return {std::make_unique<Archive>(hostPath, shown, cache.KeepMembers(std::move(scanned.layout), !wholePieces)),
            !wholePieces};
  }
  std::vector<ScannedMember> members = Members(scanned);
  Chosen chosen = ChooseMembers(entries, members, file.Bytes());
  // A sound directory with one damaged local header still gives every member, and what
  // it knows beyond the local headers (attributes, the writer's system).
  if (directory && chosen.fromDirectory == chosen.records.size() && chosen.records.size() == directory->Count()) {
    cache.KeepDirectory();
    return {std::move(directory), false};
  }
  if (chosen.records.empty()) {
    if (unreadable) throw *unreadable;
    cache.KeepDirectory();
    return {std::move(directory), false};
  }
  // The pieces of a sound split archive are read by their local headers: no damage.
  const bool wholePieces = file.WholePieces() && chosen.allWhole && chosen.fromDirectory == 0;
  // Laid out as they are kept: the listing reads them as the restores that follow do.
  KeptLayout layout;
  for (const EntryRecord* record : chosen.records) layout.Add(*record);
  return {std::make_unique<Archive>(hostPath, shown, cache.KeepMembers(std::move(layout), !wholePieces)), !wholePieces};
}

}  // namespace pkunzip
