/*
 * Builds small archives from Python snippets and asks two implementations of the overlap check
 * about each entry. The plain pass over the directory serves as the reference, and the sorted
 * look-ups must return the same optional index. A second expectation holds the reference itself to
 * what each archive was built to show, so the two cannot pass by agreeing on a wrong answer.
 */
#include "pkunzip/container/overlapping_members.h"

#include <gtest/gtest.h>

#include "pkunzip/container/archive_error.h"
#include "pkunzip/test_fixture.h"

namespace pkunzip {
namespace {

using namespace test;

// Archives whose entries share or reach into each other's bytes in every way the check
// knows, and sound ones around them; the bytes are patched after writing.
const char* const kPatches = R"(
import struct
def entry_of(data, name):
    return data.index(name, data.index(b"PK\x01\x02")) - 46
def patched(change):
    z.write(out)
    z.entries.clear()
    data = bytearray(open(out, "rb").read())
    change(data)
    open(out, "wb").write(data)
def twice(data, name):
    # The same directory entry written twice: one member, not an overlap.
    at = entry_of(data, name)
    size = 46 + sum(struct.unpack_from("<HHH", data, at + 28))
    data[at:at] = data[at:at + size]
    end = len(data) - 22
    struct.pack_into("<HHI", data, end + 8, *[v + d for v, d in zip(struct.unpack_from("<HHI", data, end + 8), (1, 1, size))])
)";

// The statements run after kPatches in one script, so they can call its helpers. The name is more
// than a label: the test derives the expected verdict from it, so a renamed or added shape must be
// matched there.
struct Shape {
  const char* name;
  const char* statements;
};

// The reaching size is picked to get past the cheap test: 30 header bytes plus 15 end at 45, short
// of the next header at 30 + 12 + 5 = 47. Only with the 12-byte name counted does the data end at
// 57, so the local header has to be read.
const Shape kShapes[] = {
    {"sound", R"(
for i in range(6): z.add("M%d.TXT" % i, b"data %d " % i * (50 * i + 1))
z.write(out))"},
    {"a second entry over the first one's header", R"(
z.add("FIRST.TXT", b"shared " * 1000)
z.add("SECOND.TXT", b"shared " * 1000)
z.add("THIRD.TXT", b"its own data")
patched(lambda d: struct.pack_into("<I", d, entry_of(d, b"SECOND.TXT") + 42, 0)))"},
    {"an entry inside another's data", R"(
z.add("OUTER.TXT", b"x" * 200, method=STORED)
z.add("INNER.TXT", b"inner data", method=STORED)
z.add("AFTER.TXT", b"after", method=STORED)
patched(lambda d: struct.pack_into("<I", d, entry_of(d, b"INNER.TXT") + 42, 30 + 9 + 50)))"},
    {"two entries inside another's data, each a quoted header", R"(
inner = type(z)()
inner.add("IN1.TXT", b"one", method=STORED)
inner.add("IN2.TXT", b"two", method=STORED)
inner.write(out)
raw = open(out, "rb").read()
quoted = raw[:raw.index(b"PK\x01\x02")]
z.add("OUTER.TXT", quoted, method=STORED)
z.add("IN1.TXT", b"one", method=STORED)
z.add("IN2.TXT", b"two", method=STORED)
def inside(d):
    start = d.index(b"PK\x03\x04", 1)
    struct.pack_into("<I", d, entry_of(d, b"IN1.TXT") + 42, start)
    struct.pack_into("<I", d, entry_of(d, b"IN2.TXT") + 42, start + quoted.index(b"PK\x03\x04", 1))
patched(inside))"},
    {"a stated size reaching into the next header", R"(
z.add("LONGNAME.TXT", b"first", method=STORED)
z.add("INNER.TXT", b"inner data", method=STORED)
patched(lambda d: struct.pack_into("<II", d, d.index(b"PK\x01\x02") + 20, 15, 15)))"},
    {"the same entry written twice", R"(
z.add("A.TXT", b"a" * 300)
z.add("B.TXT", b"b" * 300)
z.add("C.TXT", b"c" * 300)
patched(lambda d: twice(d, b"B.TXT")))"},
    {"a stated size past the end of the file", R"(
z.add("A.TXT", b"a" * 300, method=STORED)
z.add("HUGE.TXT", b"h" * 300, method=STORED)
z.add("C.TXT", b"c" * 300, method=STORED)
patched(lambda d: struct.pack_into("<I", d, entry_of(d, b"HUGE.TXT") + 20, 0x7FFFFFF0)))"},
};

TEST(OverlappingMembersTest, SortedSpansGiveThePassOverTheDirectorysVerdictForEveryEntry) {
  for (const Shape& shape : kShapes) {
    ScratchFolder temp;
    MakeZip(temp / "T.ZIP", std::string(kPatches) + shape.statements);
    const pkunzip::Archive archive(temp / "T.ZIP", "T.ZIP");
    // Keeps a reference to the archive, which must therefore outlive it.
    const SortedSpans spans(archive);
    size_t overlapping = 0;
    for (size_t index = 0; index < archive.Count(); ++index) {
      DataPlace place;
      try {
        place = LocateMemberData(archive.File(), archive.Record(index), "member");
      } catch (const ArchiveError&) {
        // Skipped only as the entry asked about; it still counts as a possible overlap when the
        // others are checked.
        continue;  // refused before the check
      }
      const std::optional<size_t> expected = OverlappingEntry(archive, index, place);
      // SortedSpans falls back to the same pass unless its facts clear the entry, so a mismatch
      // means it cleared one that the pass finds overlapping.
      EXPECT_EQ(spans.OverlappingEntry(index, place), expected) << shape.name << ", entry " << index;
      overlapping += expected.has_value();
    }
    // The shapes meant as overlaps are overlaps, and only those.
    const std::string name = shape.name;
    // Any name not listed here is expected to overlap in at least one entry.
    const bool meantAsOverlap = name != "sound" && name != "the same entry written twice" &&
                                name != "a stated size past the end of the file";
    EXPECT_EQ(overlapping > 0, meantAsOverlap) << shape.name;
  }
}

}  // namespace
}  // namespace pkunzip
