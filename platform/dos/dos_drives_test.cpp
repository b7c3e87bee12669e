// Drives over host folders: the drive map from the environment, the current drive
// and directory derived from the start folder, per-drive current directories,
// drives that are not ready, and what a child needs to see the same drives.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/dos/dos_files.h"
#include "testing/host_tree.h"

namespace platform {
namespace {

using test_support::ErrorNumberOf;
using test_support::Tree;

// Indexes into a DriveMap and into the list ChildEnvironment returns, where drive n has the letter
// 'A' + n.
constexpr int A = 0, B = 1, C = 2, D = 3;

// Clears every ARCPICK_DRIVE_X for the test and puts the old values back after it.
class DriveVariables {
 public:
  DriveVariables() {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      const std::string name = std::string("ARCPICK_DRIVE_") + letter;
      // A variable set to an empty value is saved too, because getenv returns null only for one
      // that is not set. Empty and unset mean different things to the drive map.
      if (const char* value = std::getenv(name.c_str())) saved_.emplace_back(name, value);
      ::unsetenv(name.c_str());
    }
  }
  ~DriveVariables() {
    // Every letter is cleared before the old values return, so a variable the test added does not
    // outlive it.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      ::unsetenv((std::string("ARCPICK_DRIVE_") + letter).c_str());
    }
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  // An empty value still sets the variable, which maps the letter to no drive instead of leaving
  // it at its default.
  void Set(char letter, const std::string& value) {
    ::setenv((std::string("ARCPICK_DRIVE_") + letter).c_str(), value.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST(DriveMap, WithoutSettingsDriveCIsTheStartFolder) {
  // Declared before the map is read, so settings in the environment of the test run cannot change
  // the result.
  DriveVariables variables;
  Tree tree;
  const DriveMap drives = DosFiles::DriveMapFromEnvironment(tree.Root());
  for (int drive = 0; drive < 26; ++drive) {
    if (drive == C) {
      ASSERT_TRUE(drives[drive]);
      EXPECT_EQ(*drives[drive], tree.Root());
    } else {
      EXPECT_FALSE(drives[drive]) << static_cast<char>('A' + drive);
    }
  }
}

TEST(DriveMap, MappingADiskDriveAloneKeepsDriveC) {
  DriveVariables variables;
  Tree tree;
  // This folder is never created: the map is built without asking whether a drive's folder exists.
  variables.Set('A', (tree / "floppy").string());
  const DriveMap drives = DosFiles::DriveMapFromEnvironment(tree.Root());
  ASSERT_TRUE(drives[A]);
  ASSERT_TRUE(drives[C]);
  EXPECT_EQ(*drives[C], tree.Root());
}

TEST(DriveMap, SettingsNameTheDrivesAndAnEmptyValueNone) {
  DriveVariables variables;
  Tree tree;
  // The trailing "/" has to be gone from the mapped folder, as the comparison below shows.
  variables.Set('A', (tree / "floppy").string() + "/");
  // Even the default for drive C gives way to an empty setting.
  variables.Set('C', "");
  variables.Set('D', "data");  // relative to the start folder
  const DriveMap drives = DosFiles::DriveMapFromEnvironment(tree.Root());
  ASSERT_TRUE(drives[A]);
  EXPECT_EQ(*drives[A], tree / "floppy");
  EXPECT_FALSE(drives[C]);
  ASSERT_TRUE(drives[D]);
  EXPECT_EQ(*drives[D], tree / "data");
  EXPECT_FALSE(drives[B]);
}

// Both C and D hold c/Work/Sub, but D's folder has one path component more, so D wins although C
// is looked at first.
TEST(CurrentDrive, ComesFromTheDriveThatHoldsTheStartFolderMostDeeply) {
  Tree tree;
  tree.Folder("c/Work/Sub");
  tree.Folder("d");
  DriveMap drives;
  drives[C] = tree / "c";
  drives[D] = tree / "c/Work";  // a drive inside another
  drives[A] = tree / "diskette";
  const struct {
    std::string startFolder;
    char drive;
    std::string directory;
  } cases[] = {
      {"c", 'C', "C:\\"},
      {"c/Work/Sub", 'D', "D:\\Sub"},
      {"c/Work", 'D', "D:\\"},
      {"c/Work/../Work/Sub/.", 'D', "D:\\Sub"},
  };
  for (const auto& c : cases) {
    // The start folder is made canonical before it is compared, so "c/Work/../Work/Sub/." counts
    // as c/Work/Sub.
    DosFiles files(drives, tree / c.startFolder);
    EXPECT_EQ(files.CurrentDrive(), c.drive) << c.startFolder;
    EXPECT_EQ(files.CurrentDirectory(), c.directory) << c.startFolder;
  }
  EXPECT_EQ(DosFiles(drives, tree / "c/Work/Sub").CurrentHostFolder(), tree / "c/Work/Sub");
  EXPECT_TRUE(DosFiles(drives, tree / "c/Work/Sub").StartsOnADrive());
  // Outside every drive: the first mapped drive, here one with no disk in it, at its root.
  DosFiles outside(drives, tree / "d");
  EXPECT_FALSE(outside.StartsOnADrive());
  EXPECT_EQ(outside.CurrentDrive(), 'A');
  // Drive A is mapped but its folder was never made, hence 71 (not ready) and not the 68 of a
  // drive that is not mapped.
  EXPECT_EQ(ErrorNumberOf([&] { outside.CurrentDirectory(); }), 71);
}

// The drive is mapped through the link and the start folder is given by its real path. They match
// only because the constructor resolves links in both before comparing names.
TEST(CurrentDrive, IsFoundThroughLinkedFolders) {
  Tree tree;
  tree.Folder("real/Sub");
  tree.Link("linked", tree.Root() / "real");
  DriveMap drives;
  drives[C] = tree / "linked";
  DosFiles files(drives, tree / "real/Sub");
  EXPECT_EQ(files.CurrentDirectory(), "C:\\Sub");
}

TEST(CurrentDirectory, ShowsHostNamesInTheirCodePage437Form) {
  Tree tree;
  tree.Folder("c/caf\xC3\xA9/\xE6\x97\xA5");
  DriveMap drives;
  drives[C] = tree / "c";
  DosFiles files(drives, tree / "c/caf\xC3\xA9/\xE6\x97\xA5");
  // The two bytes of é become 82h, and the CJK character, which has no form in the code page,
  // becomes "?".
  EXPECT_EQ(files.CurrentDirectory(), "C:\\caf\x82\\?");
  // ...and the shown form leads back to the same folder.
  files.ChangeDirectory("C:\\");
  // 90h is the capital É, so this needs the case fold for accented letters as well as the "?" form
  // of the second name.
  files.ChangeDirectory("C:\\CAF\x90\\?");
  EXPECT_EQ(files.CurrentHostFolder(), tree / "c/caf\xC3\xA9/\xE6\x97\xA5");
}

TEST(ChangeDirectory, ChangesTheNamedDriveAndKeepsTheCurrentOne) {
  Tree tree;
  tree.Folder("c/Top/Inner");
  tree.Folder("d/Data");
  tree.File("c/file.txt");
  DriveMap drives;
  drives[C] = tree / "c";
  drives[D] = tree / "d";
  DosFiles files(drives, tree / "c/Top");
  EXPECT_EQ(files.CurrentDirectory(), "C:\\Top");

  // Without a backslash after the colon the path is relative to D's own current directory, still
  // the root because the start folder is not on D.
  files.ChangeDirectory("D:DATA");
  EXPECT_EQ(files.CurrentDrive(), 'C');
  EXPECT_EQ(files.CurrentDirectory(), "C:\\Top");
  // "D:." names D's current directory, which is how the change becomes visible while C stays
  // current.
  EXPECT_EQ(files.ResolveExisting("D:.").string(), (tree / "d/Data").string());

  files.ChangeDirectory("inner\\");
  EXPECT_EQ(files.CurrentDirectory(), "C:\\Top\\Inner");
  // Three steps up from a directory two levels deep: the extra ".." stops at the root and is no
  // error.
  files.ChangeDirectory("..\\..\\..");
  EXPECT_EQ(files.CurrentDirectory(), "C:\\");
  files.ChangeDirectory("/top/./inner");
  EXPECT_EQ(files.CurrentHostFolder(), tree / "c/Top/Inner");
  files.ChangeDirectory("C:\\");
  EXPECT_EQ(files.CurrentDirectory(), "C:\\");

  // Covers missing names, a file used as a directory, an empty step, paths without a name,
  // unmapped letters and a letter that cannot be a drive. The last path is given its length, 4, so
  // that the NUL byte stays part of it.
  const struct {
    std::string dosPath;
    int number;
  } refusals[] = {
      {"NOPE", 76}, {"file.txt", 76}, {"top\\\\inner", 76}, {"", 76}, {"C:", 76},
      {"B:\\", 76}, {"1:\\", 76},     {"A:\\", 76},         {std::string("Top\0", 4), 76},
  };
  for (const auto& refusal : refusals) {
    EXPECT_EQ(ErrorNumberOf([&] { files.ChangeDirectory(refusal.dosPath); }), refusal.number)
        << refusal.dosPath;
    // A refused change must leave the current directory as it was, so each case also starts from
    // C:\.
    EXPECT_EQ(files.CurrentDirectory(), "C:\\") << "after " << refusal.dosPath;
  }
}

TEST(NotReady, ADriveWithoutItsFolderReports71UntilTheFolderAppears) {
  Tree tree;
  tree.Folder("c");
  DriveMap drives;
  drives[C] = tree / "c";
  drives[A] = tree / "diskette";
  DosFiles files(drives, tree / "c");

  // Runs seven operations against drive A and collects their error numbers, so the same check can
  // be made before the disk goes in and after it comes out.
  const auto every = [&] {
    return std::vector<int>{
        ErrorNumberOf([&] { files.FindFirst("A:\\BACKUP.ZIP", 63); }),
        ErrorNumberOf([&] { files.OpenForInput("A:\\BACKUP.ZIP"); }),
        ErrorNumberOf([&] { files.ChangeDirectory("A:\\"); }),
        ErrorNumberOf([&] { files.Kill("A:\\*.*"); }),
        ErrorNumberOf([&] { files.Rename("A:\\BACKUP.ZIP", "A:\\OLD.ZIP"); }),
        ErrorNumberOf([&] { files.ResolveExisting("A:BACKUP.ZIP"); }),
        ErrorNumberOf([&] { files.ResolveForCreation("A:NEW.ZIP"); }),
    };
  };
  EXPECT_EQ(every(), std::vector<int>(7, 71));

  tree.File("diskette/backup.zip");  // the disk goes in
  // The same DosFiles object sees the new folder, because readiness is asked of the host at each
  // access and not remembered.
  EXPECT_EQ(files.FindFirst("A:\\BACKUP.ZIP", 63), find::Found);
  files.ChangeDirectory("A:\\");
  EXPECT_EQ(files.ResolveExisting("A:BACKUP.ZIP"), tree / "diskette/backup.zip");

  std::filesystem::remove_all(tree / "diskette");  // and comes out again
  EXPECT_EQ(every(), std::vector<int>(7, 71));
}

TEST(NotReady, TheCurrentDrivesFolderVanishingMidRun) {
  Tree tree;
  tree.File("a/Sub/list.txt", "one\r\ntwo\r\n");
  DriveMap drives;
  drives[A] = tree / "a";
  DosFiles files(drives, tree / "a/Sub");
  const int fileNumber = files.OpenForInput("LIST.TXT");
  EXPECT_EQ(files.LineInput(fileNumber), "one");

  // Renamed away and not deleted, so the same tree can come back further down.
  std::filesystem::rename(tree / "a", tree / "elsewhere");
  // The number is 71 and not a missing file or path, since the folder of the drive itself is gone.
  EXPECT_EQ(ErrorNumberOf([&] { files.CurrentDirectory(); }), 71);
  EXPECT_EQ(ErrorNumberOf([&] { files.FindFirst("LIST.TXT", 63); }), 71);
  EXPECT_EQ(ErrorNumberOf([&] { files.Kill("LIST.TXT"); }), 71);
  // A file opened before keeps reading what it holds.
  EXPECT_EQ(files.LineInput(fileNumber), "two");
  EXPECT_TRUE(files.Eof(fileNumber));

  std::filesystem::rename(tree / "elsewhere", tree / "a");
  // The current directory is kept as names in memory, so Sub is current again as soon as the
  // folder returns.
  EXPECT_EQ(files.CurrentDirectory(), "A:\\Sub");
  EXPECT_EQ(files.FindFirst("LIST.TXT", 63), find::Found);
}

// B's folder would be the deeper match, but it does not exist and is passed over. C then holds the
// start folder, and its current directory reads C:\b although no folder b is there: only the
// drive's own folder is checked.
TEST(NotReady, ADriveThatIsNotReadyHoldsNoStartFolder) {
  Tree tree;
  tree.Folder("c");
  DriveMap drives;
  drives[B] = tree / "c/b";  // would hold the start folder, but is not there
  drives[C] = tree / "c";
  DosFiles files(drives, tree / "c/b");
  EXPECT_TRUE(files.StartsOnADrive());
  EXPECT_EQ(files.CurrentDrive(), 'C');
  EXPECT_EQ(files.CurrentDirectory(), "C:\\b");
}

// With an empty map the current drive stays at its initial value, C. The same unmapped drive gives
// 68 when the directory is read, 76 when it is changed, and a plain PathNotFound result, not an
// exception, from FindFirst.
TEST(NoDrives, TheCurrentDirectoryCannotBeRead) {
  DosFiles files(DriveMap{}, std::filesystem::temp_directory_path());
  EXPECT_EQ(files.CurrentDrive(), 'C');
  EXPECT_EQ(ErrorNumberOf([&] { files.CurrentDirectory(); }), 68);
  EXPECT_EQ(ErrorNumberOf([&] { files.ChangeDirectory("C:\\"); }), 76);
  EXPECT_EQ(files.FindFirst("*.*", 63), find::PathNotFound);
  EXPECT_EQ(files.CurrentHostFolder(), std::filesystem::path());
}

TEST(ChildEnvironment, NamesEveryDriveSoAChildDerivesTheSamePlace) {
  DriveVariables variables;
  Tree tree;
  tree.Folder("c/Restore/Here");
  tree.Folder("a");
  DriveMap drives;
  drives[A] = tree / "a";
  drives[C] = tree / "c";
  DosFiles files(drives, tree / "c");
  files.ChangeDirectory("restore\\here");

  const auto settings = files.ChildEnvironment();
  // All 26 letters are listed, unmapped ones with an empty value. Without those, a child whose
  // parent has no drive C would take its own start folder as C.
  ASSERT_EQ(settings.size(), 26u);
  EXPECT_EQ(settings[A], std::make_pair(std::string("ARCPICK_DRIVE_A"), (tree / "a").string()));
  EXPECT_EQ(settings[B], std::make_pair(std::string("ARCPICK_DRIVE_B"), std::string()));
  EXPECT_EQ(settings[25].first, "ARCPICK_DRIVE_Z");

  // The last character of each variable name is its drive letter. Setting the variables here plays
  // the part of starting a child with them.
  for (const auto& [name, value] : settings) variables.Set(name.back(), value);
  // The child starts in the parent's current directory, c/Restore/Here, not in the folder the
  // parent started in.
  const auto childStart = files.CurrentHostFolder();
  DosFiles child(DosFiles::DriveMapFromEnvironment(childStart), childStart);
  EXPECT_EQ(child.CurrentDirectory(), "C:\\Restore\\Here");
  // The maps can be equal although the start folders differ, because the settings carry absolute
  // folders.
  EXPECT_EQ(child.Drives(), files.Drives());
}

}  // namespace
}  // namespace platform
