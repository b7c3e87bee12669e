// Entries moved out of a name's way and files claimed for the program, on real folders.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <functional>
#include <iterator>

#include "platform/dos/dos_files.h"
#include "platform/dos/kept_entries.h"
#include "testing/host_tree.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using test_support::ErrorNumberOf;
using test_support::Tree;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Kept : public ::testing::Test {
 protected:
  Kept() {
    tree.Folder("c");
    DriveMap drives;
    drives['C' - 'A'] = tree / "c";
    files = std::make_unique<DosFiles>(drives, tree / "c");
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tree / "c")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  Tree tree;
  std::unique_ptr<DosFiles> files;
  KeptEntries kept;
};

// Both spellings of a case-sensitive host move to hidden names and come back under
// exactly their own, with their bytes, mode and time; a folder of the name stays.
TEST_F(Kept, EverySpellingMovesAsideAndComesBackAsItWas) {
  tree.File("c/list.txt", "small");
  tree.File("c/LIST.TXT", "CAPITALS");
  ::chmod((tree / "c/LIST.TXT").c_str(), 0640);
  const utimbuf longAgo{1000000000, 1000000000};
  ::utime((tree / "c/list.txt").c_str(), &longAgo);
  tree.Folder("c/List.Txt");

  std::vector<KeptEntries::Moved> moved;
  kept.MoveAside(*files, "list.txt", moved);
  ASSERT_EQ(moved.size(), 2u);
  for (const auto& entry : moved) EXPECT_EQ(entry.keptAs.rfind("C:\\.arcpick-", 0), 0u) << entry.keptAs;
  EXPECT_FALSE(tree.Exists("c/list.txt"));
  EXPECT_FALSE(tree.Exists("c/LIST.TXT"));
  EXPECT_TRUE(fs::is_directory(tree / "c/List.Txt"));

  for (const auto& entry : moved) kept.PutBack(entry.slot);
  EXPECT_EQ(Names(), (std::vector<std::string>{"LIST.TXT", "List.Txt", "list.txt"}));
  EXPECT_EQ(ReadBytes(tree / "c/list.txt"), "small");
  EXPECT_EQ(ReadBytes(tree / "c/LIST.TXT"), "CAPITALS");
  struct stat info {};
  ASSERT_EQ(::stat((tree / "c/LIST.TXT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  ASSERT_EQ(::stat((tree / "c/list.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1000000000);
}

TEST_F(Kept, PuttingBackNeverReplacesWhatTookTheName) {
  tree.File("c/list.txt", "mine");
  std::vector<KeptEntries::Moved> moved;
  kept.MoveAside(*files, "LIST.TXT", moved);
  ASSERT_EQ(moved.size(), 1u);
  tree.File("c/list.txt", "someone else's");
  EXPECT_EQ(ErrorNumberOf([&] { kept.PutBack(moved[0].slot); }), error::FileAlreadyExists);
  EXPECT_EQ(ReadBytes(tree / "c/list.txt"), "someone else's");
  kept.UndoAll();  // cannot either: it stays where it is kept
  EXPECT_EQ(Names().size(), 2u);
}

// A move that fails half-way leaves what it moved on the record, to be put back.
TEST_F(Kept, WhatMovedBeforeAFailureIsOnTheRecord) {
  tree.File("c/list.txt", "one");
  tree.File("c/LIST.TXT", "two");
  for (int i = 1; i < KeptEntries::kCapacity; ++i) kept.Claim(*files, "OTHER.TXT");  // one slot left
  std::vector<KeptEntries::Moved> moved;
  EXPECT_EQ(ErrorNumberOf([&] { kept.MoveAside(*files, "list.txt", moved); }), error::TooManyFiles);
  ASSERT_EQ(moved.size(), 1u);
  kept.PutBack(moved[0].slot);
  EXPECT_EQ(Names(), (std::vector<std::string>{"LIST.TXT", "list.txt"}));
}

// A claimed file is removed only while its name holds that very file; a read-only
// one is refused as a DOS delete would be.
TEST_F(Kept, ClaimedFileIsRemovedOnlyWhileItIsStillThatFile) {
  struct Case {
    const char* what;
    std::function<void()> meanwhile;  // after the listing made the file
    bool readOnly;                    // as the listing made it
    bool removed;
    int errorNumber;
  };
  const std::vector<Case> cases = {
      {"still that file", [] {}, false, true, 0},
      {"replaced by another", [&] { fs::remove(tree / "c/list.txt"); tree.File("c/list.txt", "new"); }, false, false, 0},
      {"changed since", [&] { std::ofstream(tree / "c/list.txt", std::ios::app) << "more"; }, false, false, 0},
      {"a folder now", [&] { fs::remove(tree / "c/list.txt"); tree.Folder("c/list.txt"); }, false, false, 0},
      {"read-only", [] {}, true, false, error::PathFileAccessError},
  };
  for (const Case& c : cases) {
    const int slot = kept.Claim(*files, "list.txt");
    tree.File("c/list.txt", "listed");
    if (c.readOnly) tree.ReadOnly("c/list.txt");
    kept.Identify(slot);
    c.meanwhile();
    EXPECT_EQ(ErrorNumberOf([&] { kept.RemoveClaimed(slot); }), c.errorNumber) << c.what;
    EXPECT_EQ(tree.Exists("c/list.txt"), !c.removed) << c.what;
    fs::permissions(tree / "c", fs::perms::owner_all);
    std::error_code ignored;
    fs::permissions(tree / "c/list.txt", fs::perms::owner_all, ignored);
    fs::remove_all(tree / "c/list.txt");
    kept.Forget();
  }
}

// What a signal handler runs: the file made under the claim goes, then the moved
// entry comes back to the name it had freed.
TEST_F(Kept, UndoAllRemovesWhatWasMadeAndPutsBackWhatWasMoved) {
  tree.File("c/list.txt", "mine");
  std::vector<KeptEntries::Moved> moved;
  kept.MoveAside(*files, "list.txt", moved);
  kept.Claim(*files, "list.txt");
  tree.File("c/list.txt", "made by the listing");  // not yet identified
  kept.UndoAll();
  EXPECT_EQ(Names(), std::vector<std::string>{"list.txt"});
  EXPECT_EQ(ReadBytes(tree / "c/list.txt"), "mine");
}

// What a gone run kept comes back, whatever else shares the folder: a list this run
// keeps itself, and one a run on another machine keeps, stay where they are; one whose
// name is taken stays and is named.
TEST_F(Kept, OnlyWhatAGoneRunKeptIsPutBack) {
  tree.File("c/list.txt", "mine");
  std::vector<KeptEntries::Moved> moved;
  kept.MoveAside(*files, "list.txt", moved);
  ASSERT_EQ(moved.size(), 1u);
  const std::string ours = Names().front();  // .arcpick-RANDOM-HOST-PROCESS-START-list.txt
  // The same name with the process of a child that has ended, and with another machine.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  std::vector<std::string> fields;
  for (size_t at = 0, dash; (dash = ours.find('-', at)) != std::string::npos && fields.size() < 5; at = dash + 1) {
    fields.push_back(ours.substr(at, dash - at));
  }
  ASSERT_EQ(fields.size(), 5u) << ours;
  char process[32];
  std::snprintf(process, sizeof process, "%lx", static_cast<unsigned long>(child));
  const std::string gone = ".arcpick-00000001-" + fields[2] + "-" + process + "-" + fields[4] + "-LIST.TXT";
  const std::string taken = ".arcpick-00000002-" + fields[2] + "-" + process + "-" + fields[4] + "-List.txt";
  const std::string elsewhere = ".arcpick-00000003-" + std::string(fields[2] == "0000" ? "0001" : "0000") + "-" +
                                process + "-" + fields[4] + "-list.TXT";
  tree.File("c/" + gone, "gone run's");
  tree.File("c/" + taken, "gone run's, name taken");
  tree.File("c/List.txt", "written since");
  tree.File("c/" + elsewhere, "other machine's");

  std::vector<std::string> stillKept;
  kept.PutBackOrphans(*files, "list.txt", stillKept);
  EXPECT_EQ(stillKept, std::vector<std::string>{"C:\\" + taken});
  EXPECT_EQ(ReadBytes(tree / "c/LIST.TXT"), "gone run's");
  EXPECT_EQ(ReadBytes(tree / "c/List.txt"), "written since");
  std::vector<std::string> left{ours, taken, elsewhere, "LIST.TXT", "List.txt"};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(Names(), left);
  kept.PutBack(moved[0].slot);
  EXPECT_EQ(ReadBytes(tree / "c/list.txt"), "mine");
}

}  // namespace
}  // namespace platform
