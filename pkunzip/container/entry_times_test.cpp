#include "pkunzip/container/entry_times.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "pkunzip/container/archive.h"
#include "pkunzip/container/extra_fields.h"
#include "pkunzip/test_fixture.h"

namespace pkunzip {
namespace {

using namespace test;

// An odd second, which the DOS time cannot hold.
constexpr time_t kModified = 1'600'000'001;

std::optional<timespec> TimeOfFirstMember(const std::filesystem::path& archivePath) {
  const Archive archive(archivePath, "T.ZIP");
  return DescribeEntry(archive.Record(0)).modified;
}

TEST(EntryTimes, ExactTimesFromEveryWritersOwnField) {
  ScratchFolder folder;
  struct Writer {
    const char* label;  // and the field it writes
    const char* command;
  };
  const Writer writers[] = {
      {"Info-ZIP zip: UT", R"(["zip", "-q", out, "f.txt"])"},
      {"bsdtar: UT", R"(["bsdtar", "--format=zip", "-cf", out, "f.txt"])"},
      {"7-Zip: NTFS", R"(["7z", "a", "-tzip", "-bd", out, "f.txt"])"},
  };
  for (const auto& writer : writers) {
    const auto path = folder / "T.ZIP";
    std::filesystem::remove(path);
    MakeZip(path, std::string(R"(
import os
open("f.txt", "w").write("x")
os.utime("f.txt", (1600000001, 1600000001))
subprocess.run()") + writer.command + R"(, check=True, stdout=subprocess.DEVNULL)
)");
    const auto modified = TimeOfFirstMember(path);
    ASSERT_TRUE(modified) << writer.label;
    EXPECT_EQ(modified->tv_sec, kModified) << writer.label;
    EXPECT_EQ(modified->tv_nsec, 0) << writer.label;
  }
}

TEST(EntryTimes, FieldsInTheirOrderThenTheDosTimeAsLocalTime) {
  ScratchFolder folder;
  // Raw fields where no writer makes the case: the old Info-ZIP Unix field, an NTFS
  // time with its fraction, and the order when several stand together.
  MakeZip(folder / "T.ZIP", R"(
import struct
ux = struct.pack("<HHII", 0x5855, 8, 1, 1600000001)
ntfs = struct.pack("<HHIHHQQQ", 0x000a, 32, 0, 1, 24, (1600000001 + 11644473600) * 10**7 + 1234567, 0, 0)
ut = struct.pack("<HHBI", 0x5455, 5, 1, 1700000000)
z.add("UX", b"", central_extra=ux)
z.add("NTFS", b"", central_extra=ntfs)
z.add("ALL", b"", central_extra=ux + ntfs + ut)
z.add("BROKEN", b"", central_extra=struct.pack("<HHB", 0x5455, 1, 1))
z.add("DOS", b"", when=(2021, 6, 15, 13, 45, 30))
)");
  const Archive archive(folder / "T.ZIP", "T.ZIP");
  const auto timeOf = [&](size_t index) { return DescribeEntry(archive.Record(index)).modified.value(); };
  EXPECT_EQ(timeOf(0).tv_sec, kModified);
  EXPECT_EQ(timeOf(1).tv_sec, kModified);
  EXPECT_EQ(timeOf(1).tv_nsec, 123'456'700);
  EXPECT_EQ(timeOf(2).tv_sec, 1'700'000'000) << "the extended timestamp comes first";
  // A field too short for its time falls back to the DOS time.
  EXPECT_EQ(timeOf(3).tv_sec, DosTimeAsLocal(archive.Record(3).dosDate, archive.Record(3).dosTime)->tv_sec);

  // The DOS time is the writer's local time: 13:45:30 in a zone five hours behind UTC.
  const char* saved = std::getenv("TZ");
  const std::string savedZone = saved != nullptr ? saved : "";
  setenv("TZ", "EST5", 1);
  tzset();
  const time_t dos = timeOf(4).tv_sec;
  if (saved != nullptr) setenv("TZ", savedZone.c_str(), 1); else unsetenv("TZ");
  tzset();
  EXPECT_EQ(dos, 1'623'782'730);  // 2021-06-15 18:45:30 UTC
}


// The modification time unzip gives the file it restores from `archive` as `name`.
time_t UnzipRestoredTime(const std::filesystem::path& archive, const std::string& name) {
  const auto out = archive.parent_path() / "by-unzip";
  std::filesystem::remove_all(out);
  std::filesystem::create_directory(out);
  const ChildResult result = RunChild({"unzip", "-q", archive.string(), name, "-d", out.string()}, out);
  if (result.exitCode != 0) throw std::runtime_error("unzip failed: " + result.output);
  struct stat info {};
  if (stat((out / name).c_str(), &info) != 0) throw std::runtime_error("unzip restored no " + name);
  return info.st_mtim.tv_sec;
}

TEST(EntryTimes, PastTheYear2038FromRealWritersAsUnzipReadsThem) {
  ScratchFolder folder;
  // 2039-03-04 05:06:08 and 2105-07-08 09:10:12 UTC: past what a signed 32-bit time holds.
  constexpr time_t k2039 = 2'182'827'968;
  constexpr time_t k2105 = 4'276'487'412;
  struct Writer {
    const char* label;
    const char* command;
    bool unzipReadsIt;  // unzip here reads no NTFS field (and 7-Zip's local UX field a day off)
  };
  const Writer writers[] = {
      {"Info-ZIP zip: UT", R"(["zip", "-q", out, "y2039", "y2105"])", true},
      {"bsdtar: UT", R"(["bsdtar", "--format=zip", "-cf", out, "y2039", "y2105"])", true},
      {"7-Zip: NTFS", R"(["7z", "a", "-tzip", "-bd", out, "y2039", "y2105"])", false},
  };
  for (const auto& writer : writers) {
    const auto path = folder / "T.ZIP";
    std::filesystem::remove(path);
    MakeZip(path, std::string(R"(
import os
for name, when in (("y2039", 2182827968), ("y2105", 4276487412)):
    open(name, "w").write(name)
    os.utime(name, (when, when))
subprocess.run()") + writer.command + R"(, check=True, stdout=subprocess.DEVNULL)
)");
    const Archive archive(path, "T.ZIP");
    ASSERT_EQ(archive.Count(), 2u) << writer.label;
    for (size_t index = 0; index < 2; ++index) {
      const MemberInfo member = DescribeEntry(archive.Record(index));
      const time_t expected = member.name.host == "y2039" ? k2039 : k2105;
      ASSERT_TRUE(member.modified) << writer.label << " " << member.name.host;
      EXPECT_EQ(member.modified->tv_sec, expected) << writer.label << " " << member.name.host;
      if (writer.unzipReadsIt) {
        EXPECT_EQ(member.modified->tv_sec, UnzipRestoredTime(path, member.name.host)) << writer.label;
      }
    }
  }
}

TEST(EntryTimes, ADateBefore1970FromInfoZipZipKeepsItsTime) {
  // zip stores 1960 as a negative time beside the earliest DOS date: unzip restores
  // that DOS date (1980-01-01), 7-Zip reads the bits unsigned (2096); the time is 1960.
  ScratchFolder folder;
  MakeZip(folder / "T.ZIP", R"(
import os
open("old", "w").write("x")
os.utime("old", (-315_521_754, -315_521_754))
subprocess.run(["zip", "-q", out, "old"], check=True)
)");
  const Archive archive(folder / "T.ZIP", "T.ZIP");
  EXPECT_EQ(DescribeEntry(archive.Record(0)).modified.value().tv_sec, -315'521'754);
}

// The 32 bits of the three Unix fields against the DOS date beside them, the cases
// no writer makes, each as unzip reads it where unzip reads it at all.
TEST(EntryTimes, TheDosDateTellsHowAUnixFieldsBitsAreMeant) {
  struct Case {
    const char* label;
    uint32_t seconds;
    const char* dosWhen;  // Python tuple
    std::optional<time_t> expected;  // nothing: the DOS time
  };
  const Case cases[] = {
      {"top bit set, DOS 2039: past 2038", 0x821B'4FC0, "(2039, 3, 4, 5, 6, 8)", 2'182'827'968},
      {"top bit set, DOS 2038-01-18: past 2038", 0x821B'4FC0, "(2038, 1, 18, 0, 0, 0)", 2'182'827'968},
      {"top bit set, DOS 2037: no reading agrees", 0x821B'4FC0, "(2037, 12, 31, 0, 0, 0)", std::nullopt},
      {"top bit set, DOS 2000: no reading agrees", 0xED31'8526, "(2000, 1, 1, 0, 0, 0)", std::nullopt},
      {"top bit set, earliest DOS date: before 1970", 0xED31'8526, "(1980, 1, 1, 0, 0, 0)", -315'521'754},
      {"top bit clear: the value", 1'600'000'001, "(2020, 9, 13, 12, 26, 40)", 1'600'000'001},
      {"DOS 2106-02-07 on: past 32 bits", 28'315'904, "(2107, 1, 1, 0, 0, 0)", std::nullopt},
  };
  // One archive, an entry per field and case, in that order.
  const uint16_t fields[] = {extra_id::ExtendedTimestamp, extra_id::InfoZipUnix, extra_id::FormatUnix};
  std::string statements = "import struct\n";
  for (const uint16_t id : fields) {
    for (const Case& row : cases) {
      const std::string seconds = std::to_string(row.seconds);
      const std::string field =
          id == extra_id::ExtendedTimestamp ? "struct.pack('<HHBI', 0x5455, 5, 1, " + seconds + ")"
          : id == extra_id::InfoZipUnix     ? "struct.pack('<HHII', 0x5855, 8, 1, " + seconds + ")"
                                            : "struct.pack('<HHIIHH', 0x000d, 12, 1, " + seconds + ", 1000, 1000)";
      statements += "z.add('f', b'x', when=" + std::string(row.dosWhen) + ", central_extra=" + field + ")\n";
    }
  }
  ScratchFolder folder;
  MakeZip(folder / "T.ZIP", statements);
  const Archive archive(folder / "T.ZIP", "T.ZIP");
  size_t index = 0;
  for (const uint16_t id : fields) {
    for (const Case& row : cases) {
      const EntryRecord entry = archive.Record(index++);
      const time_t expected = row.expected ? *row.expected : DosTimeAsLocal(entry.dosDate, entry.dosTime)->tv_sec;
      EXPECT_EQ(DescribeEntry(entry).modified.value().tv_sec, expected) << row.label << " in field " << id;
    }
  }
}

TEST(EntryTimes, TheFormatsOwnUnixFieldAsUnzipReadsIt) {
  // A file whose one exact time is in the 0x000d field, an odd second that the DOS
  // time cannot hold, beside a DOS time 51 minutes off.
  ScratchFolder folder;
  MakeZip(folder / "T.ZIP", R"(
import struct
unix = struct.pack("<HHIIHH", 0x000d, 12, 1600000000, 1600000001, 1000, 1000)
z.add("f", b"x", when=(2001, 1, 1, 0, 51, 0), central_extra=unix, local_extra=unix)
)");
  const Archive archive(folder / "T.ZIP", "T.ZIP");
  EXPECT_EQ(DescribeEntry(archive.Record(0)).modified.value().tv_sec, kModified);
  EXPECT_EQ(UnzipRestoredTime(folder / "T.ZIP", "f"), kModified);
}

}  // namespace
}  // namespace pkunzip
