/*
 * Checks the member list against archives made on the spot. MakeZip builds them from Python
 * statements in a scratch folder, MemberListOfFile lists them, and the tests look at the resulting
 * bytes, CR LF included, so expected names are in code page 437. Other tests cover WriteMemberList
 * replacing a file, and archives cut short or patched, whose ArchiveError must carry the right
 * problem and message.
 */
#include "pkunzip/listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <tuple>

#include "pkunzip/container/archive.h"
#include "pkunzip/container/archive_error.h"
#include "pkunzip/host_folder.h"
#include "pkunzip/test_fixture.h"

namespace pkunzip {
namespace {

namespace fs = std::filesystem;
using namespace test;

// The test framework makes a new fixture object for each test, so each has a scratch folder of its
// own and one T.ZIP never meets another.
class ListingTest : public ::testing::Test {
 protected:
  std::string ListOf(const std::string& statements) {
    MakeZip(folder / "T.ZIP", statements);
    return MemberListOfFile(folder / "T.ZIP");
  }
  // The archive is always shown as "T.ZIP", whatever file is opened, so the expected messages
  // carry that name and not the path. An exception of another type is not caught here and fails
  // the test.
  ArchiveError OpeningFailure(const fs::path& archivePath) {
    try {
      const Archive archive(archivePath, "T.ZIP");
    } catch (const ArchiveError& error) {
      return error;
    }
    ADD_FAILURE() << "opening succeeded";
    // Reached only when nothing was thrown; the test has failed already, and this just gives the
    // caller something to compare.
    return ArchiveError(ArchiveProblem::Unreadable, "");
  }
  ScratchFolder folder;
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
z.add(b"UNIXDIR", b"", method=STORED, unix_mode=0o040755)
z.add(b"UNIXFILE", b"a Unix file whose DOS bits say folder", unix_mode=0o100644, dos_attr=0x10)
z.add(b"LINK", b"target", method=STORED, unix_mode=0o120777)
z.add(b"A\rB\x01", b"control in name")
)");
  EXPECT_EQ(list,
            "ZETA.TXT\r\n"
            "DOCS/\x82T\x82.TXT\r\n"
            "\xC3\xA9.TXT\r\n"
            "Caf\x82 ?.txt\r\n"
            "WIN\\PATH.TXT\r\n"
            "UNIXFILE\r\n"
            "LINK\r\n"
            "A?B\x01\r\n");
}

TEST_F(ListingTest, UnicodePathFieldsCountOnlyWhenTheyBelongToTheName) {
  // Only the first and last fields replace the name. In between, each entry breaks one condition:
  // a field made for another name, a path that is no UTF-8, an unknown version, a name already
  // flagged as UTF-8. The three zero bytes after the last field are too few for another field
  // header and must not spoil the one before them.
  const std::string list = ListOf(R"(
z.add(b"caf\x82.txt", b"1", central_extra=unicode_path(b"caf\x82.txt", "caf\u00e9 \u65e5.txt".encode()))
z.add(b"stale.txt", b"2", central_extra=unicode_path(b"other.txt", b"ignored.txt"))
z.add(b"badutf.txt", b"3", central_extra=unicode_path(b"badutf.txt", b"\xff.txt"))
z.add(b"version.txt", b"4", central_extra=unicode_path(b"version.txt", b"v2.txt", version=2))
z.add(b"flagged.txt", b"5", utf8=True, central_extra=unicode_path(b"flagged.txt", b"field.txt"))
z.add(b"\xff.txt", b"7", utf8=True)
z.add(b"padded.txt", b"6", central_extra=unicode_path(b"padded.txt", b"\xc3\xa9.txt") + b"\0\0\0")
)");
  // The UTF-8 flag comes first; a flagged name that is no UTF-8 is read as code page 437.
  EXPECT_EQ(list,
            "caf\x82 ?.txt\r\nstale.txt\r\nbadutf.txt\r\nversion.txt\r\nflagged.txt\r\n\xff.txt\r\n\x82.txt\r\n");
}

TEST_F(ListingTest, InfoZipUnixNamesAreUtf8) {
  const std::string list = ListOf(R"(
import os
os.makedirs("tree/d\u00e9j\u00e0", exist_ok=True)
open("tree/d\u00e9j\u00e0/\u00c4rger.txt", "w").write("x")
open("tree/caf\u00e9.txt", "w").write("y")
subprocess.run(["zip", "-qr", "../" + os.path.basename(out), "."], cwd="tree", check=True,
               env=dict(os.environ, LC_ALL="C.UTF-8"))
)");
  // This zip stores the UTF-8 bytes without the UTF-8 flag, "made by" Unix: they are
  // read as UTF-8 and listed in code page 437, not as "caf\xC3\xA9".
  EXPECT_NE(list.find("d\x82j\x85/\x8Erger.txt\r\n"), std::string::npos) << list;
  // Searched for rather than compared whole, so the test does not depend on the order in which zip
  // walks the tree.
  EXPECT_NE(list.find("caf\x82.txt\r\n"), std::string::npos) << list;
  // With -r, zip stores entries for the folders too, and these must not be listed.
  EXPECT_EQ(list.find("j\x85/\r\n"), std::string::npos) << "folder entry listed: " << list;
}

TEST_F(ListingTest, DuplicatesAreEachListed) {
  const std::string list = ListOf(R"(
import warnings
warnings.simplefilter("ignore")
with zipfile.ZipFile(out, "w") as zf:
    zf.writestr("plain.txt", "a first copy")
    zf.writestr("plain.txt", "a second copy")
)");
  // Neither line has a "?", so ListedTwins leaves both alone and the list holds the same line
  // twice.
  EXPECT_EQ(list, "plain.txt\r\nplain.txt\r\n");
}

TEST_F(ListingTest, ReadsTheCentralDirectoryPastADamagedLocalHeader) {
  // Only the local header of TWO.TXT is damaged; its central directory entry is intact, and that
  // is what the list is made from.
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
  // The old file's name is in upper case and the list is asked for in lower case. The new content
  // must turn up under the old spelling, with no second file beside it, which needs a file system
  // that tells letter cases apart.
  WriteFile(folder / "LIST.TXT", "old list\r\n");
  FolderHandle root(open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY));
  WriteMemberList("A.TXT\r\nB.TXT\r\n", root.Fd(), "list.txt");
  EXPECT_EQ(ReadFile(folder / "LIST.TXT"), "A.TXT\r\nB.TXT\r\n");
  EXPECT_FALSE(fs::exists(folder / "list.txt"));
  // One entry in the folder means both that the old file was replaced and that the temporary file
  // is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), {}), 1) << "no temporary file left";
}

TEST_F(ListingTest, BrokenArchivesFailWithALineNamingTheArchive) {
  MakeZip(folder / "GOOD.ZIP", R"(z.add("A.TXT", b"a" * 1000); z.add("B.TXT", b"b" * 1000))");
  MakeZip(folder / "Z64.ZIP", R"(z.add("A.TXT", b"a", zip64=True))");
  // An extra field header claiming 0x00FF, or 255, bytes of data with none behind it. STRAY.ZIP
  // has a single byte, too short even for the four-byte header.
  MakeZip(folder / "EXTRA.ZIP", R"(z.add("A.TXT", b"a", central_extra=b"\x99\x99\xff\x00"))");
  MakeZip(folder / "STRAY.ZIP", R"(z.add("A.TXT", b"a", central_extra=b"\x99"))");
  const std::string good = ReadFile(folder / "GOOD.ZIP");
  // The end record takes 22 bytes when the archive has no comment, so cutting 30 removes all of
  // it.
  WriteFile(folder / "TRUNC.ZIP", good.substr(0, good.size() - 30));
  WriteFile(folder / "TEXT.ZIP", "this is not an archive at all, just some text\n");
  WriteFile(folder / "EMPTY.ZIP", "");
  fs::create_directory(folder / "FOLDER.ZIP");
  std::string badEntry = good;
  // Spoils the signature of the first central directory entry, so the end record points at
  // something that is no entry.
  badEntry[badEntry.find("PK\x01\x02")] = 'X';
  WriteFile(folder / "ENTRY.ZIP", badEntry);
  std::string pastEnd = good;
  pastEnd[pastEnd.size() - 6] = '\x7F';  // the directory offset points far past the end
  WriteFile(folder / "OFFSET.ZIP", pastEnd);
  std::string tooMany = good;
  // Counted from the start of the 22-byte end record, these are bytes 10 and 8: the entries in all
  // and those on this disk. Both are changed so that they still agree with each other and only the
  // directory's real count of 2 contradicts them.
  tooMany[tooMany.size() - 12] = tooMany[tooMany.size() - 14] = '\x09';  // nine entries claimed
  WriteFile(folder / "COUNT.ZIP", tooMany);
  std::string z64 = ReadFile(folder / "Z64.ZIP");
  // Only the zip64 end record loses its signature; the locator that points to it is left as it
  // was.
  z64[z64.find("PK\x06\x06")] = 'X';
  WriteFile(folder / "Z64BAD.ZIP", z64);
  std::string split = good;
  split[split.size() - 18] = '\x01';  // this disk's number
  WriteFile(folder / "SPLIT.ZIP", split);

  const std::string notZip = "T.ZIP: not a ZIP archive, or one whose end is cut off (no end of central directory record)";
  const std::string misplaced = "T.ZIP: damaged ZIP archive (its central directory is not where the end record says)";
  using enum ArchiveProblem;
  // MISSING.ZIP is deliberately never created, and it is the one case expected to be Unreadable.
  const std::tuple<const char*, ArchiveProblem, std::string> cases[] = {
      {"TRUNC.ZIP", NotAnArchive, notZip},
      {"TEXT.ZIP", NotAnArchive, notZip},
      {"EMPTY.ZIP", NotAnArchive, "T.ZIP: not a ZIP archive (an empty file)"},
      {"FOLDER.ZIP", NotAnArchive, "T.ZIP: is a folder, not a ZIP archive"},
      {"MISSING.ZIP", Unreadable, "T.ZIP: no such file"},
      {"ENTRY.ZIP", Damaged, misplaced},
      {"OFFSET.ZIP", Damaged, misplaced},
      {"COUNT.ZIP", Damaged,
       "T.ZIP: damaged ZIP archive (its central directory holds 2 entries, its end record says 9)"},
      {"Z64BAD.ZIP", Damaged, "T.ZIP: damaged ZIP archive (its zip64 end record is missing or damaged)"},
      {"SPLIT.ZIP", Incomplete,
       "T.ZIP: one piece of an archive split over several disks (the other pieces are needed)"},
  };
  for (const auto& [name, problem, message] : cases) {
    const ArchiveError error = OpeningFailure(folder / name);
    EXPECT_EQ(error.Problem(), problem) << name;
    EXPECT_EQ(error.what(), message) << name;
  }
  // A malformed extra field costs that field, not the archive.
  for (const char* name : {"EXTRA.ZIP", "STRAY.ZIP"}) {
    const Archive archive(folder / name, "T.ZIP");
    uint64_t count = 0;
    // Both archives must still open and list their member, although neither extra field can be
    // read.
    EXPECT_EQ(MemberListOf(archive, count), "A.TXT\r\n") << name;
  }
}

}  // namespace
}  // namespace pkunzip
