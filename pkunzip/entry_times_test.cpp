#include "pkunzip/entry_times.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "pkunzip/archive.h"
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

}  // namespace
}  // namespace pkunzip
