#include "pkunzip/container/local_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "pkunzip/container/directory_salvage.h"
#include "pkunzip/decoders/decoders.h"
#include "pkunzip/test_fixture.h"

namespace pkunzip {
namespace {

namespace fs = std::filesystem;
using namespace test;

// The bytes of a string, as a damaged archive is built in a test.
class StringBytes : public ArchiveBytes {
 public:
  explicit StringBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  size_t ReadAt(uint64_t offset, unsigned char* buffer, size_t size) const override {
    if (offset >= bytes_.size()) return 0;
    const size_t n = std::min<size_t>(size, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, n);
    return n;
  }

 private:
  std::string bytes_;
};

// A member as the central directory of the sound archive states it.
struct Stated {
  std::string name;
  uint32_t crc;
  uint64_t compressedSize;
  uint64_t size;
  uint64_t headerOffset;
};

// Python's zipfile reads the directory of the sound archive: what the scan must find.
std::vector<Stated> StatedMembers(const fs::path& archive) {
  std::istringstream lines(PythonOutput("import sys, zipfile\n"
                                        "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                        "  print(i.filename, i.CRC, i.compress_size, i.file_size, i.header_offset)\n",
                                        archive));
  std::vector<Stated> members;
  Stated member;
  while (lines >> member.name >> member.crc >> member.compressedSize >> member.size >> member.headerOffset) {
    members.push_back(member);
  }
  return members;
}

std::string ScannedText(const std::vector<ScannedMember>& members) {
  std::ostringstream text;
  for (const auto& m : members) {
    text << m.record.name << " " << m.record.crc << " " << m.record.compressedSize << " " << m.record.size << " "
         << m.headerOffset << (m.dataWhole ? "" : " (not whole)") << "\n";
  }
  return text.str();
}

std::string StatedText(const std::vector<Stated>& members) {
  std::ostringstream text;
  for (const auto& m : members) {
    text << m.name << " " << m.crc << " " << m.compressedSize << " " << m.size << " " << m.headerOffset << "\n";
  }
  return text.str();
}

// Content that compresses a little, differs per member and holds no signature by chance.
const char* kMembers =
    "import random\n"
    "rng = random.Random(7)\n"
    "files = []\n"
    "for i in range(12):\n"
    "    name = 'f%02d.txt' % i\n"
    "    data = bytes(rng.choice(b'abcdefgh \\n') for _ in range(rng.randrange(0, 3000)))\n"
    "    open(name, 'wb').write(data)\n"
    "    files.append(name)\n";

struct Writer {
  const char* label;
  const char* statements;  // after kMembers
  bool stored = false;
};

// Whether the deflate decoder is in place (a scan finds the end of deflated data
// without sizes by decoding it).
bool Inflates() {
  class Empty : public ByteSource {
   public:
    size_t Read(unsigned char* buffer, size_t size) override {
      static constexpr unsigned char kEmptyBlock[] = {0x03, 0x00};
      const size_t n = std::min(size, sizeof kEmptyBlock - given_);
      std::memcpy(buffer, kEmptyBlock + given_, n);
      given_ += n;
      return n;
    }

   private:
    size_t given_ = 0;
  } source;
  class Nothing : public ByteSink {
   public:
    void Write(const unsigned char*, size_t) override {}
  } sink;
  DecodeRequest request;
  request.method = method::Deflate;
  return Decode(request, source, sink).status == DecodeStatus::Done;
}

const Writer kWriters[] = {
    {"Info-ZIP zip", "subprocess.run(['zip', '-q', out] + files, check=True)\n"},
    {"Info-ZIP zip stored", "subprocess.run(['zip', '-q', '-0', out] + files, check=True)\n"},
    {"Info-ZIP zip to a pipe (descriptors)",
     "subprocess.run('zip -q - ' + ' '.join(files) + ' > ' + out, shell=True, check=True)\n"},
    {"Info-ZIP zip -0 to a pipe (stored, descriptors)",
     "subprocess.run('zip -q -0 - ' + ' '.join(files) + ' > ' + out, shell=True, check=True)\n", true},
    {"Python zipfile",
     "with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:\n"
     "    for f in files: z.write(f)\n"},
    {"Python zipfile unseekable, stored (descriptors)",
     "with zipfile.ZipFile(Unseekable(open(out, 'wb')), 'w', zipfile.ZIP_STORED) as z:\n"
     "    for f in files: z.write(f)\n", true},
    {"Python zipfile unseekable, zip64 descriptors",
     "with zipfile.ZipFile(Unseekable(open(out, 'wb')), 'w', zipfile.ZIP_DEFLATED) as z:\n"
     "    for f in files:\n"
     "        with z.open(f, 'w', force_zip64=True) as w: w.write(open(f, 'rb').read())\n"},
    {"bsdtar (descriptors)", "subprocess.run(['bsdtar', '--format', 'zip', '-cf', out] + files, check=True)\n"},
};

class LocalScanTest : public ::testing::Test {
 protected:
  fs::path Write(const Writer& writer) {
    fs::path archive = temp / "t.zip";
    fs::remove(archive);
    MakeZip(archive, std::string(kMembers) + writer.statements);
    return archive;
  }
  ScratchFolder temp;
};

// A sound archive: every member with the sizes, CRC and place its central entry states,
// whether the header states them or a descriptor does.
TEST_F(LocalScanTest, FindsEveryMemberOfASoundArchiveFromEachWriter) {
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.label);
    const fs::path archive = Write(writer);
    const std::vector<Stated> stated = StatedMembers(archive);
    ASSERT_EQ(stated.size(), 12u);
    const int fd = open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::vector<ScannedMember> scanned = ScanLocalHeaders(FileBytes(fd, "t.zip"));
    close(fd);
    EXPECT_EQ(ScannedText(scanned), StatedText(stated));
  }
}

// Cut, or a sector zeroed, where the directory is lost: the members before the damage
// and after it are found whole, the one hit is not whole or not found.
TEST_F(LocalScanTest, FindsTheMembersAroundDamage) {
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.label);
    const fs::path archive = Write(writer);
    const std::vector<Stated> stated = StatedMembers(archive);
    const std::string sound = ReadFile(archive);
    // Inside member 5's data: it is cut there, or loses 512 bytes there.
    const uint64_t hit = stated[5].headerOffset + 40 + stated[5].compressedSize / 2;
    ASSERT_LT(hit + 512, stated[6].headerOffset);

    const std::vector<ScannedMember> cut = ScanLocalHeaders(StringBytes(sound.substr(0, hit)));
    ASSERT_EQ(cut.size(), 6u) << ScannedText(cut);
    EXPECT_EQ(ScannedText({cut.begin(), cut.begin() + 5}), StatedText({stated.begin(), stated.begin() + 5}));
    EXPECT_FALSE(cut[5].dataWhole);

    std::string zeroed = sound;
    zeroed.replace(hit, 512, 512, '\0');
    const std::vector<ScannedMember> found = ScanLocalHeaders(StringBytes(zeroed));
    std::vector<Stated> expected = stated;
    std::vector<ScannedMember> wholeOnes;
    for (const auto& m : found) {
      if (m.dataWhole && m.record.name != "f05.txt") wholeOnes.push_back(m);
    }
    expected.erase(expected.begin() + 5);
    EXPECT_EQ(ScannedText(wholeOnes), StatedText(expected)) << ScannedText(found);

    // The directory zeroed: nothing follows the last member's descriptor, yet it ends
    // there by its stored data's CRC or by decoding it.
    if (std::string(writer.label).find("descriptors") == std::string::npos || writer.stored || Inflates()) {
      zeroed = sound;
      const size_t directory = sound.find("PK\x01\x02", stated.back().headerOffset + 30);
      zeroed.replace(directory, std::string::npos, sound.size() - directory, '\0');
      EXPECT_EQ(ScannedText(ScanLocalHeaders(StringBytes(zeroed))), StatedText(stated));
    }

    // The same sector over member 6's header: that member is lost, the next ones are found.
    zeroed = sound;
    zeroed.replace(stated[6].headerOffset - 100, 512, 512, '\0');
    std::vector<std::string> names;
    for (const auto& m : ScanLocalHeaders(StringBytes(zeroed))) names.push_back(m.record.name);
    EXPECT_EQ(names.back(), "f11.txt");
    EXPECT_EQ(std::count(names.begin(), names.end(), "f06.txt"), 0);
  }
}

// A stored member that holds a whole archive, and one whose bytes hold a lone header
// signature and a descriptor that only matches by its distance: neither is taken for
// members, whether the header states the sizes or a descriptor does.
TEST_F(LocalScanTest, SignaturesInsideStoredDataAreNotMembers) {
  const std::string decoys =
      "import io\n"
      "inner = io.BytesIO()\n"
      "with zipfile.ZipFile(inner, 'w') as i:\n"
      "    i.writestr('inner1.txt', 'one')\n"
      "    i.writestr('inner2.txt', 'two' * 100)\n"
      "fake = b'x' * 40 + b'PK\\x03\\x04' + b'\\x14\\x00' * 20 + b'PK\\x07\\x08' + b'\\0\\0\\0\\0' + "
      "bytes([40 + 4 + 40, 0, 0, 0]) * 2 + b'PK\\x03\\x04' + b'y' * 30\n";
  for (const char* mode : {"open(out, 'wb')", "Unseekable(open(out, 'wb'))"}) {
    SCOPED_TRACE(mode);
    const fs::path archive = temp / "t.zip";
    fs::remove(archive);
    MakeZip(archive, std::string(kMembers) + decoys + "with zipfile.ZipFile(" + mode +
                         ", 'w', zipfile.ZIP_STORED) as z:\n"
                         "    z.writestr('a.zip', inner.getvalue())\n"
                         "    z.writestr('fake.bin', fake)\n"
                         "    z.writestr('last.txt', 'last')\n");
    const std::vector<ScannedMember> scanned = ScanLocalHeaders(StringBytes(ReadFile(archive)));
    EXPECT_EQ(ScannedText(scanned), StatedText(StatedMembers(archive)));
  }
}

// A member of a method without an end mark (shrink) whose sizes follow in a descriptor:
// its end is the descriptor's, not wherever decoding the rest of the archive stops.
TEST_F(LocalScanTest, AMethodWithoutEndMarkEndsAtItsDescriptor) {
  const fs::path archive = temp / "t.zip";
  MakeZip(archive,
          "import struct, zlib\n"
          "data = bytes(range(7, 57))\n"
          "a = struct.pack('<IHHHHHIIIHH', 0x04034B50, 10, 8, 1, 0, 0x5021, 0, 0, 0, 5, 0) + b'a.shr' + data\n"
          "a += struct.pack('<IIII', 0x08074B50, 0x12345678, len(data), 120)\n"
          "b = struct.pack('<IHHHHHIIIHH', 0x04034B50, 10, 0, 0, 0, 0x5021, zlib.crc32(b'bee'), 3, 3, 5, 0)\n"
          "open(out, 'wb').write(a + b + b'b.txt' + b'bee')\n");
  const std::vector<ScannedMember> scanned = ScanLocalHeaders(StringBytes(ReadFile(archive)));
  ASSERT_EQ(scanned.size(), 2u) << ScannedText(scanned);
  EXPECT_EQ(scanned[0].record.compressedSize, 50u);
  EXPECT_EQ(scanned[0].record.size, 120u);
  EXPECT_EQ(scanned[1].record.name, "b.txt");
  EXPECT_TRUE(scanned[1].dataWhole);
}

// Descriptor signatures are searched for a step at a time as members ask: one that
// straddles the edge of a step (the steps are 16 KiB), or stands steps further on
// behind a decoy in the data, still ends its member, and the member after it is found.
TEST_F(LocalScanTest, ADescriptorIsFoundAcrossTheSearchSteps) {
  const auto le = [](uint64_t value, size_t bytes) {
    std::string out;
    for (size_t i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
    return out;
  };
  const auto header = [&](const std::string& name, uint16_t flags, uint16_t method, uint32_t crc, uint32_t size) {
    return le(0x04034B50, 4) + le(10, 2) + le(flags, 2) + le(method, 2) + le(0, 2) + le(0x5021, 2) + le(crc, 4) +
           le(size, 4) + le(size, 4) + le(name.size(), 2) + le(0, 2) + name;
  };
  for (const size_t length : {size_t{16376}, size_t{16378}, size_t{16379}, size_t{16380}, size_t{16381},
                              size_t{16382}, size_t{16384}, size_t{3 * 16384 + 5}}) {
    std::string data(length, 'x');
    data.replace(100, 16, le(0x08074B50, 4) + le(1, 4) + le(2, 4) + le(3, 4));  // states another size
    const std::string archive = std::string(37, 'z') + header("a.shr", 8, 1, 0, 0) + data + le(0x08074B50, 4) +
                                le(0x12345678, 4) + le(length, 4) + le(4 * length, 4) +
                                header("b.txt", 0, 0, 0x9140CC69, 3) + "bee";
    const std::vector<ScannedMember> scanned = ScanLocalHeaders(StringBytes(archive));
    ASSERT_EQ(scanned.size(), 2u) << length << "\n" << ScannedText(scanned);
    EXPECT_TRUE(scanned[0].dataWhole) << length;
    EXPECT_EQ(scanned[0].record.compressedSize, length);
    EXPECT_EQ(scanned[0].record.size, 4 * length);
    EXPECT_EQ(scanned[0].record.crc, 0x12345678u);
    EXPECT_EQ(scanned[1].record.name, "b.txt") << length;
  }
}

// Bytes in front of the archive (a self-extractor's program): the members are found
// where they stand.
TEST_F(LocalScanTest, DataInFrontOfTheArchiveIsSkipped) {
  const fs::path archive = Write(kWriters[0]);
  const std::string stub(5000, 'S');
  std::vector<Stated> stated = StatedMembers(archive);
  for (auto& m : stated) m.headerOffset += stub.size();
  EXPECT_EQ(ScannedText(ScanLocalHeaders(StringBytes(stub + ReadFile(archive)))), StatedText(stated));
}

// A header whose fields are not plausible is no member: reserved flags, an unknown
// method, a stored member whose two sizes differ, an empty or control-character name.
TEST_F(LocalScanTest, ImplausibleHeadersAreSkipped) {
  const fs::path archive = temp / "t.zip";
  MakeZip(archive, "z.add('good.txt', b'good', method=STORED)");
  const std::string sound = ReadFile(archive);
  ASSERT_EQ(ScanLocalHeaders(StringBytes(sound)).size(), 1u);
  struct Case {
    const char* label;
    size_t at;
    std::string bytes;
  };
  const Case cases[] = {
      {"reserved flag", 7, std::string(1, '\x80')},
      {"unknown method", 8, std::string("\x2a\x00", 2)},
      {"stored sizes differ", 22, std::string(1, '\x05')},
      {"version needed too high", 4, std::string(1, '\x7f')},
      {"empty name", 26, std::string("\x00\x00", 2)},
      {"control characters in the name", 30, std::string("\x01\x02", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string damaged = sound;
    damaged.replace(c.at, c.bytes.size(), c.bytes);
    EXPECT_TRUE(ScanLocalHeaders(StringBytes(damaged)).empty());
  }
}

// Hostile archives hold the scan no longer than its limits: headers nested inside a
// stream already decoded are that stream's data (and decoding stops at the limit, the
// member listed with its end unknown); bzip2 members with descriptors end at their
// end-of-stream mark, nothing decoded; stored headers awaiting descriptors that never
// come stop searching at the limit.
// A search for directory entries after the members takes what the scan read there as it
// stands: the same entries as searching those bytes again, whatever stands among them.
TEST_F(LocalScanTest, EntriesAfterTheMembersAreFoundAsTheScanReadThem) {
  std::string archive = ReadFile(Write(kWriters[2]));
  archive.resize(archive.size() - 22);  // the end record lost
  const size_t directory = archive.find("PK\x01\x02");
  ASSERT_NE(directory, std::string::npos);
  const auto field16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(archive[at]) | static_cast<unsigned char>(archive[at + 1]) << 8);
  };
  const std::string firstEntry =
      archive.substr(directory, 46 + field16(directory + 28) + field16(directory + 30) + field16(directory + 32));
  // An entry whose comment holds another: that one is the comment's bytes, no entry.
  std::string nested = firstEntry + firstEntry;
  nested[32] = static_cast<char>(firstEntry.size() & 0xFF);
  nested[33] = static_cast<char>(firstEntry.size() >> 8);
  const std::string manySignatures = [] {
    std::string bytes;
    for (int i = 0; i < 70'000; ++i) bytes += "PK\x01\x02";
    return bytes;
  }();
  const struct {
    const char* label;
    std::string bytes;
    bool tailKept;
  } cases[] = {
      {"the directory to the end", archive, true},
      {"a stray local signature inside it, entries on both sides",
       archive.substr(0, directory + 46 * 3) + "PK\x03\x04xx" + archive.substr(directory + 46 * 3), true},
      {"an entry repeated after junk", archive + "junk PK\x01\x02 junk" + firstEntry, true},
      {"an entry in another's comment", archive + nested, true},
      {"more signatures than the scan keeps", archive + manySignatures + firstEntry, false},
  };
  for (const auto& c : cases) {
    const StringBytes bytes(c.bytes);
    ScanTail tail;
    ForEachScannedMember(bytes, {}, [](ScannedMember&) {}, &tail);
    EXPECT_EQ(tail.from != ScanTail::kNoTail, c.tailKept) << c.label;
    const auto places = [](const std::vector<SalvagedEntry>& entries) {
      std::string text;
      for (const SalvagedEntry& entry : entries) text += entry.record.name + "@" + std::to_string(entry.at) + " ";
      return text;
    };
    for (const uint64_t from : {uint64_t{0}, uint64_t{directory}, uint64_t{directory + 1}}) {
      const std::string searched = places(SalvageEntries(bytes, from));
      EXPECT_NE(searched, "") << c.label;
      EXPECT_EQ(places(SalvageEntries(bytes, from, tail)), searched) << c.label << " from " << from;
    }
  }
}

TEST_F(LocalScanTest, TheScanStaysWithinItsLimits) {
  const std::string header =
      "import bz2, struct, zlib\n"
      "def header(name, method):\n"
      "    return struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, 8, method, 0, 0x5021, 0, 0, 0, len(name), 0) + name\n";
  const fs::path nested = temp / "nested.zip";
  MakeZip(nested, header +
                      "c = zlib.compressobj(9, zlib.DEFLATED, -15)\n"
                      "zeros = c.compress(bytes(4 << 20)) + c.flush()\n"
                      "hs = [header(b'N%02d.BIN' % i, 8) for i in range(20)]\n"
                      "data = hs[0] + b''.join(struct.pack('<BHH', 0, len(h), len(h) ^ 0xFFFF) + h for h in hs[1:])\n"
                      "open(out, 'wb').write(data + zeros)\n");
  const std::vector<ScannedMember> decoded = ScanLocalHeaders(StringBytes(ReadFile(nested)));
  ASSERT_EQ(decoded.size(), 1u) << ScannedText(decoded);
  EXPECT_FALSE(decoded[0].endUnknown);
  const std::vector<ScannedMember> limited = ScanLocalHeaders(StringBytes(ReadFile(nested)), {1 << 20, 1 << 20});
  ASSERT_EQ(limited.size(), 1u) << ScannedText(limited);
  EXPECT_TRUE(limited[0].endUnknown);

  const fs::path bzip2 = temp / "bzip2.zip";
  MakeZip(bzip2, header +
                     "stream = bz2.compress(bytes(2 << 20))\n"
                     "crc = zlib.crc32(bytes(2 << 20))\n"
                     "open(out, 'wb').write(b''.join(header(b'Z%d.BIN' % i, 12) + stream + "
                     "struct.pack('<IIII', 0x08074B50, crc, len(stream), 2 << 20) for i in range(3)))\n");
  const std::vector<ScannedMember> marked = ScanLocalHeaders(StringBytes(ReadFile(bzip2)), {0, 1 << 20});
  ASSERT_EQ(marked.size(), 3u) << ScannedText(marked);
  for (const ScannedMember& member : marked) {
    EXPECT_TRUE(member.dataWhole) << member.record.name;
    EXPECT_EQ(member.record.size, 2u << 20);
  }

  const fs::path stored = temp / "stored.zip";
  MakeZip(stored, header + "open(out, 'wb').write(b''.join(header(b'%05d' % i, 0) for i in range(3000)))\n");
  const std::vector<ScannedMember> waiting = ScanLocalHeaders(StringBytes(ReadFile(stored)), {1 << 20, 1 << 20});
  ASSERT_EQ(waiting.size(), 3000u);
  EXPECT_TRUE(std::none_of(waiting.begin(), waiting.end(),
                           [](const ScannedMember& m) { return m.dataWhole || m.endUnknown; }));
}

}  // namespace
}  // namespace pkunzip
