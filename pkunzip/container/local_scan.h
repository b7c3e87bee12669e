#pragma once
// Finding the members of an archive whose central directory is lost or damaged, from
// their local headers alone: every plausible local header in the archive's bytes, in
// order, the end of each member's data found from its sizes, its data descriptor or by
// decoding it, and the search taken up again at the next signature after damage.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pkunzip/container/entry_record.h"

namespace pkunzip {

// The bytes of an archive, read at any offset: one file, or the pieces of a split
// archive read as one range (with gaps where pieces are missing).
class ArchiveBytes {
 public:
  virtual ~ArchiveBytes() = default;
  virtual uint64_t Size() const = 0;
  // Copies up to `size` bytes from `offset` and gives their number: fewer only where
  // the bytes stop, at the end or at a missing piece. A read error throws ArchiveError.
  virtual size_t ReadAt(uint64_t offset, unsigned char* buffer, size_t size) const = 0;
  // The first offset at or after `offset` that holds bytes (past a missing piece).
  virtual uint64_t NextPresent(uint64_t offset) const { return offset; }
  // The end of the stretch of bytes present that holds `offset`: a missing piece or
  // the end of the archive.
  virtual uint64_t PresentEnd(uint64_t /*offset*/) const { return Size(); }
  // The piece and the offset within it of an offset in the range: the disk number
  // and local header offset an entry states.
  virtual std::pair<uint32_t, uint64_t> PieceOffset(uint64_t offset) const { return {0, offset}; }
};

// One ordinary file, read with pread; the descriptor stays the caller's.
class FileBytes : public ArchiveBytes {
 public:
  // `shown` names the archive in the message of a read error.
  FileBytes(int fd, std::string shown);
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, unsigned char* buffer, size_t size) const override;

 private:
  int fd_;
  uint64_t size_ = 0;
  std::string shown_;
};

struct ScannedMember {
  // As its local header states it, with the sizes and CRC from its data descriptor
  // when one carried them; disk and localHeaderOffset through PieceOffset. madeBy is
  // not in a local header: it is given as Unix when the header holds one of the Unix
  // writers' extra fields (what the names and attributes are read by), else DOS.
  EntryRecord record;
  uint64_t headerOffset = 0;  // in the archive's bytes
  uint64_t dataOffset = 0;
  // The whole data lies in the archive and its sizes and CRC are known: the member can
  // be restored and checked. False when its data runs past the end or into a missing
  // piece, or its sizes were to follow in a data descriptor that was not found, or it
  // decoded to data that its descriptor's CRC does not match.
  bool dataWhole = false;
  // Its end was not looked for to the last: the listing's limit on decoding was spent
  // (see ScanLimits).
  bool endUnknown = false;
};

// The most one listing decodes, and searches for data descriptors and end marks, to
// find where members without sizes end: a hostile archive of tiny streams that decode
// to gigabytes, or of thousands of candidates each searched to the end, must not hold
// the listing. Past either limit a member whose end is not yet known is listed as it
// stands (endUnknown), and its restore decodes it, as the user asked.
struct ScanLimits {
  uint64_t decodeBytes = uint64_t{256} << 20;
  uint64_t searchBytes = uint64_t{256} << 20;
};

// A name a writer made, not bytes that happen to stand there: not empty, and hardly
// any control characters.
bool PlausibleName(const unsigned char* name, size_t length);

inline constexpr size_t kScanChunkBytes = 1 << 16;

// Calls `found` with each place at or after `from`, and before `to`, where the four
// bytes of `pattern` stand (a record's signature), in order, read in chunks across the
// stretches present; `found` gives the place to go on from (kNoMoreSignatures to stop).
inline constexpr uint64_t kNoMoreSignatures = UINT64_MAX;
void ForEachSignature(const ArchiveBytes& bytes, uint64_t from, const unsigned char (&pattern)[4],
                      const std::function<uint64_t(uint64_t)>& found, uint64_t to = UINT64_MAX);

// The first such place.
std::optional<uint64_t> FindSignature(const ArchiveBytes& bytes, uint64_t from, const unsigned char (&pattern)[4]);

// Data of this method ends with an end mark of its own, so decoding finds its end.
bool EndMarked(const EntryRecord& record);

// Every member with a plausible local header, in archive order (record.index counts
// them), whole or not. A member whose data is known to extend past a signature hides
// it: the search goes on after that data, not inside it.
std::vector<ScannedMember> ScanLocalHeaders(const ArchiveBytes& bytes, const ScanLimits& limits = {});

// Room enough for the members of an archive of this size, up to a bound.
size_t MostMembersIn(uint64_t archiveBytes);

// What the scan read of the bytes after its last member: from `from` to the end of the
// bytes no local header stands, and central directory entries' signatures stand at
// `entrySignatures`, in order. A search for entries there need not read those bytes
// again. `from` is kNoTail when the scan cannot tell (more signatures than it keeps).
struct ScanTail {
  static constexpr uint64_t kNoTail = UINT64_MAX;
  uint64_t from = kNoTail;
  std::vector<uint64_t> entrySignatures;
};

// The same members handed to `found` one by one as they are found, none kept: a
// listing keeps of each only what it needs. With `tail`, what the scan read after the
// last member is told there.
void ForEachScannedMember(const ArchiveBytes& bytes, const ScanLimits& limits,
                          const std::function<void(ScannedMember&)>& found, ScanTail* tail = nullptr);

}  // namespace pkunzip
