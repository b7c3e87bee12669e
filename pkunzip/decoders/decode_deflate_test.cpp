/*
 * Checks DecodeDeflate against streams made by real archivers and against damaged ones. The
 * archivers run in scratch folders, and the member's compressed bytes are lifted out of the
 * archive and fed through a StringSource in pieces of a chosen size. Most cases run once with a
 * stated size and once without, to reach both inflaters. Besides the output, the tests pin down
 * the status, the count of unused input and what happens when the sink throws.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "pkunzip/codec_test_support.h"
#include "pkunzip/decoders/test_byte_streams.h"
#include "pkunzip/decoders/method_decoders.h"

namespace pkunzip {
namespace {

using namespace test;

// A small stated size takes the linked inflater (zlib), no size the loaded one
// (ISA-L, where present): each case runs through both.
const std::optional<uint64_t> kInflaterChoices[] = {uint64_t{1}, std::nullopt};

// A command line that must end where the archive name belongs, because the test appends that name
// and then the member's.
struct Writer {
  const char* name;
  std::vector<std::string> argv;  // the archive and the file follow
};

// The 7z entry names Deflate explicitly, and bsdtar's -cf stands last because its f takes the
// archive name that follows.
const Writer kWriters[] = {
    {"zip", {"zip", "-q", "-X"}},
    {"7z", {"7z", "a", "-tzip", "-mm=Deflate", "-bso0"}},
    {"bsdtar", {"bsdtar", "--format", "zip", "-cf"}},
};

struct Content {
  const char* what;
  std::string data;
};

TEST(DecodeDeflate, MembersOfEveryWriterInflateWhole) {
  // 262,214 zero bytes: the output of a full 256 KiB buffer was still held in the
  // inflater when the input was used up, and the member was taken for damaged.
  const Content contents[] = {
      {"262,214 zero bytes", std::string(262'214, '\0')},
      {"mixed text and bytes", test::MixedContent(1'500'000)},
      {"one line", "a short member\r\n"},
      {"empty", ""},
  };
  for (const Writer& writer : kWriters) {
    for (const Content& content : contents) {
      // A new folder for each pair, so an archiver cannot add to an archive left by the round
      // before.
      test::ScratchFolder folder;
      test::WriteFile(folder / "member.bin", content.data);
      std::vector<std::string> argv = writer.argv;
      argv.push_back("archive.zip");
      argv.push_back("member.bin");
      test::RunTool(argv, folder.Path());
      const test::StoredMember member = test::ReadStoredMember(folder / "archive.zip", "member.bin");
      if (member.method != method::Deflate) continue;  // stored, as an empty member may be
      // The stated size of 1 is wrong for these contents, yet the whole content is expected: the
      // size must not cut the output.
      for (const auto& size : kInflaterChoices) {
        SCOPED_TRACE(std::string(writer.name) + ", " + content.what + (size ? ", zlib" : ", ISA-L"));
        StringSource source(member.data, 70'001);
        StringSink sink;
        const DecodeResult result = DecodeDeflate({method::Deflate, 0, size}, source, sink);
        ASSERT_EQ(result.status, DecodeStatus::Done) << result.detail;
        // Compared inside EXPECT_TRUE so that a failure prints a byte count and not megabytes of
        // data.
        EXPECT_TRUE(sink.text == content.data) << "inflated " << sink.text.size() << " bytes";
      }
    }
  }
}

// Returns the bare deflate stream that zip makes of the data. The member's method is not checked,
// so callers need a level and data that zip really compresses; a stored member would come back as
// plain bytes.
std::string RawDeflate(const std::string& data, int level) {
  test::ScratchFolder folder;
  test::WriteFile(folder / "member.bin", data);
  test::RunTool({"zip", "-q", "-X", "-" + std::to_string(level), "archive.zip", "member.bin"}, folder.Path());
  return test::ReadStoredMember(folder / "archive.zip", "member.bin").data;
}

TEST(DecodeDeflate, TellsHowMuchWasReadPastTheStreamsEnd) {
  // A reader that finds a member's end by inflating it (no sizes before the data)
  // needs the bytes read past the end, whatever the pieces the source gives.
  const std::string stream = RawDeflate(test::MixedContent(700'000), 6);
  // The tail opens with the signature of a zip data descriptor, the record that follows a member
  // whose sizes were not known beforehand.
  const std::string followed = stream + "PK\7\x08 and the bytes of the member after it";
  // A piece of 1 MiB takes in the stream and its tail at once, while pieces of one byte make every
  // boundary fall between two reads.
  for (const size_t pieceBytes : {size_t{1} << 20, size_t{70'001}, size_t{4'096}, size_t{1}}) {
    for (const auto& size : kInflaterChoices) {
      SCOPED_TRACE("pieces of " + std::to_string(pieceBytes) + (size ? ", zlib" : ", ISA-L"));
      StringSource source(followed, pieceBytes);
      StringSink sink;
      const DecodeResult result = DecodeDeflate({method::Deflate, 0, size}, source, sink);
      ASSERT_EQ(result.status, DecodeStatus::Done) << result.detail;
      // If the source has handed out everything, its offset is 41 bytes beyond the stream, the
      // length of the tail, and unusedInput must be 41.
      EXPECT_EQ(source.Offset() - result.unusedInput, stream.size());
      EXPECT_EQ(sink.text.size(), 700'000u);
    }
  }
}

TEST(DecodeDeflate, DamagedStreamsAreReportedNotInflated) {
  const std::string stream = RawDeflate(test::MixedContent(400'000), 9);
  struct Case {
    const char* what;
    std::string data;
  };
  // In 0x07 the last-block bit is set and the type is 3. The stored block states length 5 with
  // complement 0, where 0xfffa would match. Both strings give their length because they contain
  // zero bytes.
  const Case cases[] = {
      {"cut in the middle", stream.substr(0, stream.size() / 2)},
      {"cut before the final block's end", stream.substr(0, stream.size() - 1)},
      {"no data at all", ""},
      {"a reserved block type", std::string("\x07\x00\x00\x00", 4)},
      {"a stored block whose length check fails", std::string("\x01\x05\x00\x00\x00hello", 10)},
  };
  for (const Case& c : cases) {
    for (const auto& size : kInflaterChoices) {
      SCOPED_TRACE(std::string(c.what) + (size ? ", zlib" : ", ISA-L"));
      StringSource source(c.data);
      StringSink sink;
      const DecodeResult result = DecodeDeflate({method::Deflate, 0, size}, source, sink);
      // The sink's text is not examined, as bytes decoded before the damage may have reached it.
      EXPECT_EQ(result.status, DecodeStatus::Damaged);
      EXPECT_FALSE(result.detail.empty());
    }
  }
}

// Even an empty deflate stream has a block header, so no input at all counts as damage unless the
// size says that nothing was expected.
TEST(DecodeDeflate, NoDataAtAllIsAnEmptyMemberOnlyWhenItsSizeIsZero) {
  const std::pair<std::optional<uint64_t>, DecodeStatus> cases[] = {
      {uint64_t{0}, DecodeStatus::Done},
      {uint64_t{5}, DecodeStatus::Damaged},
      {std::nullopt, DecodeStatus::Damaged},
  };
  for (const auto& [size, expected] : cases) {
    StringSource source("");
    StringSink sink;
    // A failure shows 999 for the case without a size.
    EXPECT_EQ(DecodeDeflate({method::Deflate, 0, size}, source, sink).status, expected) << size.value_or(999);
    EXPECT_EQ(sink.text, "");
  }
}

// The sink's exception has to leave DecodeDeflate as it is, not come back as a Damaged result that
// would blame the data.
TEST(DecodeDeflate, AFailingSinkStopsTheInflater) {
  class FullDisk : public ByteSink {
   public:
    void Write(const unsigned char*, size_t) override { throw std::runtime_error("disk full"); }
  };
  const std::string stream = RawDeflate(test::MixedContent(400'000), 6);
  for (const auto& size : kInflaterChoices) {
    StringSource source(stream);
    FullDisk sink;
    EXPECT_THROW(DecodeDeflate({method::Deflate, 0, size}, source, sink), std::runtime_error);
  }
}

}  // namespace
}  // namespace pkunzip
