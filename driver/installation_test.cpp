// make install and make uninstall into a staging folder, as a packager runs them: the
// files in their places with their modes, the manual pages rendering without a
// warning, the installed programs answering --help and --version without a terminal.
// And the set-up: the README's package line, the packages named when nobody can
// install them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/child_process.h"
#include "testing/files.h"
#include "testing/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using test_support::RunChild;

// A make run from the test: none of the caller's jobserver, which it cannot reach.
const test_support::EnvironmentEntries kPlainMake = {{"MAKEFLAGS", ""}, {"MAKELEVEL", ""}, {"MFLAGS", ""}};

struct Installed {
  std::string path;  // below DESTDIR
  fs::perms mode;
};

const std::vector<Installed> kFiles = {
    {"opt/arc/bin/arcpick", fs::perms(0755)},
    {"opt/arc/bin/pkunzip", fs::perms(0755)},
    {"opt/arc/share/man/man1/arcpick.1", fs::perms(0644)},
    {"opt/arc/share/man/man1/pkunzip.1", fs::perms(0644)},
    {"opt/arc/share/doc/arcpick/README.md", fs::perms(0644)},
};

std::vector<std::string> FilesBelow(const fs::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), folder).string());
  }
  return files;
}

TEST(Installation, InstallsIntoDestdirUnderThePrefixAndUninstallTakesItAllAway) {
  test_support::ScratchFolder stage;
  const fs::path destdir = stage / "dest";
  const test_support::EnvironmentEntries place = {{"PREFIX", "/opt/arc"}, {"DESTDIR", destdir.string()}};
  const auto installed = RunChild({"bash", std::string(ARCPICK_SOURCE_DIR) + "/scripts/install.sh", "install",
                                   ARCPICK_BIN_DIR},
                                  stage.Path(), place);
  ASSERT_EQ(installed.exitCode, 0) << installed.output;

  for (const auto& [path, mode] : kFiles) {
    ASSERT_TRUE(fs::is_regular_file(destdir / path)) << path << "\n" << installed.output;
    EXPECT_EQ(fs::status(destdir / path).permissions() & fs::perms::all, mode) << path;
  }
  EXPECT_EQ(FilesBelow(destdir).size(), kFiles.size()) << "nothing else is installed";

  // The pages in the man macros, rendered with every warning on: not one.
  for (const char* page : {"arcpick.1", "pkunzip.1"}) {
    const auto rendered =
        RunChild({"groff", "-man", "-ww", "-z", (destdir / "opt/arc/share/man/man1" / page).string()}, stage.Path());
    EXPECT_EQ(rendered.exitCode, 0) << page << "\n" << rendered.output;
    EXPECT_EQ(rendered.output, "") << page;
  }

  // The installed programs, with no terminal.
  const fs::path bin = destdir / "opt/arc/bin";
  const auto arcpickVersion = RunChild({(bin / "arcpick").string(), "--version"}, stage.Path());
  EXPECT_EQ(arcpickVersion.exitCode, 0) << arcpickVersion.output;
  EXPECT_EQ(arcpickVersion.output, "arcpick 2.0 (BACKUP DISK RESCUE)\n");
  const auto arcpickHelp = RunChild({(bin / "arcpick").string(), "--help"}, stage.Path());
  EXPECT_EQ(arcpickHelp.exitCode, 0) << arcpickHelp.output;
  EXPECT_EQ(arcpickHelp.output.rfind("usage: arcpick ARCHIVE\n", 0), 0u) << arcpickHelp.output;
  const auto pkunzipVersion = RunChild({(bin / "pkunzip").string(), "--version"}, stage.Path());
  EXPECT_EQ(pkunzipVersion.exitCode, 0) << pkunzipVersion.output;
  EXPECT_EQ(pkunzipVersion.output, "pkunzip 2.0 (ARCPICK)\n");
  const auto pkunzipHelp = RunChild({(bin / "pkunzip").string(), "--help"}, stage.Path());
  EXPECT_EQ(pkunzipHelp.exitCode, 0) << pkunzipHelp.output;
  EXPECT_NE(pkunzipHelp.output.find("-partial"), std::string::npos) << pkunzipHelp.output;

  // make install hands its PREFIX and DESTDIR on to the same script (the build it
  // would make first is the optimised tree's, not this one's: not run here).
  const auto plan = RunChild({"make", "--no-print-directory", "-n", "-C", ARCPICK_SOURCE_DIR, "install",
                              "PREFIX=/opt/arc", "DESTDIR=" + destdir.string()},
                             stage.Path(), kPlainMake);
  EXPECT_EQ(plan.exitCode, 0) << plan.output;
  EXPECT_NE(plan.output.find("PREFIX=\"/opt/arc\" DESTDIR=\"" + destdir.string() +
                             "\" bash scripts/install.sh install build/bin"),
            std::string::npos)
      << plan.output;

  // make uninstall itself, with the same PREFIX and DESTDIR on its command line.
  const auto removed = RunChild({"make", "--no-print-directory", "-C", ARCPICK_SOURCE_DIR, "uninstall",
                                 "PREFIX=/opt/arc", "DESTDIR=" + destdir.string()},
                                stage.Path(), kPlainMake);
  ASSERT_EQ(removed.exitCode, 0) << removed.output;
  EXPECT_EQ(FilesBelow(destdir), std::vector<std::string>{}) << removed.output;
  EXPECT_FALSE(fs::exists(destdir / "opt/arc/share/doc/arcpick")) << "the program's own folder goes too";
  EXPECT_TRUE(fs::is_directory(destdir / "opt/arc/bin")) << "the shared folders stay";
}

// The README's one line for a user without sudo names what make and make demo need,
// as the install script has it, and git.
TEST(Installation, ReadmesSetUpLineNamesThePackagesOfMakeAndMakeDemo) {
  const std::string readme = test_support::ReadFile(fs::path(ARCPICK_SOURCE_DIR) / "README.md");
  const std::string start = "su -c 'apt-get update && apt-get install --no-install-recommends ";
  const size_t at = readme.find(start);
  ASSERT_NE(at, std::string::npos);
  const size_t from = at + start.size();
  const std::string line = readme.substr(from, readme.find('\'', from) - from);

  const auto printed = RunChild({"bash", std::string(ARCPICK_SOURCE_DIR) + "/scripts/install-deps.sh", "--print",
                                 "build", "demo"},
                                ARCPICK_SOURCE_DIR);
  ASSERT_EQ(printed.exitCode, 0) << printed.output;
  const auto words = [](const std::string& text) {
    std::istringstream in(text);
    std::set<std::string> set;
    for (std::string word; in >> word;) set.insert(word);
    return set;
  };
  std::set<std::string> expected = words(printed.output);
  for (const char* word : {"apt-get", "install", "--no-install-recommends"}) expected.erase(word);
  expected.insert("git");
  EXPECT_EQ(words(line), expected) << line;
}

// A user who is neither root nor has sudo: told the missing packages and the line to
// run as root, and no apt-get is tried. (A PATH of stand-ins: this user, no package
// installed, an apt-get that leaves a mark.)
TEST(Installation, WithoutRootOrSudoThePackagesAreNamedAndNothingIsInstalled) {
  test_support::ScratchFolder bin;
  const auto script = [&](const std::string& name, const std::string& body) {
    std::ofstream(bin / name) << "#!/bin/bash\n" << body << "\n";
    fs::permissions(bin / name, fs::perms::owner_all);
  };
  script("id", "echo 1000");
  script("dpkg-query", "exit 1");
  script("apt-get", ": > \"" + (bin / "apt-get-ran").string() + "\"");
  fs::create_symlink("/bin/grep", bin / "grep");

  const auto run = RunChild({"/bin/bash", std::string(ARCPICK_SOURCE_DIR) + "/scripts/install-deps.sh", "build"},
                            bin.Path(), {{"PATH", bin.Path().string()}});
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("there is no sudo here; as root (su -), run:\n  apt-get install --no-install-recommends "
                            "cmake ninja-build g++ make"),
            std::string::npos)
      << run.output;
  EXPECT_FALSE(fs::exists(bin / "apt-get-ran"));
}

}  // namespace
