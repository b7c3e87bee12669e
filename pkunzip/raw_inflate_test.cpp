/*
 * Deflates one generated text in memory and runs InflateMember over a table of sound, damaged and
 * misdeclared variants of it. For each row a reader lambda serves the compressed bytes in pieces
 * and a writer lambda counts what comes out; the outcome is then compared with the row's.
 */
#include "pkunzip/raw_inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>

namespace pkunzip {
namespace {

// Gives a raw deflate stream, without zlib's wrapper, as InflateMember expects. The checks are
// EXPECT because ASSERT cannot be used in a function that returns a value.
std::string RawDeflate(const std::string& data) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives room for the whole stream, so the single Z_FINISH call below can reach
  // Z_STREAM_END.
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

uint32_t Crc(const std::string& data) {
  return static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

struct Case {
  const char* what;
  std::string compressed;
  uint64_t declaredSize;
  uint32_t crc;
  int readFailsAfter;  // reads before the reader fails, -1 never
  InflateOutcome expected;
  bool anyFailure = false;  // damage may show as a broken stream or as wrong lengths
};

TEST(RawInflate, ChecksStreamSizeAndCrc) {
  // Large and varied enough to cross the buffer size several times.
  std::string data;
  // At least 3,500,000 bytes fill 13 output buffers of 262,144 and part of a fourteenth.
  for (uint64_t i = 0; data.size() < 3'500'000; ++i) data += "line " + std::to_string(i * 7919 % 100003) + "\r\n";
  const std::string good = RawDeflate(data);
  std::string flipped = good;
  // XOR with a nonzero value changes the byte whatever it was.
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
  // The declared sizes miss by a single byte either way to test the exact limit. In the last row
  // size 0 and CRC 0 would both match, so only the missing end of the stream can fail it.
  const Case cases[] = {
      {"whole and right", good, data.size(), Crc(data), -1, InflateOutcome::Done},
      {"cut short", good.substr(0, good.size() / 3), data.size(), Crc(data), -1, InflateOutcome::Damaged},
      {"bytes changed", flipped, data.size(), Crc(data), -1, InflateOutcome::Damaged, true},
      {"wrong CRC", good, data.size(), Crc(data) ^ 1, -1, InflateOutcome::CrcMismatch},
      {"declared smaller", good, data.size() - 1, Crc(data), -1, InflateOutcome::TooLong},
      {"declared larger", good, data.size() + 1, Crc(data), -1, InflateOutcome::TooShort},
      {"read fails", good, data.size(), Crc(data), 1, InflateOutcome::ReadFailed},
      {"no data at all", "", 0, 0, -1, InflateOutcome::Damaged},
  };
  for (const Case& c : cases) {
    size_t offset = 0;
    int reads = 0;
    uint64_t written = 0;
    std::string out;
    const auto read = [&](char* buffer, size_t size) -> int64_t {
      // With a limit of 1 the first call passes (0 >= 1 is false) and the second fails, so the
      // error arrives in the middle of the stream.
      if (c.readFailsAfter >= 0 && reads++ >= c.readFailsAfter) return -1;
      // Small, uneven pieces, as a reader may give them.
      const size_t n = std::min({size, c.compressed.size() - offset, size_t{70'001}});
      // Once everything is served n is 0, which copies nothing and signals the end of the data.
      std::copy_n(c.compressed.data() + offset, n, buffer);
      offset += n;
      return static_cast<int64_t>(n);
    };
    const auto write = [&](const char* piece, size_t size) {
      written += size;
      // Failing rows need only the byte count; the content is kept just for the row compared with
      // the source text.
      if (c.expected == InflateOutcome::Done) out.append(piece, size);
    };
    const InflateOutcome outcome = InflateMember(read, c.declaredSize, c.crc, write);
    if (c.anyFailure) {
      EXPECT_NE(outcome, InflateOutcome::Done) << c.what;
    } else {
      EXPECT_EQ(outcome, c.expected) << c.what;
    }
    EXPECT_LE(written, c.declaredSize) << c.what << ": nothing past the declared size is handed on";
    if (c.expected == InflateOutcome::Done) {
      EXPECT_EQ(out, data) << c.what;
    }
  }
}

}  // namespace
}  // namespace pkunzip
