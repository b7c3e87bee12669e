#include "pkunzip/container/split_pieces.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "pkunzip/container/archive_error.h"
#include "pkunzip/decoders/little_endian.h"
#include "pkunzip/container/zip_layout.h"

namespace pkunzip {

namespace {

namespace fs = std::filesystem;

using zip::kEndBytes;
using zip::kEntryBytes;
using zip::kLongestComment;
using zip::kLongestDescriptorBytes;
using zip::kZip64EndSignature;
using zip::kZip64LocatorBytes;
using zip::kZip64LocatorSignature;


// Letter case ignored in the Latin letters only: the piece names a writer makes differ
// from the archive's name in the extension, and at most in its case.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The number of the piece named `lowerName` for the archive `lowerStem`: 0 for
// STEM.zip, n for STEM.zNN (two or more digits); nothing for another name.
std::optional<uint32_t> PieceNumber(const std::string& lowerName, const std::string& lowerStem) {
  if (lowerName.size() < lowerStem.size() + 4 || lowerName.compare(0, lowerStem.size(), lowerStem) != 0) {
    return std::nullopt;
  }
  const std::string extension = lowerName.substr(lowerStem.size());
  if (extension == ".zip") return 0;
  if (extension.size() < 4 || extension.size() > 7 || extension.compare(0, 2, ".z") != 0) return std::nullopt;
  uint32_t number = 0;
  for (size_t i = 2; i < extension.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(extension[i]))) return std::nullopt;
    number = number * 10 + static_cast<uint32_t>(extension[i] - '0');
  }
  return number == 0 ? std::nullopt : std::optional<uint32_t>(number);
}

// The disk the last piece's end record says it is (the number of pieces less one),
// found as the directory reader finds the end record; nothing when there is none.
std::optional<uint32_t> ClaimedLastDisk(const FileBytes& piece) {
  const size_t tail = static_cast<size_t>(std::min<uint64_t>(piece.Size(), kEndBytes + kLongestComment));
  std::vector<unsigned char> bytes(tail);
  if (piece.ReadAt(piece.Size() - tail, bytes.data(), tail) != tail) return std::nullopt;
  for (size_t at = tail >= kEndBytes ? tail - kEndBytes + 1 : 0; at-- > 0;) {
    const zip::EndRecordView end{bytes.data() + at};
    if (end.Signature() != zip::kEndSignature || at + kEndBytes + end.CommentBytes() != tail) continue;
    const uint16_t disk = end.Disk();
    if (disk != zip::kMask16) return disk;
    if (at < kZip64LocatorBytes) return std::nullopt;
    const zip::Zip64LocatorView locator{end.at - kZip64LocatorBytes};
    if (locator.Signature() != kZip64LocatorSignature || locator.Disks() == 0) return std::nullopt;
    return locator.Disks() - 1;
  }
  return std::nullopt;
}

// The length of the record that begins a piece, as far as a writer must keep it
// whole in one piece; 0 when the piece begins inside data that runs on from the last.
uint64_t FirstRecordBytes(const FileBytes& piece) {
  unsigned char head[kEntryBytes] = {};
  const size_t got = piece.ReadAt(0, head, sizeof head);
  if (got < 4) return 0;
  switch (Get32(head)) {
    case zip::kLocalSignature:
      return zip::LocalHeaderView{head}.HeaderBytes();
    case zip::kEntrySignature:
      return zip::CentralHeaderView{head}.EntryBytes();
    case zip::kEndSignature:
      return kEndBytes + zip::EndRecordView{head}.CommentBytes();
    case kZip64EndSignature:
      return 12 + zip::Zip64EndView{head}.RecordBytes();
    case kZip64LocatorSignature:
      return kZip64LocatorBytes;
    case zip::kDescriptorSignature:
      return kLongestDescriptorBytes;
    default:
      return 0;
  }
}

}  // namespace

// One piece, open for reading; closes itself.
class PieceFile {
 public:
  PieceFile(const fs::path& path, const std::string& shown) : fd_(Open(path, shown)), bytes_(fd_, shown) {}
  ~PieceFile() { close(fd_); }
  PieceFile(const PieceFile&) = delete;
  PieceFile& operator=(const PieceFile&) = delete;
  const FileBytes& Bytes() const { return bytes_; }

 private:
  static int Open(const fs::path& path, const std::string& shown) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      throw ArchiveError(ArchiveProblem::Unreadable,
                         shown + ": cannot open " + path.filename().string() + ": " + std::strerror(errno));
    }
    return fd;
  }
  int fd_;
  FileBytes bytes_;
};

std::unique_ptr<SplitPieces> SplitPieces::Find(const fs::path& hostPath, const std::string& shown) {
  const fs::path folder = hostPath.has_parent_path() ? hostPath.parent_path() : fs::path(".");
  const std::string name = hostPath.filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || !PieceNumber(Lower(name), Lower(name.substr(0, dot)))) return nullptr;
  const std::string stem = Lower(name.substr(0, dot));

  // Piece number to name and size; of names that differ only in case, the given one's
  // spelling wins.
  struct Found {
    std::string name;
    uint64_t size = 0;
  };
  std::map<uint32_t, Found> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string entryName = entry.path().filename().string();
    const std::optional<uint32_t> number = PieceNumber(Lower(entryName), stem);
    if (!number || !entry.is_regular_file(error)) continue;
    const uint64_t size = entry.file_size(error);
    if (error) continue;
    auto [place, added] = found.emplace(*number, Found{entryName, size});
    if (!added && entryName.compare(0, dot, name, 0, dot) == 0) place->second = Found{entryName, size};
  }
  const uint32_t highest = found.empty() ? 0 : found.rbegin()->first;
  if (highest == 0) return nullptr;

  // The .zNN pieces are disks 0 to highest-1 at least; the last piece follows them.
  uint32_t lastDisk = highest;
  std::optional<uint32_t> claimedLastDisk;
  if (found.count(0) != 0) {
    claimedLastDisk = ClaimedLastDisk(PieceFile(folder / found[0].name, shown).Bytes());
    // An archive in one piece that only happens to have a NAME.z01 beside it.
    if (claimedLastDisk == 0u) return nullptr;
  }

  // A writer fills every piece but the last to the split size, except where the next
  // record (a header, never cut) does not fit in what is left: the largest piece is
  // that size.
  uint64_t splitSize = 0;
  for (const auto& [number, piece] : found) {
    if (number != 0) splitSize = std::max(splitSize, piece.size);
  }
  std::vector<Piece> pieces;
  for (const auto& [number, piece] : found) {
    if (number != 0) pieces.push_back(Piece{number - 1, folder / piece.name, 0, piece.size, piece.size});
  }
  // A piece shorter than that with room for the record that begins the next one was
  // cut short: it keeps its whole place, the end a gap, so the pieces after it keep
  // theirs.
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    if (pieces[i].size == splitSize || pieces[i + 1].disk != pieces[i].disk + 1) continue;
    if (FirstRecordBytes(PieceFile(pieces[i + 1].path, shown).Bytes()) <= splitSize - pieces[i].size) {
      pieces[i].place = splitSize;
    }
  }
  // The last .zNN piece is followed by NAME.zip.
  if (!pieces.empty() && pieces.back().size < splitSize && found.count(0) != 0 &&
      claimedLastDisk.value_or(pieces.back().disk + 1) == pieces.back().disk + 1) {
    if (FirstRecordBytes(PieceFile(folder / found[0].name, shown).Bytes()) <= splitSize - pieces.back().size) {
      pieces.back().place = splitSize;
    }
  }

  // Missing pieces take the split size each. A claim of more disks than are there
  // leaves a gap for the missing ones, but not one that runs past what an offset holds.
  uint64_t next = 0;
  uint32_t nextDisk = 0;
  for (Piece& piece : pieces) {
    piece.start = next + uint64_t{piece.disk - nextDisk} * splitSize;
    next = piece.start + piece.place;
    nextDisk = piece.disk + 1;
  }
  constexpr uint64_t kLargestRange = uint64_t{1} << 62;
  if (claimedLastDisk && *claimedLastDisk > lastDisk &&
      (splitSize == 0 || *claimedLastDisk - nextDisk <= (kLargestRange - next) / splitSize)) {
    lastDisk = *claimedLastDisk;
  }
  const uint64_t lastStart = next + uint64_t{lastDisk - nextDisk} * splitSize;
  const uint64_t lastSize = found.count(0) != 0 ? found[0].size : 0;
  if (found.count(0) != 0) pieces.push_back(Piece{lastDisk, folder / found[0].name, lastStart, lastSize, lastSize});
  return std::unique_ptr<SplitPieces>(
      new SplitPieces(std::move(pieces), lastDisk, splitSize, lastStart + lastSize, shown));
}

SplitPieces::SplitPieces(std::vector<Piece> pieces, uint32_t lastDisk, uint64_t splitSize, uint64_t size,
                         std::string shown)
    : pieces_(std::move(pieces)), lastDisk_(lastDisk), splitSize_(splitSize), size_(size), shown_(std::move(shown)) {
  // Where each stretch of bytes present ends: pieces that follow one another whole.
  stretchEnds_.resize(pieces_.size());
  for (size_t i = pieces_.size(); i-- > 0;) {
    const uint64_t end = pieces_[i].start + pieces_[i].size;
    const bool runsOn = i + 1 < pieces_.size() && pieces_[i].size == PlaceOf(i) && pieces_[i + 1].start == end;
    stretchEnds_[i] = runsOn ? stretchEnds_[i + 1] : end;
  }
}

SplitPieces::~SplitPieces() = default;

uint64_t SplitPieces::Size() const { return size_; }

uint64_t SplitPieces::PlaceOf(size_t index) const { return pieces_[index].place; }

bool SplitPieces::Complete() const {
  if (pieces_.size() != uint64_t{lastDisk_} + 1) return false;
  return std::all_of(pieces_.begin(), pieces_.end(), [](const Piece& piece) { return piece.size == piece.place; });
}

std::optional<size_t> SplitPieces::PieceBefore(uint64_t offset) const {
  auto after = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                                [](uint64_t value, const Piece& piece) { return value < piece.start; });
  // Of pieces that start at one offset (empty ones), the last.
  if (after == pieces_.begin()) return std::nullopt;
  return static_cast<size_t>(after - pieces_.begin() - 1);
}

const FileBytes& SplitPieces::Open(size_t index) const {
  constexpr size_t kOpenPieces = 8;
  for (auto open = open_.begin(); open != open_.end(); ++open) {
    if (open->first != index) continue;
    std::rotate(open, open + 1, open_.end());
    return open_.back().second->Bytes();
  }
  if (open_.size() >= kOpenPieces) open_.erase(open_.begin());
  open_.emplace_back(index, std::make_unique<PieceFile>(pieces_[index].path, shown_));
  return open_.back().second->Bytes();
}

size_t SplitPieces::ReadAt(uint64_t offset, unsigned char* buffer, size_t size) const {
  size_t done = 0;
  while (done < size) {
    const uint64_t at = offset + done;
    const std::optional<size_t> index = PieceBefore(at);
    if (!index || at - pieces_[*index].start >= pieces_[*index].size) break;  // a gap, or the end
    const Piece& piece = pieces_[*index];
    const uint64_t within = at - piece.start;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size - done, piece.size - within));
    const size_t got = Open(*index).ReadAt(within, buffer + done, want);
    done += got;
    if (got < want) break;  // the piece shrank under us
  }
  return done;
}

uint64_t SplitPieces::NextPresent(uint64_t offset) const {
  const std::optional<size_t> index = PieceBefore(offset);
  if (index && offset < pieces_[*index].start + pieces_[*index].size) return offset;
  for (size_t next = index ? *index + 1 : 0; next < pieces_.size(); ++next) {
    if (pieces_[next].size > 0) return std::max(offset, pieces_[next].start);
  }
  return std::max(offset, Size());
}

uint64_t SplitPieces::PresentEnd(uint64_t offset) const {
  const std::optional<size_t> index = PieceBefore(offset);
  if (!index || offset >= pieces_[*index].start + pieces_[*index].size) return offset;
  return stretchEnds_[*index];
}

std::pair<uint32_t, uint64_t> SplitPieces::PieceOffset(uint64_t offset) const {
  const std::optional<size_t> index = PieceBefore(offset);
  if (index && (offset - pieces_[*index].start < PlaceOf(*index) || pieces_[*index].disk == lastDisk_)) {
    return {pieces_[*index].disk, offset - pieces_[*index].start};
  }
  // In the gap of missing pieces, each at the split size, after the piece before.
  const uint64_t base = index ? pieces_[*index].start + PlaceOf(*index) : 0;
  const uint32_t baseDisk = index ? pieces_[*index].disk + 1 : 0;
  const uint64_t skipped = splitSize_ == 0 ? 0 : (offset - base) / splitSize_;
  const uint32_t disk = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{baseDisk} + skipped, lastDisk_));
  return {disk, offset - base - uint64_t{disk - baseDisk} * splitSize_};
}

std::optional<uint64_t> SplitPieces::JoinedOffset(uint32_t disk, uint64_t offset) const {
  auto piece = std::lower_bound(pieces_.begin(), pieces_.end(), disk,
                                [](const Piece& p, uint32_t value) { return p.disk < value; });
  if (piece == pieces_.end() || piece->disk != disk) return std::nullopt;
  if (offset > PlaceOf(static_cast<size_t>(piece - pieces_.begin()))) return std::nullopt;
  return piece->start + offset;
}

}  // namespace pkunzip
