#include "pkunzip/container/central_directory.h"

#include <gtest/gtest.h>

#include "pkunzip/container/archive.h"
#include "pkunzip/container/archive_error.h"
#include "pkunzip/listing.h"
#include "pkunzip/test_fixture.h"

namespace pkunzip {
namespace {

namespace fs = std::filesystem;
using namespace test;

class CentralDirectoryTest : public ::testing::Test {
 protected:
  std::string ListOf(const fs::path& path) { return MemberListOfFile(path); }
  // The member's data as the restore reads it: through the offsets of the record.
  std::string FirstLocalHeaderAt(const fs::path& path) {
    const Archive archive(path, "T.ZIP");
    const auto bytes = archive.File().Read(archive.Record(0).localHeaderOffset, 4);
    return std::string(bytes.begin(), bytes.end());
  }
  ScratchFolder folder;
};

TEST_F(CentralDirectoryTest, DataInFrontOfTheArchiveShiftsEveryOffset) {
  MakeZip(folder / "PLAIN.ZIP", R"(
import os
open("a.txt", "w").write("alpha")
open("b.txt", "w").write("beta")
subprocess.run(["zip", "-q", os.path.basename(out), "a.txt", "b.txt"], check=True)
)");
  // A self-extractor's stub in front, as "cat stub archive" makes it: offsets unchanged.
  WriteFile(folder / "T.ZIP", std::string(4096, 'S') + ReadFile(folder / "PLAIN.ZIP"));
  EXPECT_EQ(ListOf(folder / "T.ZIP"), "a.txt\r\nb.txt\r\n");
  EXPECT_EQ(FirstLocalHeaderAt(folder / "T.ZIP"), "PK\x03\x04");
}

TEST_F(CentralDirectoryTest, EndRecordCandidatesThatDoNotFitAreSkipped) {
  // A comment holding the end record's signature, nearer the end than the real one.
  MakeZip(folder / "COMMENT.ZIP", R"(
with zipfile.ZipFile(out, "w") as zf:
    zf.writestr("a.txt", "alpha")
    zf.comment = b"see PK\x05\x06" + b"\x00" * 4 + b"\x01\x00\x01\x00" + b"\xff" * 10 + b" end"
)");
  EXPECT_EQ(ListOf(folder / "COMMENT.ZIP"), "a.txt\r\n");

  // Bytes that look like a zip64 locator at the end of the last name, before the end record.
  MakeZip(folder / "LOCATOR.ZIP",
          R"(z.add(b"first.txt", b"1"); z.add(b"last" + b"PK\x06\x07" + b"\x00" * 4 + b"\x10" * 8 + b"\x01\x00\x00\x00", b"2"))");
  EXPECT_EQ(ListOf(folder / "LOCATOR.ZIP").substr(0, 11), "first.txt\r\n");
}

TEST_F(CentralDirectoryTest, MaskedEndRecordFieldsComeFromTheZip64Record) {
  // Every field of the end record left to the zip64 record, the disk numbers too: the
  // archive is not "split" once they are resolved.
  MakeZip(folder / "T.ZIP", R"(z.add("A.TXT", b"a", zip64=True); z.add("B.TXT", b"b", zip64=True))");
  std::string bytes = ReadFile(folder / "T.ZIP");
  const size_t end = bytes.rfind("PK\x05\x06");
  bytes.replace(end + 4, 4, "\xff\xff\xff\xff");
  WriteFile(folder / "T.ZIP", bytes);
  EXPECT_EQ(ListOf(folder / "T.ZIP"), "A.TXT\r\nB.TXT\r\n");
}

TEST_F(CentralDirectoryTest, MoreThan65535EntriesWithoutZip64AreAllRead) {
  // The 16-bit count holds the count modulo 65,536, as some writers leave it.
  MakeZip(folder / "T.ZIP", R"(
for i in range(65540):
    z.add("F%05d" % i, b"", method=STORED)
)");
  const Archive archive(folder / "T.ZIP", "T.ZIP");
  ASSERT_EQ(archive.Count(), 65540u);
  EXPECT_EQ(archive.Record(archive.Count() - 1).name, "F65539");

  // A count that disagrees with the entries otherwise is damage.
  std::string bytes = ReadFile(folder / "T.ZIP");
  bytes[bytes.size() - 12] = 5;
  bytes[bytes.size() - 14] = 5;
  WriteFile(folder / "T.ZIP", bytes);
  EXPECT_THROW(Archive(folder / "T.ZIP", "T.ZIP"), ArchiveError);
}

// A copy still being written, a medium going away: the file is cut while the listing
// reads its directory (of 500 KB here). The directory's bytes are the program's own,
// read once, so what was read stays readable and nothing dies of a signal.
TEST_F(CentralDirectoryTest, AnArchiveCutWhileReadLeavesTheDirectoryReadable) {
  MakeZip(folder / "T.ZIP", R"(
for i in range(4000):
    z.add(("FOLDER/%04d" % i + "x" * 70).encode(), b"", method=STORED)
)");
  const Archive archive(folder / "T.ZIP", "T.ZIP");
  fs::resize_file(folder / "T.ZIP", 0);
  ASSERT_EQ(archive.Count(), 4000u);
  size_t nameBytes = 0;
  for (size_t i = 0; i < archive.Count(); ++i) nameBytes += archive.NameFields(i).name.size();
  EXPECT_EQ(nameBytes, 4000u * 81);
  // The members' data is gone with the file: a read says so rather than faulting.
  EXPECT_THROW(archive.File().Read(archive.Record(0).localHeaderOffset, 30), ArchiveError);
}

TEST_F(CentralDirectoryTest, DirectoryLargerThanWhatIsHeldWholeIsReadAWindowAtATime) {
  // 80 entries of 60 KB extra fields: 4.8 MB, entries across every window's edge.
  MakeZip(folder / "T.ZIP", R"(
import struct
for i in range(80):
    z.add("F%02d.TXT" % i, b"data %d" % i, method=STORED,
          central_extra=struct.pack("<HH", 0x9999, 60000) + bytes([i]) * 60000)
)");
  ASSERT_GT(fs::file_size(folder / "T.ZIP"), CentralDirectory::kWholeDirectoryBytes);
  std::string expected;
  for (int i = 0; i < 80; ++i) expected += "F" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".TXT\r\n";
  EXPECT_EQ(ListOf(folder / "T.ZIP"), expected);

  const Archive archive(folder / "T.ZIP", "T.ZIP");
  ASSERT_EQ(archive.Count(), 80u);
  // Back and forth, as a restore asks: each entry whole, its data where it says.
  for (const size_t index : {79u, 0u, 41u, 40u, 17u}) {
    const EntryRecord record = archive.Record(index);
    EXPECT_EQ(record.extra, "\x99\x99\x60\xEA" + std::string(60000, static_cast<char>(index))) << index;
    EXPECT_EQ(archive.NameFields(index).name, record.name) << index;
    const auto data = archive.File().Read(archive.SpanOf(index).localHeaderOffset + 30 + record.name.size(),
                                          record.compressedSize);
    EXPECT_EQ(std::string(data.begin(), data.end()), "data " + std::to_string(index)) << index;
  }

  std::string bytes = ReadFile(folder / "T.ZIP");
  bytes[bytes.size() - 12] = 81;  // 81 entries claimed
  bytes[bytes.size() - 14] = 81;
  WriteFile(folder / "T.ZIP", bytes);
  EXPECT_THROW(Archive(folder / "T.ZIP", "T.ZIP"), ArchiveError);
}

}  // namespace
}  // namespace pkunzip
