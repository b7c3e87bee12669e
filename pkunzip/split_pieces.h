#pragma once
// An archive written in pieces (NAME.z01, NAME.z02, ..., NAME.zip last, as writers
// that split an archive for diskettes or mail name them), read as one range of bytes:
// the pieces one after the other, piece n being disk n-1 of the entries' disk numbers.
// A missing piece leaves a gap in the range that reads as no bytes, so the members in
// the pieces present can still be found.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pkunzip/local_scan.h"

namespace pkunzip {

class PieceFile;

struct Piece {
  uint32_t disk = 0;           // 0 for NAME.z01
  std::filesystem::path path;  // where it is, or would be when missing
  uint64_t start = 0;          // in the joined range
  uint64_t size = 0;           // a missing piece is given the size of the first one
  bool present = false;
};

class SplitPieces : public ArchiveBytes {
 public:
  // The pieces that belong with `hostPath` (NAME.zip, or a NAME.zNN when the last piece
  // is missing), found in its folder whatever the letter case of their names. Nothing
  // when there is no NAME.zNN beside it, or NAME.zip says it is the only piece: an
  // archive in one piece. `shown` names the
  // archive in messages. Throws Failure when a piece present cannot be opened.
  static std::unique_ptr<SplitPieces> Find(const std::filesystem::path& hostPath, const std::string& shown);
  ~SplitPieces() override;
  SplitPieces(const SplitPieces&) = delete;
  SplitPieces& operator=(const SplitPieces&) = delete;

  uint64_t Size() const override;
  size_t ReadAt(uint64_t offset, unsigned char* buffer, size_t size) const override;
  uint64_t NextPresent(uint64_t offset) const override;
  uint64_t PresentEnd(uint64_t offset) const override;
  std::pair<uint32_t, uint64_t> PieceOffset(uint64_t offset) const override;

  // Where `offset` within piece `disk` lies in the joined range; nothing for a missing
  // piece or an offset past the piece's end.
  std::optional<uint64_t> JoinedOffset(uint32_t disk, uint64_t offset) const;
  const std::vector<Piece>& Pieces() const { return pieces_; }
  bool Complete() const;

 private:
  SplitPieces(std::vector<Piece> pieces, std::vector<std::unique_ptr<PieceFile>> files);
  const Piece& PieceAt(uint64_t offset) const;

  std::vector<Piece> pieces_;
  std::vector<std::unique_ptr<PieceFile>> files_;  // one per piece, nullptr for a missing one
};

}  // namespace pkunzip
