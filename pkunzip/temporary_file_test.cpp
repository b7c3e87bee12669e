/*
 * Runs TemporaryFile in a real scratch folder, with anonymous files allowed and then with the
 * named kind forced, and judges it by the folder's listing. Inner braces end each object's life,
 * so its destructor has run before the listing that follows them. Where the file system has no
 * anonymous files, both passes use the named kind.
 */
#include "pkunzip/temporary_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "pkunzip/host_folder.h"
#include "pkunzip/test_fixture.h"

namespace pkunzip {
namespace {

namespace fs = std::filesystem;
using namespace test;

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  // The iterator promises no order, hence the sort before comparing. Hidden names are listed too,
  // so a left-over temporary file shows.
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void Put(const TemporaryFile& file, const std::string& data) {
  // A failed ASSERT returns from Put alone; the calling test runs on.
  ASSERT_EQ(write(file.Fd(), data.data(), data.size()), static_cast<ssize_t>(data.size()));
}

// Both kinds behave alike to the restore: a new name, a replaced file, a file given up.
TEST(TemporaryFile, BothKindsNameOnlyAWholeFileAndLeaveNothingElse) {
  ScratchFolder temp;
  FolderHandle folder(open(temp.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const bool allowAnonymous : {true, false}) {
    SCOPED_TRACE(allowAnonymous ? "anonymous where allowed" : "named");
    // The first pass left A.TXT here. If it stayed, the next first move would replace instead of
    // create, and the named kind would show two entries while writing, not one.
    fs::remove_all(temp / "A.TXT");
    {
      TemporaryFile file(folder.Fd(), "A.TXT", allowAnonymous);
      const bool anonymous = allowAnonymous && AnonymousFilesIn(temp.Path());
      EXPECT_EQ(file.FileKind(), anonymous ? TemporaryFile::Kind::Anonymous : TemporaryFile::Kind::Named);
      Put(file, "first");
      // Only the named kind shows while it is written: a kill now leaves it behind.
      const auto whileWriting = Entries(temp.Path());
      EXPECT_EQ(whileWriting.size(), anonymous ? 0u : 1u);
      if (!anonymous && !whileWriting.empty()) {
        EXPECT_EQ(whileWriting.front().rfind(".pkunzip-", 0), 0u);
      }
      ASSERT_EQ(file.MoveTo("A.TXT"), 0);
    }
    EXPECT_EQ(Entries(temp.Path()), std::vector<std::string>{"A.TXT"});
    EXPECT_EQ(ReadFile(temp / "A.TXT"), "first");
    {
      // A.TXT now exists, so the anonymous kind's direct link gets EEXIST and MoveTo goes on
      // through a hidden name and a rename.
      TemporaryFile file(folder.Fd(), "A.TXT", allowAnonymous);
      Put(file, "second");
      ASSERT_EQ(file.MoveTo("A.TXT"), 0);
    }
    EXPECT_EQ(Entries(temp.Path()), std::vector<std::string>{"A.TXT"});
    EXPECT_EQ(ReadFile(temp / "A.TXT"), "second");
    {
      TemporaryFile file(folder.Fd(), "A.TXT", allowAnonymous);
      Put(file, "given up");
    }
    EXPECT_EQ(Entries(temp.Path()), std::vector<std::string>{"A.TXT"});
    EXPECT_EQ(ReadFile(temp / "A.TXT"), "second");
  }
}

TEST(TemporaryFile, AFailedMoveLeavesTheOldFileAndNoHiddenOne) {
  ScratchFolder temp;
  FolderHandle folder(open(temp.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  fs::create_directory(temp / "FULL");
  WriteFile(temp / "FULL" / "inside", "a folder that is not empty cannot be replaced by a file");
  for (const bool allowAnonymous : {true, false}) {
    {
      TemporaryFile file(folder.Fd(), "FULL", allowAnonymous);
      Put(file, "data");
      // The anonymous kind already has a hidden name when the rename onto the folder fails. That
      // name stays recorded, so the destructor unlinks it.
      EXPECT_NE(file.MoveTo("FULL"), 0);
    }
    EXPECT_EQ(Entries(temp.Path()), std::vector<std::string>{"FULL"}) << allowAnonymous;
  }
}

// A second name for what was written so far (the partial data of a failed member):
// given once, never over a file of that name, and the temporary file still goes.
TEST(TemporaryFile, BothKindsLinkWhatIsWrittenWithoutReplacing) {
  ScratchFolder temp;
  FolderHandle folder(open(temp.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const bool allowAnonymous : {true, false}) {
    SCOPED_TRACE(allowAnonymous ? "anonymous where allowed" : "named");
    fs::remove_all(temp / "A.partial");
    {
      TemporaryFile file(folder.Fd(), "A.TXT", allowAnonymous);
      Put(file, "half");
      EXPECT_EQ(file.LinkAs("A.partial"), 0);
      EXPECT_EQ(file.LinkAs("A.partial"), EEXIST);
    }
    // A.TXT served only for messages and nothing was moved, so the link alone remains.
    EXPECT_EQ(Entries(temp.Path()), std::vector<std::string>{"A.partial"});
    EXPECT_EQ(ReadFile(temp / "A.partial"), "half");
  }
}

}  // namespace
}  // namespace pkunzip
