#pragma once
// An archive written in pieces (NAME.z01, NAME.z02, ..., NAME.zip last, as writers
// that split an archive for diskettes or mail name them), read as one range of bytes:
// the pieces one after the other, piece n being disk n-1 of the entries' disk numbers.
// A missing piece, or the missing end of a piece cut short, leaves a gap in the range
// that reads as no bytes, so the members in the pieces present can still be found.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pkunzip/container/local_scan.h"

namespace pkunzip {

class PieceFile;

// A piece that is there. A missing piece takes the split size in the joined range,
// and so does a piece cut short (shorter than the split size, yet with room for the
// record that begins the next piece): its end is a gap, and the pieces after it keep
// their places.
struct Piece {
  uint32_t disk = 0;  // 0 for NAME.z01
  std::filesystem::path path;
  uint64_t start = 0;  // in the joined range
  uint64_t size = 0;   // its bytes, as found
  uint64_t place = 0;  // the room it takes in the range: its size, or the split size when cut short
};

class SplitPieces : public ArchiveBytes {
 public:
  // The pieces that belong with `hostPath` (NAME.zip, or a NAME.zNN when the last piece
  // is missing), found in its folder whatever the letter case of their names. Nothing
  // when there is no NAME.zNN beside it, or NAME.zip says it is the only piece: an
  // archive in one piece. `shown` names the archive in messages. Throws ArchiveError when
  // the last piece cannot be opened. The folder is listed once; the other pieces are
  // opened only when their bytes are read, a few at a time, so neither the disk count
  // the last piece claims nor the number of pieces bounds memory or descriptors by
  // more than the files that are there.
  static std::unique_ptr<SplitPieces> Find(const std::filesystem::path& hostPath, const std::string& shown);
  ~SplitPieces() override;
  SplitPieces(const SplitPieces&) = delete;
  SplitPieces& operator=(const SplitPieces&) = delete;

  uint64_t Size() const override;
  // A piece that cannot be opened when its bytes are wanted throws ArchiveError.
  size_t ReadAt(uint64_t offset, unsigned char* buffer, size_t size) const override;
  uint64_t NextPresent(uint64_t offset) const override;
  uint64_t PresentEnd(uint64_t offset) const override;
  std::pair<uint32_t, uint64_t> PieceOffset(uint64_t offset) const override;

  // Where `offset` within piece `disk` lies in the joined range; nothing for a missing
  // piece or an offset past the piece's place.
  std::optional<uint64_t> JoinedOffset(uint32_t disk, uint64_t offset) const;
  // The pieces present, in disk order.
  const std::vector<Piece>& Pieces() const { return pieces_; }
  // The disk of the last piece (NAME.zip): the number of pieces less one.
  uint32_t LastDisk() const { return lastDisk_; }
  uint64_t SplitSize() const { return splitSize_; }
  // Every piece is there, none of them cut short.
  bool Complete() const;

 private:
  SplitPieces(std::vector<Piece> pieces, uint32_t lastDisk, uint64_t splitSize, uint64_t size, std::string shown);
  // The room piece `index` of pieces_ takes in the range.
  uint64_t PlaceOf(size_t index) const;
  // The index in pieces_ of the last piece present that starts at or before `offset`.
  std::optional<size_t> PieceBefore(uint64_t offset) const;
  const FileBytes& Open(size_t index) const;

  std::vector<Piece> pieces_;
  uint32_t lastDisk_ = 0;
  uint64_t splitSize_ = 0;
  uint64_t size_ = 0;
  std::string shown_;
  std::vector<uint64_t> stretchEnds_;  // per piece: where the bytes present from it stop
  // The pieces open now, the most recently read last; a few at most.
  mutable std::vector<std::pair<size_t, std::unique_ptr<PieceFile>>> open_;
};

}  // namespace pkunzip
