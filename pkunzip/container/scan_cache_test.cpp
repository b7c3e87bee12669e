#include "pkunzip/container/scan_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <libdeflate.h>

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <cstdlib>

#include "pkunzip/failure.h"
#include "pkunzip/container/kept_files_pruning.h"
#include "pkunzip/container/recovery.h"
#include "pkunzip/test_fixture.h"

namespace pkunzip {
namespace {

namespace fs = std::filesystem;
using namespace test;

// A damaged archive: its central directory zeroed, so that only a scan finds the members.
std::string WithoutDirectory(std::string bytes) {
  const size_t directory = bytes.find("PK\x01\x02");
  return bytes.replace(directory, bytes.size() - directory, bytes.size() - directory, '\0');
}

std::string Summary(const OpenedArchive& opened) {
  std::string text = opened.damaged ? "damaged\n" : "sound\n";
  for (size_t index = 0; index < opened.archive->Count(); ++index) {
    const EntryRecord r = opened.archive->Record(index);
    text += r.name + " at " + std::to_string(r.localHeaderOffset) + " crc " + std::to_string(r.crc) + " size " +
            std::to_string(r.compressedSize) + (r.sizesKnown ? "\n" : " (sizes unknown)\n");
  }
  return text;
}

std::optional<KeptChoice> KeptFor(const fs::path& archive) {
  const ArchiveFile file(archive, archive.filename().string());
  return ChoiceCache(file).Find();
}

class ScanCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CACHE_HOME", (temp / "cache").c_str(), 1);
    EnableScanCache();
    MakeZip(temp / "SOUND.ZIP", R"(
z.add("ONE.TXT", b"first member" * 20)
z.add("TWO.TXT", b"second member" * 20, descriptor="signed")
z.add("THREE.TXT", b"third", method=STORED)
)");
    WriteFile(Archive(), WithoutDirectory(ReadFile(temp / "SOUND.ZIP")));
  }
  void TearDown() override { unsetenv("XDG_CACHE_HOME"); }
  fs::path Archive() const { return temp / "DAMAGED.ZIP"; }
  fs::path Kept() const { return temp / "cache" / "arcpick"; }

  ScratchFolder temp;
};

TEST_F(ScanCacheTest, TheListingsChoiceIsKeptAndTheNextRunReadsIt) {
  EXPECT_FALSE(KeptFor(Archive()));
  const std::string chosen = Summary(OpenArchive(Archive(), "DAMAGED.ZIP"));
  ASSERT_EQ(chosen.find("damaged\nONE.TXT"), 0u) << chosen;
  ASSERT_NE(chosen.find("THREE.TXT"), std::string::npos) << chosen;

  const auto kept = KeptFor(Archive());
  ASSERT_TRUE(kept && kept->members);
  EXPECT_TRUE(kept->damaged);
  EXPECT_EQ(kept->members->Count(), 3u);
  EXPECT_EQ(Summary(OpenArchive(Archive(), "DAMAGED.ZIP")), chosen);
  // Private to the user, one file, nothing beside the archive.
  EXPECT_EQ(fs::status(Kept()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(std::distance(fs::directory_iterator(Kept()), {}), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.Path()), {}), 3) << "SOUND.ZIP, DAMAGED.ZIP, cache";
}

// Archive after archive listed: the folder keeps the newest kept files, and the one
// just kept among them; parts a run left a day ago go, files not its own stay.
TEST_F(ScanCacheTest, TheCacheFolderKeepsTheNewestKeptFilesOnly) {
  fs::create_directories(Kept());
  fs::permissions(Kept(), fs::perms::owner_all, fs::perm_options::replace);
  const auto planted = [&](const std::string& name, time_t secondsAgo) {
    WriteFile(Kept() / name, "older");
    const timespec times[2] = {{time(nullptr) - secondsAgo, 0}, {time(nullptr) - secondsAgo, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (Kept() / name).c_str(), times, 0), 0);
  };
  for (int n = 0; n < 40; ++n) planted((n % 2 ? "scan-1-" : "index-1-") + std::to_string(n), 1000 - n);
  planted("notes.txt", 5000);
  planted("scan-1-99.4242.part", 2 * 24 * 60 * 60);
  planted("index-1-98.4243.part", 60);

  OpenArchive(Archive(), "DAMAGED.ZIP");
  ASSERT_TRUE(KeptFor(Archive()));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(Kept())) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected{"notes.txt", "index-1-98.4243.part"};
  for (int n = 40 - static_cast<int>(kKeptFilesAtMost) + 1; n < 40; ++n)
    expected.push_back((n % 2 ? "scan-1-" : "index-1-") + std::to_string(n));
  size_t kept = left.size();
  for (const std::string& name : expected) {
    EXPECT_NE(std::find(left.begin(), left.end(), name), left.end()) << name << " was removed";
    --kept;
  }
  EXPECT_EQ(kept, 1u) << "the archive's own kept file and nothing else";
}

// A directory that had to be weighed against the local headers (here the first local
// header is lost) and gives every member: the restores take it straight away.
TEST_F(ScanCacheTest, ADirectoryThatGivesEveryMemberIsKeptAsTheChoice) {
  std::string bytes = ReadFile(temp / "SOUND.ZIP");
  bytes.replace(0, 4, "XXXX");
  WriteFile(temp / "FIRSTLOST.ZIP", bytes);
  const std::string chosen = Summary(OpenArchive(temp / "FIRSTLOST.ZIP", "FIRSTLOST.ZIP"));
  ASSERT_EQ(chosen.find("sound\nONE.TXT"), 0u) << chosen;
  const auto kept = KeptFor(temp / "FIRSTLOST.ZIP");
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->useDirectory);
  EXPECT_FALSE(kept->members);
  EXPECT_EQ(Summary(OpenArchive(temp / "FIRSTLOST.ZIP", "FIRSTLOST.ZIP")), chosen);
}

TEST_F(ScanCacheTest, AKeptChoiceDoesNotCountForAChangedArchiveOrDamagedContents) {
  OpenArchive(Archive(), "DAMAGED.ZIP");
  const fs::path kept = *fs::directory_iterator(Kept());

  // The same bytes with another modification time: the file's times say it changed.
  fs::last_write_time(Archive(), fs::last_write_time(Archive()) + std::chrono::seconds(1));
  EXPECT_FALSE(KeptFor(Archive()));
  OpenArchive(Archive(), "DAMAGED.ZIP");
  ASSERT_TRUE(KeptFor(Archive()));

  // One byte of the kept choice changed: its checksum fails.
  std::string bytes = ReadFile(kept);
  ASSERT_GT(bytes.size(), 200u);
  bytes[bytes.size() / 2] ^= 1;
  WriteFile(kept, bytes);
  fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(KeptFor(Archive()));

  // A cache folder others may write into is not used.
  fs::remove_all(Kept());
  fs::create_directories(Kept());
  fs::permissions(Kept(), fs::perms::owner_all | fs::perms::group_all);
  OpenArchive(Archive(), "DAMAGED.ZIP");
  EXPECT_EQ(std::distance(fs::directory_iterator(Kept()), {}), 0);
}

// Every field of every kind of member comes back from the kept file as it was laid out:
// members found by their local headers (nothing beyond their header's fields, or a Unix
// writer's field) beside directory entries with all their fields.
TEST_F(ScanCacheTest, KeptMembersComeBackFieldForField) {
  EntryRecord plain;
  plain.versionNeeded = 20;
  plain.madeBy = 20;
  plain.flags = 0x0808;
  plain.method = 8;
  plain.dosTime = 0x1234;
  plain.dosDate = 0x5678;
  plain.crc = 0xDEADBEEF;
  plain.compressedSize = 5'000'000'000;
  plain.size = 6'000'000'000;
  plain.sizesKnown = false;
  plain.localHeaderOffset = uint64_t{1} << 40;
  plain.name = "PLAIN/ONE.TXT";
  EntryRecord unixLocal = plain;
  unixLocal.madeBy = 0x0314;
  unixLocal.extra = std::string("\x75\x78\x0B\x00\x01\x04\xE8\x03\x00\x00\x04\xE8\x03\x00\x00", 15);
  unixLocal.name = "UNIX.TXT";
  EntryRecord entry = plain;
  entry.madeBy = 0x031E;
  entry.versionNeeded = 0x0314;
  entry.sizesKnown = true;
  entry.disk = 3;
  entry.internalAttributes = 1;
  entry.externalAttributes = 0x81A40000;
  entry.extra = unixLocal.extra;
  entry.comment = "kept with its comment";
  entry.name = "DIR/ENTRY.TXT";
  EntryRecord commentOnly = plain;
  commentOnly.name = "NOTE.TXT";
  commentOnly.comment = "only a comment";

  const std::vector<EntryRecord> records = {plain, unixLocal, entry, commentOnly, plain};
  KeptLayout layout;
  for (const EntryRecord& record : records) layout.Add(record);
  const ArchiveFile file(Archive(), "DAMAGED.ZIP");
  const KeptMembers listed = ChoiceCache(file).KeepMembers(std::move(layout), true);
  const auto kept = KeptFor(Archive());
  ASSERT_TRUE(kept && kept->members);
  ASSERT_EQ(kept->members->Count(), records.size());

  const auto fields = [](const EntryRecord& r) {
    return std::to_string(r.index) + " " + std::to_string(r.madeBy) + " " + std::to_string(r.versionNeeded) + " " +
           std::to_string(r.flags) + " " + std::to_string(r.method) + " " + std::to_string(r.dosTime) + " " +
           std::to_string(r.dosDate) + " " + std::to_string(r.crc) + " " + std::to_string(r.compressedSize) + " " +
           std::to_string(r.size) + " " + std::to_string(r.sizesKnown) + " " + std::to_string(r.disk) + " " +
           std::to_string(r.localHeaderOffset) + " " + std::to_string(r.internalAttributes) + " " +
           std::to_string(r.externalAttributes) + " [" + r.name + "] [" + r.extra + "] [" + r.comment + "]";
  };
  for (size_t index = 0; index < records.size(); ++index) {
    EntryRecord expected = records[index];
    expected.index = index;
    for (const KeptMembers* members : {&listed, &*kept->members}) {
      EXPECT_EQ(fields(members->Record(index)), fields(expected)) << index;
      const EntryNameFields names = members->NameFields(index);
      EXPECT_EQ(names.name, expected.name);
      EXPECT_EQ(names.extra, expected.extra);
      EXPECT_EQ(names.flags, expected.flags);
      EXPECT_EQ(names.madeBy, expected.madeBy);
      EXPECT_EQ(names.externalAttributes, expected.externalAttributes);
      const EntrySpan span = members->SpanOf(index);
      EXPECT_EQ(span.localHeaderOffset, expected.localHeaderOffset);
      EXPECT_EQ(span.compressedSize, expected.compressedSize);
      EXPECT_EQ(span.disk, expected.disk);
    }
  }
}

// A kept file that passes its checksum and names this archive is still not read when
// it is of another layout, or its entries point at texts it does not hold.
TEST_F(ScanCacheTest, AKeptFileOfAnotherLayoutOrWithTextsOutsideItIsNotRead) {
  OpenArchive(Archive(), "DAMAGED.ZIP");
  const fs::path kept = *fs::directory_iterator(Kept());
  const std::string bytes = ReadFile(kept);
  const auto keptAs = [&](std::string changed) {
    const uint32_t checksum = libdeflate_crc32(0, changed.data(), changed.size() - 4);
    for (size_t i = 0; i < 4; ++i) changed[changed.size() - 4 + i] = static_cast<char>(checksum >> (8 * i));
    WriteFile(kept, changed);
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write);
    return KeptFor(Archive()).has_value();
  };
  ASSERT_TRUE(keptAs(bytes));
  // The members' texts follow their entries, the first member's name first.
  const size_t textsAt = bytes.find("ONE.TXT");
  ASSERT_NE(textsAt, std::string::npos);
  const size_t firstEntry = textsAt - 3 * sizeof(KeptEntry);
  const size_t lastEntry = textsAt - sizeof(KeptEntry);

  std::string older = bytes;
  older.replace(0, 16, "ARCPICK choice2\n");
  EXPECT_FALSE(keptAs(older)) << "the layout before this one";
  std::string longName = bytes;
  longName[firstEntry + offsetof(KeptEntry, nameLength)] = '\x7F';
  EXPECT_FALSE(keptAs(longName)) << "a name past the end";
  std::string details = bytes;
  details[lastEntry + offsetof(KeptEntry, form)] |= static_cast<char>(kept_form::kDetails);
  EXPECT_FALSE(keptAs(details)) << "details past the end";
  std::string scanOnly = bytes;
  scanOnly[firstEntry + offsetof(KeptEntry, form)] |= static_cast<char>(kept_form::kDataWhole);
  EXPECT_FALSE(keptAs(scanOnly)) << "what only a scan knows";
  EXPECT_TRUE(keptAs(bytes));
}

// Through the program: the listing keeps the scan, the restore finds the member by it;
// an archive rewritten with other contents under the same name is scanned anew.
TEST_F(ScanCacheTest, TheProgramRestoresByTheKeptScanOnlyFromTheSameArchive) {
  fs::create_directory(temp / "c");
  const std::vector<std::pair<std::string, std::string>> environment = {
      {"XDG_CACHE_HOME", (temp / "cache").string()}, {"ARCPICK_DRIVE_C", (temp / "c").string()}};
  fs::rename(Archive(), temp / "c" / "B.ZIP");
  const auto listed = RunChild({Pkunzip(), "B.ZIP", "-@list.txt"}, temp / "c", environment);
  ASSERT_EQ(listed.exitCode, exit_code::Done) << listed.output;
  ASSERT_EQ(std::distance(fs::directory_iterator(Kept()), {}), 1);

  // Same names, same sizes, other contents: the kept places would fit, their CRCs not.
  MakeZip(temp / "OTHER.ZIP", R"(
z.add("ONE.TXT", b"FIRST MEMBER" * 20)
z.add("TWO.TXT", b"SECOND MEMBER" * 20, descriptor="signed")
z.add("THREE.TXT", b"THIRD", method=STORED)
)");
  WriteFile(temp / "c" / "B.ZIP", WithoutDirectory(ReadFile(temp / "OTHER.ZIP")));
  for (const char* member : {"THREE.TXT", "TWO.TXT"}) {
    const auto restored = RunChild({Pkunzip(), "B.ZIP", member, "-d"}, temp / "c", environment);
    ASSERT_EQ(restored.exitCode, exit_code::Done) << member << ": " << restored.output;
  }
  EXPECT_EQ(ReadFile(temp / "c" / "THREE.TXT"), "THIRD");
  std::string second;
  for (int i = 0; i < 20; ++i) second += "SECOND MEMBER";
  EXPECT_EQ(ReadFile(temp / "c" / "TWO.TXT"), second);
}

}  // namespace
}  // namespace pkunzip
