#include "pkunzip/restore_by_index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <libdeflate.h>
#include <map>
#include <sstream>

#include "pkunzip/container/folder_handle.h"
#include "pkunzip/container/scan_cache.h"
#include "pkunzip/failure.h"
#include "pkunzip/run.h"
#include "pkunzip/test_fixture.h"

namespace pkunzip {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Enough members for a directory that is worth an index (128 KiB and more).
const char* const kFiller = R"(
for i in range(1500):
    z.add("FILLER/%04d-a-name-long-enough-for-a-large-directory.txt" % i, b"", method=STORED)
)";

// Writers of real archives, each given the archive and what to put in it.
struct Writer {
  const char* name;
  std::vector<std::string> command;
};
const Writer kZip{"zip", {"zip", "-q", "-r"}};
const Writer k7z{"7z", {"7z", "a", "-tzip", "-bso0", "-bsp0"}};
const Writer kBsdtar{"bsdtar", {"bsdtar", "--format", "zip", "-cf"}};

// Members of the tree ZipTree puts in the archive, as requests name them.
const std::vector<std::string> kTreeRequests{"DOCS\\Letter to the bank.TXT", "docs/notes.txt", "ZZ.BIN",
                                             "FILLER\\a name long enough for a large directory 777.txt"};

struct Outcome {
  int exitCode = -1;
  std::string report, errors;
  std::map<std::string, std::string> files;  // restored, by path below the folder

  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  out << "exit " << outcome.exitCode << "\nreport: " << outcome.report << "errors: " << outcome.errors;
  for (const auto& [name, bytes] : outcome.files) out << name << " (" << bytes.size() << " bytes)\n";
  return out;
}

class RestoreByIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CACHE_HOME", (temp / "cache").c_str(), 1);
    // The archive is named on drive C from every folder: a link to it in each would
    // change its identity (its change time).
    setenv("ARCPICK_DRIVE_C", temp.Path().c_str(), 1);
    EnableScanCache();
  }
  void TearDown() override {
    unsetenv("XDG_CACHE_HOME");
    unsetenv("ARCPICK_DRIVE_C");
  }

  fs::path Zip() const { return temp / "T.ZIP"; }
  fs::path Kept() const { return temp / "cache" / "arcpick"; }

  std::vector<fs::path> IndexFiles() const {
    std::vector<fs::path> found;
    if (!fs::exists(Kept())) return found;
    for (const auto& entry : fs::directory_iterator(Kept())) {
      if (entry.path().filename().string().rfind("index-", 0) == 0) found.push_back(entry.path());
    }
    return found;
  }

  // The archive, listed in a folder of its own: the listing keeps the index.
  void List(const std::string& name = "T.ZIP") {
    const fs::path folder = NewFolder();
    std::ostringstream report, errors;
    ScriptedPrompts prompts;
    ASSERT_EQ(pkunzip::Run({"C:\\" + name, "-@list.txt"}, folder.string(), prompts, report, errors),
              exit_code::Done)
        << errors.str();
  }

  fs::path NewFolder() {
    fs::path folder = temp / ("run" + std::to_string(++folders_));
    fs::create_directory(folder);
    return folder;
  }

  static Outcome Collected(const fs::path& folder, int exitCode, const std::ostringstream& report,
                           const std::ostringstream& errors) {
    Outcome outcome{exitCode, report.str(), errors.str(), {}};
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const std::string name = fs::relative(entry.path(), folder).string();
      if (entry.is_regular_file()) outcome.files[name] = ReadFile(entry.path());
    }
    return outcome;
  }

  // The restore as the program runs it (the index first, when there is one).
  Outcome Restore(const std::string& request) {
    const fs::path folder = NewFolder();
    std::ostringstream report, errors;
    ScriptedPrompts prompts;
    const int exitCode = pkunzip::Run({"C:\\T.ZIP", request, "-d"}, folder.string(), prompts, report, errors, Caller::Arcpick);
    return Collected(folder, exitCode, report, errors);
  }

  // The restore by the index alone: nothing when the full lookup has to decide.
  std::optional<Outcome> RestoreByIndexOnly(const std::string& request) {
    const fs::path folder = NewFolder();
    const FolderHandle root(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::ostringstream report, errors;
    ScriptedPrompts prompts;
    const std::optional<int> exitCode =
        RestoreByIndex(Zip(), "C:\\T.ZIP", request, root.Fd(), prompts, report, errors, false);
    const Outcome outcome = Collected(folder, exitCode.value_or(-1), report, errors);
    if (!exitCode) {
      EXPECT_EQ(outcome, (Outcome{-1, "", "", {}})) << request << ": nothing is done when the index does not decide";
      return std::nullopt;
    }
    return outcome;
  }

  // The restore by the kept members of a damaged archive, read whole, its index set aside.
  Outcome RestoreByKeptMembers(const std::string& request) {
    const std::vector<fs::path> indexes = IndexFiles();
    for (const fs::path& index : indexes) fs::rename(index, temp / index.filename());
    Outcome outcome = Restore(request);
    for (const fs::path& index : indexes) fs::rename(temp / index.filename(), index);
    return outcome;
  }

  std::vector<fs::path> ScanFiles() const {
    std::vector<fs::path> found;
    if (!fs::exists(Kept())) return found;
    for (const auto& entry : fs::directory_iterator(Kept())) {
      if (entry.path().filename().string().rfind("scan-", 0) == 0) found.push_back(entry.path());
    }
    return found;
  }

  // A tree of 1,600 fillers and a few members zipped by `writer` as the archive.
  void ZipTree(const Writer& writer) {
    const fs::path tree = temp / "tree";
    if (!fs::exists(tree)) {
      fs::create_directories(tree / "FILLER");
      fs::create_directories(tree / "DOCS");
      for (int i = 0; i < 1600; ++i) {
        WriteFile(tree / "FILLER" / ("a name long enough for a large directory " + std::to_string(i) + ".txt"),
                  "filler " + std::to_string(i));
      }
      WriteFile(tree / "DOCS" / "Letter to the bank.TXT", std::string(3000, 'b') + "the letter");
      WriteFile(tree / "DOCS" / "NOTES.TXT", "short notes");
      WriteFile(tree / "ZZ.BIN", std::string(70000, '\x07'));
    }
    fs::remove(Zip());
    std::vector<std::string> argv = writer.command;
    argv.insert(argv.end(), {Zip().string(), "DOCS", "FILLER", "ZZ.BIN"});
    const auto made = test_support::RunChild(argv, tree);
    ASSERT_EQ(made.exitCode, 0) << made.output;
  }

  // The member restored by the index alone, as `otherPath` restores it (the path that
  // decides without the index) and with the bytes unzip gives from `unzipFrom`.
  void ExpectRestoredByIndexAlone(const std::string& request, const char* otherName,
                                  const std::function<Outcome()>& otherPath, const fs::path& unzipFrom) {
    const std::optional<Outcome> indexed = RestoreByIndexOnly(request);
    ASSERT_TRUE(indexed.has_value()) << otherName << " decided";
    EXPECT_EQ(*indexed, otherPath());
    ASSERT_EQ(indexed->exitCode, exit_code::Done) << *indexed;
    ASSERT_EQ(indexed->files.size(), 1u) << *indexed;
    const std::string& member = indexed->files.begin()->first;
    const auto unzipped = test_support::RunChild({"unzip", "-p", unzipFrom.string(), member}, temp.Path());
    EXPECT_EQ(indexed->files.begin()->second, unzipped.output) << member;
  }

  // The restore with no index at all.
  Outcome RestoreByFullLookup(const std::string& request) {
    const fs::path saved = temp / "saved-cache";
    fs::rename(temp / "cache", saved);
    Outcome outcome = Restore(request);
    fs::remove_all(temp / "cache");
    fs::rename(saved, temp / "cache");
    return outcome;
  }

  ScratchFolder temp;
  int folders_ = 0;
};

// Every shape restores the same member, bytes, lines and exit code by the index as by
// the full lookup; where the index cannot vouch for the verdict (members that overlap),
// the full lookup gives it.
TEST_F(RestoreByIndexTest, TheIndexRestoresWhatTheFullLookupRestores) {
  struct Case {
    const char* shape;
    std::string statements;
    std::vector<std::string> requests;
    bool byIndex;
  };
  const Case cases[] = {
      {"plain", R"(z.add("DOCS/LETTER.TXT", b"dear sir " * 100))", {"DOCS\\LETTER.TXT", "docs/letter.txt"}, true},
      {"case twins, asked in a third spelling and exactly",
       R"(z.add("Read.me", b"one"); z.add("READ.ME", b"two"))", {"read.ME", "READ.ME", "Read.me"}, true},
      {"names listed with stand-ins, their twins numbered",
       R"(z.add("日本.txt", b"japan", utf8=True); z.add("中国.txt", b"china", utf8=True))", {"??.txt", "??~2.txt"},
       true},
      {"a member written twice", R"(z.add("TWICE.TXT", b"old"); z.add("TWICE.TXT", b"new"))", {"TWICE.TXT"}, true},
      {"zip64 fields", R"(z.add("BIG64.TXT", b"zip64 data", zip64=True))", {"BIG64.TXT"}, true},
      {"a data descriptor", R"(z.add("DESC.TXT", b"described" * 50, descriptor="signed"))", {"DESC.TXT"}, true},
      {"damaged data", R"(z.add("BAD.TXT", b"x" * 100, crc=1))", {"BAD.TXT"}, true},
      {"data in front of the archive",
       std::string(R"(z.add("STUBBED.TXT", b"behind a stub"))") + kFiller + R"(
z.write(out)
z.entries.clear()
data = open(out, "rb").read()
open(out, "wb").write(b"MZ stub " * 100 + data)
)",
       {"STUBBED.TXT"}, true},
      {"members over one data stream (a zip bomb)",
       std::string(R"(z.add("FIRST.TXT", b"shared " * 1000); z.add("SECOND.TXT", b"shared " * 1000))") + kFiller +
           kSecondEntryOverFirst,
       {"FIRST.TXT", "SECOND.TXT", "FILLER/0000-a-name-long-enough-for-a-large-directory.txt"}, false},
      {"a member whose stated size reaches into the next one's local header",
       std::string(R"(z.add("LONGNAME.TXT", b"first", method=STORED); z.add("INNER.TXT", b"inner data", method=STORED))") +
           kFiller + kFirstSizeIntoNextHeader,
       {"INNER.TXT", "LONGNAME.TXT"}, false},
      {"no such member", R"(z.add("THERE.TXT", b"here"))", {"NOT-THERE.TXT"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    // The filler comes after the members, unless the statements write the archive themselves.
    const bool writes = c.statements.find("z.write(out)") != std::string::npos;
    MakeZip(Zip(), writes ? c.statements : c.statements + kFiller);
    fs::remove_all(temp / "cache");
    List();
    ASSERT_EQ(IndexFiles().size(), 1u);
    for (const std::string& request : c.requests) {
      SCOPED_TRACE(request);
      const Outcome full = RestoreByFullLookup(request);
      EXPECT_EQ(Restore(request), full);
      const std::optional<Outcome> indexed = RestoreByIndexOnly(request);
      const bool overlapsNothing = request.rfind("FILLER/", 0) == 0;
      EXPECT_EQ(indexed.has_value(), c.byIndex || overlapsNothing);
      if (indexed) {
        EXPECT_EQ(*indexed, full);
      }
    }
    fs::remove(Zip());
  }
}

// Archives of the real writers, each with its own extra fields (times, owners, zip64)
// and, from bsdtar, data descriptors: every member asked for is restored by the index
// alone, as the full lookup restores it, with the bytes unzip gives.
TEST_F(RestoreByIndexTest, ArchivesOfTheRealWritersRestoreByTheIndex) {
  for (const Writer& writer : {kZip, k7z, kBsdtar}) {
    SCOPED_TRACE(writer.name);
    ASSERT_NO_FATAL_FAILURE(ZipTree(writer));
    fs::remove_all(temp / "cache");
    List();
    ASSERT_EQ(IndexFiles().size(), 1u);
    for (const std::string& request : kTreeRequests) {
      SCOPED_TRACE(request);
      ASSERT_NO_FATAL_FAILURE(ExpectRestoredByIndexAlone(
          request, "the full lookup", [&] { return RestoreByFullLookup(request); }, Zip()));
    }
  }
}

// The one-piece archive it was made from, unchanged, and an index that holds: anything
// else is the full lookup's.
TEST_F(RestoreByIndexTest, AnIndexCountsOnlyForItsOwnUnchangedArchiveAndWhenWhole) {
  const std::string members = std::string(R"(z.add("ONE.TXT", b"first" * 50); z.add("TWO.TXT", b"second" * 50))");
  MakeZip(Zip(), members + kFiller);
  List();
  ASSERT_EQ(IndexFiles().size(), 1u);
  const fs::path index = IndexFiles().front();
  const std::string kept = ReadFile(index);
  ASSERT_TRUE(RestoreByIndexOnly("TWO.TXT"));

  const auto expectFullLookup = [&](const char* why) {
    SCOPED_TRACE(why);
    EXPECT_FALSE(RestoreByIndexOnly("TWO.TXT"));
    const Outcome outcome = Restore("TWO.TXT");
    EXPECT_EQ(outcome.exitCode, exit_code::Done) << outcome;
    EXPECT_EQ(outcome.files, RestoreByFullLookup("TWO.TXT").files);
  };
  // Cut short, or damaged all over (every slot window and record hit).
  WriteFile(index, kept.substr(0, kept.size() / 2));
  expectFullLookup("an index cut short");
  std::string damaged = kept;
  for (size_t at = 200; at < damaged.size(); at += 48) damaged[at] ^= 0x10;
  WriteFile(index, damaged);
  expectFullLookup("an index damaged");
  WriteFile(index, kept);
  ASSERT_TRUE(RestoreByIndexOnly("TWO.TXT"));

  // Another archive's index under this one's name.
  MakeZip(temp / "OTHER.ZIP", std::string(R"(z.add("TWO.TXT", b"another" * 50))") + kFiller);
  fs::remove(index);
  List("OTHER.ZIP");
  ASSERT_EQ(IndexFiles().size(), 1u);
  const std::string othersIndex = ReadFile(IndexFiles().front());
  fs::remove(IndexFiles().front());
  WriteFile(index, othersIndex);
  expectFullLookup("the index of another archive");
  WriteFile(index, kept);
  ASSERT_TRUE(RestoreByIndexOnly("TWO.TXT"));

  // Rewritten in place at the same size, its modification time put back: the members
  // in another order, so that the kept places point at the other member.
  const auto modified = fs::last_write_time(Zip());
  MakeZip(temp / "SWAPPED.ZIP", std::string(R"(z.add("TWO.TXT", b"SECOND" * 50); z.add("ONE.TXT", b"FIRST" * 50))") +
                                    kFiller);
  ASSERT_EQ(fs::file_size(temp / "SWAPPED.ZIP"), fs::file_size(Zip()));
  WriteFile(Zip(), ReadFile(temp / "SWAPPED.ZIP"));
  fs::last_write_time(Zip(), modified);
  expectFullLookup("rewritten in place");
  std::string second;
  for (int i = 0; i < 50; ++i) second += "SECOND";
  EXPECT_EQ(Restore("TWO.TXT").files.at("TWO.TXT"), second);

  // A copy with its times kept, put in the archive's place.
  MakeZip(Zip(), members + kFiller);
  fs::remove_all(temp / "cache");
  List();
  ASSERT_TRUE(RestoreByIndexOnly("TWO.TXT"));
  fs::copy_file(Zip(), temp / "COPY.ZIP");
  fs::last_write_time(temp / "COPY.ZIP", fs::last_write_time(Zip()));
  fs::rename(temp / "COPY.ZIP", Zip());
  expectFullLookup("a copy with its times");
}

// The central directory and its end record overwritten by zeros.
void ZeroDirectory(const fs::path& zip) {
  std::string bytes = ReadFile(zip);
  const size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
  ASSERT_NE(end, std::string::npos);
  uint32_t directory = 0;
  for (int i = 3; i >= 0; --i) directory = directory << 8 | static_cast<unsigned char>(bytes[end + 16 + i]);
  ASSERT_LT(directory, end);
  std::fill(bytes.begin() + directory, bytes.end(), '\0');
  WriteFile(zip, bytes);
}

// A damaged archive's listing keeps an index of the members it chose: each member
// asked for restores by it as by the kept members read whole, from archives of
// writers that put the sizes in the local headers (zip) and in data descriptors
// (bsdtar), and as the sound archive holds it.
TEST_F(RestoreByIndexTest, ADamagedArchiveRestoresByTheIndexOfItsKeptMembers) {
  for (const Writer& writer : {kZip, kBsdtar}) {
    SCOPED_TRACE(writer.name);
    ASSERT_NO_FATAL_FAILURE(ZipTree(writer));
    const fs::path sound = temp / (std::string(writer.name) + ".zip");
    fs::copy_file(Zip(), sound, fs::copy_options::overwrite_existing);
    ZeroDirectory(Zip());
    fs::remove_all(temp / "cache");
    List();
    ASSERT_EQ(ScanFiles().size(), 1u);
    ASSERT_EQ(IndexFiles().size(), 1u);
    for (const std::string& request : kTreeRequests) {
      SCOPED_TRACE(request);
      ASSERT_NO_FATAL_FAILURE(ExpectRestoredByIndexAlone(
          request, "the kept members", [&] { return RestoreByKeptMembers(request); }, sound));
    }
    // A name the index does not know is the kept members' verdict.
    EXPECT_FALSE(RestoreByIndexOnly("NONE.TXT"));
    EXPECT_EQ(Restore("NONE.TXT").exitCode, exit_code::MemberNotFound);
  }
}

// The index of kept members counts only with the very kept file its listing wrote:
// one cut, damaged, of another archive or of another listing (a kept file whose own
// checksum holds, but not the one the index was made with) leaves the restore to the
// kept members read whole, or to a scan, which give the same member.
TEST_F(RestoreByIndexTest, AnIndexOfKeptMembersCountsOnlyWithItsOwnKeptFile) {
  MakeZip(Zip(), std::string(R"(z.add("ONE.TXT", b"first" * 50); z.add("TWO.TXT", b"second" * 50))") + kFiller);
  ZeroDirectory(Zip());
  List();
  ASSERT_EQ(ScanFiles().size(), 1u);
  ASSERT_EQ(IndexFiles().size(), 1u);
  const fs::path index = IndexFiles().front();
  const fs::path scan = ScanFiles().front();
  const std::string keptIndex = ReadFile(index);
  const std::string keptScan = ReadFile(scan);
  ASSERT_TRUE(RestoreByIndexOnly("TWO.TXT"));
  const Outcome expected = RestoreByKeptMembers("TWO.TXT");
  ASSERT_EQ(expected.exitCode, exit_code::Done) << expected;

  const auto expectKeptMembers = [&](const char* why) {
    SCOPED_TRACE(why);
    EXPECT_FALSE(RestoreByIndexOnly("TWO.TXT"));
    EXPECT_EQ(Restore("TWO.TXT"), expected);
    WriteFile(index, keptIndex);
    WriteFile(scan, keptScan);
    ASSERT_TRUE(RestoreByIndexOnly("TWO.TXT"));
  };
  WriteFile(scan, keptScan.substr(0, keptScan.size() / 2));
  expectKeptMembers("the kept file cut short");
  fs::remove(scan);
  expectKeptMembers("no kept file");
  // TWO.TXT's kept name: the index's checksum of its entry and texts tells.
  std::string damaged = keptScan;
  const size_t name = damaged.find("TWO.TXT");
  ASSERT_NE(name, std::string::npos);
  damaged[name] = 'X';
  WriteFile(scan, damaged);
  expectKeptMembers("the member's kept name damaged");
  // Another listing's kept file: a member's name changed, its checksum made anew.
  std::string other = keptScan;
  other[other.find("ONE.TXT")] = 'X';
  const uint32_t checksum = libdeflate_crc32(0, other.data(), other.size() - 4);
  for (int i = 0; i < 4; ++i) other[other.size() - 4 + i] = static_cast<char>(checksum >> (8 * i));
  WriteFile(scan, other);
  EXPECT_FALSE(RestoreByIndexOnly("TWO.TXT"));
  EXPECT_EQ(Restore("TWO.TXT").files, expected.files);
  WriteFile(scan, keptScan);
  // The index damaged all over: every slot window and record hit.
  damaged = keptIndex;
  for (size_t at = 200; at < damaged.size(); at += 48) damaged[at] ^= 0x10;
  WriteFile(index, damaged);
  expectKeptMembers("the index damaged");
  // Another damaged archive's kept file under this one's name.
  MakeZip(temp / "OTHER.ZIP", std::string(R"(z.add("TWO.TXT", b"another" * 50))") + kFiller);
  ZeroDirectory(temp / "OTHER.ZIP");
  fs::remove(index);
  fs::remove(scan);
  List("OTHER.ZIP");
  ASSERT_EQ(ScanFiles().size(), 1u);
  const std::string othersScan = ReadFile(ScanFiles().front());
  for (const fs::path& each : ScanFiles()) fs::remove(each);
  for (const fs::path& each : IndexFiles()) fs::remove(each);
  WriteFile(index, keptIndex);
  WriteFile(scan, othersScan);
  EXPECT_FALSE(RestoreByIndexOnly("TWO.TXT"));
  EXPECT_EQ(Restore("TWO.TXT").files, expected.files);
}

// A small archive reads its directory faster than an index is found: none is kept.
// Through the program, a large one's listing keeps one, and the restores that follow
// it give what they give without it.
TEST_F(RestoreByIndexTest, TheProgramKeepsAnIndexOfALargeDirectoryOnly) {
  fs::create_directory(temp / "c");
  const std::vector<std::pair<std::string, std::string>> environment = {
      {"XDG_CACHE_HOME", (temp / "cache").string()}, {"ARCPICK_DRIVE_C", (temp / "c").string()}};
  const auto run = [&](const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{Pkunzip()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunChild(argv, temp / "c", environment);
  };
  MakeZip(temp / "c" / "SMALL.ZIP", R"(z.add("A.TXT", b"small"))");
  ASSERT_EQ(run({"SMALL.ZIP", "-@list.txt"}).exitCode, exit_code::Done);
  EXPECT_TRUE(IndexFiles().empty());

  MakeZip(temp / "c" / "LARGE.ZIP",
          std::string(R"(z.add("DOCS/A.TXT", b"large" * 100); z.add("Docs/a.txt", b"twin"))") + kFiller);
  ASSERT_EQ(run({"LARGE.ZIP", "-@list.txt"}).exitCode, exit_code::Done);
  EXPECT_EQ(IndexFiles().size(), 1u);
  struct Restored {
    test_support::ChildResult result;
    std::string upper, lower;  // the two members' files, when there
  };
  const auto restoreEach = [&] {
    std::vector<Restored> all;
    for (const char* request : {"DOCS\\A.TXT", "docs\\A.txt", "NONE.TXT"}) {
      fs::remove_all(temp / "c" / "DOCS");
      fs::remove_all(temp / "c" / "Docs");
      Restored restored{run({"LARGE.ZIP", request, "-d"}), "", ""};
      if (fs::exists(temp / "c" / "DOCS" / "A.TXT")) restored.upper = ReadFile(temp / "c" / "DOCS" / "A.TXT");
      if (fs::exists(temp / "c" / "Docs" / "a.txt")) restored.lower = ReadFile(temp / "c" / "Docs" / "a.txt");
      all.push_back(restored);
    }
    return all;
  };
  const std::vector<Restored> indexed = restoreEach();
  EXPECT_EQ(indexed[0].upper.size(), 500u);
  EXPECT_EQ(indexed[1].lower, "twin");
  EXPECT_EQ(indexed[2].result.exitCode, exit_code::MemberNotFound);
  fs::remove_all(temp / "cache");
  const std::vector<Restored> full = restoreEach();
  for (size_t i = 0; i < full.size(); ++i) {
    EXPECT_EQ(indexed[i].result.exitCode, full[i].result.exitCode) << i;
    EXPECT_EQ(indexed[i].result.output, full[i].result.output) << i;
    EXPECT_EQ(indexed[i].upper, full[i].upper) << i;
    EXPECT_EQ(indexed[i].lower, full[i].lower) << i;
  }
}

}  // namespace
}  // namespace pkunzip
