#include "pkunzip/container/split_pieces.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "pkunzip/test_fixture.h"

namespace pkunzip {
namespace {

namespace fs = std::filesystem;
using namespace test;

std::string ReadAll(const ArchiveBytes& bytes) {
  std::string all(bytes.Size(), '\0');
  EXPECT_EQ(bytes.ReadAt(0, reinterpret_cast<unsigned char*>(all.data()), all.size()), all.size());
  return all;
}

class SplitPiecesTest : public ::testing::Test {
 protected:
  // 60 members of 5 KB that compress to about 3 KB: three pieces of 64 KiB and the last.
  void Split() {
    MakeZip(temp / "BACKUP.zip",
            "import random\n"
            "rng = random.Random(3)\n"
            "files = []\n"
            "for i in range(60):\n"
            "    name = 'm%02d.txt' % i\n"
            "    open(name, 'wb').write(bytes(rng.choice(b'0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+/') for _ in range(5000)))\n"
            "    files.append(name)\n"
            "subprocess.run(['zip', '-q', '-s', '64k', out] + files, check=True)\n");
    for (int i = 0; i < 60; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "m%02d.txt", i);
      fs::remove(temp / name);
    }
  }
  std::string Joined() const {
    std::string joined;
    for (const char* piece : {"BACKUP.z01", "BACKUP.z02", "BACKUP.z03", "BACKUP.zip"}) {
      joined += ReadFile(temp / piece);
    }
    return joined;
  }
  // The unzip program run in the scratch folder, with at most `descriptors` open files.
  ChildResult Pkunzip(const std::vector<std::string>& arguments, int descriptors = 1024) {
    std::vector<std::string> argv{"sh", "-c", "ulimit -n " + std::to_string(descriptors) + " && exec \"$0\" \"$@\"",
                                  test::Pkunzip()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunChild(argv, temp.Path(), {{"ARCPICK_DRIVE_C", temp.Path().string()}});
  }
  // Lists the archive and restores every member listed; gives the names restored.
  std::vector<std::string> RestoreAll(const std::string& archive, std::string* listing = nullptr, int descriptors = 1024) {
    const ChildResult listed = Pkunzip({archive, "-@list.txt"}, descriptors);
    if (listing != nullptr) *listing = listed.output;
    std::istringstream lines(ReadFile(temp / "list.txt"));
    fs::remove(temp / "list.txt");
    std::vector<std::string> restored;
    for (std::string line; std::getline(lines, line);) {
      line = line.substr(0, line.find('\r'));
      const ChildResult run = Pkunzip({archive, line, "-d"}, descriptors);
      if (run.exitCode == 0) restored.push_back(line);
    }
    return restored;
  }
  ScratchFolder temp;
};

TEST_F(SplitPiecesTest, ReadsThePiecesAsOneRange) {
  Split();
  ASSERT_TRUE(fs::exists(temp / "BACKUP.z03"));
  ASSERT_FALSE(fs::exists(temp / "BACKUP.z04"));
  const std::string joined = Joined();
  // Found from the last piece or from any other, whatever the case of the names.
  fs::rename(temp / "BACKUP.z02", temp / "backup.Z02");
  for (const char* given : {"BACKUP.zip", "BACKUP.z01", "backup.ZIP"}) {
    SCOPED_TRACE(given);
    const auto pieces = SplitPieces::Find(temp / given, "BACKUP.ZIP");
    ASSERT_NE(pieces, nullptr);
    EXPECT_TRUE(pieces->Complete());
    ASSERT_EQ(pieces->Pieces().size(), 4u);
    EXPECT_EQ(pieces->Pieces()[1].path, temp / "backup.Z02");
    EXPECT_EQ(ReadAll(*pieces), joined);
    // A read across the edge of two pieces.
    unsigned char middle[100];
    ASSERT_EQ(pieces->ReadAt(65536 - 50, middle, sizeof middle), sizeof middle);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(middle), sizeof middle), joined.substr(65536 - 50, 100));
  }
  EXPECT_EQ(SplitPieces::Find(temp / "OTHER.zip", "OTHER.ZIP"), nullptr);
  // A NAME.z01 beside an archive in one piece does not make it a split archive.
  MakeZip(temp / "ONE.zip", "z.add('a.txt', b'a')");
  fs::copy_file(temp / "BACKUP.z01", temp / "ONE.z01");
  EXPECT_EQ(SplitPieces::Find(temp / "ONE.zip", "ONE.ZIP"), nullptr);
}

// The disks and offsets of the central entries are where the scan finds the headers.
TEST_F(SplitPiecesTest, MapsDiskNumbersToOffsetsAndBack) {
  Split();
  const auto pieces = SplitPieces::Find(temp / "BACKUP.zip", "BACKUP.ZIP");
  ASSERT_NE(pieces, nullptr);
  const std::vector<ScannedMember> scanned = ScanLocalHeaders(*pieces);
  ASSERT_EQ(scanned.size(), 60u);
  // The central entries' disks and offsets, read from the last piece by a few lines of
  // Python (no reader here reads split archives).
  const auto listed = RunChild({"python3", "-c",
                                "import struct, sys\n"
                                "d = open(sys.argv[1], 'rb').read()\n"
                                "end = d.rfind(b'PK\\x05\\x06')\n"
                                "count, size, at = struct.unpack('<HIIx', d[end + 10:end + 21])\n"
                                "for _ in range(count):\n"
                                "    n, e, c = struct.unpack('<HHH', d[at + 28:at + 34])\n"
                                "    disk, offset = struct.unpack('<H6xI', d[at + 34:at + 46])\n"
                                "    print(disk, offset, d[at + 46:at + 46 + n].decode())\n"
                                "    at += 46 + n + e + c\n",
                                (temp / "BACKUP.zip").string()},
                               temp.Path());
  std::istringstream entries(listed.output);
  bool crossed = false;
  for (const ScannedMember& member : scanned) {
    uint32_t disk = 0;
    uint64_t offset = 0;
    std::string name;
    ASSERT_TRUE(entries >> disk >> offset >> name) << listed.output;
    EXPECT_EQ(member.record.name, name);
    EXPECT_TRUE(member.dataWhole);
    EXPECT_EQ(member.record.disk, disk);
    EXPECT_EQ(member.record.localHeaderOffset, offset);
    EXPECT_EQ(pieces->PieceOffset(member.headerOffset), std::make_pair(disk, offset));
    EXPECT_EQ(pieces->JoinedOffset(disk, offset), member.headerOffset);
    crossed = crossed || disk > 0;
  }
  EXPECT_TRUE(crossed);
  EXPECT_EQ(pieces->JoinedOffset(3, pieces->Pieces()[3].size + 1), std::nullopt);
}

// A missing piece: a gap that reads as nothing, and the members wholly in the pieces
// present are found whole, those cut by the gap are not; without the last piece the
// others still make an archive.
TEST_F(SplitPiecesTest, FindsTheMembersInThePiecesPresent) {
  Split();
  const std::string joined = Joined();
  const std::vector<ScannedMember> all = ScanLocalHeaders(*SplitPieces::Find(temp / "BACKUP.zip", "BACKUP.ZIP"));
  fs::remove(temp / "BACKUP.z02");
  {
    const auto pieces = SplitPieces::Find(temp / "BACKUP.zip", "BACKUP.ZIP");
    ASSERT_NE(pieces, nullptr);
    EXPECT_FALSE(pieces->Complete());
    EXPECT_EQ(pieces->Size(), joined.size());
    unsigned char byte;
    EXPECT_EQ(pieces->ReadAt(65536 + 10, &byte, 1), 0u);
    EXPECT_EQ(pieces->NextPresent(65536 + 10), 2u * 65536);
    EXPECT_EQ(pieces->PresentEnd(10), 65536u);
    std::vector<std::string> expected;
    for (const ScannedMember& member : all) {
      const uint64_t end = member.dataOffset + member.record.compressedSize;
      if (end <= 65536 || member.headerOffset >= 2 * 65536) expected.push_back(member.record.name);
    }
    std::vector<std::string> whole;
    for (const ScannedMember& member : ScanLocalHeaders(*pieces)) {
      if (member.dataWhole) whole.push_back(member.record.name);
    }
    EXPECT_EQ(whole, expected);
    EXPECT_GT(whole.size(), 10u);
  }
  fs::remove(temp / "BACKUP.zip");
  const auto pieces = SplitPieces::Find(temp / "BACKUP.z01", "BACKUP.ZIP");
  ASSERT_NE(pieces, nullptr);
  ASSERT_EQ(pieces->Pieces().size(), 2u);  // BACKUP.z01 and BACKUP.z03
  EXPECT_EQ(pieces->LastDisk(), 3u);
  std::vector<std::string> expected;
  for (const ScannedMember& member : all) {
    const uint64_t end = member.dataOffset + member.record.compressedSize;
    if (end <= 65536 || (member.headerOffset >= 2 * 65536 && end <= 3 * 65536)) {
      expected.push_back(member.record.name);
    }
  }
  std::vector<std::string> whole;
  for (const ScannedMember& member : ScanLocalHeaders(*pieces)) {
    if (member.dataWhole) whole.push_back(member.record.name);
  }
  EXPECT_EQ(whole, expected);
}

// A middle piece 1,000 bytes short (a copy cut off, a bad end of a diskette): the
// piece keeps its whole place and its end is a gap, as a missing piece would be, so
// every member outside the lost bytes is restored byte for byte, and the listing says
// the archive is damaged.
TEST_F(SplitPiecesTest, APieceCutShortKeepsThePlacesOfThePiecesAfterIt) {
  Split();
  const std::vector<ScannedMember> all = ScanLocalHeaders(*SplitPieces::Find(temp / "BACKUP.zip", "BACKUP.ZIP"));
  std::map<std::string, std::string> sound;
  for (const std::string& name : RestoreAll("BACKUP.ZIP")) {
    sound[name] = ReadFile(temp / name);
    fs::remove(temp / name);
  }
  ASSERT_EQ(sound.size(), 60u);
  const std::string z02 = ReadFile(temp / "BACKUP.z02");
  ASSERT_EQ(z02.size(), 65536u);
  WriteFile(temp / "BACKUP.z02", z02.substr(0, z02.size() - 1000));
  const uint64_t lostFrom = 2 * 65536 - 1000, lostTo = 2 * 65536;
  std::vector<std::string> intact;  // every member none of whose bytes were lost
  for (const ScannedMember& member : all) {
    const uint64_t end = member.dataOffset + member.record.compressedSize;
    if (end <= lostFrom || member.headerOffset >= lostTo) intact.push_back(member.record.name);
  }
  ASSERT_GE(intact.size(), 58u);

  const auto pieces = SplitPieces::Find(temp / "BACKUP.zip", "BACKUP.ZIP");
  EXPECT_FALSE(pieces->Complete());
  EXPECT_EQ(pieces->Pieces()[2].start, 2u * 65536);
  EXPECT_EQ(pieces->NextPresent(lostFrom), lostTo);
  std::string listing;
  const std::vector<std::string> restored = RestoreAll("BACKUP.ZIP", &listing);
  EXPECT_NE(listing.find("BACKUP.ZIP: damaged archive"), std::string::npos) << listing;
  EXPECT_EQ(restored, intact);
  for (const std::string& name : restored) EXPECT_EQ(ReadFile(temp / name), sound[name]) << name;
}

// Writers leave a piece short where the next header would not fit: that is no damage.
// Members with names of 200 bytes make such pieces, and the directory, which runs
// over two of them, is still read across the pieces.
TEST_F(SplitPiecesTest, APieceLeftShortByItsWriterIsWhole) {
  MakeZip(temp / "SHORT.zip",
          "import os\n"
          "os.makedirs('src')\n"
          "names = ['m%03d_' % i + 'n' * 200 for i in range(400)]\n"
          "for name in names: open('src/' + name, 'w').write(name[:4])\n"
          "subprocess.run(['zip', '-q', '-s', '64k', os.path.abspath(out)] + names, cwd='src', check=True)\n");
  const auto pieces = SplitPieces::Find(temp / "SHORT.zip", "SHORT.ZIP");
  ASSERT_NE(pieces, nullptr);
  ASSERT_GE(pieces->Pieces().size(), 3u);
  EXPECT_LT(pieces->Pieces()[0].size, pieces->SplitSize());
  EXPECT_TRUE(pieces->Complete());
  EXPECT_EQ(Pkunzip({"SHORT.ZIP", "-@list.txt"}).output, "listed 400 members of SHORT.ZIP\n");
}

// The disk count an end record claims costs nothing until a piece is read: a last
// piece of 149 bytes whose zip64 locator claims 2^32 disks, beside one other piece.
TEST_F(SplitPiecesTest, AClaimOfCountlessDisksCostsNoMemory) {
  MakeZip(temp / "ONE.zip", "z.add('A.TXT', b'alpha')");
  fs::rename(temp / "ONE.zip", temp / "HUGE.z01");
  std::string last;
  const auto put16 = [&](uint32_t v) { last += static_cast<char>(v & 0xFF), last += static_cast<char>(v >> 8 & 0xFF); };
  const auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  const auto put64 = [&](uint64_t v) { put32(static_cast<uint32_t>(v)), put32(static_cast<uint32_t>(v >> 32)); };
  last += std::string(51, 'x');
  put32(0x06064B50), put64(44), put16(45), put16(45), put32(0xFFFFFFFE), put32(0xFFFFFFFE);  // zip64 end record
  put64(0), put64(0), put64(0), put64(0);
  put32(0x07064B50), put32(0xFFFFFFFE), put64(51), put32(0xFFFFFFFF);  // locator: 2^32 - 1 disks
  put32(0x06054B50), put16(0xFFFF), put16(0xFFFF), put16(0xFFFF), put16(0xFFFF);  // end record
  put32(0xFFFFFFFF), put32(0xFFFFFFFF), put16(0);
  ASSERT_EQ(last.size(), 149u);
  WriteFile(temp / "HUGE.zip", last);

  const auto pieces = SplitPieces::Find(temp / "HUGE.zip", "HUGE.ZIP");
  ASSERT_NE(pieces, nullptr);
  EXPECT_EQ(pieces->Pieces().size(), 2u);
  EXPECT_EQ(pieces->LastDisk(), 0xFFFFFFFEu);
  EXPECT_FALSE(pieces->Complete());
  std::string listing;
  EXPECT_EQ(RestoreAll("HUGE.ZIP", &listing), std::vector<std::string>{"A.TXT"});
  EXPECT_NE(listing.find("damaged archive"), std::string::npos) << listing;
}

// Pieces are opened as their bytes are wanted, a few at a time: 40 pieces list and
// restore in a run allowed 24 open files.
TEST_F(SplitPiecesTest, ManyPiecesNeedFewDescriptors) {
  MakeZip(temp / "MANY.zip",
          "import os, random\n"
          "rng = random.Random(7)\n"
          "os.makedirs('src')\n"
          "names = ['f%d.bin' % i for i in range(10)]\n"
          "for name in names: open('src/' + name, 'wb').write(rng.randbytes(260000))\n"
          "subprocess.run(['zip', '-q', '-s', '64k', os.path.abspath(out)] + names, cwd='src', check=True)\n");
  ASSERT_TRUE(fs::exists(temp / "MANY.z39"));
  std::string listing;
  const std::vector<std::string> restored = RestoreAll("MANY.ZIP", &listing, 24);
  EXPECT_EQ(listing, "listed 10 members of MANY.ZIP\n");
  EXPECT_EQ(restored.size(), 10u);
  for (const std::string& name : restored) EXPECT_EQ(ReadFile(temp / name), ReadFile(temp / "src" / name)) << name;
}

}  // namespace
}  // namespace pkunzip
