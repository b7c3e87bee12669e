#pragma once
// Cuts a bzip2 stream into its blocks, so that they can be decoded side by side. The
// blocks follow each other bit-aligned with nothing between them, and nothing but
// decoding a block tells where it ends (a block's magic number may stand anywhere
// inside the coded data). So the splitter reads each block's header and tables and
// walks its Huffman codes to the end-of-block symbol, by the very rules libbz2
// decodes them with, and stops with libbz2's verdict wherever libbz2 would stop.
// It never produces a byte: each block comes out as a one-block bzip2 stream of its
// own (the block's tables written out plainly, its coded symbols copied bit for bit,
// its own CRC as the stream's), for libbz2 to decode and check.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pkunzip/decoders/byte_stream.h"

namespace pkunzip::bzip2 {

struct SplitStep {
  enum Kind { Block, End, Error } kind = Error;
  // For Error: libbz2's verdict in the decoders' words ("invalid bzip2 data").
  std::string detail;
  // For Block, the CRC of the block's data as its header states it; for End, the
  // stream's combined CRC as its trailer states it.
  uint32_t storedCrc = 0;
};

// The combined CRC after one more block, as the stream's trailer accumulates it.
inline uint32_t CombineCrc(uint32_t combined, uint32_t blockCrc) { return (combined << 1 | combined >> 31) ^ blockCrc; }

class BlockSplitter {
 public:
  explicit BlockSplitter(ByteSource& in);
  ~BlockSplitter();
  BlockSplitter(const BlockSplitter&) = delete;
  BlockSplitter& operator=(const BlockSplitter&) = delete;

  // The next block as a stream of its own in `stream` (replaced), or the stream's end,
  // or what is wrong at this point. After End or Error it is not to be called again.
  SplitStep Next(std::vector<unsigned char>& stream);

  // After End: bytes read from the source past the stream's last byte.
  uint64_t UnusedBytes() const;

 private:
  class Walker;
  std::unique_ptr<Walker> walker_;
};

}  // namespace pkunzip::bzip2
