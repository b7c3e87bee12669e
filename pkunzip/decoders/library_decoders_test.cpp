// Stored, bzip2, LZMA, XZ and zstd members, written by the writers that make them:
// Info-ZIP zip, Python's zipfile and 7-Zip for bzip2, the latter two for LZMA; for XZ and zstd, which no writer
// packaged here puts into a ZIP archive, the data of the member is what the xz and
// zstd tools write.

#include <gtest/gtest.h>

#include <algorithm>

#include "pkunzip/codec_test_support.h"
#include "pkunzip/decoders/test_byte_streams.h"
#include "pkunzip/decoders/method_decoders.h"

namespace pkunzip {
namespace {

using namespace test;

constexpr uint16_t kEndMarkFlag = 1 << 1;

struct Written {
  std::string stream;  // the member's stored data
  uint16_t flags = 0;
};

const std::string kPythonZip =
    "import sys, zipfile\n"
    "with zipfile.ZipFile('archive.zip', 'w', int(sys.argv[1])) as z: z.write('member.bin')\n";

struct Maker {
  const char* what;
  uint16_t method;
  std::vector<std::string> argv;  // run in a folder that holds member.bin
  const char* output;             // the archive, or the stream file the tool writes
};

const Maker kMakers[] = {
    {"stored by zip", method::Stored, {"zip", "-q", "-0", "archive.zip", "member.bin"}, "archive.zip"},
    {"bzip2 by zip", method::Bzip2, {"zip", "-q", "-Z", "bzip2", "archive.zip", "member.bin"}, "archive.zip"},
    {"bzip2 by Python", method::Bzip2, {"python3", "-c", kPythonZip, "12"}, "archive.zip"},
    {"bzip2 by 7z", method::Bzip2, {"7z", "a", "-tzip", "-mm=BZip2", "-bso0", "archive.zip", "member.bin"}, "archive.zip"},
    {"LZMA by Python", method::Lzma, {"python3", "-c", kPythonZip, "14"}, "archive.zip"},
    {"LZMA by 7z", method::Lzma, {"7z", "a", "-tzip", "-mm=LZMA", "-bso0", "archive.zip", "member.bin"}, "archive.zip"},
    {"LZMA by 7z without end mark",
     method::Lzma,
     {"7z", "a", "-tzip", "-mm=LZMA:eos=off", "-bso0", "archive.zip", "member.bin"},
     "archive.zip"},
    {"XZ by xz", method::Xz, {"xz", "-k", "-T1", "member.bin"}, "member.bin.xz"},
    {"zstd by zstd", method::Zstd, {"zstd", "-q", "-k", "member.bin"}, "member.bin.zst"},
};

const std::string& Content() {
  static const std::string content = test::MixedContent(600'000);
  return content;
}

Written Write(const Maker& maker) {
  test::ScratchFolder folder;
  test::WriteFile(folder / "member.bin", Content());
  test::RunTool(maker.argv, folder.Path());
  if (std::string(maker.output) != "archive.zip") return {test::ReadFile(folder / maker.output), 0};
  const test::StoredMember member = test::ReadStoredMember(folder / "archive.zip", "member.bin");
  if (member.method != maker.method) throw std::runtime_error("the writer chose method " + std::to_string(member.method));
  return {member.data, member.flags};
}

TEST(LibraryDecoders, MembersOfEveryWriterDecodeWholeAndEndWhereTheirStreamEnds) {
  const std::string next = "PK\7\x08 and the bytes of the member after it";
  for (const Maker& maker : kMakers) {
    const Written written = Write(maker);
    SCOPED_TRACE(maker.what);
    // A stream with an end mark of its own ends there also when no size is known.
    std::vector<std::optional<uint64_t>> sizes = {Content().size()};
    if (maker.method != method::Lzma || (written.flags & kEndMarkFlag)) sizes.push_back(std::nullopt);
    for (const auto& size : sizes) {
      SCOPED_TRACE(size ? "size known" : "size unknown");
      StringSource source(written.stream, 70'001);
      StringSink sink;
      const DecodeResult result = Decode({maker.method, written.flags, size}, source, sink);
      ASSERT_EQ(result.status, DecodeStatus::Done) << result.detail;
      EXPECT_TRUE(sink.text == Content()) << "decoded " << sink.text.size() << " bytes";
      EXPECT_LE(sink.writes, 10u) << "decoded bytes go out in big pieces";
      if (maker.method == method::Stored) continue;  // the caller ends its source
      const std::string streamAndMore = written.stream + next;
      for (const size_t pieceBytes : {size_t{1} << 20, size_t{4'096}, size_t{1}}) {
        SCOPED_TRACE("followed by more, in pieces of " + std::to_string(pieceBytes));
        StringSource followed(streamAndMore, pieceBytes);
        StringSink out;
        const DecodeResult ended = Decode({maker.method, written.flags, size}, followed, out);
        ASSERT_EQ(ended.status, DecodeStatus::Done) << ended.detail;
        EXPECT_EQ(followed.Offset() - ended.unusedInput, written.stream.size());
        EXPECT_EQ(out.text.size(), Content().size());
      }
    }
  }
}

TEST(LibraryDecoders, AnLzmaEndMarkThatTheFlagsDoNotAnnounceIsTakenInAnyPieces) {
  // Python's member carries a mark; read as if its writer had not said so, the
  // stream ends at the stated size with the mark after it, the mark cut over reads.
  const Maker& python = *std::find_if(std::begin(kMakers), std::end(kMakers),
                                      [](const Maker& maker) { return std::string(maker.what) == "LZMA by Python"; });
  const Written written = Write(python);
  ASSERT_TRUE(written.flags & kEndMarkFlag);
  for (const size_t pieceBytes : {size_t{1}, size_t{3}, size_t{4'096}}) {
    StringSource source(written.stream, pieceBytes);
    StringSink sink;
    const DecodeResult result = Decode({method::Lzma, 0, Content().size()}, source, sink);
    EXPECT_EQ(result.status, DecodeStatus::Done) << "pieces of " << pieceBytes << ": " << result.detail;
    EXPECT_TRUE(sink.text == Content());
  }
}

TEST(LibraryDecoders, DamagedStreamsAreReported) {
  for (const Maker& maker : kMakers) {
    if (maker.method == method::Stored) continue;
    const Written written = Write(maker);
    std::string flipped = written.stream;
    for (size_t at = 0; at < 40 && at < flipped.size(); ++at) flipped[at] = static_cast<char>(~flipped[at]);
    const std::pair<const char*, std::string> cases[] = {
        {"cut in the middle", written.stream.substr(0, written.stream.size() / 2)},
        {"cut by one byte", written.stream.substr(0, written.stream.size() - 1)},
        {"its first bytes changed", flipped},
        {"no data at all", ""},
    };
    for (const auto& [what, data] : cases) {
      SCOPED_TRACE(std::string(maker.what) + ", " + what);
      StringSource source(data);
      StringSink sink;
      const DecodeResult result = Decode({maker.method, written.flags, Content().size()}, source, sink);
      EXPECT_EQ(result.status, DecodeStatus::Damaged);
      EXPECT_FALSE(result.detail.empty());
    }
  }
}

TEST(LibraryDecoders, HeadersThatAskForTooMuchAreRefusedWithoutTheMemory) {
  struct Case {
    const char* what;
    uint16_t method;
    std::string data;
  };
  const Case cases[] = {
      // Version, properties size, then lc/lp/pb and a dictionary of 4 GiB - 1.
      {"LZMA dictionary of 4 GiB", method::Lzma, std::string("\x10\x02\x05\x00\x5d\xff\xff\xff\xff\x00\x00", 11)},
      {"LZMA properties of 6 bytes", method::Lzma, std::string("\x10\x02\x06\x00\x5d\x00\x00\x01\x00\x00\x00", 11)},
      {"LZMA header cut short", method::Lzma, std::string("\x10\x02\x05\x00\x5d", 5)},
      // Magic, a frame header byte, then a window of 2 GiB.
      {"zstd window of 2 GiB", method::Zstd, std::string("\x28\xb5\x2f\xfd\x00\xa8\x01\x00\x00", 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StringSource source(c.data);
    StringSink sink;
    const DecodeResult result = Decode({c.method, 0, std::nullopt}, source, sink);
    EXPECT_EQ(result.status, DecodeStatus::Damaged);
    EXPECT_FALSE(result.detail.empty());
  }
}

}  // namespace
}  // namespace pkunzip
