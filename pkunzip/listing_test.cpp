#include "pkunzip/listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "pkunzip/failure.h"
#include "pkunzip/host_folder.h"
#include "pkunzip/test_fixture.h"

namespace pkunzip {
namespace {

using test::MakeZip;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

class ListingTest : public ::testing::Test {
 protected:
  std::string ListOf(const std::string& statements) {
    MakeZip(folder / "T.ZIP", statements);
    const Archive archive(folder / "T.ZIP", "T.ZIP");
    uint64_t count = 0;
    return MemberList(archive, count);
  }
  // The failure's exit code and message when opening or listing fails.
  Failure ListingFailure(const std::filesystem::path& archivePath) {
    try {
      const Archive archive(archivePath, "T.ZIP");
      FolderHandle root(open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY));
      uint64_t count = 0;
      WriteMemberList(archive, root.Fd(), "list.txt", count);
    } catch (const Failure& failure) {
      return failure;
    }
    ADD_FAILURE() << "listing succeeded";
    return Failure(0, "");
  }
  TempFolder folder;
};

TEST_F(ListingTest, NamesOfBothEncodingsInArchiveOrderWithoutFolders) {
  const std::string list = ListOf(R"(
z.add(b"ZETA.TXT", b"z")
z.add(b"DOCS/", b"", method=STORED, dos_attr=0x10)
z.add(b"DOCS/\x82T\x82.TXT", b"old DOS name")
z.add(b"\xc3\xa9.TXT", b"unflagged bytes that are valid UTF-8")
z.add("Caf\u00e9 \u65e5.txt", b"flagged", utf8=True)
z.add(b"WIN\\PATH.TXT", b"backslash")
z.add(b"NOSLASH", b"", method=STORED, dos_attr=0x10)
z.add(b"A\rB", b"control in name")
)");
  EXPECT_EQ(list,
            "ZETA.TXT\r\n"
            "DOCS/\x82T\x82.TXT\r\n"
            "\xC3\xA9.TXT\r\n"
            "Caf\x82 ?.txt\r\n"
            "WIN\\PATH.TXT\r\n"
            "A?B\r\n");
}

TEST_F(ListingTest, PythonZipfileNamesAndDuplicatesAreAllListed) {
  const std::string list = ListOf(R"(
with zipfile.ZipFile(out, "w") as zf:
    zf.writestr("a.txt", "1")
    zf.writestr("dir/", "")
    zf.writestr("\u00c4rger.txt", "2")
    import warnings
    warnings.simplefilter("ignore")
    zf.writestr("a.txt", "3")
)");
  EXPECT_EQ(list, "a.txt\r\n\x8Erger.txt\r\na.txt\r\n");
}

TEST_F(ListingTest, ReadsTheCentralDirectoryPastADamagedLocalHeader) {
  const std::string list = ListOf(R"(
z.add("ONE.TXT", b"1" * 100)
z.add("TWO.TXT", b"2" * 100, damage_local=True)
z.add("THREE.TXT", b"3" * 100)
)");
  EXPECT_EQ(list, "ONE.TXT\r\nTWO.TXT\r\nTHREE.TXT\r\n");
}

TEST_F(ListingTest, Zip64Archive) {
  const std::string list = ListOf(R"(
z.add("BIG.DAT", b"x" * 5000, zip64=True)
z.add("SMALL.DAT", b"y", zip64=True)
)");
  EXPECT_EQ(list, "BIG.DAT\r\nSMALL.DAT\r\n");
}

TEST_F(ListingTest, WritesTheListWholeReplacingAnyLetterCase) {
  MakeZip(folder / "T.ZIP", R"(z.add("A.TXT", b"a"); z.add("B.TXT", b"b"))");
  WriteFile(folder / "LIST.TXT", "old list\r\n");
  const Archive archive(folder / "T.ZIP", "T.ZIP");
  FolderHandle root(open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY));
  uint64_t count = 0;
  WriteMemberList(archive, root.Fd(), "list.txt", count);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(ReadFile(folder / "LIST.TXT"), "A.TXT\r\nB.TXT\r\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "list.txt"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 2) << "no temporary file left";
}

TEST_F(ListingTest, BrokenArchivesFailAndWriteNoList) {
  MakeZip(folder / "GOOD.ZIP", R"(z.add("A.TXT", b"a" * 1000); z.add("B.TXT", b"b" * 1000))");
  const std::string good = ReadFile(folder / "GOOD.ZIP");
  WriteFile(folder / "TRUNC.ZIP", good.substr(0, good.size() - 30));
  WriteFile(folder / "TEXT.ZIP", "this is not an archive at all, just some text\n");
  WriteFile(folder / "EMPTY.ZIP", "");
  std::filesystem::create_directory(folder / "FOLDER.ZIP");
  std::string badCentral = good;
  badCentral[badCentral.find("PK\x01\x02")] = 'X';
  WriteFile(folder / "CENTRAL.ZIP", badCentral);

  const std::pair<const char*, const char*> cases[] = {
      {"TRUNC.ZIP", "damaged or truncated"},
      {"TEXT.ZIP", "not a ZIP archive"},
      {"EMPTY.ZIP", "not a ZIP archive"},
      {"FOLDER.ZIP", "is a folder"},
      {"CENTRAL.ZIP", "damaged or truncated"},
      {"MISSING.ZIP", "no such file"},
  };
  for (const auto& [name, message] : cases) {
    const Failure failure = ListingFailure(folder / name);
    EXPECT_EQ(failure.ExitCode(), exit_code::BadArchive) << name;
    EXPECT_NE(std::string(failure.what()).find(message), std::string::npos) << name << ": " << failure.what();
    EXPECT_NE(std::string(failure.what()).find("T.ZIP"), std::string::npos) << name << " names the archive";
    EXPECT_FALSE(std::filesystem::exists(folder / "list.txt")) << name;
  }
}

}  // namespace
}  // namespace pkunzip
