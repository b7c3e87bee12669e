// Deflate64 as 7-Zip writes it, and hand-made streams that are damaged in one way each.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pkunzip/decoders.h"
#include "pkunzip/test_byte_streams.h"
#include "pkunzip/test_fixture.h"

namespace pkunzip {
namespace {

using test::StringSink;
using test::StringSource;

uint32_t Little(const std::string& bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

struct Member {
  std::string name;
  uint16_t method;
  std::string data;  // as stored
};

// The members of a small archive without zip64 records, found through its directory.
std::vector<Member> Members(const std::string& archive) {
  const size_t end = archive.rfind("PK\x05\x06");
  EXPECT_NE(end, std::string::npos);
  std::vector<Member> members;
  size_t entry = Little(archive, end + 16, 4);
  for (uint32_t i = 0, count = Little(archive, end + 10, 2); i < count; ++i) {
    const uint16_t method = static_cast<uint16_t>(Little(archive, entry + 10, 2));
    const uint32_t storedSize = Little(archive, entry + 20, 4);
    const uint32_t nameBytes = Little(archive, entry + 28, 2);
    const size_t local = Little(archive, entry + 42, 4);
    const size_t data = local + 30 + Little(archive, local + 26, 2) + Little(archive, local + 28, 2);
    members.push_back({archive.substr(entry + 46, nameBytes), method, archive.substr(data, storedSize)});
    entry += 46 + nameBytes + Little(archive, entry + 30, 2) + Little(archive, entry + 32, 2);
  }
  return members;
}

struct Decoded {
  DecodeResult result;
  std::string text;
};

Decoded Inflate64(const std::string& data, size_t pieceBytes = 1 << 20) {
  StringSource in(data, pieceBytes);
  StringSink out;
  const DecodeResult result = Decode({method::Deflate64, 0, std::nullopt}, in, out);
  return {result, out.text};
}

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

std::string Text(size_t size) {
  std::string text;
  for (uint64_t i = 0; text.size() < size; ++i) text += "line " + std::to_string(i * 7919 % 100003) + " of the text\r\n";
  text.resize(size);
  return text;
}

// A stretch of random bytes said over and over: every match lies 40,000 bytes back,
// beyond deflate's window, and runs for the longest length Deflate64 has.
std::string FarRepeats(size_t size) {
  const std::string stretch = RandomBytes(40'000, 7);
  std::string bytes;
  while (bytes.size() < size) bytes += stretch;
  bytes.resize(size);
  return bytes;
}

TEST(Deflate64, DecodesWhat7ZipWritesByteForByte) {
  const test::TempFolder folder;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"text.txt", Text(300'000)},
      {"zeros-64k-less1", std::string(65'535, '\0')},
      {"zeros-64k", std::string(65'536, '\0')},
      {"zeros-64k-more1", std::string(65'537, '\0')},
      {"zeros-4m", std::string(4 << 20, '\0')},
      // Incompressible in the middle: stored blocks between coded ones.
      {"text-random-text", Text(100'000) + RandomBytes(200'000, 1) + Text(100'000)},
      {"far-repeats.bin", FarRepeats(1'000'000)},
      {"tiny.txt", "abcabcabcabcabcabcabcabc"},
  };
  std::vector<std::string> command = {"7z", "a", "-tzip", "-mm=Deflate64", "-mx=9", "out.zip"};
  for (const auto& [name, content] : files) {
    test::WriteFile(folder / name, content);
    command.push_back(name);
  }
  const test::ChildResult made = test::RunChild(command, folder.Path());
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const std::vector<Member> members = Members(test::ReadFile(folder / "out.zip"));
  ASSERT_EQ(members.size(), files.size());
  for (const Member& member : members) {
    SCOPED_TRACE(member.name);
    const auto file = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == member.name; });
    ASSERT_NE(file, files.end());
    ASSERT_EQ(member.method, method::Deflate64);
    // Whole, and read a few bytes at a time (the reader's refill at its edges).
    for (size_t pieceBytes : {size_t{1} << 20, size_t{3}}) {
      const Decoded decoded = Inflate64(member.data, pieceBytes);
      ASSERT_EQ(decoded.result.status, DecodeStatus::Done) << decoded.result.detail;
      EXPECT_TRUE(decoded.text == file->second) << "decoded " << decoded.text.size() << " bytes";
      EXPECT_EQ(decoded.result.unusedInput, 0u);
    }
    // The stream's end is its own: what follows is handed back unused.
    const Decoded followed = Inflate64(member.data + std::string(100, 'x'));
    EXPECT_EQ(followed.result.status, DecodeStatus::Done);
    EXPECT_EQ(followed.result.unusedInput, 100u);
  }
}

// Writes a stream bit by bit: fields least significant bit first, Huffman codes
// most significant bit first.
class BitWriter {
 public:
  BitWriter& Field(uint32_t value, int bitCount) {
    for (int i = 0; i < bitCount; ++i) Bit((value >> i) & 1);
    return *this;
  }
  BitWriter& Code(uint32_t code, int bitCount) {
    for (int i = bitCount - 1; i >= 0; --i) Bit((code >> i) & 1);
    return *this;
  }
  BitWriter& Bytes(const std::string& bytes) {
    for (char c : bytes) Field(static_cast<unsigned char>(c), 8);
    return *this;
  }
  std::string Done() const { return bytes_; }

 private:
  void Bit(uint32_t bit) {
    if (used_ % 8 == 0) bytes_ += '\0';
    if (bit) bytes_.back() = static_cast<char>(bytes_.back() | (1 << (used_ % 8)));
    ++used_;
  }
  std::string bytes_;
  size_t used_ = 0;
};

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
  const std::string original = Text(200'000) + FarRepeats(300'000);
  const test::TempFolder folder;
  test::WriteFile(folder / "data", original);
  ASSERT_EQ(test::RunChild({"7z", "a", "-tzip", "-mm=Deflate64", "out.zip", "data"}, folder.Path()).exitCode, 0);
  const std::string stream = Members(test::ReadFile(folder / "out.zip")).at(0).data;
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
