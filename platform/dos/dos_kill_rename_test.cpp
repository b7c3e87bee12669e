// Deleting files by name or pattern, and renaming, on real host folders.
#include <gtest/gtest.h>

#include "platform/dos/dos_files.h"
#include "testing/host_tree.h"

namespace platform {
namespace {

using test_support::ErrorNumberOf;
using test_support::Tree;

// Each test gets a new fixture, so a fresh tree with two empty drives. The start folder is drive
// C's own folder, which makes C the current drive at its root: a name without a drive part, such
// as "*.TMP", means a file in c.
class KillAndRename : public ::testing::Test {
 protected:
  KillAndRename() {
    tree.Folder("c");
    tree.Folder("d");
    DriveMap drives;
    drives['C' - 'A'] = tree / "c";
    drives['D' - 'A'] = tree / "d";
    files = std::make_unique<DosFiles>(drives, tree / "c");
  }
  Tree tree;
  // Built in the constructor body because the folders must exist before the drives are mapped.
  // Declared after tree, so it is destroyed first.
  std::unique_ptr<DosFiles> files;
};

TEST_F(KillAndRename, KillDeletesEveryOrdinaryFileThatMatches) {
  for (const char* name : {"c/a.tmp", "c/B.TMP", "c/keep.txt", "c/.secret.tmp", "c/Sub/x.tmp"}) {
    tree.File(name);
  }
  tree.Folder("c/dir.tmp");
  files->Kill("*.TMP");
  EXPECT_FALSE(tree.Exists("c/a.tmp"));
  EXPECT_FALSE(tree.Exists("c/B.TMP"));
  EXPECT_TRUE(tree.Exists("c/keep.txt"));
  EXPECT_TRUE(tree.Exists("c/.secret.tmp"));  // hidden
  EXPECT_TRUE(tree.Exists("c/dir.tmp"));      // a directory
  EXPECT_TRUE(tree.Exists("c/Sub/x.tmp"));    // another folder
  files->Kill("C:\\SUB\\X.TMP");
  EXPECT_FALSE(tree.Exists("c/Sub/x.tmp"));
}

TEST_F(KillAndRename, KillOfOneNameDeletesOnlyTheFileItNames) {
  tree.File("c/README");
  tree.File("c/readme");
  // "Readme" matches neither name exactly, so byte order decides: "E" (0x45) sorts before "e"
  // (0x65), and README goes first.
  files->Kill("Readme");  // the first case-insensitive match in byte order
  EXPECT_FALSE(tree.Exists("c/README"));
  EXPECT_TRUE(tree.Exists("c/readme"));
  // With README gone, the same spelling now falls back to the remaining readme.
  files->Kill("README");
  EXPECT_FALSE(tree.Exists("c/readme"));
}

TEST_F(KillAndRename, KillRemovesLinksButNeverWhatTheyLeadTo) {
  tree.File("d/target.txt");
  tree.Link("c/list.txt", (tree / "d/target.txt").string());
  tree.Link("c/dead.txt", "nowhere");
  files->Kill("LIST.TXT");
  // The link's target does not exist, yet the link is an entry of its own, so this must not end in
  // error 53.
  files->Kill("DEAD.TXT");
  EXPECT_FALSE(tree.Exists("c/list.txt"));
  EXPECT_FALSE(tree.Exists("c/dead.txt"));
  EXPECT_TRUE(tree.Exists("d/target.txt"));
}

TEST_F(KillAndRename, KillRefusals) {
  tree.File("c/ro.txt");
  tree.ReadOnly("c/ro.txt");
  tree.File("c/rw.txt");
  tree.Folder("c/list.txt");
  tree.File("c/.hidden");
  const struct {
    // A std::string built with an explicit length can hold a NUL: the seven-byte case is "rw.txt"
    // plus the NUL, and must not be cut short to the existing rw.txt.
    std::string dosPattern;
    int number;
  } cases[] = {
      {"RO.TXT", 75},     // read-only: no owner-write bit (root may write, DOS may not)
      {"R?.TXT", 75},     // a read-only match refuses the whole delete
      {"LIST.TXT", 53},   // only a directory of that name
      {"NONE.*", 53},
      {".hidden", 53},
      {"", 53},
      {"C:\\", 53},
      {std::string("rw.txt\0", 7), 53},
      {"NOPE\\*.*", 76},
      {"B:*.*", 76},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorNumberOf([&] { files->Kill(c.dosPattern); }), c.number) << c.dosPattern;
  }
  EXPECT_TRUE(tree.Exists("c/ro.txt"));
  // R?.TXT matches this writable file as well as ro.txt, so it must outlive the refused delete.
  EXPECT_TRUE(tree.Exists("c/rw.txt"));
  EXPECT_TRUE(tree.Exists("c/.hidden"));
}

TEST_F(KillAndRename, RenameMovesWithinADriveAndNeverOverwrites) {
  tree.File("c/old.txt", "old");
  tree.File("c/other.txt", "other");
  tree.Folder("c/Sub");
  files->Rename("OLD.TXT", "new.txt");
  EXPECT_FALSE(tree.Exists("c/old.txt"));
  EXPECT_TRUE(tree.Exists("c/new.txt"));
  // The target has no drive part, so it starts at the root of the current drive, C. Its folder is
  // looked up whatever the case (sub finds Sub), while the new last name keeps its spelling.
  files->Rename("c:new.txt", "\\sub\\Moved.TXT");
  EXPECT_TRUE(tree.Exists("c/Sub/Moved.TXT"));
  // A change of case only renames the entry itself.
  files->Rename("sub\\moved.txt", "SUB\\MOVED.TXT");
  // The target's lookup finds the source itself, which must not count as an existing file (58).
  EXPECT_TRUE(tree.Exists("c/Sub/MOVED.TXT"));
  EXPECT_FALSE(tree.Exists("c/Sub/Moved.TXT"));
  files->Rename("SUB\\MOVED.TXT", "sub\\moved.txt");  // and back, which is the same name
  EXPECT_TRUE(tree.Exists("c/Sub/moved.txt"));

  const struct {
    std::string from, to;
    int number;
  } cases[] = {
      {"sub\\moved.txt", "OTHER.TXT", 58},
      {"NOPE.TXT", "X.TXT", 53},
      {"NOPE\\A.TXT", "X.TXT", 76},
      {"other.txt", "NOPE\\X.TXT", 76},
      {"other.txt", "D:\\X.TXT", 74},
      {"other.txt", "SUB\\", 75},
      {"C:\\", "ROOT", 75},
      {"SUB\\", "SUB2", 75},
      {"other.txt", std::string("x\0y", 3), 76},
      {"other.txt", std::string(256, 'N'), 76},
  };
  // The cases share one tree and run in order, so each refusal must leave other.txt and moved.txt
  // in place for the next. Drive D is mapped and ready, so 74 comes from crossing drives, not from
  // a missing one.
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorNumberOf([&] { files->Rename(c.from, c.to); }), c.number)
        << c.from << " -> " << c.to;
  }
  EXPECT_TRUE(tree.Exists("c/other.txt"));
  EXPECT_TRUE(tree.Exists("c/Sub/moved.txt"));
}

}  // namespace
}  // namespace platform
