// DOS paths over a real host folder: drive letters, separators, "." and "..",
// case-insensitive lookup (code page 437 pairs included), names without a code page
// 437 form, and the defined answers to bad input.
#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "platform/dos/dos_files.h"
#include "testing/host_tree.h"
#include "testing/ordinary_user.h"

namespace platform {
namespace {

using test_support::ErrorNumberOf;
using test_support::Tree;

const std::string kLongName(300, 'A');

// Drive C holds the tree below; drive A is a diskette drive with no disk in it,
// drive B maps to nothing.
class DosPaths : public ::testing::Test {
 protected:
  explicit DosPaths(test_support::ScratchFolder::Reach reach = test_support::ScratchFolder::Reach::Owner)
      : tree(reach) {
    tree.File("c/backup.zip");
    tree.File("c/README");
    tree.File("c/readme");
    tree.File("c/Docs/Letter.txt");
    tree.File("c/caf\xC3\xA9.txt");   // café.txt
    tree.File("c/\xFF\xFE.bin");       // not UTF-8: shows as ??.bin
    tree.File("c/\xE6\x97\xA5.txt");   // a CJK character: no code page 437 form
    tree.File("c/" + std::string(255, 'L'));
    tree.File("c/notes.txt ");         // a host name that ends in a blank
    tree.Link("c/dead.txt", "nowhere");
    drives['C' - 'A'] = tree / "c";
    drives['A' - 'A'] = tree / "diskette";
    files = std::make_unique<DosFiles>(drives, tree / "c");
  }
  std::string HostOf(const std::string& dosPath) {
    return files->ResolveExisting(dosPath).lexically_relative(tree / "c").string();
  }

  Tree tree;
  DriveMap drives;
  std::unique_ptr<DosFiles> files;
};

TEST_F(DosPaths, ExistingEntriesResolveToTheirHostNames) {
  const struct {
    std::string dosPath, hostPath;
  } cases[] = {
      {"C:\\BACKUP.ZIP", "backup.zip"},
      {"c:backup.zip", "backup.zip"},
      {"\\Backup.Zip", "backup.zip"},
      {"C:/docs/LETTER.TXT", "Docs/Letter.txt"},
      {".\\Docs\\.\\letter.txt", "Docs/Letter.txt"},
      // An exact match wins; else the first case-insensitive one in byte order.
      {"README", "README"},
      {"readme", "readme"},
      {"ReadMe", "README"},
      // Code page 437 letter pairs: 0x82 is e acute, 0x90 its capital.
      {"caf\x82.txt", "caf\xC3\xA9.txt"},
      {"CAF\x90.TXT", "caf\xC3\xA9.txt"},
      // Names without a code page 437 form open under their "?" form.
      {"??.BIN", "\xFF\xFE.bin"},
      {"?.txt", "\xE6\x97\xA5.txt"},
      // ".." never climbs above the root.
      {"Docs\\..\\backup.zip", "backup.zip"},
      {"..\\..\\..\\backup.zip", "backup.zip"},
      {"C:\\..\\backup.zip", "backup.zip"},
      {std::string(255, 'l'), std::string(255, 'L')},
      // Trailing blanks and a trailing dot are no part of a DOS name, on either side.
      {"backup.zip ", "backup.zip"},
      {"BACKUP.ZIP.", "backup.zip"},
      {"README. ", "README"},
      {"docs. \\letter.txt  ", "Docs/Letter.txt"},
      {"NOTES.TXT", "notes.txt "},
      // A link that leads nowhere is still an entry.
      {"DEAD.TXT", "dead.txt"},
      // Paths that end in a folder name the folder.
      {"C:\\", "."},
      {"docs\\", "Docs"},
      {"docs\\..", "."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HostOf(c.dosPath), c.hostPath) << c.dosPath;
  }
}

TEST_F(DosPaths, BadAndMissingPathsGetTheirNumbers) {
  const struct {
    std::string dosPath;
    int number;
  } cases[] = {
      {"", 53},
      {"C:", 53},
      {"NOPE.TXT", 53},
      {"BACKUPZIP", 53},
      {std::string("backup.zip\0junk", 15), 53},  // a NUL never cuts a name short
      {kLongName, 53},
      {"NOPE\\LETTER.TXT", 76},
      {"backup.zip\\x", 76},      // a file used as a folder
      {"Docs\\\\Letter.txt", 76}, // an empty name between two separators
      {std::string("Docs\0\\Letter.txt", 16), 76},
      {kLongName + "\\x", 76},
      {"1:\\backup.zip", 76},     // no drive letter
      {"B:\\backup.zip", 76},     // a letter mapped to nothing
      {"A:\\BACKUP.ZIP", 71},     // no disk in the drive
      {"a:backup.zip", 71},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorNumberOf([&] { files->ResolveExisting(c.dosPath); }), c.number)
        << "path of " << c.dosPath.size() << " bytes: " << c.dosPath;
  }
}

TEST_F(DosPaths, PathsForCreationTakeAnExistingNameOrTheirOwn) {
  const auto host = [&](const std::string& dosPath) {
    return files->ResolveForCreation(dosPath).lexically_relative(tree / "c").string();
  };
  EXPECT_EQ(host("NEW.TXT"), "NEW.TXT");
  EXPECT_EQ(host("Backup.ZIP"), "backup.zip");
  EXPECT_EQ(host("DOCS\\Caf\x82.new"), "Docs/Caf\xC3\xA9.new");
  EXPECT_EQ(host(std::string(255, 'N')), std::string(255, 'N'));
  EXPECT_EQ(host("NEW.TXT  "), "NEW.TXT");
  EXPECT_EQ(host("NEW. "), "NEW");

  const struct {
    std::string dosPath;
    int number;
  } cases[] = {
      {"NOPE\\NEW.TXT", 76},
      {"", 76},
      {std::string("new\0.txt", 8), 76},
      {std::string(256, 'N'), 76},           // longer than a host name may be
      {std::string(128, '\x82'), 76},        // 128 bytes, but 256 in UTF-8
      {"Docs\\", 75},                        // names a folder, not a file
      {"A:\\NEW.TXT", 71},
      {"B:\\NEW.TXT", 76},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorNumberOf([&] { files->ResolveForCreation(c.dosPath); }), c.number) << c.dosPath;
  }
}

TEST_F(DosPaths, FindFirstAnswersAsTheDosServiceDoes) {
  using namespace attribute;
  constexpr uint16_t kAll = 63;
  tree.Folder("c/Docs/Inner");
  tree.File("c/.hidden");
  tree.File("c/OnlyHidden/.profile");
  tree.Folder("c/OnlyHidden/folder");
  const struct {
    std::string dosPath;
    uint16_t mask;
    int16_t result;
  } cases[] = {
      {"BACKUP.ZIP", 0, find::Found},
      {"C:\\*.ZIP", 0, find::Found},
      {"c:*.*", 0, find::Found},
      {"CAF\x90.*", 0, find::Found},
      {"dead.txt", 0, find::Found},
      {"backup.zip ", 0, find::Found},
      {"*.ZIP  ", 0, find::Found},
      {"notes.txt", 0, find::Found},
      {"*.RAR", kAll, find::NoMoreFiles},
      {"NOPE.TXT", kAll, find::FileNotFound},
      {"NOPE\\*.*", kAll, find::PathNotFound},
      {"backup.zip\\*.*", kAll, find::PathNotFound},
      {"B:*.*", kAll, find::PathNotFound},  // a letter mapped to nothing
      {"1:*.*", kAll, find::PathNotFound},
      {"", kAll, find::FileNotFound},
      {"C:\\", kAll, find::FileNotFound},
      {"Docs\\", kAll, find::FileNotFound},
      {std::string("backup.zip\0", 11), kAll, find::FileNotFound},
      {kLongName, kAll, find::FileNotFound},
      // Directories and hidden entries (dot-files) only when the mask asks for them.
      {"DOCS", 0, find::FileNotFound},
      {"DOCS", Directory, find::Found},
      {"Docs\\*", 0, find::Found},
      {"Docs\\Inner", ReadOnly | Archive, find::FileNotFound},
      {".HIDDEN", 0, find::FileNotFound},
      {".HIDDEN", Hidden, find::Found},
      {"OnlyHidden\\*.*", 0, find::NoMoreFiles},
      {"OnlyHidden\\*.*", Hidden, find::Found},
      {"OnlyHidden\\*.*", Directory, find::Found},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(files->FindFirst(c.dosPath, c.mask), c.result)
        << c.dosPath << " with mask " << c.mask;
  }
  EXPECT_EQ(ErrorNumberOf([&] { files->FindFirst("A:\\BACKUP.ZIP", kAll); }), 71);
  EXPECT_EQ(ErrorNumberOf([&] { files->FindFirst("A:*.*", 0); }), 71);
}

// Host paths: where the DOS reading finds nothing, a path starting with "/", or one
// climbing with ".." above the current drive's root, names the host entry, found
// whatever its case; every other path keeps its DOS meaning.
TEST_F(DosPaths, HostPathsNameWhatTheDosReadingCannotFind) {
  tree.File("elsewhere/Backups/Full.zip");
  tree.File("elsewhere/my backups/b.zip");
  tree.File("only-outside.zip");
  tree.File("backup.zip");  // beside drive C's folder, and hidden by its backup.zip
  const std::string root = UpperAsciiLetters(tree.Root().string());
  const auto hostOf = [&](const std::string& dosPath) {
    return files->ResolveExisting(dosPath).lexically_normal().lexically_relative(tree.Root()).string();
  };
  const struct {
    std::string dosPath, hostPath;
  } found[] = {
      {root + "/ELSEWHERE/BACKUPS/FULL.ZIP", "elsewhere/Backups/Full.zip"},
      {tree.Root().string() + "/elsewhere/Backups/Full.zip", "elsewhere/Backups/Full.zip"},
      {root + "/ELSEWHERE/MY BACKUPS/B.ZIP ", "elsewhere/my backups/b.zip"},
      {root + "//ELSEWHERE/./BACKUPS/../BACKUPS/FULL.ZIP", "elsewhere/Backups/Full.zip"},
      {"..\\ONLY-OUTSIDE.ZIP", "only-outside.zip"},
      {"../elsewhere/MY BACKUPS/b.zip", "elsewhere/my backups/b.zip"},
      {"docs\\..\\..\\only-outside.zip", "only-outside.zip"},
      // The DOS reading wins wherever it finds something: drive C's own backup.zip.
      {"..\\BACKUP.ZIP", "c/backup.zip"},
      {"/BACKUP.ZIP", "c/backup.zip"},
  };
  for (const auto& c : found) {
    EXPECT_EQ(hostOf(c.dosPath), c.hostPath) << c.dosPath;
    EXPECT_EQ(files->FindFirst(c.dosPath, 63), find::Found) << c.dosPath;
  }
  EXPECT_EQ(hostOf(root + "/ELSEWHERE/BACKUPS/"), "elsewhere/Backups");
  const struct {
    std::string dosPath;
    int number;
  } missing[] = {
      {"/NOWHERE/B.ZIP", 76},
      {root + "/ELSEWHERE/NOPE.ZIP", 76},                   // the DOS reading's number
      {root.substr(1) + "/ELSEWHERE/BACKUPS/FULL.ZIP", 76},  // relative, never climbing
      {"\\" + root.substr(1) + "\\ELSEWHERE\\BACKUPS\\FULL.ZIP", 76},  // "\" is drive C's root
      {"C:..\\ONLY-OUTSIDE.ZIP", 53},                       // a drive part keeps to the drive
      {"A:..\\ONLY-OUTSIDE.ZIP", 71},
  };
  for (const auto& c : missing) {
    EXPECT_EQ(ErrorNumberOf([&] { files->ResolveExisting(c.dosPath); }), c.number) << c.dosPath;
  }
  // Creating, deleting and renaming keep to the drives.
  EXPECT_EQ(ErrorNumberOf([&] { files->ResolveForCreation("..\\NEW.ZIP"); }), 0);
  EXPECT_EQ(files->ResolveForCreation("..\\NEW.ZIP"), tree / "c/NEW.ZIP");
  EXPECT_EQ(ErrorNumberOf([&] { files->Kill("..\\ONLY-OUTSIDE.ZIP"); }), 53);
  EXPECT_TRUE(tree.Exists("only-outside.zip"));
}

// What a program opening a pattern takes: the first ordinary file that matches, in
// byte order of the host names, on a drive or through a host path.
TEST_F(DosPaths, APatternOpensTheFirstOrdinaryFileItMatches) {
  tree.Folder("c/a-folder.zip");
  tree.File("c/.hidden.zip");
  tree.File("c/zz.zip");
  tree.File("elsewhere/Second.ZIP");
  tree.File("elsewhere/first.zip");
  const auto hostOf = [&](const std::string& dosPath) {
    return files->ResolveFirstMatch(dosPath, 0).lexically_relative(tree.Root()).string();
  };
  EXPECT_EQ(hostOf("*.ZIP"), "c/backup.zip");
  EXPECT_EQ(hostOf("C:\\BACK??.*"), "c/backup.zip");
  EXPECT_EQ(hostOf(UpperAsciiLetters((tree / "elsewhere").string()) + "/*.ZIP"), "elsewhere/Second.ZIP");
  EXPECT_EQ(hostOf(".hidden.zip"), "c/.hidden.zip");  // a name without wildcards opens whatever it names
  EXPECT_EQ(ErrorNumberOf([&] { files->ResolveFirstMatch("*.RAR", 0); }), 53);
  EXPECT_EQ(ErrorNumberOf([&] { files->ResolveFirstMatch("NOPE\\*.ZIP", 0); }), 76);
  EXPECT_EQ(ErrorNumberOf([&] { files->ResolveFirstMatch("A:*.ZIP", 0); }), 71);
}

// The same tree where the ordinary user of a permission test can reach it.
class DosPathsAsOrdinaryUser : public DosPaths {
 protected:
  DosPathsAsOrdinaryUser() : DosPaths(test_support::ScratchFolder::Reach::Everyone) {}
  void SetUp() override {
    if (!tree.ReachableByEveryone()) GTEST_SKIP() << "no scratch folder an ordinary user can reach: not TMPDIR, not /tmp";
  }
};

// A folder that may be traversed but not listed (mode --x) still answers for the
// names written exactly as the host holds them, as opening one does.
TEST_F(DosPathsAsOrdinaryUser, AFolderThatCannotBeListedFindsExactNames) {
  tree.File("c/Locked/BACKUP.ZIP");
  // Drive C and Locked may be passed through, not listed, by their owner (a test run
  // as anyone but root runs the call as itself) and by others (root's runs it as nobody).
  ::chmod(tree.Root().c_str(), 0711);
  ::chmod((tree / "c").c_str(), 0111);
  ::chmod((tree / "c/Locked").c_str(), 0111);
  const std::string answers = test_support::AsOrdinaryUser([&] {
    std::string text;
    for (const char* dosPath : {"Locked\\BACKUP.ZIP", "Locked\\BACKUP.ZIP ", "Locked\\backup.zip",
                                "Locked\\*.ZIP", "LOCKED\\BACKUP.ZIP"}) {
      text += std::to_string(files->FindFirst(dosPath, 63)) + " ";
    }
    return text + files->ResolveExisting("Locked\\BACKUP.ZIP").lexically_relative(tree / "c").string();
  });
  ::chmod((tree / "c/Locked").c_str(), 0755);
  ::chmod((tree / "c").c_str(), 0755);
  // Found for the exact names; a spelling that needs a listing finds nothing, in the
  // folder (2) or on the way to it (3); nor does a pattern, whose folder cannot be read.
  EXPECT_EQ(answers, "0 0 2 3 3 Locked/BACKUP.ZIP");
}

}  // namespace
}  // namespace platform
