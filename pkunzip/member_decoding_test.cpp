/*
 * Decodes members end to end from small archives built on the spot by script snippets, bsdtar and
 * 7z, and compares the plain data or the exact failure line. The fixture opens the archive, runs
 * DecodeMember into a string and turns a Failure into its text, so that one string comparison
 * covers both outcomes. The tests take real entry records and spoil them, or the archive's bytes,
 * before decoding. The last test needs no archive: it drives a ProgressLine with made-up times.
 */
#include "pkunzip/member_decoding.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <sstream>

#include "pkunzip/failure.h"
#include "pkunzip/host_folder.h"
#include "pkunzip/listing.h"
#include "pkunzip/restore.h"
#include "pkunzip/progress_line.h"
#include "pkunzip/decoders/test_byte_streams.h"
#include "pkunzip/test_fixture.h"

namespace pkunzip {
namespace {

namespace fs = std::filesystem;
using namespace test;

class MemberDecodingTest : public ::testing::Test {
 protected:
  // The member's data, or the one line of its failure.
  std::string Decoded(const EntryRecord& entry, Prompts& prompts) {
    // The archive is opened anew for each call, so a test may rewrite T.ZIP between two calls and
    // have the second one read the changed bytes.
    const Archive archive(temp / "T.ZIP", "T.ZIP");
    StringSink sink;
    try {
      DecodeMember(archive, entry, DescribeEntry(entry), prompts, sink, "M");
    } catch (const Failure& failure) {
      // Whatever reached the sink before the failure is dropped; a test sees either whole data or
      // the failure line, not a mix.
      return failure.what();
    }
    return sink.text;
  }
  std::string Decoded(const EntryRecord& entry) {
    // With no terminal an encrypted member is refused, so encrypted entries need the overload that
    // takes prompts.
    NoTerminal none;
    return Decoded(entry, none);
  }
  ScratchFolder temp;
};

TEST_F(MemberDecodingTest, SizesLostToADamagedDirectoryComeFromTheDataDescriptor) {
  // As a scan of local headers gives a member whose sizes follow its data.
  MakeZip(temp / "T.ZIP", R"(
z.add("SIGNED.TXT", b"signed descriptor " * 500, descriptor="signed")
z.add("BARE.TXT", b"descriptor without signature " * 500, descriptor="unsigned")
z.add("BROKEN.TXT", b"a descriptor that disagrees " * 500, descriptor="unsigned", crc=1)
z.add("STORED.TXT", b"stored data", method=STORED, descriptor="signed")
)");
  const Archive archive(temp / "T.ZIP", "T.ZIP");
  std::vector<EntryRecord> lost;
  for (size_t index = 0; index < archive.Count(); ++index) lost.push_back(archive.Record(index));
  for (EntryRecord& entry : lost) {
    // Without known sizes the decoder gets no declared size and must find the member's end itself.
    // The zeroed CRC and sizes make sure that the values checked afterwards come from the
    // descriptor.
    entry.sizesKnown = false;
    entry.crc = 0;
    entry.size = entry.compressedSize = 0;
  }
  const auto repeated = [](const std::string& piece) {
    std::string text;
    for (int i = 0; i < 500; ++i) text += piece;
    return text;
  };
  EXPECT_EQ(Decoded(lost[0]), repeated("signed descriptor "));
  EXPECT_EQ(Decoded(lost[1]), repeated("descriptor without signature "));
  // The descriptor is found, as its compressed size fits the bytes read, so the failure comes from
  // the CRC comparison and not from a missing descriptor.
  EXPECT_EQ(Decoded(lost[2]), "M: damaged data (CRC error); nothing restored");
  // Stored data goes on until its length is used up; with the length lost it is refused before any
  // of it is read.
  EXPECT_EQ(Decoded(lost[3]), "M: its sizes are lost, and its data has no end mark of its own; nothing restored");

  // Such records stand in for the directory: listed and restored like any other.
  const Archive scanned(temp / "T.ZIP", "T.ZIP", lost);
  uint64_t count = 0;
  EXPECT_EQ(MemberListOf(scanned, count), "SIGNED.TXT\r\nBARE.TXT\r\nBROKEN.TXT\r\nSTORED.TXT\r\n");
  fs::create_directory(temp / "out");
  FolderHandle root(open((temp / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  NoTerminal none;
  std::ostringstream report, errors;
  // The name is asked for in lower case and still finds BARE.TXT, which is restored under the
  // archive's own spelling.
  EXPECT_EQ(RestoreRequested(scanned, "bare.txt", root.Fd(), none, report, errors), exit_code::Done) << errors.str();
  EXPECT_EQ(ReadFile(temp / "out" / "BARE.TXT"), repeated("descriptor without signature "));
}

TEST_F(MemberDecodingTest, EncryptedMemberWithLostSizesEndsAtItsDescriptor) {
  // bsdtar streams: a data descriptor after each member, the check byte from the time.
  MakeZip(temp / "T.ZIP", R"(
import os
open("secret.txt", "w").write("the secret text " * 300)
open("after.txt", "w").write("next member")
subprocess.run(["bsdtar", "--format=zip", "--options", "zip:encryption=zipcrypt", "--passphrase", "pw", "-cf",
                os.path.basename(out), "secret.txt", "after.txt"], check=True)
)");
  EntryRecord entry = Archive(temp / "T.ZIP", "T.ZIP").Record(0);
  ASSERT_NE(entry.flags & 0x8, 0) << "no data descriptor";
  // The readable range now runs to the end of the file, over the next member too. Decoding must
  // stop at the deflate end, and the encryption header must count towards the compressed size the
  // descriptor states.
  entry.sizesKnown = false;
  ScriptedPrompts prompts;
  prompts.secrets = {"pw"};
  EXPECT_EQ(Decoded(entry, prompts), ReadFile(temp / "secret.txt"));
}

TEST_F(MemberDecodingTest, AesTellsAWrongPasswordFromDamagedData) {
  MakeZip(temp / "T.ZIP", R"(
import os
open("secret.txt", "w").write("the secret text " * 100)
subprocess.run(["7z", "a", "-tzip", "-pright", "-mem=AES256", "-mm=Copy", os.path.basename(out), "secret.txt"],
               check=True, stdout=subprocess.DEVNULL)
)");
  const EntryRecord entry = Archive(temp / "T.ZIP", "T.ZIP").Record(0);
  ScriptedPrompts wrong;
  wrong.secrets = {"one", "two", "three"};
  EXPECT_EQ(Decoded(entry, wrong), "M: wrong password; nothing restored");
  // Three answers use up the tries: the first question is plain, the next two say why they are
  // asked, and no fourth follows.
  EXPECT_EQ(wrong.asked, (std::vector<std::string>{"Password for M: ", "Wrong password. Password for M: ",
                                                   "Wrong password. Password for M: "}));

  ScriptedPrompts secondTry;
  secondTry.secrets = {"wrong", "right"};
  EXPECT_EQ(Decoded(entry, secondTry), ReadFile(temp / "secret.txt"));

  // One byte changed in the encrypted data: the code does not match.
  std::string bytes = ReadFile(temp / "T.ZIP");
  // 30 bytes of fixed header, the name and 200 bytes more lie beyond the salt and the verifier,
  // inside the 1600 bytes of encrypted text. The password is therefore still accepted.
  bytes[static_cast<size_t>(entry.localHeaderOffset) + 30 + entry.name.size() + 200] ^= 1;
  WriteFile(temp / "T.ZIP", bytes);
  ScriptedPrompts right;
  right.secrets = {"right"};
  // Copied data has no structure that could fail to decode, and the authentication code is checked
  // before the CRC, so this is the message that appears.
  EXPECT_EQ(Decoded(entry, right), "M: damaged data (its authentication code does not match); nothing restored");
}

TEST(ProgressLine, QuietForHalfASecondThenAFewTimesASecondThenCleared) {
  ScriptedPrompts terminal;
  const auto start = ProgressLine::Clock::time_point{} + std::chrono::hours(1);
  {
    ProgressLine line(terminal, "BIG.BIN", 1000, start);
    using std::chrono::milliseconds;
    // Times are passed in, so the test does not wait for a real clock.
    line.Update(100, start + milliseconds(400));
    EXPECT_TRUE(terminal.progress.empty()) << "a short restore shows nothing";
    line.Update(300, start + milliseconds(600));
    line.Update(350, start + milliseconds(700));
    line.Update(900, start + milliseconds(900));
    // 300 of 1000 bytes gives 30%. The update at 700 ms comes only 100 ms after that one and is
    // skipped; the one at 900 ms is 300 ms after it and shows.
    EXPECT_EQ(terminal.progress, (std::vector<std::string>{"BIG.BIN: 30%", "BIG.BIN: 90%"}));
  }
  // The block's end destroyed the line, and that wrote the empty text.
  EXPECT_EQ(terminal.progress.back(), "") << "cleared for the one-line result";

  NoTerminal none;
  ProgressLine quiet(none, "BIG.BIN", 1000, start);
  quiet.Update(500, start + std::chrono::seconds(5));  // nothing to show it on, nothing asked
}

}  // namespace
}  // namespace pkunzip
