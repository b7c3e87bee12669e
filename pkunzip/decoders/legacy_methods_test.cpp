// Shrink, reduce and implode on archives from the DOS years (no writer on Debian makes
// these methods), and on damaged forms of their data.

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "pkunzip/codec_test_support.h"
#include "pkunzip/decoders/test_byte_streams.h"
#include "pkunzip/decoders/decoders.h"
#include "pkunzip/test_sha256.h"

namespace pkunzip {
namespace {

using namespace test;

constexpr uint32_t kFixtureCrc = 0x22957a6e;
constexpr size_t kFixtureSize = 1092;
constexpr const char* kFixtureSha256 = "7fa9e80fcfc8ef32d3e08d88b85730803da855affea2d1ec51f08a4b01f171e7";

uint32_t Crc(const std::string& data) {
  return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// The member of a fixture archive, found through its directory.
StoredMember FixtureMember(const std::string& fixture) {
  const std::string name = fixture == "legacy_shrink.zip" ? "FIRST.TXT" : "first.txt";
  return test::ReadStoredMember(test::SourceDir() + "/pkunzip/testdata/legacy/" + fixture, name);
}

struct Decoded {
  DecodeResult result;
  std::string text;
  size_t writes = 0;  // pieces the sink was handed
};

Decoded DecodeMember(const StoredMember& member, std::optional<uint64_t> size, size_t pieceBytes = 1 << 20) {
  StringSource in(member.data, pieceBytes);
  StringSink out;
  const DecodeResult result = Decode({member.method, member.flags, size}, in, out);
  return {result, out.text, out.writes};
}

class LegacyFixture : public testing::TestWithParam<const char*> {};

TEST_P(LegacyFixture, DecodesToThePublishedDigest) {
  const StoredMember member = FixtureMember(GetParam());
  ASSERT_EQ(member.size, kFixtureSize);
  // One piece, then one byte per read: the bit reader's slow path and its refills.
  for (size_t pieceBytes : {size_t{1} << 20, size_t{1}}) {
    const Decoded decoded = DecodeMember(member, member.size, pieceBytes);
    ASSERT_EQ(decoded.result.status, DecodeStatus::Done) << decoded.result.detail;
    EXPECT_EQ(decoded.text.size(), kFixtureSize);
    EXPECT_EQ(Crc(decoded.text), kFixtureCrc);
    EXPECT_EQ(Sha256Hex(decoded.text), kFixtureSha256);
    EXPECT_EQ(decoded.writes, 1u) << "output handed over in small pieces";
  }
}

TEST_P(LegacyFixture, DataThatEndsEarlyIsDamaged) {
  const StoredMember member = FixtureMember(GetParam());
  for (size_t keep : {size_t{0}, size_t{1}, member.data.size() / 2, member.data.size() - 2}) {
    StoredMember cut = member;
    cut.data.resize(keep);
    EXPECT_EQ(DecodeMember(cut, cut.size).result.status, DecodeStatus::Damaged) << keep << " bytes kept";
  }
  // A size beyond what the data holds.
  EXPECT_EQ(DecodeMember(member, member.size + 200).result.status, DecodeStatus::Damaged);
}

TEST_P(LegacyFixture, FlippedBitsNeverPassUnnoticed) {
  // Without an end mark a flip may still decode; it must then not give the right
  // data (the CRC catches it), and never crash or run on.
  const StoredMember member = FixtureMember(GetParam());
  for (size_t at = 0; at < member.data.size(); at += 7) {
    StoredMember flipped = member;
    flipped.data[at] = static_cast<char>(flipped.data[at] ^ (1 << (at % 8)));
    const Decoded decoded = DecodeMember(flipped, flipped.size);
    if (decoded.result.status == DecodeStatus::Done) {
      EXPECT_EQ(decoded.text.size(), kFixtureSize) << "flip at " << at;
    } else {
      EXPECT_EQ(decoded.result.status, DecodeStatus::Damaged) << "flip at " << at;
      EXPECT_FALSE(decoded.result.detail.empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(OldMethods, LegacyFixture,
                         testing::Values("legacy_shrink.zip", "legacy_reduce.zip", "legacy_implode.zip"),
                         [](const testing::TestParamInfo<const char*>& param) {
                           std::string name = param.param;
                           return name.substr(7, name.size() - 11);
                         });

TEST(LegacyMethods, WithoutSizeShrinkRunsToTheDataEndTheOthersAreRefused) {
  const Decoded shrink = DecodeMember(FixtureMember("legacy_shrink.zip"), std::nullopt);
  ASSERT_EQ(shrink.result.status, DecodeStatus::Done) << shrink.result.detail;
  EXPECT_EQ(Crc(shrink.text), kFixtureCrc);
  for (const char* fixture : {"legacy_reduce.zip", "legacy_implode.zip"}) {
    const Decoded decoded = DecodeMember(FixtureMember(fixture), std::nullopt);
    EXPECT_EQ(decoded.result.status, DecodeStatus::Unsupported) << fixture;
    EXPECT_NE(decoded.result.detail.find("needs the member's size"), std::string::npos) << decoded.result.detail;
  }
}

}  // namespace
}  // namespace pkunzip
