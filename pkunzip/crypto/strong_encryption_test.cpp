// The format's strong encryption: a real archive from another writer, and one member
// per algorithm written by testdata/strong/make_strong_zips.py, restored and compared
// with what 7-Zip restores (AES) or with the content the script encrypted (3DES, which
// no Debian reader decrypts).
#include <fcntl.h>
#include <gtest/gtest.h>

#include <sstream>

#include "pkunzip/container/archive.h"
#include "pkunzip/failure.h"
#include "pkunzip/host_folder.h"
#include "pkunzip/restore.h"
#include "pkunzip/test_fixture.h"
#include "pkunzip/test_sha256.h"

namespace pkunzip {
namespace {

namespace fs = std::filesystem;
using namespace test;

const std::string kPassword = "12345678";

fs::path Fixture(const std::string& name) { return SourceDir() + "/pkunzip/testdata/strong/" + name; }

struct Restored {
  int exitCode = -1;
  std::string errors;
  std::vector<std::string> asked;
};

// Restores one member within the test's own process, with the passwords queued as the answers to
// its prompts. The result keeps the exit code, the error text and what was asked, so that tests
// can check all three.
Restored RestoreWith(const fs::path& archivePath, const std::string& member, const fs::path& out,
                     std::deque<std::string> passwords) {
  fs::create_directories(out);
  const Archive archive(archivePath, "T.ZIP");
  // The folder has to exist by now, since O_DIRECTORY opens only an existing one.
  FolderHandle root(open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ScriptedPrompts prompts;
  prompts.secrets = std::move(passwords);
  std::ostringstream report, errors;
  Restored result;
  result.exitCode = RestoreRequested(archive, member, root.Fd(), prompts, report, errors);
  result.errors = errors.str();
  result.asked = prompts.asked;
  return result;
}

// What 7-Zip restores of `member`.
std::string SevenZipRestores(const fs::path& archivePath, const std::string& member, const fs::path& out) {
  // The -y answers 7-Zip's questions in advance, so the child does not wait for input. It runs in
  // the parent folder because out itself may not exist yet.
  const auto result = RunChild({"7z", "x", "-y", "-p" + kPassword, "-o" + out.string(), archivePath.string(), member},
                               out.parent_path());
  // Thrown rather than returned, so that a failing 7-Zip ends the test instead of providing an
  // empty reference.
  if (result.exitCode != 0) throw std::runtime_error("7z failed: " + result.output);
  return ReadFile(out / member);
}

TEST(StrongEncryption, TheRealArchiveRestoresAs7ZipRestoresIt) {
  ScratchFolder temp;
  const fs::path archive = Fixture("encryption_partially.zip");
  const Restored restored = RestoreWith(archive, "foo.txt", temp / "out", {kPassword});
  ASSERT_EQ(restored.exitCode, exit_code::Done) << restored.errors;
  const std::string data = ReadFile(temp / "out" / "foo.txt");
  // The fixed digest pins the content without 7-Zip; the comparison below then checks both readers
  // against each other, in separate folders so that neither overwrites the other's file.
  EXPECT_EQ(Sha256Hex(data), "86a9db98abca42321a537384f55cb49328d02da7d0ad77943c77222d52dbf58b");
  EXPECT_EQ(data, SevenZipRestores(archive, "foo.txt", temp / "by-7z"));
  // Its other member is not encrypted.
  EXPECT_EQ(RestoreWith(archive, "bar.txt", temp / "out", {}).exitCode, exit_code::Done);
  EXPECT_EQ(Sha256Hex(ReadFile(temp / "out" / "bar.txt")),
            "0df52a1fc04cc512542028d1718b2f2b54c1e05aa867cd02e7d0b3597290dbb5");
}

TEST(StrongEncryption, EveryAlgorithmWithAPassword) {
  // A row either carries its content, repeated copies times, or leaves it empty to have 7-Zip
  // provide it. The two-key row is 16 characters taken 9 times, 144 in all.
  struct Row {
    const char* member;
    const char* content;  // as the script encrypted it; empty: 7-Zip's restore is the reference
    int copies = 1;
  };
  const Row rows[] = {
      {"aes128.txt", ""},
      {"aes192.txt", ""},
      {"aes256.txt", ""},  // deflated, then encrypted
      {"3des168.txt", "3DES with three keys.\r\n"},
      {"3des112.txt", "3DES, two keys. ", 9},  // deflated, then encrypted
  };
  const fs::path archive = Fixture("strong_algorithms.zip");
  for (const Row& row : rows) {
    // A new folder for each row, so that no file of an earlier row can be mistaken for this one's.
    ScratchFolder temp;
    const Restored restored = RestoreWith(archive, row.member, temp / "out", {kPassword});
    ASSERT_EQ(restored.exitCode, exit_code::Done) << row.member << ": " << restored.errors;
    std::string expected;
    for (int i = 0; i < row.copies; ++i) expected += row.content;
    // Only a row without content gets here empty, so 7-Zip is not run for the 3DES members.
    if (expected.empty()) expected = SevenZipRestores(archive, row.member, temp / "by-7z");
    EXPECT_EQ(ReadFile(temp / "out" / row.member), expected) << row.member;
  }
}

TEST(StrongEncryption, WrongPasswordsAndUnknownAlgorithmsAreRefusedInOneLine) {
  ScratchFolder temp;
  const fs::path archive = Fixture("strong_algorithms.zip");
  const Restored wrong = RestoreWith(archive, "aes256.txt", temp / "out", {"1234567", "x", "87654321"});
  EXPECT_EQ(wrong.exitCode, exit_code::MemberRefused);
  EXPECT_EQ(wrong.errors, "aes256.txt: wrong password; nothing restored\n");
  // Every one of the three passwords was asked for, yet the error text above holds a single line.
  EXPECT_EQ(wrong.asked.size(), 3u);
  // No password is queued: the algorithm is refused while the header is read, before one is
  // needed.
  const Restored rc4 = RestoreWith(archive, "rc4.txt", temp / "out", {});
  EXPECT_EQ(rc4.exitCode, exit_code::MemberRefused);
  EXPECT_EQ(rc4.errors, "rc4.txt: its encryption (RC4) is not supported; not restored\n");
  EXPECT_TRUE(rc4.asked.empty()) << "refused before the password is asked";
  EXPECT_TRUE(fs::is_empty(temp / "out"));
}

// The real archive's encrypted member, damaged in its header or its data: refused,
// and never a wrong file put in place. Offsets within foo.txt's stored data (at 94).
TEST(StrongEncryption, DamageIsRefusedAndNothingIsPutInPlace) {
  // One byte of the archive is replaced per case, and the expected message shows which check
  // caught it.
  struct Damage {
    const char* label;
    size_t at;  // within the archive
    unsigned char value;
    const char* error;
  };
  // The header starts at 94, so the format lies at 94 + 2 + 16 + 4 = 116 and the algorithm at 118,
  // where a low byte of 0x01 makes the identifier 0x6601, DES. Damaged validation data cannot be
  // told from a wrong password. In CBC a changed byte spoils its own block and one byte of the
  // next, so damage further from the end leaves the padding valid and shows up only in the CRC.
  const Damage damages[] = {
      {"IV size", 94, 0xFF, "foo.txt: damaged entry (its decryption header runs past its data); nothing restored\n"},
      {"header format", 116, 2,
       "foo.txt: its strong encryption header of format 2 is not supported; nothing restored\n"},
      {"algorithm", 118, 0x01, "foo.txt: its encryption (DES) is not supported; nothing restored\n"},
      {"validation data", 0x120, 0x55, "foo.txt: wrong password; nothing restored\n"},
      {"padding", 0x1B3, 0x55, "foo.txt: damaged data (its encryption's padding is wrong); nothing restored\n"},
      {"file data", 0x197, 0x55,
       "foo.txt: damaged data (CRC error); nothing restored (-partial keeps what could be read as foo.txt.partial)\n"},
  };
  const std::string original = ReadFile(Fixture("encryption_partially.zip"));
  for (const Damage& damage : damages) {
    ScratchFolder temp;
    std::string bytes = original;
    bytes[damage.at] = static_cast<char>(damage.value);
    WriteFile(temp / "T.ZIP", bytes);
    // The right password is queued three times, because damaged validation data makes it look
    // wrong and it is asked for again.
    const Restored restored = RestoreWith(temp / "T.ZIP", "foo.txt", temp / "out", {kPassword, kPassword, kPassword});
    EXPECT_EQ(restored.exitCode, exit_code::MemberRefused) << damage.label;
    EXPECT_EQ(restored.errors, damage.error) << damage.label;
    // The folder must hold nothing at all, not even a partial file.
    EXPECT_TRUE(fs::is_empty(temp / "out")) << damage.label;
  }
}

// Runs the built program as a child on a pseudo-terminal, which covers the real prompt that the
// scripted ones replace in the other tests. The answer ends in a carriage return, as the Enter key
// sends it.
TEST(StrongEncryption, ThePasswordIsAskedOnTheTerminalOfTheRunningProgram) {
  ScratchFolder temp;
  fs::copy_file(Fixture("encryption_partially.zip"), temp / "T.ZIP");
  const PtyResult run = RunOnPty({Pkunzip(), "T.ZIP", "foo.txt", "-d"}, temp.Path(),
                                 {{"Password for foo.txt: ", kPassword + "\r"}});
  ASSERT_EQ(run.exitCode, exit_code::Done) << run.output;
  // The same digest as in the first test, so both ways of giving the password restore the same
  // bytes.
  EXPECT_EQ(Sha256Hex(ReadFile(temp / "foo.txt")),
            "86a9db98abca42321a537384f55cb49328d02da7d0ad77943c77222d52dbf58b");
}

}  // namespace
}  // namespace pkunzip
