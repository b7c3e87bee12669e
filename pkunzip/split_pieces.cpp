#include "pkunzip/split_pieces.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "pkunzip/failure.h"
#include "pkunzip/little_endian.h"
#include "pkunzip/zip_layout.h"

namespace pkunzip {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr size_t kEndBytes = 22;
constexpr size_t kZip64LocatorBytes = 20;
constexpr size_t kLongestComment = 0xFFFF;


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
std::optional<uint32_t> LastDisk(const FileBytes& piece) {
  const size_t tail = static_cast<size_t>(std::min<uint64_t>(piece.Size(), kEndBytes + kLongestComment));
  std::vector<unsigned char> bytes(tail);
  if (piece.ReadAt(piece.Size() - tail, bytes.data(), tail) != tail) return std::nullopt;
  for (size_t at = tail >= kEndBytes ? tail - kEndBytes + 1 : 0; at-- > 0;) {
    const unsigned char* end = bytes.data() + at;
    if (Get32(end) != zip::kEndSignature || at + kEndBytes + Get16(end + 20) != tail) continue;
    const uint16_t disk = Get16(end + 4);
    if (disk != 0xFFFF) return disk;
    if (at < kZip64LocatorBytes) return std::nullopt;
    const unsigned char* locator = end - kZip64LocatorBytes;
    if (Get32(locator) != kZip64LocatorSignature || Get32(locator + 16) == 0) return std::nullopt;
    return Get32(locator + 16) - 1;
  }
  return std::nullopt;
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
      throw Failure(exit_code::BadArchive,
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

  // Piece number to name; of names that differ only in case, the given one's spelling wins.
  std::map<uint32_t, std::string> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string entryName = entry.path().filename().string();
    const std::optional<uint32_t> number = PieceNumber(Lower(entryName), stem);
    if (!number || !entry.is_regular_file(error)) continue;
    auto [place, added] = found.emplace(*number, entryName);
    if (!added && entryName.compare(0, dot, name, 0, dot) == 0) place->second = entryName;
  }
  const uint32_t highest = found.empty() ? 0 : found.rbegin()->first;
  if (highest == 0) return nullptr;

  std::vector<Piece> pieces;
  std::vector<std::unique_ptr<PieceFile>> files;
  uint32_t count = highest + 1;  // the .zNN pieces and the last one
  std::unique_ptr<PieceFile> last;
  if (found.count(0) != 0) {
    last = std::make_unique<PieceFile>(folder / found[0], shown);
    const std::optional<uint32_t> disk = LastDisk(last->Bytes());
    // An archive in one piece that only happens to have a NAME.z01 beside it.
    if (disk == 0u) return nullptr;
    if (disk) count = std::max(count, *disk + 1);
  }
  for (uint32_t disk = 0; disk + 1 < count; ++disk) {
    Piece piece;
    piece.disk = disk;
    const auto known = found.find(disk + 1);
    char extension[16];
    std::snprintf(extension, sizeof extension, ".z%02u", disk + 1);
    piece.path = folder / (known != found.end() ? known->second : name.substr(0, dot) + extension);
    piece.present = known != found.end();
    files.push_back(piece.present ? std::make_unique<PieceFile>(piece.path, shown) : nullptr);
    if (piece.present) piece.size = files.back()->Bytes().Size();
    pieces.push_back(piece);
  }
  Piece lastPiece;
  lastPiece.disk = count - 1;
  lastPiece.path = folder / (last ? found[0] : name.substr(0, dot) + ".zip");
  lastPiece.present = last != nullptr;
  lastPiece.size = last ? last->Bytes().Size() : 0;
  pieces.push_back(lastPiece);
  files.push_back(std::move(last));

  // Writers make every piece but the last as large as the first.
  uint64_t splitSize = 0;
  for (const Piece& piece : pieces) {
    if (piece.present && piece.disk + 1 < count) {
      splitSize = piece.size;
      break;
    }
  }
  uint64_t start = 0;
  for (Piece& piece : pieces) {
    if (!piece.present && piece.disk + 1 < count) piece.size = splitSize;
    piece.start = start;
    start += piece.size;
  }
  return std::unique_ptr<SplitPieces>(new SplitPieces(std::move(pieces), std::move(files)));
}

SplitPieces::SplitPieces(std::vector<Piece> pieces, std::vector<std::unique_ptr<PieceFile>> files)
    : pieces_(std::move(pieces)), files_(std::move(files)) {}

SplitPieces::~SplitPieces() = default;

uint64_t SplitPieces::Size() const { return pieces_.back().start + pieces_.back().size; }

bool SplitPieces::Complete() const {
  return std::all_of(pieces_.begin(), pieces_.end(), [](const Piece& piece) { return piece.present; });
}

const Piece& SplitPieces::PieceAt(uint64_t offset) const {
  // The last piece whose start is at or before the offset, skipping empty ones.
  auto after = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                                [](uint64_t value, const Piece& piece) { return value < piece.start; });
  return after == pieces_.begin() ? pieces_.front() : *(after - 1);
}

size_t SplitPieces::ReadAt(uint64_t offset, unsigned char* buffer, size_t size) const {
  size_t done = 0;
  while (done < size && offset + done < Size()) {
    const Piece& piece = PieceAt(offset + done);
    if (!piece.present) break;
    const uint64_t within = offset + done - piece.start;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size - done, piece.size - within));
    const size_t got = files_[piece.disk]->Bytes().ReadAt(within, buffer + done, want);
    done += got;
    if (got < want) break;  // the piece shrank under us
  }
  return done;
}

uint64_t SplitPieces::NextPresent(uint64_t offset) const {
  for (const Piece& piece : pieces_) {
    if (piece.present && piece.start + piece.size > offset) return std::max(offset, piece.start);
  }
  return Size();
}

uint64_t SplitPieces::PresentEnd(uint64_t offset) const {
  if (offset >= Size() || !PieceAt(offset).present) return offset;
  uint64_t end = offset;
  for (size_t i = PieceAt(offset).disk; i < pieces_.size() && pieces_[i].present; ++i) {
    end = pieces_[i].start + pieces_[i].size;
  }
  return end;
}

std::pair<uint32_t, uint64_t> SplitPieces::PieceOffset(uint64_t offset) const {
  const Piece& piece = PieceAt(offset);
  return {piece.disk, offset - piece.start};
}

std::optional<uint64_t> SplitPieces::JoinedOffset(uint32_t disk, uint64_t offset) const {
  if (disk >= pieces_.size() || !pieces_[disk].present || offset > pieces_[disk].size) return std::nullopt;
  return pieces_[disk].start + offset;
}

}  // namespace pkunzip
