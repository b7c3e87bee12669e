// The unzip program on damaged, truncated and split archives: what it lists it restores
// byte for byte, what it cannot check it never writes under a member's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "pkunzip/failure.h"
#include "pkunzip/test_fixture.h"
#include "testing/case_name.h"

namespace pkunzip {
namespace {

namespace fs = std::filesystem;
using namespace test;

// 16 members of text and incompressible bytes, a few in a folder, written into the
// writer's folder "src" and kept here to compare with.
const char* kSources =
    "import os, random\n"
    "rng = random.Random(15)\n"
    "os.makedirs('src/docs', exist_ok=True)\n"
    "files = []\n"
    "for i in range(16):\n"
    "    name = ('docs/n%02d.txt' if i % 5 == 4 else 'b%02d.bin' if i % 3 == 2 else 't%02d.txt') % i\n"
    "    data = rng.randbytes(rng.randint(100, 3000)) if name.endswith('.bin') else "
    "b' '.join(rng.choice([b'alpha', b'beta', b'gamma', b'delta']) for _ in range(rng.randint(20, 900)))\n"
    "    open('src/' + name, 'wb').write(data)\n"
    "    files.append(name)\n";

struct Writer {
  const char* what;
  const char* statements;  // after kSources, in the folder above "src"
};

const Writer kWriters[] = {
    {"Info-ZIP zip", "subprocess.run(['zip', '-q', '-r', os.path.abspath(out)] + files, cwd='src', check=True)\n"},
    {"Info-ZIP zip to a pipe",
     "subprocess.run('zip -q - ' + ' '.join(files) + ' > ' + os.path.abspath(out), shell=True, cwd='src', "
     "check=True)\n"},
    {"Python zipfile",
     "with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:\n"
     "    for f in files: z.write('src/' + f, f)\n"},
    {"Python zipfile unseekable, stored",
     "with zipfile.ZipFile(Unseekable(open(out, 'wb')), 'w', zipfile.ZIP_STORED) as z:\n"
     "    for f in files: z.write('src/' + f, f)\n"},
};

// One member of the sound archive as its directory states it.
struct Stated {
  std::string name;
  uint64_t headerOffset;
  uint64_t dataEnd;  // past its data and descriptor: the next header, or the directory
};

// Python's zipfile reads the sound archive's directory.
std::vector<Stated> StatedMembers(const fs::path& archive) {
  std::istringstream lines(PythonOutput("import sys, zipfile\n"
                                        "z = zipfile.ZipFile(sys.argv[1])\n"
                                        "infos = z.infolist()\n"
                                        "for i, info in enumerate(infos):\n"
                                        "  end = infos[i + 1].header_offset if i + 1 < len(infos) else z.start_dir\n"
                                        "  print(info.filename, info.header_offset, end)\n",
                                        archive));
  std::vector<Stated> members;
  Stated member;
  while (lines >> member.name >> member.headerOffset >> member.dataEnd) members.push_back(member);
  return members;
}

// The member with the most data, the last but one aside: one to damage. With
// `suffix`, of the members whose names end so (".txt" for a deflated one).
size_t Largest(const std::vector<Stated>& members, const std::string& suffix = "") {
  std::optional<size_t> largest;
  for (size_t i = 0; i + 1 < members.size(); ++i) {
    const std::string& name = members[i].name;
    if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    if (!largest ||
        members[i].dataEnd - members[i].headerOffset > members[*largest].dataEnd - members[*largest].headerOffset) {
      largest = i;
    }
  }
  return largest.value_or(0);
}

uint32_t Get32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Drive C is the folder "c", where the program runs and the archive lies.
class RescueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(C());
    environment = {{"ARCPICK_DRIVE_C", C().string()}};
  }
  fs::path C() const { return temp / "c"; }
  fs::path Sound(const Writer& writer) {
    fs::path archive = temp / "sound.zip";
    fs::remove(archive);
    MakeZip(archive, std::string(kSources) + writer.statements);
    return archive;
  }
  test::ChildResult Run(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{Pkunzip()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunChild(argv, C(), environment);
  }
  // Lists `archive` (a name in C) and restores every listed member into C; the names
  // listed, and the output of the listing.
  std::vector<std::string> ListAndRestore(const std::string& archive, std::string& listing) {
    const auto listed = Run({archive, "-@list.txt"});
    listing = listed.output;
    std::vector<std::string> names;
    if (listed.exitCode != exit_code::Done) return names;
    std::istringstream lines(ReadFile(C() / "list.txt"));
    fs::remove(C() / "list.txt");
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      names.push_back(line);
    }
    for (const std::string& name : names) Run({archive, name, "-d"});
    return names;
  }
  // Every file in C but the archive's, by name: each must be a member, byte for byte.
  std::set<std::string> RestoredRight(const std::set<std::string>& archiveFiles) {
    std::set<std::string> right;
    for (const auto& entry : fs::recursive_directory_iterator(C())) {
      if (!entry.is_regular_file()) continue;
      const std::string name = fs::relative(entry.path(), C()).string();
      if (archiveFiles.count(name) != 0) continue;
      EXPECT_TRUE(fs::exists(temp / "src" / name)) << name << " is no member";
      EXPECT_EQ(ReadFile(entry.path()), ReadFile(temp / "src" / name)) << name << " restored wrong";
      right.insert(name);
    }
    return right;
  }
  void ClearC() {
    fs::remove_all(C());
    fs::create_directory(C());
  }

  ScratchFolder temp;
  std::vector<std::pair<std::string, std::string>> environment;
};

// Damage that loses the directory: the members before (and after) the damage are
// listed and restored byte for byte, the listing says once that the archive is
// damaged and how many members it recovered, and nothing else is written.
// One row per writer, so that the writers' archives are damaged side by side.
class RescueByWriter : public RescueTest, public ::testing::WithParamInterface<Writer> {};

TEST_P(RescueByWriter, RestoresWhatADamagedArchiveStillHolds) {
  const Writer& writer = GetParam();
  const fs::path archive = Sound(writer);
  const std::string sound = ReadFile(archive);
  const std::vector<Stated> stated = StatedMembers(archive);
  ASSERT_EQ(stated.size(), 16u);
  const size_t end = sound.rfind(std::string("PK\x05\x06", 4));
  const uint32_t directorySize = Get32(sound, end + 12), directoryOffset = Get32(sound, end + 16);

  struct Damage {
    const char* label;
    std::string bytes;
    std::set<std::string> expected;
  };
  std::vector<Damage> damages;
  for (const double fraction : {0.1, 0.5, 0.9}) {
    const size_t cut = static_cast<size_t>(static_cast<double>(sound.size()) * fraction);
    std::set<std::string> whole;
    for (const Stated& m : stated) {
      if (m.dataEnd <= cut) whole.insert(m.name);
    }
    damages.push_back({"cut", sound.substr(0, cut), whole});
  }
  std::set<std::string> all;
  for (const Stated& m : stated) all.insert(m.name);
  std::string zeroed = sound;
  zeroed.replace(directoryOffset, directorySize, directorySize, '\0');
  damages.push_back({"directory zeroed", zeroed, all});
  damages.push_back({"end record removed", sound.substr(0, end), all});
  std::string miscounted = sound;
  miscounted[end + 8] = miscounted[end + 10] = '\x09';  // nine entries of the 16 claimed
  damages.push_back({"entry count wrong", miscounted, all});
  // Both the directory and a member's data lost a stretch: the other 15 members.
  const Stated& hit = stated[Largest(stated)];
  zeroed.replace(hit.dataEnd - 80, 40, 40, '\0');
  std::set<std::string> others = all;
  others.erase(hit.name);
  damages.push_back({"directory and a member's data zeroed", zeroed, others});

  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.label);
    ClearC();
    WriteFile(C() / "DAMAGED.ZIP", damage.bytes);
    std::string listing;
    const std::vector<std::string> listed = ListAndRestore("DAMAGED.ZIP", listing);
    EXPECT_EQ(RestoredRight({"DAMAGED.ZIP"}), damage.expected) << listing;
    if (damage.expected.empty()) continue;
    EXPECT_NE(listing.find("DAMAGED.ZIP: damaged archive; " + std::to_string(listed.size()) +
                           (listed.size() == 1 ? " member" : " members") + " recovered\n"),
              std::string::npos)
        << listing;
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, RescueByWriter, ::testing::ValuesIn(kWriters), test_support::CaseName());

// A sound directory is kept: a local header under another spelling of the name (as
// some writers store them) or one member's damaged header does not make the archive
// damaged; the member whose header is damaged is still restored, its data found where
// its entry puts it and proven by its CRC-32.
TEST_F(RescueTest, ASoundDirectoryIsKeptOverItsLocalHeaders) {
  const fs::path archive = Sound(kWriters[0]);
  const std::vector<Stated> stated = StatedMembers(archive);
  std::string bytes = ReadFile(archive);
  bytes[stated.front().headerOffset + 30] = 'X';  // the first local name's first letter
  bytes.replace(stated[5].headerOffset, 4, "XXXX");
  WriteFile(C() / "ODD.ZIP", bytes);
  std::string listing;
  const std::vector<std::string> listed = ListAndRestore("ODD.ZIP", listing);
  EXPECT_EQ(listing, "listed 16 members of ODD.ZIP\n");
  ASSERT_EQ(listed.size(), 16u);
  EXPECT_EQ(listed.front(), stated.front().name);
  std::set<std::string> expected;
  for (const Stated& m : stated) expected.insert(m.name);
  EXPECT_EQ(RestoredRight({"ODD.ZIP"}), expected);
}

// A member whose data is damaged is refused, and an existing file of its name is kept
// as it was; the others restore.
TEST_F(RescueTest, NothingUncheckedIsWrittenUnderAMembersName) {
  const fs::path archive = Sound(kWriters[0]);
  std::string bytes = ReadFile(archive);
  const std::vector<Stated> stated = StatedMembers(archive);
  const size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
  bytes.resize(end);  // no end record: the members come from their local headers
  const size_t hit = Largest(stated);
  const std::string& name = stated[hit].name;
  bytes.replace(stated[hit].dataEnd - 80, 16, 16, '\x55');
  WriteFile(C() / "DAMAGED.ZIP", bytes);
  fs::create_directories((C() / name).parent_path());
  WriteFile(C() / name, "the old file");
  // Asked on a terminal whether to replace it: yes; the data fails its check.
  const auto refused = test::RunOnPty({Pkunzip(), "DAMAGED.ZIP", name, "-d"}, C(),
                                      {{"Replace it? (y/n) ", "y"}}, environment);
  EXPECT_TRUE(refused.stepsDone) << refused.output;
  EXPECT_EQ(refused.exitCode, exit_code::MemberRefused) << refused.output;
  EXPECT_EQ(ReadFile(C() / name), "the old file");
  fs::remove(C() / name);
  EXPECT_EQ(Run({"DAMAGED.ZIP", name, "-d"}).exitCode, exit_code::MemberRefused);
  EXPECT_FALSE(fs::exists(C() / name));
  const auto next = Run({"DAMAGED.ZIP", stated[hit + 1].name, "-d"});
  EXPECT_EQ(next.exitCode, exit_code::Done) << next.output;
  EXPECT_EQ(RestoredRight({"DAMAGED.ZIP"}), std::set<std::string>{stated[hit + 1].name});
}

// What 7z x restores from the pieces named `pieces` (in temp), NAME.zip last: each
// file's permission bits, by name.
std::map<std::string, fs::perms> ModesOf7z(const fs::path& temp, const std::vector<std::string>& pieces) {
  const fs::path folder = temp / "7z";
  fs::create_directory(folder);
  for (const std::string& piece : pieces) fs::copy_file(temp / piece, folder / piece);
  test_support::RunTool({"7z", "x", "-oout", "-bso0", "-bsp0", pieces.back()}, folder);
  std::map<std::string, fs::perms> modes;
  for (const auto& entry : fs::recursive_directory_iterator(folder / "out")) {
    if (entry.is_regular_file()) {
      modes[fs::relative(entry.path(), folder / "out").string()] = entry.status().permissions();
    }
  }
  fs::remove_all(folder);
  return modes;
}

// The pieces Info-ZIP zip -s wrote for SPLIT.zip in `temp`, the last one last.
std::vector<std::string> SplitPiecesIn(const fs::path& temp) {
  std::vector<std::string> pieces;
  for (const auto& entry : fs::directory_iterator(temp)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("SPLIT.z", 0) == 0 && name != "SPLIT.zip") pieces.push_back(name);
  }
  std::sort(pieces.begin(), pieces.end());
  pieces.push_back("SPLIT.zip");
  return pieces;
}

// Pieces of 64 KiB from Info-ZIP zip -s, with an executable script, a member of
// 150,000 random bytes that runs over several pieces and four of 60,000: all present,
// the directory is read across them, so every member is restored byte for byte with
// the permissions 7z x gives it (the script's 755 is only in the directory); with one
// missing, those wholly in the pieces present are recovered from their local headers.
TEST_F(RescueTest, SplitArchivesRestoreAcrossTheirPieces) {
  const std::pair<const char*, const char*> writers[] = {{"zip -s", ""}, {"zip -s with zip64 records", "'-fz', "}};
  for (const auto& [label, option] : writers) {
    SCOPED_TRACE(label);
    fs::remove_all(temp / "src");
    for (const std::string& piece : SplitPiecesIn(temp.Path())) fs::remove(temp / piece);
    ClearC();
    MakeZip(temp / "SPLIT.zip", std::string(kSources) +
                                    "for i in range(4):\n"
                                    "    open('src/big%d.bin' % i, 'wb').write(rng.randbytes(60000))\n"
                                    "    files.append('big%d.bin' % i)\n"
                                    "open('src/huge.bin', 'wb').write(rng.randbytes(150000))\n"
                                    "open('src/run.sh', 'w').write('#!/bin/sh\\necho restored\\n')\n"
                                    "os.chmod('src/run.sh', 0o755)\n"
                                    "os.chmod('src/t00.txt', 0o600)\n"
                                    "files += ['huge.bin', 'run.sh']\n"
                                    "subprocess.run(['zip', '-q', '-r', " + std::string(option) +
                                    "'-s', '64k', os.path.abspath(out)] + files, cwd='src', check=True)\n");
    const std::vector<std::string> pieces = SplitPiecesIn(temp.Path());
    ASSERT_GE(pieces.size(), 4u);
    std::set<std::string> piecesInC;
    for (const std::string& piece : pieces) {
      fs::copy_file(temp / piece, C() / piece);
      piecesInC.insert(piece);
    }
    std::string listing;
    EXPECT_EQ(ListAndRestore("SPLIT.ZIP", listing).size(), 22u) << listing;
    EXPECT_EQ(RestoredRight(piecesInC).size(), 22u);
    EXPECT_EQ(listing.find("damaged"), std::string::npos) << listing;
    const std::map<std::string, fs::perms> modes = ModesOf7z(temp.Path(), pieces);
    ASSERT_EQ(modes.size(), 22u);
    EXPECT_EQ(modes.at("run.sh") & fs::perms::owner_exec, fs::perms::owner_exec);
    for (const auto& [name, mode] : modes) {
      EXPECT_EQ(fs::status(C() / name).permissions(), mode) << name;
    }

    ClearC();
    piecesInC.clear();
    for (const std::string& piece : pieces) {
      if (piece == "SPLIT.z02") continue;
      fs::copy_file(temp / piece, C() / piece);
      piecesInC.insert(piece);
    }
    const std::vector<std::string> listed = ListAndRestore("SPLIT.ZIP", listing);
    EXPECT_GT(listed.size(), 4u) << listing;
    EXPECT_LT(listed.size(), 22u) << listing;
    EXPECT_NE(listing.find("damaged"), std::string::npos) << listing;
    EXPECT_EQ(RestoredRight(piecesInC).size(), listed.size());
  }
}

// 400 members with long names make a directory of more than one piece: it starts on
// one and runs on into the next, and is read whole across them.
TEST_F(RescueTest, ADirectoryRunningOverPiecesIsReadAcrossThem) {
  MakeZip(temp / "SPLIT.zip",
          "import os\n"
          "os.makedirs('src')\n"
          "files = []\n"
          "for i in range(400):\n"
          "    name = 'member_%04d_' % i + 'x' * 150 + '.txt'\n"
          "    open('src/' + name, 'w').write('member %d\\n' % i)\n"
          "    files.append(name)\n"
          "open('src/run.sh', 'w').write('#!/bin/sh\\necho restored\\n')\n"
          "os.chmod('src/run.sh', 0o755)\n"
          "files.append('run.sh')\n"
          "subprocess.run(['zip', '-q', '-s', '64k', os.path.abspath(out)] + files, cwd='src', check=True)\n");
  const std::vector<std::string> pieces = SplitPiecesIn(temp.Path());
  // The end record: the directory's piece is not the last one, and it runs past that
  // piece's end.
  const std::string last = ReadFile(temp / "SPLIT.zip");
  const size_t end = last.rfind("PK\x05\x06");
  ASSERT_NE(end, std::string::npos);
  const uint32_t directoryDisk = static_cast<unsigned char>(last[end + 6]);
  ASSERT_LT(directoryDisk + 1, pieces.size());
  ASSERT_GT(Get32(last, end + 16) + Get32(last, end + 12), fs::file_size(temp / pieces[directoryDisk]));
  for (const std::string& piece : pieces) fs::copy_file(temp / piece, C() / piece);

  const auto listed = Run({"SPLIT.ZIP", "-@list.txt"});
  ASSERT_EQ(listed.exitCode, exit_code::Done) << listed.output;
  EXPECT_EQ(listed.output.find("damaged"), std::string::npos) << listed.output;
  std::istringstream lines(ReadFile(C() / "list.txt"));
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) names.push_back(line.substr(0, line.find('\r')));
  ASSERT_EQ(names.size(), 401u);
  // The first member, the last, and the script, with the modes 7z x gives them.
  const std::map<std::string, fs::perms> modes = ModesOf7z(temp.Path(), pieces);
  for (const std::string& name : std::set<std::string>{names.front(), names.back(), "run.sh"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Run({"SPLIT.ZIP", name, "-d"}).exitCode, exit_code::Done);
    EXPECT_EQ(ReadFile(C() / name), ReadFile(temp / "src" / name));
    EXPECT_EQ(fs::status(C() / name).permissions(), modes.at(name));
  }
  EXPECT_EQ(fs::status(C() / "run.sh").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

// With -partial, a member whose data fails its check leaves what could be read beside
// it as NAME.partial; never under its own name, never over a file of that name. Without
// the option nothing is left.
TEST_F(RescueTest, PartialDataIsKeptBesideTheMemberOnlyWhenAskedFor) {
  const fs::path archive = Sound(kWriters[0]);
  std::string bytes = ReadFile(archive);
  const std::vector<Stated> stated = StatedMembers(archive);
  const Stated& hit = stated[Largest(stated)];
  bytes.replace(hit.dataEnd - 80, 16, 16, '\x55');
  WriteFile(C() / "DAMAGED.ZIP", bytes);
  const std::string partial = hit.name + ".partial";

  EXPECT_EQ(Run({"DAMAGED.ZIP", hit.name, "-d"}).exitCode, exit_code::MemberRefused);
  EXPECT_EQ(RestoredRight({"DAMAGED.ZIP"}), std::set<std::string>{});

  const auto kept = Run({"DAMAGED.ZIP", hit.name, "-d", "-partial"});
  EXPECT_EQ(kept.exitCode, exit_code::MemberRefused);
  EXPECT_NE(kept.output.find("what could be read is in " + partial), std::string::npos) << kept.output;
  EXPECT_FALSE(fs::exists(C() / hit.name));
  ASSERT_TRUE(fs::exists(C() / partial));
  EXPECT_GT(fs::file_size(C() / partial), 0u);
  EXPECT_NE(ReadFile(C() / partial), ReadFile(temp / "src" / hit.name));

  WriteFile(C() / partial, "mine");
  const auto again = Run({"DAMAGED.ZIP", hit.name, "-d", "-partial"});
  EXPECT_EQ(again.exitCode, exit_code::MemberRefused);
  EXPECT_NE(again.output.find("the partial data could not be kept"), std::string::npos) << again.output;
  EXPECT_EQ(ReadFile(C() / partial), "mine");
}


// The offsets of the directory entries of a sound archive, in order.
std::vector<size_t> EntryOffsets(const std::string& bytes) {
  const size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
  std::vector<size_t> offsets;
  for (size_t at = Get32(bytes, end + 16); bytes.compare(at, 4, "PK\x01\x02") == 0;) {
    offsets.push_back(at);
    const auto get16 = [&](size_t from) {
      return static_cast<size_t>(static_cast<unsigned char>(bytes[from])) |
             static_cast<size_t>(static_cast<unsigned char>(bytes[from + 1])) << 8;
    };
    at += 46 + get16(at + 28) + get16(at + 30) + get16(at + 32);
  }
  return offsets;
}

void Put32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// Zeros over [from, from + length) of `bytes`.
std::string Zeroed(std::string bytes, size_t from, size_t length) {
  bytes.replace(from, length, length, '\0');
  return bytes;
}

// The members whose local header and data lie wholly outside [from, to).
std::set<std::string> Untouched(const std::vector<Stated>& stated, size_t from, size_t to) {
  std::set<std::string> names;
  for (const Stated& m : stated) {
    if (m.dataEnd <= from || m.headerOffset >= to) names.insert(m.name);
  }
  return names;
}

// A stored OLDBACK.ZIP holds older copies of five of the archive's members and two
// files deleted since. Whether it sorts first (Info-ZIP zip) or comes last (Python),
// its members are its data, never members of the archive: cut inside it, or with a bad
// sector over its header and another in the directory, nothing is restored wrong and
// no old file appears; every member that lies whole outside the damage is restored.
TEST_F(RescueTest, AnOlderBackupStoredInsideGivesNoneOfItsCopies) {
  const std::string oldBackup =
      "import io\n"
      "old = io.BytesIO()\n"
      "with zipfile.ZipFile(old, 'w', zipfile.ZIP_STORED) as o:\n"
      "    for f in files[3:8]: o.writestr(f, b'older copy of ' + f.encode())\n"
      "    for i in range(2): o.writestr('gone%d.txt' % i, b'deleted since')\n"
      "open('src/OLDBACK.ZIP', 'wb').write(old.getvalue())\n"
      "files.append('OLDBACK.ZIP')\n";
  const Writer writers[] = {
      {"Info-ZIP zip", "subprocess.run(['zip', '-q', '-n', '.ZIP', os.path.abspath(out)] + files[-1:] + files[:-1], "
                       "cwd='src', check=True)\n"},
      {"Python zipfile",
       "with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:\n"
       "    for f in files: z.write('src/' + f, f, zipfile.ZIP_STORED if f.endswith('.ZIP') else None)\n"},
  };
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.what);
    const fs::path archive = temp / "sound.zip";
    fs::remove(archive);
    MakeZip(archive, std::string(kSources) + oldBackup + writer.statements);
    const std::string sound = ReadFile(archive);
    const std::vector<Stated> stated = StatedMembers(archive);
    const auto old = std::find_if(stated.begin(), stated.end(), [](const Stated& m) { return m.name == "OLDBACK.ZIP"; });
    ASSERT_NE(old, stated.end());
    const size_t cut = old->headerOffset + (old->dataEnd - old->headerOffset) * 6 / 10;
    const size_t sector = old->headerOffset / 512 * 512;
    const size_t end = sound.rfind(std::string("PK\x05\x06", 4));
    const size_t directorySector = (Get32(sound, end + 16) + Get32(sound, end + 12) / 2) / 512 * 512;
    struct Damage {
      const char* label;
      std::string bytes;
      std::set<std::string> expected;
    };
    const Damage damages[] = {
        {"cut 60 % into it", sound.substr(0, cut), Untouched(stated, cut, sound.size())},
        {"bad sectors over its header and the directory",
         Zeroed(Zeroed(sound, sector, 512), directorySector, 512), Untouched(stated, sector, sector + 512)},
    };
    for (const Damage& damage : damages) {
      SCOPED_TRACE(damage.label);
      ClearC();
      WriteFile(C() / "DAMAGED.ZIP", damage.bytes);
      std::string listing;
      ListAndRestore("DAMAGED.ZIP", listing);
      // RestoredRight fails on any file that is no member or not its bytes. OLDBACK.ZIP
      // itself may be proven whole by its directory entry, when the sector spared its data.
      std::set<std::string> restored = RestoredRight({"DAMAGED.ZIP"});
      restored.erase("OLDBACK.ZIP");
      EXPECT_EQ(restored, damage.expected) << listing;
    }
  }
}

// Two archives joined end to end: the members of the one in front are as much the
// backup's as those of the one whose directory ends the file.
TEST_F(RescueTest, TwoArchivesEndToEndGiveTheMembersOfBoth) {
  MakeZip(temp / "front.zip", std::string(kSources) +
                                  "os.makedirs('src/front')\n"
                                  "with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                  "    for i in range(6):\n"
                                  "        open('src/front/f%d.txt' % i, 'wb').write(b'front %d ' % i * 300)\n"
                                  "        z.write('src/front/f%d.txt' % i, 'front/f%d.txt' % i)\n");
  const fs::path back = Sound(kWriters[0]);
  std::set<std::string> expected;
  for (const fs::path& archive : {temp / "front.zip", back}) {
    for (const Stated& m : StatedMembers(archive)) expected.insert(m.name);
  }
  ASSERT_EQ(expected.size(), 22u);
  WriteFile(C() / "JOINED.ZIP", ReadFile(temp / "front.zip") + ReadFile(back));
  std::string listing;
  ListAndRestore("JOINED.ZIP", listing);
  EXPECT_EQ(RestoredRight({"JOINED.ZIP"}), expected) << listing;
  EXPECT_NE(listing.find("JOINED.ZIP: damaged archive; 22 members recovered"), std::string::npos) << listing;
}

// Data descriptors (bsdtar writes one after every member): the archive cut inside
// one, its signature and two of its CRC's bytes left. The deflate stream decodes to its
// end with a CRC that begins with those two bytes: the member is proven and restored.
TEST_F(RescueTest, ACutInsideADataDescriptorLeavesItsMemberProven) {
  const fs::path archive = Sound({"bsdtar", "subprocess.run(['bsdtar', '--format', 'zip', '-cf', os.path.abspath(out)] "
                                            "+ files, cwd='src', check=True)\n"});
  const std::string sound = ReadFile(archive);
  const std::vector<Stated> stated = StatedMembers(archive);
  const size_t hit = Largest(stated, ".txt");
  const size_t descriptor = sound.rfind(std::string("PK\x07\x08", 4), stated[hit].dataEnd);
  ASSERT_GE(descriptor + 24, stated[hit].dataEnd);
  const size_t cut = descriptor + 6;
  WriteFile(C() / "CUT.ZIP", sound.substr(0, cut));
  std::string listing;
  ListAndRestore("CUT.ZIP", listing);
  std::set<std::string> expected = Untouched(stated, cut, sound.size());
  expected.insert(stated[hit].name);
  EXPECT_EQ(RestoredRight({"CUT.ZIP"}), expected) << listing;
}

// Entries that agree with what they point at are used one by one: an empty member
// whose local header is zeroed (size 0 and CRC 0 prove it), a member whose local
// header is lost but whose entry and data survive (its CRC proves the data found where
// the entry puts it), while another entry is hit so that the directory fails as a whole.
TEST_F(RescueTest, DirectoryEntriesThatAgreeAreUsedOneByOne) {
  fs::path archive = temp / "sound.zip";
  MakeZip(archive, std::string(kSources) + "open('src/empty.txt', 'wb').close()\nfiles.insert(8, 'empty.txt')\n" +
                       kWriters[0].statements);
  const std::string sound = ReadFile(archive);
  const std::vector<Stated> stated = StatedMembers(archive);
  ASSERT_EQ(stated.size(), 17u);
  std::set<std::string> all;
  for (const Stated& m : stated) all.insert(m.name);
  const auto localHeaderBytes = [&](const Stated& m) {
    return 30 + (static_cast<unsigned char>(sound[m.headerOffset + 26]) |
                 static_cast<unsigned char>(sound[m.headerOffset + 27]) << 8) +
           (static_cast<unsigned char>(sound[m.headerOffset + 28]) |
            static_cast<unsigned char>(sound[m.headerOffset + 29]) << 8);
  };
  const Stated& empty = stated[8];
  ASSERT_EQ(empty.name, "empty.txt");
  std::string entryHit = Zeroed(sound, stated[4].headerOffset, localHeaderBytes(stated[4]));
  entryHit.replace(EntryOffsets(sound)[12], 4, "XXXX");
  const std::pair<const char*, std::string> damages[] = {
      {"the empty member's header zeroed", Zeroed(sound, empty.headerOffset, localHeaderBytes(empty))},
      {"a header lost and another's entry hit", entryHit},
  };
  for (const auto& [label, bytes] : damages) {
    SCOPED_TRACE(label);
    ClearC();
    WriteFile(C() / "DAMAGED.ZIP", bytes);
    std::string listing;
    ListAndRestore("DAMAGED.ZIP", listing);
    EXPECT_EQ(RestoredRight({"DAMAGED.ZIP"}), all) << listing;
  }
}

// One impossible field in a sound archive loses no member: a directory entry whose
// compressed size runs past the end of the file, one whose method differs from its
// local header's, the same entry written twice, a local header whose size would swallow
// the members after it, and sizes in both headers that say
// 1,000 bytes more than the member holds (its data ends by its own mark, or as stored
// data where its compressed size says, with its CRC: restored, with a line that says
// its declared size was wrong).
TEST_F(RescueTest, OneImpossibleFieldLosesNoMember) {
  const fs::path archive = Sound(kWriters[0]);
  const std::string sound = ReadFile(archive);
  const std::vector<Stated> stated = StatedMembers(archive);
  const std::vector<size_t> entries = EntryOffsets(sound);
  ASSERT_EQ(entries.size(), 16u);
  std::set<std::string> all;
  for (const Stated& m : stated) all.insert(m.name);
  const size_t hit = Largest(stated);  // incompressible: stored
  const size_t text = Largest(stated, ".txt");  // deflated

  std::string pastEnd = sound;
  Put32(pastEnd, entries[hit] + 20, static_cast<uint32_t>(sound.size()));
  std::string method = sound;
  method[entries[hit] + 10] = 12;
  std::string twice = sound;
  const size_t entryBytes = entries[hit + 1] - entries[hit];
  twice.insert(entries[hit + 1], sound.substr(entries[hit], entryBytes));
  const size_t end = twice.rfind(std::string("PK\x05\x06", 4));
  twice[end + 8] = twice[end + 10] = 17;
  Put32(twice, end + 12, Get32(twice, end + 12) + static_cast<uint32_t>(entryBytes));
  std::string sizes = sound;
  for (const size_t member : {hit, text}) {
    Put32(sizes, entries[member] + 24, Get32(sound, entries[member] + 24) + 1000);
    Put32(sizes, stated[member].headerOffset + 22, Get32(sound, entries[member] + 24) + 1000);
  }
  const uint32_t size = Get32(sizes, entries[hit] + 24);
  // A local header whose compressed size says its data runs on to near the end of the
  // file, and the first local header's signature hit (so the directory is not taken as
  // it stands): the directory's sizes keep the members after it.
  std::string localSize = sound;
  Put32(localSize, stated[text].headerOffset + 18,
        static_cast<uint32_t>(sound.size() - stated[text].headerOffset - 100));
  localSize.replace(0, 4, "XXXX");

  const std::pair<const char*, std::string> damages[] = {
      {"compressed size past the end", pastEnd},
      {"method differs", method},
      {"entry twice", twice},
      {"sizes 1,000 bytes too large", sizes},
      {"a local header's size too large", localSize},
  };
  for (const auto& [label, bytes] : damages) {
    SCOPED_TRACE(label);
    ClearC();
    WriteFile(C() / "ODD.ZIP", bytes);
    std::string listing;
    ListAndRestore("ODD.ZIP", listing);
    EXPECT_EQ(RestoredRight({"ODD.ZIP"}), all) << listing;
  }
  ClearC();
  WriteFile(C() / "ODD.ZIP", sizes);
  const auto restored = Run({"ODD.ZIP", stated[hit].name, "-d"});
  EXPECT_EQ(restored.exitCode, exit_code::Done);
  EXPECT_EQ(restored.output, stated[hit].name + ": its declared size was wrong (" + std::to_string(size) +
                                 " bytes stated, " + std::to_string(size - 1000) +
                                 " found whole by its CRC-32)\nrestored " + stated[hit].name + "\n");
}

// The overlapping zip bomb with a disk number of its own on every entry, in an archive
// that is not split: every entry's data is the one stream at offset 0 all the same, so
// every one of them is refused and nothing is written.
TEST_F(RescueTest, DiskNumbersDoNotHideOverlappingMembers) {
  MakeZip(C() / "BOMB.ZIP",
          "import struct, io\n"
          "with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:\n"
          "    z.writestr('Z00.BIN', bytes(1 << 20))\n"
          "data = open(out, 'rb').read()\n"
          "end = data.rfind(b'PK\\x05\\x06')\n"
          "size, start = struct.unpack('<II', data[end + 12:end + 20])\n"
          "entry = data[start:start + size]\n"
          "entries = b''\n"
          "for i in range(20):\n"
          "    e = bytearray(entry)\n"
          "    e[46:49] = b'Z%02d' % i\n"
          "    struct.pack_into('<H', e, 34, i)\n"
          "    entries += bytes(e)\n"
          "open(out, 'wb').write(data[:start] + entries + struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 20, 20, "
          "len(entries), start, 0))\n");
  std::string listing;
  const std::vector<std::string> listed = ListAndRestore("BOMB.ZIP", listing);
  ASSERT_EQ(listed.size(), 20u) << listing;
  EXPECT_EQ(RestoredRight({"BOMB.ZIP"}), std::set<std::string>{});
  const auto refused = Run({"BOMB.ZIP", "Z07.BIN", "-d"});
  EXPECT_EQ(refused.exitCode, exit_code::MemberRefused);
  EXPECT_NE(refused.output.find("Z07.BIN: its data overlaps that of Z00.BIN"), std::string::npos) << refused.output;
}

}  // namespace
}  // namespace pkunzip
