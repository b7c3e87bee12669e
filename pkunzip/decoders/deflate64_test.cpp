// Deflate64 as 7-Zip writes it, and hand-made streams that are damaged in one way each.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pkunzip/codec_test_support.h"
#include "pkunzip/decoders/test_byte_streams.h"
#include "pkunzip/decoders/decoders.h"
#include "pkunzip/decoders/test_bit_writer.h"

namespace pkunzip {
namespace {

using namespace test;

struct Decoded {
  DecodeResult result;
  std::string text;
  size_t writes = 0;  // pieces the sink was handed
};

Decoded Inflate64(const std::string& data, size_t pieceBytes = 1 << 20) {
  StringSource in(data, pieceBytes);
  StringSink out;
  const DecodeResult result = Decode({method::Deflate64, 0, std::nullopt}, in, out);
  return {result, out.text, out.writes};
}

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

// A stretch of random bytes said over and over: every match lies 40,000 bytes back,
// beyond deflate's window, and runs as long as the writer lets it.
std::string FarRepeats(size_t size) {
  const std::string stretch = RandomBytes(40'000, 7);
  std::string bytes;
  while (bytes.size() < size) bytes += stretch;
  bytes.resize(size);
  return bytes;
}

TEST(Deflate64, DecodesWhat7ZipWritesByteForByte) {
  const test::ScratchFolder folder;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"mixed.txt", test::MixedContent(300'000)},
      {"zeros-64k-less1", std::string(65'535, '\0')},
      {"zeros-64k", std::string(65'536, '\0')},
      {"zeros-64k-more1", std::string(65'537, '\0')},
      {"zeros-4m", std::string(4 << 20, '\0')},
      // Incompressible in the middle: stored blocks between coded ones.
      {"text-random-text", test::MixedContent(100'000) + RandomBytes(200'000, 1) + test::MixedContent(100'000)},
      {"far-repeats.bin", FarRepeats(1'000'000)},
      {"tiny.txt", "abcabcabcabcabcabcabcabc"},
  };
  std::vector<std::string> command = {"7z", "a", "-tzip", "-mm=Deflate64", "-mx=9", "out.zip"};
  for (const auto& [name, content] : files) {
    test::WriteFile(folder / name, content);
    command.push_back(name);
  }
  test::RunTool(command, folder.Path());
  for (const auto& [name, content] : files) {
    SCOPED_TRACE(name);
    const test::StoredMember member = test::ReadStoredMember(folder / "out.zip", name);
    ASSERT_EQ(member.method, method::Deflate64);
    // Whole, and read a few bytes at a time (the reader's refill at its edges).
    for (size_t pieceBytes : {size_t{1} << 20, size_t{3}}) {
      const Decoded decoded = Inflate64(member.data, pieceBytes);
      ASSERT_EQ(decoded.result.status, DecodeStatus::Done) << decoded.result.detail;
      EXPECT_TRUE(decoded.text == content) << "decoded " << decoded.text.size() << " bytes";
      EXPECT_EQ(decoded.result.unusedInput, 0u);
      EXPECT_LE(decoded.writes, 1 + content.size() / (64 * 1024)) << "output handed over in small pieces";
    }
    // The stream's end is its own: what follows is handed back unused.
    const Decoded followed = Inflate64(member.data + std::string(100, 'x'));
    EXPECT_EQ(followed.result.status, DecodeStatus::Done);
    EXPECT_EQ(followed.result.unusedInput, 100u);
  }
}

// Fixed-code symbols: literals 0-143 and lengths 280-287 have 8 bits, 256-279 7 bits.
BitWriter FixedBlock(bool last) { return std::move(BitWriter().Field(last, 1).Field(1, 2)); }
constexpr uint32_t kEndOfBlock = 0;  // 7-bit code of symbol 256
constexpr uint32_t kLength3 = 1;     // 7-bit code of symbol 257
constexpr uint32_t kLength285 = 0xc5;  // 8-bit code of symbol 285
uint32_t FixedLiteral(unsigned char c) { return 0x30u + c; }  // 8 bits, for c < 144

TEST(Deflate64, HandMadeStreamsDecode) {
  // A stored block of 40,000 bytes, then a fixed block whose one match uses distance
  // code 30 (32,769 + 14 extra bits), a code plain deflate does not have.
  const std::string stretch = RandomBytes(40'000, 3);
  // Not the last block, type 0, padding to the byte; LEN 40,000 and its complement.
  const std::string stored = std::string("\x00\x40\x9c\xbf\x63", 5) + stretch;
  const uint32_t distance = 40'000;
  const std::string fixed = FixedBlock(true)
                                .Code(kLength3, 7)
                                .Code(30, 5)
                                .Field(distance - 32'769, 14)
                                .Code(kEndOfBlock, 7)
                                .Done();
  const Decoded far = Inflate64(stored + fixed);
  ASSERT_EQ(far.result.status, DecodeStatus::Done) << far.result.detail;
  EXPECT_TRUE(far.text == stretch + stretch.substr(0, 3));

  // Length code 285 takes 16 extra bits in Deflate64 (lengths 3 to 65,538; 7-Zip
  // writes none longer than 257, other writers do).
  const std::string longest = FixedBlock(true)
                                  .Code(FixedLiteral('a'), 8)
                                  .Code(kLength285, 8)
                                  .Field(65'535, 16)
                                  .Code(0, 5)
                                  .Code(kLength285, 8)
                                  .Field(0, 16)
                                  .Code(0, 5)
                                  .Code(kEndOfBlock, 7)
                                  .Done();
  const Decoded repeated = Inflate64(longest);
  ASSERT_EQ(repeated.result.status, DecodeStatus::Done) << repeated.result.detail;
  EXPECT_TRUE(repeated.text == std::string(1 + 65'538 + 3, 'a')) << repeated.text.size();
}

TEST(Deflate64, DamagedStreamsAreReportedNeverDecoded) {
  // A dynamic block whose 19 code-length codes all claim one bit.
  BitWriter oversubscribed;
  oversubscribed.Field(1, 1).Field(2, 2).Field(0, 5).Field(0, 5).Field(15, 4);
  for (int i = 0; i < 19; ++i) oversubscribed.Field(1, 3);
  const struct {
    const char* what;
    std::string stream;
    const char* detail;
  } cases[] = {
      {"no data", "", "ends early"},
      {"block type 3", BitWriter().Field(1, 1).Field(3, 2).Done(), "invalid block type"},
      {"stored length and its complement disagree", std::string("\x01\x05\x00\x05\x00", 5), "stored block length"},
      {"stored block cut short", std::string("\x01\x05\x00\xfa\xff" "ab", 7), "ends early"},
      {"code-length code over-subscribed", oversubscribed.Done(), "code lengths"},
      {"match before the start of the output", FixedBlock(true).Code(kLength3, 7).Code(0, 5).Code(kEndOfBlock, 7).Done(),
       "too far back"},
      {"match one byte too far back",
       FixedBlock(true).Code(FixedLiteral('a'), 8).Code(kLength3, 7).Code(1, 5).Code(kEndOfBlock, 7).Done(),
       "too far back"},
      {"length symbol 286", FixedBlock(true).Code(0xc6, 8).Done(), "invalid literal/length code"},
      {"last block without its end", FixedBlock(true).Code(FixedLiteral('a'), 8).Done(), "ends early"},
      {"no last block", FixedBlock(false).Code(kEndOfBlock, 7).Done(), "ends early"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Read whole and a byte at a time.
    for (size_t pieceBytes : {size_t{1} << 20, size_t{1}}) {
      const Decoded decoded = Inflate64(c.stream, pieceBytes);
      EXPECT_EQ(decoded.result.status, DecodeStatus::Damaged);
      EXPECT_NE(decoded.result.detail.find(c.detail), std::string::npos) << decoded.result.detail;
    }
  }
}

TEST(Deflate64, CutOrFlippedStreamsEndWithinBounds) {
  const std::string original = test::MixedContent(200'000) + FarRepeats(300'000);
  const test::ScratchFolder folder;
  test::WriteFile(folder / "data", original);
  test::RunTool({"7z", "a", "-tzip", "-mm=Deflate64", "out.zip", "data"}, folder.Path());
  const std::string stream = test::ReadStoredMember(folder / "out.zip", "data").data;
  for (size_t keep : {size_t{1}, size_t{100}, stream.size() / 2, stream.size() - 1}) {
    EXPECT_EQ(Inflate64(stream.substr(0, keep)).result.status, DecodeStatus::Damaged) << keep << " bytes kept";
  }
  // A flipped bit gives damage, or data that is not the original (which the member's
  // CRC then catches).
  for (size_t at = 0; at < stream.size(); at += stream.size() / 40) {
    std::string flipped = stream;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x10);
    const Decoded decoded = Inflate64(flipped);
    if (decoded.result.status == DecodeStatus::Done) {
      EXPECT_FALSE(decoded.text == original) << "flip at " << at;
    } else {
      EXPECT_EQ(decoded.result.status, DecodeStatus::Damaged) << "flip at " << at;
    }
  }
}

}  // namespace
}  // namespace pkunzip
