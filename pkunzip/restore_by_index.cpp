/*
 * Restores a requested member from the few directory entries a kept index points at, and returns
 * nothing wherever those entries do not settle the matter. Each entry found has its list line
 * rebuilt and matched against the request; then members are chosen, and the data of each is
 * located and cleared of overlaps. Only after that does RestoreChosen run, with a check that
 * accepts just the places cleared beforehand. The prompts and both streams stay untouched until
 * that call, so a caller can start over after an empty result.
 */
#include "pkunzip/restore_by_index.h"

#include <memory>
#include <utility>
#include <vector>

#include "pkunzip/container/archive.h"
#include "pkunzip/container/directory_index.h"
#include "pkunzip/container/member_data.h"
#include "pkunzip/container/member_names.h"
#include "pkunzip/container/overlapping_members.h"
#include "pkunzip/listed_twins.h"
#include "pkunzip/listing.h"
#include "pkunzip/restore.h"

namespace pkunzip {

namespace {

// The members the kept facts cleared before the restore began, each where its data was
// found then; the overlap check of each gives that verdict again.
class ClearedMembers : public OverlapCheck {
 public:
  struct Cleared {
    size_t index;
    DataPlace place;
  };
  ClearedMembers(const ArchiveFile& file, std::vector<Cleared> cleared) : file_(file), cleared_(std::move(cleared)) {}

  // An empty result means no overlap. It takes the same index, start and length as were cleared,
  // so a member found elsewhere at restore time ends in Fail.
  std::optional<size_t> OverlappingEntry(size_t index, const DataPlace& place) const override {
    for (const Cleared& member : cleared_) {
      if (member.index == index && member.place.start == place.start && member.place.length == place.length) {
        return std::nullopt;
      }
    }
    file_.Fail(ArchiveProblem::Changed, "the archive changed while it was read (a member moved)");
  }

 private:
  // Held by reference: the archive must outlive this check.
  const ArchiveFile& file_;
  std::vector<Cleared> cleared_;
};

// The entry's line as the listing made it, when it is the kind of entry the index says.
std::optional<std::string> LineOf(const IndexedEntry& entry, StoredName& name) {
  std::string line;
  const ListedAs listed = ListedFormOf(NameFieldsOf(entry.record), line, name);
  if (entry.nameless) {
    if (listed != ListedAs::Nameless) return std::nullopt;
    line.clear();
    AppendListedName(line, name.bytes, name.utf8);
    return line;
  }
  if (listed != ListedAs::Member) return std::nullopt;
  // Zero marks a line that stands without a twin number.
  return entry.twinNumber == 0 ? line : NumberedLine(line, entry.twinNumber);
}

}  // namespace

std::optional<int> RestoreByIndex(const std::filesystem::path& archivePath, const std::string& shownArchive,
                                  const std::string& request, int rootFd, Prompts& prompts, std::ostream& report,
                                  std::ostream& errors, bool keepPartial) {
  std::unique_ptr<Archive> archive;
  std::optional<IndexedEntries> found;
  std::vector<Candidate> candidates;
  std::vector<ClearedMembers::Cleared> cleared;
  std::vector<EntryRecord> records;
  try {
    archive = std::make_unique<Archive>(archivePath, shownArchive, Archive::FewEntries{});
    found = FindInIndex(archive->File(), request);
    if (!found) return std::nullopt;
    for (const IndexedEntry& entry : found->entries) {
      StoredName name;
      const std::optional<std::string> line = LineOf(entry, name);
      // One entry that does not match gives up the whole attempt, since choosing among the rest
      // could pick a different member.
      if (!line || !NamesMatch(request, *line)) return std::nullopt;
      candidates.push_back(Candidate{entry.record.index, {*line, HostNameOf(name.bytes, name.utf8)}});
    }
    const std::vector<Candidate> chosen = ChooseMembers(request, candidates);
    for (const Candidate& candidate : chosen) {
      const IndexedEntry* entry = nullptr;
      for (const IndexedEntry& each : found->entries) {
        if (each.record.index == candidate.index) entry = &each;
      }
      // Where its data lies decides what the kept facts say; a local header that does
      // not read leaves its message to the full lookup.
      const DataPlace place = LocateMemberData(archive->File(), entry->record, shownArchive);
      if (!ClearOfOthers(archive->File(), entry->record.localHeaderOffset, entry->facts, place)) return std::nullopt;
      cleared.push_back({candidate.index, place});
    }
    if (chosen.empty()) return std::nullopt;
    // Moves the records out of the found entries, so it has to follow the loop above, which still
    // reads them. Every entry found goes along, not only the chosen ones.
    for (IndexedEntry& entry : found->entries) records.push_back(std::move(entry.record));
    archive->Pick(std::move(records), found->count);
    candidates = chosen;
  } catch (const ArchiveError&) {
    return std::nullopt;
  }
  const ClearedMembers check(archive->File(), std::move(cleared));
  // Outside the try block: once output may have begun, a failure must not turn into an empty
  // result.
  return RestoreChosen(*archive, candidates, rootFd, prompts, report, errors, keepPartial, &check);
}

}  // namespace pkunzip
