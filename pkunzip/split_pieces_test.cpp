#include "pkunzip/split_pieces.h"

#include <gtest/gtest.h>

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
  ASSERT_EQ(pieces->Pieces().size(), 4u);
  EXPECT_FALSE(pieces->Pieces()[3].present);
  EXPECT_EQ(pieces->Pieces()[3].path, temp / "BACKUP.zip");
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

}  // namespace
}  // namespace pkunzip
