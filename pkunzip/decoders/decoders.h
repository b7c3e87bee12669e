#pragma once
// Decoding a member's data by its compression method.

#include <cstdint>
#include <optional>
#include <string>

#include "pkunzip/decoders/byte_stream.h"

namespace pkunzip {

namespace method {
inline constexpr uint16_t Stored = 0;
inline constexpr uint16_t Shrink = 1;
inline constexpr uint16_t Reduce1 = 2;  // reduce with compression factor 1; 3, 4, 5 for factors 2-4
inline constexpr uint16_t Reduce4 = 5;
inline constexpr uint16_t Implode = 6;
inline constexpr uint16_t Deflate = 8;
inline constexpr uint16_t Deflate64 = 9;
inline constexpr uint16_t Bzip2 = 12;
inline constexpr uint16_t Lzma = 14;
inline constexpr uint16_t Zstd = 93;
inline constexpr uint16_t Xz = 95;
inline constexpr uint16_t Ppmd = 98;
inline constexpr uint16_t Aes = 99;  // the WinZip AES marker; the real method is in its extra field
}  // namespace method

// The bits of an entry's general-purpose flags that a method reads.
namespace method_flag {
inline constexpr uint16_t ImplodeBigWindow = 0x0002;    // implode: an 8 KiB window, not 4 KiB
inline constexpr uint16_t ImplodeLiteralTree = 0x0004;  // implode: three trees, not two
inline constexpr uint16_t LzmaEndMark = 0x0002;         // LZMA: the stream ends in a mark
}  // namespace method_flag

struct DecodeRequest {
  uint16_t method = method::Stored;
  // The entry's general-purpose flags: implode's window size (bit 1) and number of
  // trees (bit 2), LZMA's end mark (bit 1).
  uint16_t flags = 0;
  // The decoded size when the entry states it. Methods without an end mark of their
  // own (shrink, reduce, implode, LZMA without its end mark) stop there; the others
  // decode to their end mark and leave the size check to the sink.
  std::optional<uint64_t> size;
};

enum class DecodeStatus {
  Done,         // the stream decoded to its end
  Damaged,      // the data is not a valid stream of its method (or ends early)
  Unsupported,  // a method, or a variant of one, this program does not decode
};

struct DecodeResult {
  DecodeStatus status = DecodeStatus::Done;
  // For Damaged and Unsupported: what is wrong, in a few words ("invalid code lengths").
  std::string detail;
  // Bytes the decoder read from the source past its stream's end (read ahead into
  // its buffer, not part of the member): a reader that finds where a member ends by
  // decoding it (no sizes in the header) subtracts them from what it handed over.
  uint64_t unusedInput = 0;
};

bool MethodSupported(uint16_t method);
// The format assigns the number to a method, decoded here or not.
bool MethodKnown(uint16_t method);
// The method's stream ends in a mark of its own (LZMA's when `flags` say so), so
// decoding finds where the data ends whatever sizes are stated.
bool MethodEndsByItself(uint16_t method, uint16_t flags);

// The line for a method not decoded, named where it is known: "compression method
// PPMd is not supported", "compression method 200 is not supported".
std::string UnsupportedMethodLine(uint16_t method);

// Decodes the member's whole data from `in` into `out`.
DecodeResult Decode(const DecodeRequest& request, ByteSource& in, ByteSink& out);

}  // namespace pkunzip
