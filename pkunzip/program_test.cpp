// The unzip program as the driver runs it: a child process, DOS paths, a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <sstream>

#include "pkunzip/failure.h"
#include "pkunzip/test_fixture.h"

namespace pkunzip {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Drive A is the folder "floppy", drive C the folder "c", where the program runs.
class ProgramTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so both drives start out empty. The two
  // variables tell the program which host folder stands for which drive letter.
  void SetUp() override {
    fs::create_directory(temp / "floppy");
    fs::create_directory(temp / "c");
    environment = {{"ARCPICK_DRIVE_A", (temp / "floppy").string()}, {"ARCPICK_DRIVE_C", (temp / "c").string()}};
  }
  fs::path C() const { return temp / "c"; }
  // Runs the program to its end with drive C as its current folder, which is why restored files
  // and "list.txt" are looked for there.
  test::ChildResult Run(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{Pkunzip()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunChild(argv, C(), environment);
  }
  // The same call on a pseudo-terminal, for runs that ask something. Each step pairs a text
  // awaited in the output with the keys typed in answer.
  test::PtyResult RunOnTerminal(const std::vector<std::string>& arguments, const std::vector<test::PtyStep>& steps) {
    std::vector<std::string> argv{Pkunzip()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunOnPty(argv, C(), steps, environment);
  }

  // Drive C is a subfolder of this one, so a file that escaped through ".." would show up here.
  ScratchFolder temp;
  std::vector<std::pair<std::string, std::string>> environment;
};

TEST_F(ProgramTest, BothRunsThroughADosPathAsTheProgramMakesThem) {
  // Host names in another case, and a code page 437 letter handed over as UTF-8.
  MakeZip(temp / "floppy" / "b\xC3\xA9.zip", R"(
z.add(b"DOCS/LETTERS/A.TXT", b"letter")
z.add(b"DOCS/", b"", method=STORED, dos_attr=0x10)
z.add(b"NOTE <1>|2.TXT", b"note")
)");
  const auto listed = Run({"A:\\B\xC3\x89.ZIP", "-@list.txt"});
  ASSERT_EQ(listed.exitCode, exit_code::Done) << listed.output;
  // Three entries but two members: the folder entry DOCS/ is not counted.
  EXPECT_EQ(listed.output, "listed 2 members of A:\\B\xC3\x89.ZIP\n");
  // The list keeps the archive's "/" and its order, and ends each line with CR LF.
  EXPECT_EQ(ReadFile(C() / "list.txt"), "DOCS/LETTERS/A.TXT\r\nNOTE <1>|2.TXT\r\n");

  // Asked for with backslashes although the list shows "/": both separators match, and the folders
  // DOCS and LETTERS are made on the way.
  const auto restored = Run({"A:\\B\xC3\x89.ZIP", "DOCS\\LETTERS\\A.TXT", "-d"});
  ASSERT_EQ(restored.exitCode, exit_code::Done) << restored.output;
  EXPECT_EQ(ReadFile(C() / "DOCS" / "LETTERS" / "A.TXT"), "letter");
  // DOS allows none of "<", ">" and "|" in a file name, yet the restored file keeps them.
  const auto odd = Run({"A:\\B\xC3\x89.ZIP", "NOTE <1>|2.TXT", "-d"});
  ASSERT_EQ(odd.exitCode, exit_code::Done) << odd.output;
  EXPECT_EQ(ReadFile(C() / "NOTE <1>|2.TXT"), "note");
}

TEST_F(ProgramTest, WrongFormsAndMissingArchivesFailWithOneLine) {
  // X.ZIP does not exist either, so the usage exit code shows that the form of the call is judged
  // before the archive is looked for.
  const auto usage = Run({"A:\\X.ZIP"});
  EXPECT_EQ(usage.exitCode, exit_code::Usage);
  EXPECT_EQ(usage.output, "usage: pkunzip ARCHIVE -@LISTFILE  or  pkunzip ARCHIVE MEMBER -d\n");

  const auto missing = Run({"A:\\NOPE.ZIP", "-@list.txt"});
  EXPECT_EQ(missing.exitCode, exit_code::BadArchive);
  EXPECT_EQ(missing.output, "A:\\NOPE.ZIP: no such file\n");
  // A listing that fails on the archive itself leaves no list file, unlike the archive without
  // files below, which gets an empty one.
  EXPECT_FALSE(fs::exists(C() / "list.txt"));

  MakeZip(temp / "floppy" / "B.ZIP", R"(z.add("A.TXT", b"a"))");
  const auto member = Run({"A:\\B.ZIP", "Z.TXT", "-d"});
  EXPECT_EQ(member.exitCode, exit_code::MemberNotFound);
  EXPECT_EQ(member.output, "Z.TXT: no such member in A:\\B.ZIP\n");

  // Only a folder entry: the list is written, empty, and the run says why.
  MakeZip(temp / "floppy" / "EMPTY.ZIP", R"(z.add("DIR/", b"", method=STORED))");
  const auto empty = Run({"A:\\EMPTY.ZIP", "-@list.txt"});
  EXPECT_EQ(empty.exitCode, exit_code::MemberNotFound);
  // The exit code is the one for a member that is not found, so only the message and the empty
  // list tell the two cases apart.
  EXPECT_EQ(empty.output, "A:\\EMPTY.ZIP: the archive holds no files\n");
  EXPECT_EQ(ReadFile(C() / "list.txt"), "");
}

TEST_F(ProgramTest, MembersWithoutANameAreLeftOutOfTheListAndCounted) {
  // Nothing is left of these names to restore under, or only blanks the program drops.
  MakeZip(temp / "floppy" / "B.ZIP", R"(
for name in [b"", b".", b"..", b"C:", b"/./..", b"   "]:
    z.add(name, b"no name")
z.add(b"REAL.TXT", b"named")
)");
  const auto listed = Run({"A:\\B.ZIP", "-@list.txt"});
  ASSERT_EQ(listed.exitCode, exit_code::Done) << listed.output;
  // The loop above adds six names, and all six must be counted: the blank one too, although it is
  // not empty as stored.
  EXPECT_EQ(listed.output, "listed 1 member of A:\\B.ZIP (6 members without a name left out)\n");
  EXPECT_EQ(ReadFile(C() / "list.txt"), "REAL.TXT\r\n");

  MakeZip(temp / "floppy" / "NONE.ZIP", R"(z.add(b"", b"no name"))");
  const auto none = Run({"A:\\NONE.ZIP", "-@list.txt"});
  EXPECT_EQ(none.exitCode, exit_code::MemberNotFound);
  // With one member the note uses the singular, and the exit code is that of an archive without
  // files.
  EXPECT_EQ(none.output, "A:\\NONE.ZIP: the archive holds no files (1 member without a name left out)\n");
}

TEST_F(ProgramTest, OverwriteIsAskedOnTheTerminal) {
  MakeZip(temp / "floppy" / "B.ZIP", R"(z.add("A.TXT", b"from the archive"))");
  WriteFile(C() / "A.TXT", "mine");

  // The answer is a single key without a carriage return; the password answers in the tests below
  // do end in one.
  const auto kept = RunOnTerminal({"A:\\B.ZIP", "A.TXT", "-d"}, {{"A.TXT exists. Replace it? (y/n) ", "n"}});
  ASSERT_TRUE(kept.stepsDone) << kept.output;
  EXPECT_EQ(kept.exitCode, exit_code::ExistingKept) << kept.output;
  EXPECT_EQ(ReadFile(C() / "A.TXT"), "mine");

  // A capital "Y" counts as yes. The file kept by the first run is what makes the program ask
  // again.
  const auto replaced = RunOnTerminal({"A:\\B.ZIP", "A.TXT", "-d"}, {{"Replace it? (y/n) ", "Y"}});
  ASSERT_TRUE(replaced.stepsDone) << replaced.output;
  // Together with stepsDone this shows that the question really held up the run until the key
  // came.
  EXPECT_FALSE(replaced.endedBeforeAnswer);
  EXPECT_EQ(replaced.exitCode, exit_code::Done) << replaced.output;
  EXPECT_NE(replaced.output.find("restored A.TXT"), std::string::npos) << replaced.output;
  EXPECT_EQ(ReadFile(C() / "A.TXT"), "from the archive");
}

TEST_F(ProgramTest, PasswordIsAskedWithoutEchoAndAWrongOneRestoresNothing) {
  WriteFile(temp / "floppy" / "SECRET.TXT", "the secret text");
  // With -P zip takes the password from its command line and asks nothing, so this step needs no
  // terminal. It runs inside the floppy folder so that the member is stored as plain SECRET.TXT.
  const auto made = RunChild({"zip", "-q", "-P", "opensesame", "B.ZIP", "SECRET.TXT"}, temp / "floppy");
  ASSERT_EQ(made.exitCode, 0) << made.output;

  // Three wrong answers end the run. The second and third question begin with "Wrong password.",
  // so the steps also check that each refusal is reported before the program asks again.
  const auto wrong = RunOnTerminal({"A:\\B.ZIP", "SECRET.TXT", "-d"},
                                   {{"Password for SECRET.TXT: ", "guess-again\r"},
                                    {"Wrong password. Password for SECRET.TXT: ", "guess-again\r"},
                                    {"Wrong password. Password for SECRET.TXT: ", "guess-again\r"}});
  ASSERT_TRUE(wrong.stepsDone) << wrong.output;
  EXPECT_EQ(wrong.exitCode, exit_code::MemberRefused) << wrong.output;
  EXPECT_NE(wrong.output.find("SECRET.TXT: wrong password"), std::string::npos) << wrong.output;
  // On a pseudo-terminal, echoed typing comes back as output, so a password typed with echo on
  // would be found here.
  EXPECT_EQ(wrong.output.find("guess-again"), std::string::npos) << "the password was echoed";
  EXPECT_FALSE(fs::exists(C() / "SECRET.TXT"));

  // The refused run left no SECRET.TXT, so the password is the only question and one step is
  // enough.
  const auto right = RunOnTerminal({"A:\\B.ZIP", "SECRET.TXT", "-d"}, {{"Password for SECRET.TXT: ", "opensesame\r"}});
  ASSERT_TRUE(right.stepsDone) << right.output;
  EXPECT_EQ(right.exitCode, exit_code::Done) << right.output;
  EXPECT_EQ(right.output.find("opensesame"), std::string::npos) << "the password was echoed";
  EXPECT_EQ(ReadFile(C() / "SECRET.TXT"), "the secret text");
}

TEST_F(ProgramTest, KilledMidRestoreLeavesNoTemporaryFile) {
  // An anonymous file has no name in the folder, and the system frees it when the process dies.
  // The hidden file used as the fallback has a name and would outlive SIGKILL, so the test can
  // only hold where anonymous files work.
  if (!test::AnonymousFilesIn(C())) GTEST_SKIP() << "no anonymous files here: the hidden file is the fallback";
  WriteFile(temp / "floppy" / "SECRET.TXT", "the secret text");
  const auto made = RunChild({"zip", "-q", "-P", "opensesame", "B.ZIP", "SECRET.TXT"}, temp / "floppy");
  ASSERT_EQ(made.exitCode, 0) << made.output;

  // The password is asked with the member's file open: kill -9 then, as the
  // out-of-memory killer would, and nothing can clean up.
  const auto session = StartOnPty({Pkunzip(), "A:\\B.ZIP", "SECRET.TXT", "-d"}, C(), environment);
  // The wait also ends after 30 seconds without the question; the ASSERT below tells the two
  // outcomes apart.
  session->WaitFor([&] { return session->Output().find("Password for SECRET.TXT: ") != std::string::npos; },
                   std::chrono::seconds(30));
  kill(session->Pid(), SIGKILL);
  session->WaitExit(std::chrono::seconds(10));
  const std::string& output = session->Output();
  // Had the run been killed before the question, the member's file might not have been open yet,
  // and an empty folder would prove nothing.
  ASSERT_NE(output.find("Password for SECRET.TXT: "), std::string::npos) << output;
  // GoogleTest evaluates the message only on failure, when the folder has at least one entry for
  // the iterator to point at.
  EXPECT_TRUE(fs::is_empty(C())) << "left behind: " << fs::directory_iterator(C())->path();
}

TEST_F(ProgramTest, InterruptedRestoreSaysWhichMemberWasNotRestored) {
  WriteFile(temp / "floppy" / "SECRET.TXT", "the secret text");
  const auto made = RunChild({"zip", "-q", "-P", "opensesame", "B.ZIP", "SECRET.TXT"}, temp / "floppy");
  ASSERT_EQ(made.exitCode, 0) << made.output;
  // The existing file makes the program stop and ask, which gives the test a fixed point to
  // interrupt, and its text shows afterwards whether it was touched.
  WriteFile(C() / "SECRET.TXT", "the old file");

  // Ctrl-C at the question, as a user who gives up does: the run ends by the signal,
  // after a line that names the member, and the old file stays.
  const auto session = StartOnPty({Pkunzip(), "A:\\B.ZIP", "SECRET.TXT", "-d"}, C(), environment);
  session->WaitFor([&] { return session->Output().find("Replace it?") != std::string::npos; },
                   std::chrono::seconds(30));
  // Recorded before the signal goes out, so the ASSERT below speaks of the moment of the interrupt
  // and not of later output.
  const bool interrupted = session->Output().find("Replace it?") != std::string::npos;
  kill(session->Pid(), SIGINT);
  const auto ending = session->WaitExit(std::chrono::seconds(30));
  const std::string& output = session->Output();
  ASSERT_TRUE(interrupted) << output;
  // The process must die of SIGINT itself and not end with an exit code, so that whoever started
  // it can see it was interrupted.
  EXPECT_TRUE(ending && ending->signal == SIGINT) << output;
  EXPECT_NE(output.find("SECRET.TXT: interrupted; nothing restored"), std::string::npos) << output;
  EXPECT_EQ(ReadFile(C() / "SECRET.TXT"), "the old file");
  // The one entry is the old SECRET.TXT; a second one would be a leftover of the restore.
  EXPECT_EQ(std::distance(fs::directory_iterator(C()), fs::directory_iterator()), 1) << "something left behind";
}

// Run by arcpick, the message must stay on its screen until read; run by the user on
// a terminal, a failure must not hold up a shell loop.
TEST_F(ProgramTest, FailureWaitsForAKeyOnlyWhenArcpickRunsIt) {
  // The text starts with a local header signature but has no end of central directory record, so
  // it is refused as an archive.
  WriteFile(temp / "floppy" / "BAD.ZIP", "PK\x03\x04 but nothing a reader could use");
  // A copy, so that the fixture's own environment stays without the mark for the direct runs
  // below.
  auto byArcpick = environment;
  byArcpick.emplace_back("ARCPICK_CHILD", "1");
  const auto underArcpick =
      RunOnPty({Pkunzip(), "A:\\BAD.ZIP", "-@list.txt"}, C(), {{"Press any key to continue.", "x"}}, byArcpick);
  ASSERT_TRUE(underArcpick.stepsDone) << underArcpick.output;
  EXPECT_FALSE(underArcpick.endedBeforeAnswer) << "ended without waiting for the key";
  EXPECT_EQ(underArcpick.exitCode, exit_code::BadArchive);
  EXPECT_NE(underArcpick.output.find("A:\\BAD.ZIP: not a ZIP archive"), std::string::npos) << underArcpick.output;
  EXPECT_FALSE(fs::exists(C() / "list.txt"));

  // On a terminal, without the word from arcpick: the run ends by itself.
  const auto direct = RunOnTerminal({"A:\\BAD.ZIP", "-@list.txt"}, {});
  // No steps were given, so the run got here without a key being typed.
  EXPECT_EQ(direct.exitCode, exit_code::BadArchive);
  EXPECT_NE(direct.output.find("A:\\BAD.ZIP: not a ZIP archive"), std::string::npos) << direct.output;
  EXPECT_EQ(direct.output.find("Press any key"), std::string::npos) << direct.output;

  // Without a terminal the output is compared whole: the message is one line with no request for a
  // key after it.
  const auto withoutTerminal = Run({"A:\\BAD.ZIP", "-@list.txt"});
  EXPECT_EQ(withoutTerminal.exitCode, exit_code::BadArchive);
  EXPECT_EQ(withoutTerminal.output,
            "A:\\BAD.ZIP: not a ZIP archive, or one whose end is cut off (no end of central directory record)\n");
}

TEST_F(ProgramTest, HelpAndVersionGoToStandardOutputWithExitZero) {
  const auto help = Run({"--help"});
  EXPECT_EQ(help.exitCode, exit_code::Done);
  // Only key phrases are checked, so the rest of the help text can change without touching this
  // test.
  for (const char* part : {"pkunzip ARCHIVE -@LISTFILE", "pkunzip ARCHIVE MEMBER -d [-partial]", "-partial",
                           "Replace it? (y/n)", "Password for", "Press any key to continue.", "Exit codes:",
                           "  7  out of memory"}) {
    EXPECT_NE(help.output.find(part), std::string::npos) << part << "\n" << help.output;
  }
  // Every line fits an 80-column terminal without wrapping.
  std::istringstream lines(help.output);
  // The limit is 79 characters, one less than the width, since some terminals wrap once the last
  // column is filled.
  for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 80u) << line;
  const auto version = Run({"--version"});
  EXPECT_EQ(version.exitCode, exit_code::Done);
  EXPECT_EQ(version.output, "pkunzip 2.0 (ARCPICK)\n");
  // Only alone: with an archive it is a wrong call like any other.
  EXPECT_EQ(Run({"A:\\X.ZIP", "--help"}).exitCode, exit_code::Usage);
}

// Used directly, a member may be a DOS pattern; a member that bears the pattern as its
// very name comes first, as on DOS.
TEST_F(ProgramTest, PatternRestoresEveryMatchingMemberWhenNoneHasThatName) {
  MakeZip(temp / "floppy" / "B.ZIP", R"(
z.add("README.TXT", b"readme")
z.add("DOCS/A.TXT", b"a")
z.add("DOCS/SUB/B.txt", b"b")
z.add("DOCS/C.DOC", b"c")
z.add("NOTES", b"no extension")
z.add("WHAT?.TXT", b"a member named with a question mark")
)");
  struct Case {
    const char* pattern;
    std::vector<std::string> restored;
  };
  const Case cases[] = {
      {"*.TXT", {"README.TXT", "DOCS/A.TXT", "DOCS/SUB/B.txt", "WHAT?.TXT"}},
      {"docs\\*.txt", {"DOCS/A.TXT"}},
      {"DOCS/*/*", {"DOCS/SUB/B.txt"}},
      {"?.*", {"DOCS/A.TXT", "DOCS/SUB/B.txt", "DOCS/C.DOC"}},
      {"NOTES.*", {"NOTES"}},
      {"WHAT?.TXT", {"WHAT?.TXT"}},  // the name itself, not WHATS.TXT as well
  };
  // Both members match "WHAT?.TXT" as a pattern, but only the first bears it as its name, so
  // restoring WHATS.TXT too would show that the name did not come first.
  MakeZip(temp / "floppy" / "Q.ZIP", R"(
z.add("WHAT?.TXT", b"the very name")
z.add("WHATS.TXT", b"only a match")
)");
  for (const auto& [pattern, restored] : cases) {
    // Files left from the case before would be counted as restored, and one of the same name would
    // bring up the overwrite question.
    for (const auto& entry : fs::directory_iterator(C())) fs::remove_all(entry.path());
    const std::string archive = std::string(pattern) == "WHAT?.TXT" ? "A:\\Q.ZIP" : "A:\\B.ZIP";
    const auto run = Run({archive, pattern, "-d"});
    EXPECT_EQ(run.exitCode, exit_code::Done) << pattern << "\n" << run.output;
    std::vector<std::string> found;
    // Folders made on the way are passed over; only files count, each by its path below drive C.
    for (const auto& entry : fs::recursive_directory_iterator(C())) {
      if (entry.is_regular_file()) found.push_back(fs::relative(entry.path(), C()).string());
    }
    // Directory iteration has no fixed order, so both lists are sorted before they are compared.
    std::sort(found.begin(), found.end());
    std::vector<std::string> expected = restored;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected) << pattern << "\n" << run.output;
  }
  // The "WHAT?.TXT" case must stay last in the table, since its file is read here after the loop.
  // The text tells it from the member of the same name in B.ZIP.
  EXPECT_EQ(ReadFile(C() / "WHAT?.TXT"), "the very name");

  const auto none = Run({"A:\\B.ZIP", "*.EXE", "-d"});
  EXPECT_EQ(none.exitCode, exit_code::MemberNotFound);
  // A pattern that matches nothing is reported just like a plain name that is missing.
  EXPECT_EQ(none.output, "*.EXE: no such member in A:\\B.ZIP\n");

  // Run by arcpick, a name is one member as listed, never a pattern.
  auto byArcpick = environment;
  byArcpick.emplace_back("ARCPICK_CHILD", "1");
  // The same call restored four members in the loop above. Here no member is literally named
  // "*.TXT", so none is found.
  const auto underArcpick = RunChild({Pkunzip(), "A:\\B.ZIP", "*.TXT", "-d"}, C(), byArcpick);
  EXPECT_EQ(underArcpick.exitCode, exit_code::MemberNotFound) << underArcpick.output;
}

TEST_F(ProgramTest, ListingAndRestoringSayTheSameOneLineForTheSameFile) {
  MakeZip(temp / "floppy" / "GOOD.ZIP", R"(z.add("A.TXT", b"a" * 100))");
  const std::string good = ReadFile(temp / "floppy" / "GOOD.ZIP");
  std::string damagedEntry = good;
  // Breaks the signature of the first central directory entry, while the end record still points
  // to it.
  damagedEntry[damagedEntry.find("PK\x01\x02")] = 'X';
  std::string split = good;
  // The end of central directory record is 22 bytes long when no comment follows, so 18 bytes
  // before the end is its offset 4: the number of this disk. A 1 there makes the file look like
  // the last part of a split archive.
  split[split.size() - 18] = '\x01';
  // CUT.ZIP loses 10 of the end record's 22 bytes, so the record is there only in part.
  const std::pair<const char*, std::string> files[] = {
      {"TEXT.ZIP", "just some text, no archive"},
      {"CUT.ZIP", good.substr(0, good.size() - 10)},
      {"ENTRY.ZIP", damagedEntry},
      {"SPLIT.ZIP", split},
  };
  for (const auto& [name, sound] : files) {
    // No sound local header or directory entry either, so nothing is recovered from them.
    std::string bytes = sound;
    for (const char* signature : {"PK\x03\x04", "PK\x01\x02"}) {
      // Overwrites the last byte of each signature. The search goes on from the same position,
      // where the changed bytes no longer match, so it moves to the next one and ends.
      for (size_t at = 0; (at = bytes.find(signature, at)) != std::string::npos;) bytes[at + 3] = '\0';
    }
    WriteFile(temp / "floppy" / name, bytes);
    const auto listed = Run({std::string("A:\\") + name, "-@list.txt"});
    const auto restored = Run({std::string("A:\\") + name, "A.TXT", "-d"});
    EXPECT_EQ(listed.exitCode, exit_code::BadArchive) << name;
    EXPECT_EQ(restored.exitCode, exit_code::BadArchive) << name;
    EXPECT_EQ(std::count(listed.output.begin(), listed.output.end(), '\n'), 1) << listed.output;
    // The listing and the restore must word the damage alike, whichever of them meets it first.
    EXPECT_EQ(listed.output, restored.output) << name;
  }
}

TEST_F(ProgramTest, HostileArchiveCannotWriteOutsideTheCurrentFolder) {
  // Mode 0o120777 marks LINK as a symbolic link, and its data ".." is the target. Followed on the
  // way to LINK/THROUGH.TXT, it would lead to the parent of drive C.
  MakeZip(temp / "floppy" / "EVIL.ZIP", R"(
z.add(b"../OUTSIDE.TXT", b"x")
z.add(b"LINK", b"..", method=STORED, unix_mode=0o120777)
z.add(b"LINK/THROUGH.TXT", b"x")
)");
  const auto listed = Run({"A:\\EVIL.ZIP", "-@list.txt"});
  ASSERT_EQ(listed.exitCode, exit_code::Done) << listed.output;
  const auto dropped = Run({"A:\\EVIL.ZIP", "..\\OUTSIDE.TXT", "-d"});
  EXPECT_EQ(dropped.exitCode, exit_code::Done) << dropped.output;
  // The ".." is dropped from the name, so the file lands in drive C itself.
  EXPECT_TRUE(fs::is_regular_file(C() / "OUTSIDE.TXT"));
  const auto link = Run({"A:\\EVIL.ZIP", "LINK", "-d"});
  EXPECT_EQ(link.exitCode, exit_code::MemberRefused) << link.output;
  // The refused link left nothing behind, so this restore makes LINK as an ordinary folder.
  EXPECT_EQ(Run({"A:\\EVIL.ZIP", "LINK\\THROUGH.TXT", "-d"}).exitCode, exit_code::Done);
  // symlink_status does not follow links, so a link that leads to a folder would fail here.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(C() / "LINK")));
  EXPECT_FALSE(fs::exists(temp / "OUTSIDE.TXT"));
  EXPECT_FALSE(fs::exists(temp / "THROUGH.TXT"));
}

// The folders a restore makes are held open a few at a time, however deep: a member
// 1,000 folders down restores, and one refused there takes its folders away, in a run
// allowed 32 descriptors.
TEST_F(ProgramTest, AMemberAThousandFoldersDownNeedsFewDescriptors) {
  // The CRC given for BAD.TXT does not fit its data, so it is refused after its folders are made.
  // The trees "a" and "b" are separate, so the success of one cannot hide what the other leaves.
  MakeZip(temp / "floppy" / "DEEP.ZIP", R"(
z.add(b"a/" * 1000 + b"SOUND.TXT", b"deep")
z.add(b"b/" * 1000 + b"BAD.TXT", b"damaged", crc=1)
)");
  // The shell lowers its own limit and then becomes the program through exec, which inherits it.
  // The program's path arrives as $0 and the rest as "$@", so the backslashes in the member name
  // pass through untouched.
  const auto underLimit = [&](const std::string& member) {
    return RunChild({"sh", "-c", "ulimit -n 32 && exec \"$0\" \"$@\"", Pkunzip(), "A:\\DEEP.ZIP", member, "-d"},
                    C(), environment);
  };
  std::string sound, bad;
  // Each request is 2,000 characters of folders before the file name.
  for (int i = 0; i < 1000; ++i) sound += "a\\", bad += "b\\";
  const auto restored = underLimit(sound + "SOUND.TXT");
  EXPECT_EQ(restored.exitCode, exit_code::Done) << restored.output;
  fs::path deepest = C();
  for (int i = 0; i < 1000; ++i) deepest /= "a";
  EXPECT_EQ(ReadFile(deepest / "SOUND.TXT"), "deep");
  const auto refused = underLimit(bad + "BAD.TXT");
  EXPECT_EQ(refused.exitCode, exit_code::MemberRefused) << refused.output;
  // With the topmost folder gone, all 1,000 below it are gone too.
  EXPECT_FALSE(fs::exists(C() / "b"));
}

}  // namespace
}  // namespace pkunzip
