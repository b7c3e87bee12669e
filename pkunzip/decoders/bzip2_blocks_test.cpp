// bzip2 streams decoded block by block on several threads against libbz2 decoding
// them in one piece: the same output, the same verdict in the same words, the same
// count of unused input, on streams of many blocks from the writers, on damaged ones,
// on blocks whose tables spell a block's magic number, fed in pieces down to a byte.

#include <bzlib.h>
#include <sched.h>

#include <gtest/gtest.h>

#include <random>

#include "pkunzip/decoders/bzip2_parallel.h"
#include "pkunzip/codec_test_support.h"
#include "pkunzip/decoders/test_byte_streams.h"

namespace pkunzip {
namespace {

using namespace test;

struct Verdict {
  DecodeStatus status = DecodeStatus::Done;
  std::string detail;
  std::string output;
  uint64_t used = 0;  // bytes of the input up to the stream's end, when it is whole
};

// libbz2 over the whole stream in one call, as the one-threaded decoder runs it.
Verdict InOnePiece(const std::string& data) {
  bz_stream stream{};
  EXPECT_EQ(BZ2_bzDecompressInit(&stream, 0, 0), BZ_OK);
  stream.next_in = const_cast<char*>(data.data());
  stream.avail_in = static_cast<unsigned>(data.size());
  Verdict verdict;
  std::string chunk(1 << 20, '\0');
  for (;;) {
    stream.next_out = chunk.data();
    stream.avail_out = static_cast<unsigned>(chunk.size());
    const int result = BZ2_bzDecompress(&stream);
    verdict.output.append(chunk.data(), chunk.size() - stream.avail_out);
    if (result == BZ_STREAM_END) {
      verdict.used = data.size() - stream.avail_in;
      break;
    }
    if (result != BZ_OK) {
      verdict = {DecodeStatus::Damaged, result == BZ_DATA_ERROR_MAGIC ? "not a bzip2 stream" : "invalid bzip2 data", "", 0};
      break;
    }
    if (stream.avail_out > 0) {
      verdict = {DecodeStatus::Damaged, "the compressed data ends early", "", 0};
      break;
    }
  }
  BZ2_bzDecompressEnd(&stream);
  return verdict;
}

Verdict InBlocks(const std::string& data, unsigned threads, size_t pieceBytes) {
  StringSource source(data, pieceBytes);
  StringSink sink;
  const std::optional<DecodeResult> started = bzip2::DecodeInBlocks(source, sink, threads);
  EXPECT_TRUE(started.has_value());
  const DecodeResult result = started.value_or(DecodeResult{});
  Verdict verdict{result.status, result.detail, std::move(sink.text), 0};
  if (result.status == DecodeStatus::Done) {
    EXPECT_LE(result.unusedInput, source.Offset());
    verdict.used = source.Offset() - result.unusedInput;
  } else {
    verdict.output.clear();  // what came out before the fault is no part of the verdict
  }
  return verdict;
}

void ExpectSame(const Verdict& blocks, const Verdict& whole) {
  ASSERT_EQ(blocks.status, whole.status) << blocks.detail << " / " << whole.detail;
  EXPECT_EQ(blocks.detail, whole.detail);
  EXPECT_TRUE(blocks.output == whole.output) << blocks.output.size() << " bytes against " << whole.output.size();
  EXPECT_EQ(blocks.used, whole.used);
}

// The bzip2 stream that `argv` writes of `content` (as member.bin) into `output`,
// taken out of the archive when it is one.
std::string Compressed(const std::string& content, const std::vector<std::string>& argv, const std::string& output) {
  ScratchFolder folder;
  WriteFile(folder / "member.bin", content);
  RunTool(argv, folder.Path());
  if (output != "archive.zip") return ReadFile(folder / output);
  return ReadStoredMember(folder / "archive.zip", "member.bin").data;
}

std::string BzipTool(const std::string& content, const char* level) {
  return Compressed(content, {"bzip2", level, "-k", "member.bin"}, "member.bin.bz2");
}

// Bytes whose set makes every block's table of bytes in use read 0x314159265359, the
// block magic, at a place where no block starts: sixteen groups of 16 byte values
// flagged 0x3141 (groups 2, 3, 7, 9 and 15), then the flags of the first two groups
// 0x5926 and 0x5359. No byte repeats four times, so the first run-length coding adds
// no counts to the set.
std::string ContentSpellingTheMagic(size_t size) {
  std::vector<unsigned char> used;
  for (int j = 0; j < 16; ++j) {
    if (0x5926 >> (15 - j) & 1) used.push_back(static_cast<unsigned char>(0x20 + j));
    if (0x5359 >> (15 - j) & 1) used.push_back(static_cast<unsigned char>(0x30 + j));
  }
  used.insert(used.end(), {0x70, 0x90, 0xf0});
  std::mt19937 random(7);
  std::string content;
  while (content.size() < size) {
    const char next = static_cast<char>(used[random() % used.size()]);
    if (content.size() >= 3 && content.compare(content.size() - 3, 3, std::string(3, next)) == 0) continue;
    content += next;
  }
  return content;
}

struct Stream {
  const char* what;
  std::string data;
};

const std::vector<Stream>& Streams() {
  static const std::vector<Stream> streams = [] {
    const std::string mixed = MixedContent(2'500'000);
    std::string zeros;
    zeros.resize(12'000'000, '\0');
    return std::vector<Stream>{
        {"bzip2 -1, 100 kB blocks", BzipTool(MixedContent(450'000), "-1")},
        {"zip -Z bzip2", Compressed(mixed, {"zip", "-q", "-Z", "bzip2", "archive.zip", "member.bin"}, "archive.zip")},
        {"7z BZip2", Compressed(mixed, {"7z", "a", "-tzip", "-mm=BZip2", "-bso0", "archive.zip", "member.bin"},
                                "archive.zip")},
        // Runs of zeros: each block decodes to more than one piece of output.
        {"runs of zeros", BzipTool(zeros, "-1")},
        {"tables that spell the block magic", BzipTool(ContentSpellingTheMagic(300'000), "-1")},
        {"nothing at all", BzipTool("", "-9")},
    };
  }();
  return streams;
}

TEST(Bzip2Blocks, StreamsOfManyBlocksDecodeAsInOnePieceWhateverThePiecesAndThreads) {
  const std::string after = "PK\7\x08 and the next member";
  for (const Stream& stream : Streams()) {
    const Verdict whole = InOnePiece(stream.data + after);
    ASSERT_EQ(whole.status, DecodeStatus::Done) << stream.what;
    ASSERT_EQ(whole.used, stream.data.size());
    for (const unsigned threads : {1u, 3u, 8u}) {
      for (const size_t pieceBytes : {size_t{1} << 20, size_t{4'093}, size_t{1}}) {
        if (pieceBytes == 1 && threads != 3) continue;  // slow under the sanitizers; once is enough
        SCOPED_TRACE(std::string(stream.what) + ", " + std::to_string(threads) + " threads, pieces of " +
                     std::to_string(pieceBytes));
        ExpectSame(InBlocks(stream.data + after, threads, pieceBytes), whole);
      }
    }
  }
}

TEST(Bzip2Blocks, TheMagicSpelledInsideABlockIsThere) {
  // Without the pattern the test above would not test what it says.
  const std::string& data = Streams()[4].data;
  const uint64_t magic = 0x314159265359;
  int found = 0;
  for (uint64_t bit = 0; bit + 48 <= data.size() * 8; ++bit) {
    uint64_t value = 0;
    for (int i = 0; i < 48; ++i) {
      value = value << 1 | (static_cast<unsigned char>(data[(bit + i) / 8]) >> (7 - (bit + i) % 8) & 1);
    }
    found += value == magic;
  }
  EXPECT_GE(found, 3 * 2) << "each of the 3 or more blocks holds its magic and one more";
}

// bzip2's bit order: most significant bit first, fields and codes alike.
class MsbBitWriter {
 public:
  void Put(uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (used_ % 8 == 0) bytes_ += '\0';
      if (value >> i & 1) bytes_.back() = static_cast<char>(bytes_.back() | 0x80 >> (used_ % 8));
      ++used_;
    }
  }
  void PutBytes(const std::string& bytes) {
    for (const char c : bytes) Put(static_cast<unsigned char>(c), 8);
  }
  std::string Done() const { return bytes_; }

 private:
  std::string bytes_;
  size_t used_ = 0;
};

uint32_t Bzip2Crc(const std::string& data) {
  uint32_t crc = 0xffffffff;
  for (const char c : data) {
    crc ^= static_cast<uint32_t>(static_cast<unsigned char>(c)) << 24;
    for (int i = 0; i < 8; ++i) crc = crc & 0x80000000 ? crc << 1 ^ 0x04c11db7 : crc << 1;
  }
  return ~crc;
}

// A level-1 stream of `blocks` copies of one block, coded by hand: 19 byte values in
// use (21 symbols, the end of the block the last), both tables giving the symbols
// codes of 1 to 20 bits, `symbols` then the end of the block as the coded symbols,
// and the block's CRC `blockCrc`.
std::string HandCodedStream(const std::vector<int>& symbols, int blocks, uint32_t blockCrc) {
  constexpr int kAlphabet = 21;
  // Lengths by symbol: MTF value 1 the shortest, then RUNA, RUNB, the other values,
  // and 20 bits for the last value and the end of the block (a complete code).
  int lengths[kAlphabet];
  lengths[2] = 1;
  lengths[0] = 2;
  lengths[1] = 3;
  for (int symbol = 3; symbol <= 18; ++symbol) lengths[symbol] = symbol + 1;
  lengths[19] = lengths[20] = 20;
  uint32_t codes[kAlphabet];
  uint32_t next = 0;
  for (int length = 1; length <= 20; ++length, next <<= 1) {
    for (int symbol = 0; symbol < kAlphabet; ++symbol) {
      if (lengths[symbol] == length) codes[symbol] = next++;
    }
  }
  std::vector<int> coded = symbols;
  coded.push_back(kAlphabet - 1);
  const size_t selectors = (coded.size() + 49) / 50;
  MsbBitWriter out;
  out.PutBytes("BZh1");
  uint32_t streamCrc = 0;
  for (int block = 0; block < blocks; ++block) {
    streamCrc = (streamCrc << 1 | streamCrc >> 31) ^ blockCrc;
    out.PutBytes("\x31\x41\x59\x26\x53\x59");
    out.Put(blockCrc, 32);
    out.Put(0, 1);       // not randomised
    out.Put(0, 24);      // the original string's place
    out.Put(0x0300, 16);  // bytes 0x60-0x7f in use: 0x61-0x73
    out.Put(0x7fff, 16);
    out.Put(0xf000, 16);
    out.Put(2, 3);  // two tables
    out.Put(selectors, 15);
    // Tables 0, 1, 0, 1...: after the first, each the second in the move-to-front list.
    for (size_t i = 0; i < selectors; ++i) out.Put(i == 0 ? 0b0 : 0b10, i == 0 ? 1 : 2);
    for (int table = 0; table < 2; ++table) {
      int current = lengths[0];
      out.Put(static_cast<uint32_t>(current), 5);
      for (const int length : lengths) {
        for (; current < length; ++current) out.Put(0b10, 2);
        for (; current > length; --current) out.Put(0b11, 2);
        out.Put(0, 1);
      }
    }
    for (const int symbol : coded) out.Put(codes[symbol], lengths[symbol]);
  }
  out.PutBytes("\x17\x72\x45\x38\x50\x90");
  out.Put(streamCrc, 32);
  return out.Done();
}

// A block whose symbols take codes of every length up to 20 bits, many in a row, at
// every place in a group: its end is where libbz2 finds it, and so the whole stream
// decodes. And blocks that libbz2 refuses for a run too heavy or too long, in the
// middle of a group or across two, whole or cut short after the run: the same
// verdict.
TEST(Bzip2Blocks, CodesOfEveryLengthAndRunsAtTheLimitsGetTheVerdictOfOnePiece) {
  std::mt19937 random(20);
  std::vector<int> everyLength;
  for (int round = 0; round < 40; ++round) {
    for (int symbol = 0; symbol <= 19; ++symbol) everyLength.push_back(symbol);
    for (int i = 0; i < 30; ++i) everyLength.push_back(static_cast<int>(random() % 20));
    everyLength.push_back(random() % 2 == 0 ? 19 : 18);  // the longest codes, several in a row
    everyLength.push_back(19);
    everyLength.push_back(19);
    everyLength.push_back(2);  // MTF value 1: whatever run came before ends
  }
  const auto withRun = [&](size_t at, int runSymbols, int symbol) {
    std::vector<int> symbols(everyLength.begin(), everyLength.begin() + static_cast<std::ptrdiff_t>(at));
    symbols.push_back(5);
    symbols.insert(symbols.end(), static_cast<size_t>(runSymbols), symbol);
    symbols.push_back(5);
    symbols.insert(symbols.end(), everyLength.begin(), everyLength.end());
    return symbols;
  };
  // The CRC of what the block decodes to, which libbz2 gives out before it checks it.
  const auto crcOf = [](const std::vector<int>& symbols) {
    bz_stream stream{};
    EXPECT_EQ(BZ2_bzDecompressInit(&stream, 0, 0), BZ_OK);
    std::string data = HandCodedStream(symbols, 1, 0);
    stream.next_in = data.data();
    stream.avail_in = static_cast<unsigned>(data.size());
    std::string output, chunk(1 << 20, '\0');
    for (int result = BZ_OK; result == BZ_OK;) {
      stream.next_out = chunk.data();
      stream.avail_out = static_cast<unsigned>(chunk.size());
      result = BZ2_bzDecompress(&stream);
      output.append(chunk.data(), chunk.size() - stream.avail_out);
    }
    BZ2_bzDecompressEnd(&stream);
    return Bzip2Crc(output);
  };
  struct Case {
    const char* what;
    std::vector<int> symbols;
    DecodeStatus status;
  };
  const std::vector<Case> cases = {
      {"codes of 1 to 20 bits", everyLength, DecodeStatus::Done},
      // 19 RUNB: 2 x (2^19 - 1) symbols, more than a block of 100,000.
      {"a run too heavy in one group", withRun(1'000, 19, 1), DecodeStatus::Damaged},
      {"a run too heavy across two groups", withRun(1'040, 17, 1), DecodeStatus::Damaged},
      // 22 RUNA reach the weight 2^21.
      {"a run too long", withRun(1'005, 22, 0), DecodeStatus::Damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t crc = crcOf(c.symbols);
    for (const int blocks : {1, 3}) {
      const std::string data = HandCodedStream(c.symbols, blocks, crc);
      const Verdict whole = InOnePiece(data);
      ASSERT_EQ(whole.status, c.status) << whole.detail;
      for (const size_t pieceBytes : {size_t{1} << 20, size_t{1}}) ExpectSame(InBlocks(data, 3, pieceBytes), whole);
    }
    // Cut short, after the run where there is one: libbz2 refuses the run before it
    // sees the cut.
    const std::string cut = HandCodedStream(c.symbols, 1, crc).substr(0, 2'000);
    ExpectSame(InBlocks(cut, 3, 1 << 20), InOnePiece(cut));
  }
}

// A stream of several blocks with a bit flipped or cut short at places all over it:
// the verdict, and the output of a stream still whole, are those of libbz2 in one
// piece.
TEST(Bzip2Blocks, DamagedStreamsGetTheVerdictOfOnePiece) {
  const std::string data = BzipTool(MixedContent(250'000), "-1");
  std::mt19937 random(24);
  int damaged = 0;
  for (int round = 0; round < 120; ++round) {
    std::string changed = data;
    const size_t at = random() % changed.size();
    if (round % 4 == 3) {
      changed.resize(at);
    } else {
      changed[at] = static_cast<char>(changed[at] ^ (1 << (random() % 8)));
    }
    SCOPED_TRACE("round " + std::to_string(round) + ", byte " + std::to_string(at));
    const Verdict whole = InOnePiece(changed);
    damaged += whole.status == DecodeStatus::Damaged;
    ExpectSame(InBlocks(changed, 3, 1'000), whole);
  }
  EXPECT_GT(damaged, 100);
}

TEST(Bzip2Blocks, ABadBlockCrcADamagedMiddleBlockOrABadStreamCrcFailsTheMember) {
  const std::string data = BzipTool(MixedContent(450'000), "-1");
  // The first block's CRC follows the stream header and the block magic, byte-aligned.
  std::string badFirstBlock = data;
  badFirstBlock[10] = static_cast<char>(badFirstBlock[10] ^ 0x01);
  // The stream's CRC ends in the last byte or the one before it, with the padding.
  std::string badStream = data;
  badStream[data.size() - 2] = static_cast<char>(badStream[data.size() - 2] ^ 0x80);
  std::string badMiddle = data;
  badMiddle[data.size() / 2] = static_cast<char>(badMiddle[data.size() / 2] ^ 0x10);
  for (const std::string& changed : {badFirstBlock, badMiddle, badStream}) {
    const Verdict blocks = InBlocks(changed, 4, 1 << 20);
    EXPECT_EQ(blocks.status, DecodeStatus::Damaged);
    EXPECT_EQ(blocks.detail, "invalid bzip2 data");
    ExpectSame(blocks, InOnePiece(changed));
  }
}

// The blocks are read only a few ahead of the output: a stream of many blocks does not
// pile up in memory when the output is slow to go.
TEST(Bzip2Blocks, OnlyAFewBlocksAreReadAheadOfTheOutput) {
  const std::string data = BzipTool(MixedContent(6'000'000), "-1");  // 60 blocks
  class WatchingSink : public ByteSink {
   public:
    explicit WatchingSink(const StringSource& source) : source_(source) {}
    void Write(const unsigned char*, size_t size) override {
      if (written_ == 0) readAtFirstWrite = source_.Offset();
      written_ += size;
    }
    size_t readAtFirstWrite = 0;

   private:
    const StringSource& source_;
    size_t written_ = 0;
  };
  StringSource source(data, 4'096);
  WatchingSink sink(source);
  const std::optional<DecodeResult> result = bzip2::DecodeInBlocks(source, sink, 2);
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->status, DecodeStatus::Done) << result->detail;
  // 2 threads: 4 blocks ahead, and the one being cut out.
  EXPECT_LT(sink.readAtFirstWrite, data.size() * 6 / 60) << "of " << data.size();
}

TEST(Bzip2Blocks, OnOneProcessorTheStreamDecodesInOnePiece) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const std::string& data = Streams()[0].data;
  StringSource source(data, 4'096);
  StringSink sink;
  const DecodeResult result = Decode({method::Bzip2, 0, std::nullopt}, source, sink);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  ASSERT_EQ(result.status, DecodeStatus::Done) << result.detail;
  EXPECT_TRUE(sink.text == InOnePiece(data).output);
}

}  // namespace
}  // namespace pkunzip
