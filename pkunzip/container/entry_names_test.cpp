// Which bytes of an entry are its name: here, names with a NUL byte, which end at it.
#include "pkunzip/container/member_names.h"

#include <gtest/gtest.h>

#include "pkunzip/failure.h"
#include "pkunzip/test_fixture.h"

namespace pkunzip {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Every file below `folder`, by its path from there, with its content.
std::map<std::string, std::string> FilesBelow(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = ReadFile(entry.path());
  }
  return files;
}

TEST(EntryNames, ANameEndsAtItsFirstNulAndRestoresAsUnzipRestoresIt) {
  ScratchFolder temp;
  // No writer puts a NUL into a name: raw entries, as in other readers' test files.
  MakeZip(temp / "T.ZIP", R"(
z.add(b"a.txt\x00junk", b"first")
z.add(b"dir/b.txt\x00.exe", b"second")
z.add(b"c.txt\x00", "fourth".encode(), utf8=True)
z.add(b"d.txt\x00/../../evil", b"fifth")
z.add(b"\x00nothing left", b"third")
)");
  fs::create_directory(temp / "ours");
  const auto listed = RunChild({Pkunzip(), (temp / "T.ZIP").string(), "-@list.txt"}, temp / "ours");
  ASSERT_EQ(listed.exitCode, exit_code::Done) << listed.output;
  EXPECT_EQ(ReadFile(temp / "ours" / "list.txt"), "a.txt\r\ndir/b.txt\r\nc.txt\r\nd.txt\r\n");
  fs::remove(temp / "ours" / "list.txt");
  for (const char* name : {"a.txt", "dir\\b.txt", "c.txt", "d.txt"}) {
    const auto restored = RunChild({Pkunzip(), (temp / "T.ZIP").string(), name, "-d"}, temp / "ours");
    EXPECT_EQ(restored.exitCode, exit_code::Done) << name << ": " << restored.output;
  }
  // unzip skips the entry with nothing left of its name and says so; it fails the run.
  RunChild({"unzip", "-q", (temp / "T.ZIP").string(), "-d", (temp / "unzip").string()}, temp.Path());
  const auto ours = FilesBelow(temp / "ours");
  EXPECT_EQ(ours, FilesBelow(temp / "unzip"));
  EXPECT_EQ(ours.size(), 4u);
  EXPECT_FALSE(fs::exists(temp / "evil"));
}

}  // namespace
}  // namespace pkunzip
