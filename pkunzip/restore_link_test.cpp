// Symbolic links from Unix archives: made as links where the target stays inside the
// folder restored into, as unzip makes them; refused in one line otherwise, and never
// written through.
#include "pkunzip/restore_link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "pkunzip/failure.h"
#include "pkunzip/host_folder.h"
#include "pkunzip/restore.h"
#include "pkunzip/test_fixture.h"

namespace pkunzip {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Calls LinkRefusal directly, with no archive, and compares only whether a reason came back; the
// wording is checked in the restore tests below. "../../docs/sub" at depth 2 passes because its
// second climb makes 2, not more than 2, while "../../x" at depth 1 fails at its second climb.
TEST(LinkRefusal, TargetsThatStayInsideAndThoseThatDoNot) {
  struct Row {
    const char* target;
    size_t depth;  // folders between the restore folder and the link
    bool allowed;
  };
  const Row rows[] = {
      {"readme.txt", 0, true},
      {"docs/readme.txt", 0, true},
      {"./docs//readme.txt", 0, true},
      {".", 0, true},
      {"../top", 1, true},
      {"../../docs/sub", 2, true},
      {"..", 0, false},
      {"../x", 0, false},
      {"../../x", 1, false},
      {"..\\x", 0, false},  // "\" read as a separator: the stricter reading
      {"/etc/passwd", 3, false},
      {"\\etc", 3, false},
      // Inside by the letters, but "x" may be a link to "../.." (made earlier, itself
      // inside): through it, the ".." climb out.
      {"x/../..", 2, false},
      {"docs/../readme.txt", 1, false},
      {"", 0, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(LinkRefusal(row.target, row.depth).empty(), row.allowed) << row.target << " at depth " << row.depth;
  }
  // The explicit length 3 carries the NUL into the view. As a plain C string in the table the
  // target would end at the NUL, be read as "a" and be allowed.
  EXPECT_FALSE(LinkRefusal(std::string_view("a\0b", 3), 0).empty()) << "a NUL inside the target";
}

// What each restores of a tree with links in and out, written by a real writer.
class LinkRestore : public ::testing::Test {
 protected:
  // Builds the tree "in" and packs it with `command`, which is Python text for an argument list,
  // spliced in as the first argument of subprocess.run. The tree is removed first because the test
  // calls this once per writer and os.symlink fails on a name that exists.
  void Write(const std::string& command) {
    MakeZip(temp / "T.ZIP", R"(
import os, shutil
shutil.rmtree("in", ignore_errors=True)
os.makedirs("in/docs/sub")
open("in/docs/readme.txt", "w").write("read me")
links = {"docs/latest": "readme.txt", "top": "docs/readme.txt", "docs/up": "../top",
         "docs/sub/deep": "../../docs", "abs": "/etc/passwd", "out": "../outside",
         "sneaky": "docs/../../outside"}
for name, target in links.items():
    os.symlink(target, "in/" + name)
subprocess.run()" + command + R"(, cwd="in", check=True, stdout=subprocess.DEVNULL)
)");
  }
  // Opens the archive and the output folder afresh for one request. `errors` is overwritten, so it
  // holds the lines of the latest call only.
  int Restore(const std::string& name, std::string& errors) {
    const Archive archive(temp / "T.ZIP", "T.ZIP");
    FolderHandle root(open(Out().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    NoTerminal prompts;
    std::ostringstream report, errorLines;
    const int code = RestoreRequested(archive, name, root.Fd(), prompts, report, errorLines);
    errors = errorLines.str();
    return code;
  }
  // Restores the entry `index` alone, answering yes to the question whether to replace.
  RestoreResult RestoreEntryReplacing(size_t index, std::vector<std::string>& asked) {
    // The entry is taken by its index because two members may share a name, and a request by name
    // reaches only one of them.
    const Archive archive(temp / "T.ZIP", "T.ZIP");
    FolderHandle root(open(Out().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ScriptedPrompts yes;
    yes.yesNoAnswers = {true};
    std::ostringstream report;
    // Skips the lookup by name that RestoreRequested does and restores the described entry itself.
    const RestoreResult result = RestoreMember(archive, DescribeEntry(archive.Record(index)), root.Fd(), yes, report);
    asked = yes.asked;
    return result;
  }
  fs::path Out() const { return temp / "out"; }
  void SetUp() override { fs::create_directory(Out()); }

  ScratchFolder temp;
};

// Compares the links with those unzip makes from the same archive, for three writers, since each
// stores links in its own way. Links are restored one at a time, so an outside link that is
// refused cannot disturb the others.
TEST_F(LinkRestore, FromEveryUnixWriterAsUnzipMakesThemWhenInside) {
  const char* const writers[] = {
      R"(["zip", "-q", "-r", "-y", os.path.abspath(out), *sorted(os.listdir("in"))])",
      R"(["7z", "a", "-tzip", "-snl", os.path.abspath(out), *sorted(os.listdir("in"))])",
      R"(["bsdtar", "--format=zip", "-cf", os.path.abspath(out), *sorted(os.listdir("in"))])",
  };
  // The depth differs along this list: "top" lies at 0, "docs/up" at 1 with one climb,
  // "docs/sub/deep" at 2 with two. Each climbs exactly as far as it may.
  const char* const inside[] = {"docs/latest", "top", "docs/up", "docs/sub/deep"};
  const std::pair<const char*, const char*> outside[] = {
      {"abs", "abs: a link to /etc/passwd: an absolute target, outside the folder; not restored\n"},
      {"out", "out: a link to ../outside: a target outside the folder; not restored\n"},
      {"sneaky", "sneaky: a link to docs/../../outside: a \"..\" after a name in its target, which may lead "
                 "outside the folder; not restored\n"},
  };
  for (const char* writer : writers) {
    // Starts each writer with an empty folder. A link left from the round before would raise the
    // question whether to replace it, and there is no terminal to answer.
    fs::remove_all(Out());
    fs::create_directory(Out());
    // zip and 7z add to an archive that exists, so the previous writer's members would otherwise
    // stay in it.
    fs::remove(temp / "T.ZIP");
    Write(writer);
    const auto unzip = RunChild({"unzip", "-q", (temp / "T.ZIP").string(), "-d", (temp / "by-unzip").string()},
                                temp.Path());
    ASSERT_EQ(unzip.exitCode, 0) << unzip.output;
    std::string errors;
    // The file must be there before the links: the read through "docs/up" below ends at it.
    ASSERT_EQ(Restore("docs/readme.txt", errors), exit_code::Done) << writer << ": " << errors;
    for (const char* name : inside) {
      ASSERT_EQ(Restore(name, errors), exit_code::Done) << writer << " " << name << ": " << errors;
      ASSERT_TRUE(fs::is_symlink(Out() / name)) << writer << " " << name;
      EXPECT_EQ(fs::read_symlink(Out() / name), fs::read_symlink(temp / "by-unzip" / name)) << writer << " " << name;
    }
    // Reading follows docs/up to ../top, which is "top" in the output folder, and from there to
    // docs/readme.txt. Both targets count from the folder their own link lies in.
    EXPECT_EQ(ReadFile(Out() / "docs" / "up"), "read me") << writer << ": a link to a link";
    for (const auto& [name, line] : outside) {
      EXPECT_EQ(Restore(name, errors), exit_code::MemberRefused) << writer << " " << name;
      EXPECT_EQ(errors, line) << writer;
      // symlink_status looks at the link itself. A plain exists() follows it, and would report
      // nothing for a link to the missing "../outside" even if the link had been made.
      EXPECT_FALSE(fs::exists(fs::symlink_status(Out() / name))) << writer << " " << name;
    }
    fs::remove_all(temp / "by-unzip");
  }
}

// Restores a link "d" to "sub", then a member "d/keep.txt" that would land on sub/keep.txt if the
// link were followed. The different contents show which member's data the file holds.
TEST_F(LinkRestore, NothingIsWrittenThroughALinkThatWasMade) {
  MakeZip(temp / "T.ZIP", R"(
z.add("sub/keep.txt", b"kept")
z.add("d", b"sub", method=STORED, unix_mode=0o120777)
z.add("d/keep.txt", b"through the link")
z.add("l", b"sub/keep.txt", method=STORED, unix_mode=0o120777)
z.add("l", b"over the link")
)");
  std::string errors;
  // Restored first, so that a write through either link would have a real file to spoil.
  ASSERT_EQ(Restore("sub/keep.txt", errors), exit_code::Done) << errors;
  ASSERT_EQ(Restore("d", errors), exit_code::Done) << errors;
  EXPECT_EQ(Restore("d/keep.txt", errors), exit_code::MemberRefused);
  EXPECT_EQ(errors, "d/keep.txt: d is a symbolic link, not followed\n");

  // The two members "l": the later one, a file, lands where the earlier one, a link, is.
  std::vector<std::string> asked;
  // Indexes count from 0 in the order added: 3 is the link "l", 4 the file "l".
  ASSERT_EQ(RestoreEntryReplacing(3, asked), RestoreResult::Restored);
  ASSERT_TRUE(fs::is_symlink(Out() / "l"));
  ASSERT_EQ(RestoreEntryReplacing(4, asked), RestoreResult::Restored);
  // The helper assigns `asked` anew on each call, so this is the question of the second restore
  // alone.
  EXPECT_EQ(asked, std::vector<std::string>{"l exists. Replace it? (y/n) "});
  EXPECT_FALSE(fs::is_symlink(Out() / "l"));
  EXPECT_EQ(ReadFile(Out() / "l"), "over the link");
  // Had the file "l" been written through the link "l", this would read "over the link".
  EXPECT_EQ(ReadFile(Out() / "sub" / "keep.txt"), "kept");
}

// Takes a link through the built program, then over an existing link, then past the size limit.
TEST_F(LinkRestore, ALinkReplacesALinkAndTheRunningProgramMakesIt) {
  MakeZip(temp / "T.ZIP", R"(
z.add("latest", b"v2.txt", unix_mode=0o120777)
z.add("long", b"x" * 5000, unix_mode=0o120777)
)");
  // Deflated targets, as Info-ZIP zip stores long ones.
  const auto made = RunChild({Pkunzip(), (temp / "T.ZIP").string(), "latest", "-d"}, Out());
  ASSERT_EQ(made.exitCode, exit_code::Done) << made.output;
  EXPECT_EQ(fs::read_symlink(Out() / "latest"), "v2.txt");

  fs::remove(Out() / "latest");
  // The old link has another target, so reading v2.txt below proves the link was replaced and not
  // merely kept.
  fs::create_symlink("v1.txt", Out() / "latest");
  std::vector<std::string> asked;
  ASSERT_EQ(RestoreEntryReplacing(0, asked), RestoreResult::Restored);
  EXPECT_EQ(fs::read_symlink(Out() / "latest"), "v2.txt");
  EXPECT_EQ(asked, std::vector<std::string>{"latest exists. Replace it? (y/n) "});
  // Making a link in place of another may go through a second name; this loop shows that no such
  // name remains.
  for (const auto& entry : fs::directory_iterator(Out())) {
    EXPECT_EQ(entry.path().filename(), "latest") << "nothing else left behind";
  }

  std::string errors;
  // The target has 5000 bytes, over the limit of 4095, which RestoreLink compares with the
  // member's size before it decodes anything.
  EXPECT_EQ(Restore("long", errors), exit_code::MemberRefused);
  EXPECT_EQ(errors, "long: a link whose target is longer than 4095 bytes; not restored\n");
}

}  // namespace
}  // namespace pkunzip
