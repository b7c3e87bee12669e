/*
 * Restores single members by request from small archives and checks the exit code, the lines
 * written and what then lies in the folder. A test builds T.ZIP, mostly from a Python snippet and
 * sometimes with its bytes patched afterwards, and passes a request to the fixture's Restore,
 * which opens archive and folder anew and calls RestoreRequested. The output streams belong to the
 * fixture and are cleared on each restore, so they must be checked before the next one. Refusals
 * of a member come back as exit codes with a line in the errors, while a name not found or an
 * unreadable archive comes out as an exception. The last test runs as an ordinary user, because
 * root is not stopped by permissions.
 */
#include "pkunzip/restore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <sstream>

#include "pkunzip/failure.h"
#include "pkunzip/host_folder.h"
#include "pkunzip/test_fixture.h"
#include "testing/ordinary_user.h"

namespace pkunzip {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Restores into the folder "out" inside a temporary folder; the archive lies beside it.
class RestoreTest : public ::testing::Test {
 protected:
  // The scratch folder takes its reach when it is constructed, so a derived fixture must choose it
  // here; SetUp would be too late.
  explicit RestoreTest(ScratchFolder::Reach reach = ScratchFolder::Reach::Owner) : temp(reach) {}
  // Restore opens this folder with O_DIRECTORY and does not make it, so it has to exist before the
  // test body runs.
  void SetUp() override { fs::create_directory(Out()); }
  fs::path Out() const { return temp / "out"; }

  // Hides the type pkunzip::Archive inside the fixture, which is why Restore names the type in
  // full.
  void Archive(const std::string& statements) { MakeZip(temp / "T.ZIP", statements); }

  // Exit code of restoring `request`; the lines written land in report and errors.
  int Restore(const std::string& request, Prompts& prompts) {
    // Opened on each call, so bytes patched into T.ZIP between two restores are seen. A failure to
    // open leaves Restore as an exception.
    const pkunzip::Archive archive(temp / "T.ZIP", "T.ZIP");
    FolderHandle root(open(Out().c_str(), O_RDONLY | O_DIRECTORY));
    // Cleared after the archive is opened: when opening throws, the text of the previous call
    // still stands in both streams.
    report.str("");
    errors.str("");
    return RestoreRequested(archive, request, root.Fd(), prompts, report, errors);
  }
  // The form without prompts has nobody to answer, so a member that needs a password is refused
  // and an existing file is kept.
  int Restore(const std::string& request) {
    NoTerminal none;
    return Restore(request, none);
  }

  // Everything below "out", as relative paths, links not followed.
  std::vector<std::string> OutEntries() const {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(Out())) {
      entries.push_back(fs::relative(entry.path(), Out()).string());
    }
    // Directory iteration has no fixed order; sorting lets tests compare with a literal list.
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  ScratchFolder temp;
  std::ostringstream report;
  std::ostringstream errors;
};

// The data is 200000 random bytes, which hardly compress, followed by 200000 bytes of a repeated
// word, which compress very well, so one member puts both kinds through the decoder. The seed is
// fixed, so each run gets the same bytes.
TEST_F(RestoreTest, EverySupportedMethodFromPythonZipfile) {
  Archive(R"(
import random
data = bytes(random.Random(7).randrange(256) for _ in range(200000)) + b"tail" * 50000
with zipfile.ZipFile(out, "w") as zf:
    zf.writestr("STORED.BIN", data, compress_type=zipfile.ZIP_STORED)
    zf.writestr("DEFLATE.BIN", data, compress_type=zipfile.ZIP_DEFLATED)
    zf.writestr("EMPTY.BIN", b"")
open(out + ".data", "wb").write(data)
)");
  // The script writes the plain data beside the archive, which gives an expected value that never
  // went through a zip reader.
  const std::string expected = ReadFile(temp / "T.ZIP.data");
  for (const char* name : {"STORED.BIN", "DEFLATE.BIN"}) {
    ASSERT_EQ(Restore(name), exit_code::Done) << name << ": " << errors.str();
    EXPECT_EQ(report.str(), std::string("restored ") + name + "\n");
    // Compared inside EXPECT_TRUE so that a mismatch prints the name and not 400000 bytes twice.
    EXPECT_TRUE(ReadFile(Out() / name) == expected) << name;
  }
  // Requested in lower case, yet the file gets the name the archive holds.
  ASSERT_EQ(Restore("empty.bin"), exit_code::Done) << errors.str();
  // A member without data must still produce a file, although there is nothing to write to it.
  EXPECT_TRUE(fs::is_regular_file(Out() / "EMPTY.BIN"));
  EXPECT_EQ(fs::file_size(Out() / "EMPTY.BIN"), 0u);
}

// A method with a known name is reported by that name and another by its number. Both refusals
// must come before a file is made in the folder.
TEST_F(RestoreTest, UnsupportedMethodIsNamedAndNothingWritten) {
  Archive(R"(z.add("PACKED.TXT", b"ppmd data", method=98); z.add("ODD.TXT", b"?", method=200))");
  EXPECT_EQ(Restore("PACKED.TXT"), exit_code::MemberRefused);
  EXPECT_EQ(errors.str(), "PACKED.TXT: compression method PPMd is not supported; not restored\n");
  EXPECT_EQ(Restore("ODD.TXT"), exit_code::MemberRefused);
  EXPECT_EQ(errors.str(), "ODD.TXT: compression method 200 is not supported; not restored\n");
  EXPECT_TRUE(OutEntries().empty());
}

TEST_F(RestoreTest, EncryptionsNotReadAreNamedBeforeAnyQuestion) {
  // Raw entries: none leaves out the AES field, and a strongly encrypted entry with no
  // decryption header before its data is refused before the password is asked.
  MakeZip(temp / "T.ZIP", R"(
import struct
z.add("STRONG.TXT", b"x" * 20, method=STORED)
z.add("NOFIELD.TXT", b"x" * 40, method=99)
z.add("STRENGTH.TXT", b"x" * 40, method=99, central_extra=struct.pack("<HHH2sBH", 0x9901, 7, 2, b"AE", 9, 8))
)");
  // Strong encryption is patched in afterwards, by changing flags in the finished bytes of
  // STRONG.TXT.
  std::string bytes = ReadFile(temp / "T.ZIP");
  // Flags 0x41 (encrypted, strong encryption) in the local header and the directory.
  bytes[bytes.find("PK\x03\x04") + 6] = 0x41;
  // The flags stand at offset 8 here and at 6 in the local header, as a directory entry has one
  // more version field of two bytes in front. find returns the first match, which is STRONG.TXT
  // because it was added first.
  bytes[bytes.find("PK\x01\x02") + 8] = 0x41;
  WriteFile(temp / "T.ZIP", bytes);
  // The three fail at different checks: a header that does not fit in 20 bytes of data, a missing
  // AES field, and an AES field whose strength byte is 9, the number the message repeats.
  const std::pair<const char*, const char*> cases[] = {
      {"STRONG.TXT", "STRONG.TXT: damaged entry (its decryption header runs past its data); nothing restored\n"},
      {"NOFIELD.TXT", "NOFIELD.TXT: its encryption method is not supported; not restored\n"},
      {"STRENGTH.TXT", "STRENGTH.TXT: AES encryption of unknown strength 9 is not supported; not restored\n"},
  };
  for (const auto& [name, message] : cases) {
    // Holds no answers but records what is asked, so an empty list proves the refusal came before
    // the password question.
    ScriptedPrompts asksNothing;
    EXPECT_EQ(Restore(name, asksNothing), exit_code::MemberRefused) << name;
    EXPECT_EQ(errors.str(), message) << name;
    EXPECT_TRUE(asksNothing.asked.empty()) << name;
  }
  EXPECT_TRUE(OutEntries().empty());
}

// Goes through what a file gets besides its data: folders, name, time and permissions. The
// requests are in code page 437, while the files on disk have UTF-8 names.
TEST_F(RestoreTest, FoldersRealNamesTimeAndPermissions) {
  Archive(R"(
z.add(b"DOCS/LETTERS/\x82T\x82.TXT", b"old DOS name", when=(1994, 3, 7, 9, 30, 12))
z.add("DOCS/Caf\u00e9 \u65e5\u672c.txt", b"flagged", utf8=True)
z.add("BIN/TOOL", b"#!/bin/sh\n", unix_mode=0o104755)
z.add("RO.TXT", b"read only", dos_attr=0x21)
)");
  // The request has \x90, a capital E with acute, where the archive has \x82, the small one. The
  // match therefore ignores case for accented letters too, and takes "\" for "/".
  ASSERT_EQ(Restore("docs\\letters\\\x90T\x90.TXT"), exit_code::Done) << errors.str();
  const fs::path old = Out() / "DOCS" / "LETTERS" / "\xC3\xA9T\xC3\xA9.TXT";
  ASSERT_EQ(ReadFile(old), "old DOS name");
  std::tm when{};
  // tm_year counts from 1900 and tm_mon from 0, so 94 and 2 mean March 1994.
  when.tm_year = 94;
  when.tm_mon = 2;
  when.tm_mday = 7;
  when.tm_hour = 9;
  when.tm_min = 30;
  when.tm_sec = 12;
  // A DOS time is local time with no word on daylight saving; -1 lets mktime decide it for that
  // date.
  when.tm_isdst = -1;
  struct stat info;
  ASSERT_EQ(stat(old.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, mktime(&when));

  // The two Japanese characters have no place in code page 437, so the request stands "?" for each
  // of them; the file still gets its real name.
  ASSERT_EQ(Restore("DOCS\\CAF\x90 ??.TXT"), exit_code::Done) << errors.str();
  EXPECT_EQ(ReadFile(Out() / "DOCS" / "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt"), "flagged");

  ASSERT_EQ(Restore("BIN\\TOOL"), exit_code::Done) << errors.str();
  ASSERT_EQ(stat((Out() / "BIN" / "TOOL").c_str(), &info), 0);
  // The mask 07777 takes in the special bits. The stored mode 04755 must arrive as 0755; a mask of
  // 0777 would hide a set-user-ID bit that was kept.
  EXPECT_EQ(info.st_mode & 07777, 0755u) << "permission bits kept, set-user-ID dropped";

  ASSERT_EQ(Restore("RO.TXT"), exit_code::Done) << errors.str();
  ASSERT_EQ(stat((Out() / "RO.TXT").c_str(), &info), 0);
  // 0222 covers the write bits of owner, group and others, and none of them may be left.
  EXPECT_EQ(info.st_mode & 0222, 0u) << "DOS read-only attribute";
}

// Uses zip64 fields on members far below 4 GB, so that reading them can be tested without a huge
// file. Both a compressed and a stored member are taken, and DIR is wanted as a folder by both.
TEST_F(RestoreTest, Zip64MembersAndAFolderEntryTheNameMatchesNot) {
  Archive(R"(
z.add("DIR/", b"", method=STORED, dos_attr=0x10)
z.add("DIR/BIG.DAT", b"0123456789" * 10000, zip64=True)
z.add("DIR/STORED.DAT", b"plain", method=STORED, zip64=True)
)");
  ASSERT_EQ(Restore("DIR\\BIG.DAT"), exit_code::Done) << errors.str();
  EXPECT_EQ(fs::file_size(Out() / "DIR" / "BIG.DAT"), 100000u);
  ASSERT_EQ(Restore("DIR\\STORED.DAT"), exit_code::Done) << errors.str();
  EXPECT_EQ(ReadFile(Out() / "DIR" / "STORED.DAT"), "plain");
  // Only the folder entry "DIR/" resembles this request, and it does not count as a match: the
  // call throws instead of returning a code.
  EXPECT_THROW(Restore("DIR"), Failure);
}

// A missing member is thrown as a Failure that carries its own exit code, unlike a refused member,
// whose code Restore returns.
TEST_F(RestoreTest, NotFoundNamesTheMemberAndTheArchive) {
  Archive(R"(z.add("A.TXT", b"a"))");
  try {
    Restore("B.TXT");
    // Reached only when Restore returned normally, which would otherwise let the test pass with
    // nothing checked.
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.ExitCode(), exit_code::MemberNotFound);
    EXPECT_STREQ(failure.what(), "B.TXT: no such member in T.ZIP");
  }
}

// Puts a file with other content under each damaged member's name and agrees to replace it. The
// old content must survive, so replacing may happen only once the data has passed its checks.
TEST_F(RestoreTest, DamagedDataLeavesTheExistingFileExactlyAsItWas) {
  Archive(R"(
data = b"good data " * 5000
z.add("CRC.TXT", data, crc=0x12345678)
z.add("LONG.TXT", data, size=100)
z.add("SHORT.TXT", data, size=len(data) + 1)
z.add("LOCAL.TXT", data, damage_local=True)
z.add("GARBLED.TXT", bytes(range(256)) * 200)
z.add("AFTER.TXT", b"fine")
)");
  {
    // Overwrite the middle of GARBLED.TXT's deflate stream.
    std::string bytes = ReadFile(temp / "T.ZIP");
    // The first match is the name in the local header, 11 characters long, and the data follows it
    // directly as long as that header has no extra field.
    const size_t dataStart = bytes.find("GARBLED.TXT") + 11;
    // Bytes 20 to 59 are overwritten, so the stream begins well and breaks after decoding has
    // started.
    for (size_t i = 20; i < 60; ++i) bytes[dataStart + i] = static_cast<char>(0xFF);
    WriteFile(temp / "T.ZIP", bytes);
  }
  // The third message is only a beginning: which check a garbled stream fails first depends on how
  // its bytes happen to decode.
  const std::pair<const char*, const char*> cases[] = {
      // Where data was read before its check failed, the line says how to keep it.
      {"CRC.TXT", "CRC.TXT: damaged data (CRC error); nothing restored (-partial keeps what could be read as "
                  "CRC.TXT.partial)\n"},
      {"LONG.TXT", "LONG.TXT: damaged entry (more data than its declared size); nothing restored\n"},
      {"GARBLED.TXT", "GARBLED.TXT: damaged"},
  };
  for (const auto& [name, message] : cases) {
    WriteFile(Out() / name, "precious");
    ScriptedPrompts prompts;
    // Without this yes the existing file would be kept anyway, and the check below would prove
    // nothing about damage.
    prompts.yesNoAnswers = {true};
    EXPECT_EQ(Restore(name, prompts), exit_code::MemberRefused) << name;
    // rfind with position 0 tests whether the text starts with the message.
    EXPECT_EQ(errors.str().rfind(message, 0), 0u) << name << ": " << errors.str();
    EXPECT_EQ(ReadFile(Out() / name), "precious") << name;
  }
  // A damaged member spoils only itself.
  ASSERT_EQ(Restore("AFTER.TXT"), exit_code::Done) << errors.str();
  EXPECT_EQ(ReadFile(Out() / "AFTER.TXT"), "fine");
  // Proven whole all the same: data that ends by its own mark with the stated CRC
  // (only the declared size is wrong, and a line says so), and data whose local
  // header is lost but which stands, with its CRC, where the directory entry puts it.
  ASSERT_EQ(Restore("SHORT.TXT"), exit_code::Done) << errors.str();
  // The ten characters of "good data " repeated 5000 times make 50000 bytes, and the script
  // declares one more. The correction goes to the report, not the errors, because the member
  // counts as restored.
  EXPECT_EQ(report.str(), "SHORT.TXT: its declared size was wrong (50001 bytes stated, 50000 found whole by its "
                          "CRC-32)\nrestored SHORT.TXT\n");
  ASSERT_EQ(Restore("LOCAL.TXT"), exit_code::Done) << errors.str();
  EXPECT_EQ(ReadFile(Out() / "SHORT.TXT"), ReadFile(Out() / "LOCAL.TXT"));
  EXPECT_EQ(ReadFile(Out() / "LOCAL.TXT").size(), 50000u);
  // The list has six names: three restored files and three old ones that were kept. A leftover
  // temporary file would make a seventh.
  EXPECT_EQ(OutEntries(),
            (std::vector<std::string>{"AFTER.TXT", "CRC.TXT", "GARBLED.TXT", "LOCAL.TXT", "LONG.TXT", "SHORT.TXT"}))
      << "no temporary file left behind";
}

// Folders are made on the way to a file, so a refusal must take back those it made, at any depth,
// and no others. KEEP is there beforehand and is empty, which makes it the folder a careless
// clean-up would remove.
TEST_F(RestoreTest, RefusedMemberLeavesNoFolderItMadeAndEveryFolderThatWasThere) {
  Archive(R"(
z.add("NEW/DEEP/CRC.TXT", b"data", crc=0x12345678)
z.add("KEEP/NEW/DEEP/CRC.TXT", b"data", crc=0x12345678)
z.add("KEEP/NEW/" + "N" * 300, b"a name too long for the host")
z.add("KEEP/NEW/" + "D" * 300 + "/X.TXT", b"a folder name too long for the host")
)");
  fs::create_directory(Out() / "KEEP");
  // The first two fail on their data, after their folders were needed. The last two fail on a part
  // of 300 characters, more than the 255 bytes the usual Linux file systems allow, and so give the
  // code for a failed write.
  const std::pair<std::string, int> cases[] = {
      {"NEW\\DEEP\\CRC.TXT", exit_code::MemberRefused},
      {"KEEP\\NEW\\DEEP\\CRC.TXT", exit_code::MemberRefused},
      {"KEEP\\NEW\\" + std::string(300, 'N'), exit_code::WriteFailed},
      {"KEEP\\NEW\\" + std::string(300, 'D') + "\\X.TXT", exit_code::WriteFailed},
  };
  for (const auto& [request, code] : cases) {
    EXPECT_EQ(Restore(request), code) << request << ": " << errors.str();
    // Checked after each request, so that the next one starts from the same tree and a leftover is
    // blamed on the right case.
    EXPECT_EQ(OutEntries(), std::vector<std::string>{"KEEP"}) << request;
  }
}

TEST_F(RestoreTest, MembersOverOneDataStreamAreRefusedEachNamingTheOther) {
  // The overlapping zip bomb's form: a second directory entry over the first one's
  // local header and data. No writer makes it; the bytes are patched.
  Archive(std::string(R"(
z.add("FIRST.TXT", b"shared " * 1000)
z.add("SECOND.TXT", b"shared " * 1000)
z.add("THIRD.TXT", b"its own data")
)") + kSecondEntryOverFirst);
  // Both members are refused, not just the second: from the archive alone neither is the rightful
  // owner of the data.
  const std::pair<const char*, const char*> cases[] = {
      {"FIRST.TXT", "FIRST.TXT: its data overlaps that of SECOND.TXT"},
      {"SECOND.TXT", "SECOND.TXT: its data overlaps that of FIRST.TXT"},
  };
  for (const auto& [name, message] : cases) {
    EXPECT_EQ(Restore(name), exit_code::MemberRefused) << name;
    EXPECT_EQ(errors.str(),
              std::string(message) + " (overlapping members, the form of a zip bomb); nothing restored\n");
  }
  EXPECT_TRUE(OutEntries().empty());
  // A member with data of its own is still restored from the same archive.
  ASSERT_EQ(Restore("THIRD.TXT"), exit_code::Done) << errors.str();
  EXPECT_EQ(ReadFile(Out() / "THIRD.TXT"), "its own data");
}

TEST_F(RestoreTest, DataReachingIntoAnotherMemberIsAnOverlapToo) {
  // The script finds INNER's directory entry 46 bytes before its name and rewrites the local
  // header offset at 42 in it. The new value is 30 + 9 = 39, where the data of OUTER.TXT begins
  // and the quoted header stands. The quote is cut before its own directory, so the first
  // directory mark found is the real one.
  const char* const quoted = R"(
import struct
# OUTER's stored data quotes INNER's local header and data, and INNER's directory
# entry points at the quote: the bomb that needs no shared header.
inner = type(z)()
inner.add("INNER.TXT", b"inner data", method=STORED)
inner.write(out)
raw = open(out, "rb").read()
z.add("OUTER.TXT", raw[:raw.index(b"PK\x01\x02")], method=STORED)
z.add("INNER.TXT", b"inner data", method=STORED)
z.write(out)
z.entries.clear()
data = bytearray(open(out, "rb").read())
entry = data.index(b"INNER.TXT", data.index(b"PK\x01\x02")) - 46
struct.pack_into("<I", data, entry + 42, 30 + len("OUTER.TXT"))
open(out, "wb").write(data)
)";
  // The first member's declared size reaches a few bytes into the next local header:
  // fewer than its name's length, so only its own local header tells.
  const std::string reachingText = std::string(R"(
z.add("LONGNAME.TXT", b"first", method=STORED)
z.add("INNER.TXT", b"inner data", method=STORED)
)") + kFirstSizeIntoNextHeader;
  // The pointer stays valid because reachingText lives to the end of the test.
  const char* const reaching = reachingText.c_str();
  const std::pair<const char*, const char*> cases[] = {{quoted, "OUTER.TXT"}, {reaching, "LONGNAME.TXT"}};
  // Each archive is asked for both members, so the overlap must be found from the inner side and
  // from the outer side.
  for (const auto& [statements, outer] : cases) {
    Archive(statements);
    EXPECT_EQ(Restore("INNER.TXT"), exit_code::MemberRefused) << outer;
    // The " (" after the name makes sure the whole name was matched and not just its beginning.
    EXPECT_EQ(errors.str().rfind(std::string("INNER.TXT: its data overlaps that of ") + outer + " (", 0), 0u)
        << errors.str();
    EXPECT_EQ(Restore(outer), exit_code::MemberRefused) << outer;
    EXPECT_EQ(errors.str().rfind(std::string(outer) + ": its data overlaps that of INNER.TXT (", 0), 0u)
        << errors.str();
  }
  EXPECT_TRUE(OutEntries().empty());
}

// The record that leads to a zip's directory stands at the end of the file, so the front half
// lacks it. The failure concerns the whole archive and is thrown, although the data of A.TXT might
// still be there.
TEST_F(RestoreTest, TruncatedArchiveRestoresNothing) {
  Archive(R"(z.add("A.TXT", b"a" * 10000); z.add("B.TXT", b"b" * 10000))");
  const std::string bytes = ReadFile(temp / "T.ZIP");
  WriteFile(temp / "T.ZIP", bytes.substr(0, bytes.size() / 2));
  EXPECT_THROW(Restore("A.TXT"), ArchiveError);
  EXPECT_TRUE(OutEntries().empty());
}

// The requests spell the names as stored, with their unsafe parts, and each file must land under
// what remains of its name.
TEST_F(RestoreTest, HostileNamesLoseTheirUnsafePartsAndNothingLeavesTheFolder) {
  Archive(R"(
for name in [b"../ESCAPE.TXT", b"/tmp/ABSOLUTE.TXT", b"C:\\DRIVE.TXT", b"c:REL.TXT", b"..\\BACK.TXT",
             b"SUB/../../UP.TXT"]:
    z.add(name, b"evil")
)");
  // Parts are dropped, not resolved: in SUB/../../UP.TXT the ".." do not cancel SUB, so the file
  // lands in SUB/UP.TXT. A leading separator and a drive letter go the same way.
  const std::pair<const char*, const char*> cases[] = {
      {"..\\ESCAPE.TXT", "ESCAPE.TXT"}, {"\\tmp\\ABSOLUTE.TXT", "tmp/ABSOLUTE.TXT"}, {"C:\\DRIVE.TXT", "DRIVE.TXT"},
      {"c:REL.TXT", "REL.TXT"},         {"..\\BACK.TXT", "BACK.TXT"},                {"SUB\\..\\..\\UP.TXT", "SUB/UP.TXT"},
  };
  for (const auto& [request, landing] : cases) {
    EXPECT_EQ(Restore(request), exit_code::Done) << request << ": " << errors.str();
    // The changed name must be reported, so that the user can find the file.
    EXPECT_NE(report.str().find(std::string(": restored as ") + landing + " (the parts that lead outside the folder dropped)\n"),
              std::string::npos) << request << ": " << report.str();
    EXPECT_EQ(ReadFile(Out() / landing), "evil") << request;
  }
  // A name that climbed one folder would have landed here, beside the archive, as a third entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.Path()), {}), 2) << "only the archive and out";
}

TEST_F(RestoreTest, HarmlessOddPartsAreDroppedQuietly) {
  // bsdtar writes "./" in front of every name of an archive made with "bsdtar -cf x.zip .".
  Archive(R"(
import os
os.makedirs("tree/docs", exist_ok=True)
open("tree/docs/a.txt", "w").write("from bsdtar")
subprocess.run(["bsdtar", "--format=zip", "-cf", "../" + os.path.basename(out), "."], cwd="tree", check=True)
)");
  EXPECT_EQ(Restore("./docs/a.txt"), exit_code::Done) << errors.str();
  // The whole report is compared, which shows that no line about dropped parts is added for a mere
  // "./".
  EXPECT_EQ(report.str(), "restored ./docs/a.txt\n");
  EXPECT_EQ(ReadFile(Out() / "docs" / "a.txt"), "from bsdtar");

  Archive(R"(z.add(b"A//B.TXT", b"double"); z.add(b"A/./C.TXT", b"dot"))");
  // An empty part between two separators disappears, so the file lies directly in A.
  EXPECT_EQ(Restore("A\\\\B.TXT"), exit_code::Done) << errors.str();
  EXPECT_EQ(Restore("A\\.\\C.TXT"), exit_code::Done) << errors.str();
  EXPECT_EQ(ReadFile(Out() / "A" / "B.TXT"), "double");
  EXPECT_EQ(ReadFile(Out() / "A" / "C.TXT"), "dot");
}

// Covers links both in the archive and on disk. A link in the path of a member is refused, while a
// link under the member's own name may be replaced.
TEST_F(RestoreTest, LinksOutsideAreRefusedAndNoLinkIsFollowed) {
  Archive(R"(
z.add("LINK", b"..", method=STORED, unix_mode=0o120777)
z.add("LINK/ESCAPE.TXT", b"through the link")
z.add("DEVICE", b"", method=STORED, unix_mode=0o020644)
z.add("HOSTLINK/X.TXT", b"through a link on disk")
z.add("FILE.TXT/X.TXT", b"under a file")
z.add("X.TXT", b"plain")
)");
  EXPECT_EQ(Restore("LINK"), exit_code::MemberRefused);
  // The link lies at depth 0, so the single ".." of its target is already one climb too many.
  EXPECT_EQ(errors.str(), "LINK: a link to ..: a target outside the folder; not restored\n");
  EXPECT_EQ(Restore("DEVICE"), exit_code::MemberRefused);
  EXPECT_EQ(errors.str(), "DEVICE: not a regular file; not restored\n");

  // Without the link, LINK/ESCAPE.TXT is an ordinary folder and file.
  ASSERT_EQ(Restore("LINK\\ESCAPE.TXT"), exit_code::Done) << errors.str();
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(Out() / "LINK")));
  // Had the link to ".." been made, LINK/ESCAPE.TXT would have meant this path, one folder above
  // the output folder.
  EXPECT_FALSE(fs::exists(temp / "ESCAPE.TXT"));

  // A link already on disk is not followed, whatever it points at.
  fs::create_directory(temp / "elsewhere");
  fs::create_directory_symlink(temp / "elsewhere", Out() / "HOSTLINK");
  EXPECT_EQ(Restore("HOSTLINK\\X.TXT"), exit_code::MemberRefused);
  // The message names the part that is the link, and the slashes are the archive's, not those of
  // the request.
  EXPECT_EQ(errors.str(), "HOSTLINK/X.TXT: HOSTLINK is a symbolic link, not followed\n");
  EXPECT_TRUE(fs::is_empty(temp / "elsewhere"));

  WriteFile(Out() / "FILE.TXT", "a file");
  // A plain file in the place of a folder gives the code for a failed write, while a link there
  // counts as a refusal of the member.
  EXPECT_EQ(Restore("FILE.TXT\\X.TXT"), exit_code::WriteFailed);
  EXPECT_EQ(errors.str(), "FILE.TXT/X.TXT: FILE.TXT exists and is not a folder\n");

  // A link on disk under the member's own name is replaced as an entry; what it
  // points at is never written.
  WriteFile(temp / "elsewhere" / "target", "outside");
  // The target exists and has known content, so that a write through the link would show in it.
  fs::create_symlink(temp / "elsewhere" / "target", Out() / "X.TXT");
  ScriptedPrompts yes;
  yes.yesNoAnswers = {true};
  ASSERT_EQ(Restore("X.TXT", yes), exit_code::Done) << errors.str();
  EXPECT_EQ(ReadFile(temp / "elsewhere" / "target"), "outside");
  // symlink_status does not follow links, so this is true only if the link itself was replaced by
  // a file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Out() / "X.TXT")));
  EXPECT_EQ(ReadFile(Out() / "X.TXT"), "plain");
}

// zip reading its standard input from a pipe records the member "-" with the mode of
// the pipe; its data is an ordinary file's, restored as every peer restores it.
TEST_F(RestoreTest, MemberZipReadFromAPipeIsRestoredAsAFile) {
  // Given no names, zip reads the data from its standard input and writes the archive to its
  // standard output, which the script sends into T.ZIP.
  Archive(R"(
with open(out, "wb") as archive:
    subprocess.run(["sh", "-c", "printf 'piped data' | zip -q"], stdout=archive, check=True)
)");
  ASSERT_EQ(Restore("-"), exit_code::Done) << errors.str();
  // Looks at the entry itself: it must be a regular file whatever kind the recorded mode states.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Out() / "-")));
  EXPECT_EQ(ReadFile(Out() / "-"), "piped data");
}

// Asks for the same member three times: with no terminal, with the answer no and with the answer
// yes. The order matters, since only the last may change the file.
TEST_F(RestoreTest, ExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
  Archive(R"(z.add("DOCS/A.TXT", b"from the archive"))");
  fs::create_directory(Out() / "DOCS");
  WriteFile(Out() / "DOCS" / "A.TXT", "mine");

  EXPECT_EQ(Restore("DOCS\\A.TXT"), exit_code::ExistingKept);
  // Keeping a file is no error, so the line goes to the report, although the exit code differs
  // from Done.
  EXPECT_EQ(report.str(), "DOCS/A.TXT exists; kept the existing file (no terminal to ask)\n");
  EXPECT_EQ(ReadFile(Out() / "DOCS" / "A.TXT"), "mine");

  ScriptedPrompts no;
  no.yesNoAnswers = {false};
  EXPECT_EQ(Restore("DOCS\\A.TXT", no), exit_code::ExistingKept);
  // Asked once, with the name as the archive has it, though the request used "\".
  EXPECT_EQ(no.asked, std::vector<std::string>{"DOCS/A.TXT exists. Replace it? (y/n) "});
  EXPECT_EQ(ReadFile(Out() / "DOCS" / "A.TXT"), "mine");

  ScriptedPrompts yes;
  yes.yesNoAnswers = {true};
  EXPECT_EQ(Restore("DOCS\\A.TXT", yes), exit_code::Done) << errors.str();
  EXPECT_EQ(ReadFile(Out() / "DOCS" / "A.TXT"), "from the archive");
  // The folder was there before, and replacing the file adds no other entry to it.
  EXPECT_EQ(OutEntries(), (std::vector<std::string>{"DOCS", "DOCS/A.TXT"}));
}

// Matching otherwise ignores case, so a request in the exact case must win over its twin. The test
// needs a file system that tells such names apart.
TEST_F(RestoreTest, CaseTwinsAreEachRestoredUnderTheirOwnName) {
  Archive(R"(
import os
os.makedirs("twins", exist_ok=True)
for name, text in [("Notes.TXT", "upper"), ("notes.txt", "lower"), ("CAF\u00c9.TXT", "upper accent"),
                   ("caf\u00e9.txt", "lower accent")]:
    open("twins/" + name, "w").write(text)
subprocess.run(["zip", "-q", "../" + os.path.basename(out), "Notes.TXT", "notes.txt", "CAF\u00c9.TXT",
                "caf\u00e9.txt"], cwd="twins", check=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
)");
  // No question: a file whose name differs in case is another file.
  ScriptedPrompts asksNothing;
  // \x90 and \x82 are the capital and the small accented e in code page 437, the only difference
  // between the last two requests.
  for (const char* request : {"Notes.TXT", "notes.txt", "CAF\x90.TXT", "caf\x82.txt"}) {
    EXPECT_EQ(Restore(request, asksNothing), exit_code::Done) << request << ": " << errors.str();
  }
  // All four are read after the last restore, so a twin that had overwritten an earlier one would
  // be noticed.
  EXPECT_EQ(ReadFile(Out() / "Notes.TXT"), "upper");
  EXPECT_EQ(ReadFile(Out() / "notes.txt"), "lower");
  EXPECT_EQ(ReadFile(Out() / "CAF\xC3\x89.TXT"), "upper accent");
  EXPECT_EQ(ReadFile(Out() / "caf\xC3\xA9.txt"), "lower accent");
  EXPECT_TRUE(asksNothing.asked.empty());
}

// Prompts are absent here, which for an existing file would give ExistingKept. The other code
// shows that a folder is not treated as something the user could agree to replace.
TEST_F(RestoreTest, ExistingFolderOfTheNameIsNotReplaced) {
  Archive(R"(z.add("A.TXT", b"data"))");
  fs::create_directory(Out() / "A.TXT");
  EXPECT_EQ(Restore("A.TXT"), exit_code::WriteFailed);
  EXPECT_EQ(errors.str(), "A.TXT: a folder of that name exists; not restored\n");
}

TEST_F(RestoreTest, DuplicatesRestoreTheLastCopyAndStandInTwinsOneLineEach) {
  Archive(R"(
z.add("SAME.TXT", b"first copy")
z.add("SAME.TXT", b"second copy")
z.add("\u65e5.txt", b"sun", utf8=True)
z.add("\u672c.txt", b"book", utf8=True)
)");
  // The request fits both members, and the later one counts, as in an archive to which a newer
  // copy was added.
  ASSERT_EQ(Restore("SAME.TXT"), exit_code::Done) << errors.str();
  EXPECT_EQ(ReadFile(Out() / "SAME.TXT"), "second copy");
  // The stand-ins list as "?.txt" and "?~2.txt": each line restores its own member.
  ASSERT_EQ(Restore("?.txt"), exit_code::Done) << errors.str();
  // The screen name is only for asking; the report and the file have the real name.
  EXPECT_EQ(report.str(), "restored \xE6\x97\xA5.txt\n");
  // "?" means the one member listed under that name, not a pattern that would fit both.
  EXPECT_FALSE(fs::exists(Out() / "\xE6\x9C\xAC.txt"));
  ASSERT_EQ(Restore("?~2.TXT"), exit_code::Done) << errors.str();
  EXPECT_EQ(report.str(), "restored \xE6\x9C\xAC.txt\n");
  EXPECT_EQ(ReadFile(Out() / "\xE6\x97\xA5.txt"), "sun");
  EXPECT_EQ(ReadFile(Out() / "\xE6\x9C\xAC.txt"), "book");
}

// Takes one encrypted member through the ways the password question can end. The refusals come
// first and must leave the folder empty, so the final restore meets no existing file.
TEST_F(RestoreTest, EncryptedMemberFromInfoZip) {
  WriteFile(temp / "SECRET.TXT", "the secret text");
  const auto made = test::RunChild({"zip", "-q", "-P", "opensesame", "T.ZIP", "SECRET.TXT"}, temp.Path());
  ASSERT_EQ(made.exitCode, 0) << made.output;

  EXPECT_EQ(Restore("SECRET.TXT"), exit_code::MemberRefused);
  EXPECT_EQ(errors.str(), "SECRET.TXT: encrypted, and no terminal to ask for the password; nothing restored\n");

  ScriptedPrompts none;
  none.secrets = {""};
  EXPECT_EQ(Restore("SECRET.TXT", none), exit_code::MemberRefused);
  EXPECT_EQ(errors.str(), "SECRET.TXT: no password given; nothing restored\n");

  ScriptedPrompts wrong;
  // Holds three answers, as a wrong password may be asked for again. Only the words "wrong
  // password" are checked, not how often the question came.
  wrong.secrets = {"letmein", "letmein", "letmein"};
  EXPECT_EQ(Restore("SECRET.TXT", wrong), exit_code::MemberRefused);
  EXPECT_NE(errors.str().find("wrong password"), std::string::npos) << errors.str();
  EXPECT_TRUE(OutEntries().empty());

  ScriptedPrompts right;
  right.secrets = {"opensesame"};
  ASSERT_EQ(Restore("SECRET.TXT", right), exit_code::Done) << errors.str();
  // A right answer at the first attempt must end the questions.
  EXPECT_EQ(right.asked, std::vector<std::string>{"Password for SECRET.TXT: "});
  EXPECT_EQ(ReadFile(Out() / "SECRET.TXT"), "the secret text");
}

// The declared size is 1 << 50, or 1125899906842624 bytes, while the data is four bytes. The
// refusal must therefore rest on the declared size, before decoding could show that it is wrong.
TEST_F(RestoreTest, MemberLargerThanTheFreeSpaceIsRefusedBeforeWriting) {
  // A declared size of a petabyte (zip64), far beyond any test machine's disk.
  Archive(R"(z.add("HUGE.DAT", b"tiny", size=1 << 50, zip64=True))");
  EXPECT_EQ(Restore("HUGE.DAT"), exit_code::WriteFailed);
  // The comparison stops at "needed" because what follows may differ from one machine to another.
  EXPECT_NE(errors.str().find("HUGE.DAT: not enough free space (1125899906842624 bytes needed"), std::string::npos)
      << errors.str();
  EXPECT_TRUE(OutEntries().empty());
}

// Root writes anywhere: the restore runs as an ordinary user, in a folder it can reach.
class RestoreAsOrdinaryUser : public RestoreTest {
 protected:
  // Passes the wider reach to the scratch folder, since another user must be able to enter it.
  RestoreAsOrdinaryUser() : RestoreTest(ScratchFolder::Reach::Everyone) {}
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so a machine without such a folder reports
    // a skip and not a failure.
    if (!temp.ReachableByEveryone()) GTEST_SKIP() << "no scratch folder an ordinary user can reach: not TMPDIR, not /tmp";
    RestoreTest::SetUp();
  }
};

TEST_F(RestoreAsOrdinaryUser, NoPermissionToWriteIsReported) {
  Archive(R"(z.add("A.TXT", b"a"))");
  // Others may read and enter the scratch folder, which they need to reach both the archive and
  // the output folder.
  fs::permissions(temp.Path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(temp / "T.ZIP", fs::perms::owner_read | fs::perms::others_read);
  // Neither the owner nor others may write here, so creating the file fails whether the restore
  // runs as the folder's owner or as somebody else.
  fs::permissions(Out(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                             fs::perms::others_exec);
  // The code and the error text are joined into one string, because that is what the callback
  // hands back.
  const std::string ran = test_support::AsOrdinaryUser([&] {
    const int code = Restore("A.TXT");
    return std::to_string(code) + " " + errors.str();
  });
  fs::permissions(Out(), fs::perms::owner_all);
  // The last words are the system's text for the error, so the line shows the actual cause and not
  // just that writing failed.
  EXPECT_EQ(ran, std::to_string(exit_code::WriteFailed) + " A.TXT: cannot create a file here: Permission denied\n");
  EXPECT_TRUE(OutEntries().empty());
}

}  // namespace
}  // namespace pkunzip
