// Archives from every writer Debian ships, in every method and encryption each one
// writes: what this program restores must be byte for byte what 7-Zip restores
// from the same archive (or, for methods no Debian reader knows, the original).
#include <fcntl.h>
#include <gtest/gtest.h>

#include <sstream>

#include "pkunzip/container/archive.h"
#include "pkunzip/failure.h"
#include "pkunzip/host_folder.h"
#include "pkunzip/restore.h"
#include "pkunzip/test_fixture.h"

namespace pkunzip {
namespace {

namespace fs = std::filesystem;
using namespace test;

// The writer scripts below spell this password out themselves, so a change here must be made in
// each encrypted row too.
constexpr const char* kPassword = "Secret 42";

// One archive to make and how to judge it. The writer script runs after kMakeFiles, in the same
// Python program.
struct Row {
  const char* label;
  // Python statements that write `out` from the files "zeros.bin", "text.txt", "random.bin".
  const char* writer;
  // When set, the prompts hold kPassword for each member; otherwise they get no secret to give.
  bool encrypted = false;
  bool referenceIs7z = true;  // else the original files are the reference
};
// The test listing and failures show a row by its label, not as a dump of its bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.label; }

// Put in front of a writer's script. `name` is absolute because run() works inside "in", where a
// relative path would lead elsewhere. The fixed seed 5 gives the same random bytes in each run,
// and text.txt comes to 3000 lines of 33 bytes, 99,000 in all.
const char* const kMakeFiles = R"(
import os, random
os.makedirs("in", exist_ok=True)
# Just past a multiple of 256 KiB of very compressible data: the inflater's edge case.
open("in/zeros.bin", "wb").write(bytes(262214))
open("in/text.txt", "w").write("A line of text, again and again.\n" * 3000)
open("in/random.bin", "wb").write(bytes(random.Random(5).randrange(256) for _ in range(70000)))
files = ["zeros.bin", "text.txt", "random.bin"]
name = os.path.abspath(out)
def run(*command):
    subprocess.run(list(command), cwd="in", check=True, stdout=subprocess.DEVNULL)
)";

// Built on the first call and shared after that. The two trailing flags are `encrypted` and then
// `referenceIs7z`, so the last row's "false, false" means no password and a comparison with the
// original files.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"zip stored", R"(run("zip", "-q", "-0", name, *files))"},
      {"zip deflate", R"(run("zip", "-q", "-9", name, *files))"},
      {"zip bzip2", R"(run("zip", "-q", "-Z", "bzip2", name, *files))"},
      {"zip traditional", R"(run("zip", "-q", "-P", "Secret 42", name, *files))", true},
      {"7z copy", R"(run("7z", "a", "-tzip", "-mm=Copy", name, *files))"},
      {"7z deflate", R"(run("7z", "a", "-tzip", "-mm=Deflate", "-mx=9", name, *files))"},
      {"7z deflate64", R"(run("7z", "a", "-tzip", "-mm=Deflate64", name, *files))"},
      {"7z bzip2", R"(run("7z", "a", "-tzip", "-mm=BZip2", name, *files))"},
      {"7z lzma", R"(run("7z", "a", "-tzip", "-mm=LZMA", name, *files))"},
      {"7z traditional", R"(run("7z", "a", "-tzip", "-pSecret 42", "-mem=ZipCrypto", name, *files))", true},
      {"7z AES-128", R"(run("7z", "a", "-tzip", "-pSecret 42", "-mem=AES128", name, *files))", true},
      {"7z AES-192", R"(run("7z", "a", "-tzip", "-pSecret 42", "-mem=AES192", name, *files))", true},
      {"7z AES-256", R"(run("7z", "a", "-tzip", "-pSecret 42", "-mem=AES256", "-mm=Copy", name, *files))", true},
      {"bsdtar stored", R"(run("bsdtar", "--format=zip", "--options", "zip:compression=store", "-cf", name, *files))"},
      {"bsdtar deflate", R"(run("bsdtar", "--format=zip", "-cf", name, *files))"},
      {"bsdtar traditional",
       R"(run("bsdtar", "--format=zip", "--options", "zip:encryption=zipcrypt", "--passphrase", "Secret 42", "-cf", name, *files))", true},
      {"bsdtar AES-128",
       R"(run("bsdtar", "--format=zip", "--options", "zip:encryption=aes128", "--passphrase", "Secret 42", "-cf", name, *files))", true},
      {"bsdtar AES-256",
       R"(run("bsdtar", "--format=zip", "--options", "zip:encryption=aes256", "--passphrase", "Secret 42", "-cf", name, *files))", true},
      {"Python stored, deflate, bzip2, lzma", R"(
with zipfile.ZipFile(out, "w") as zf:
    for f, method in zip(files, [zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED, zipfile.ZIP_BZIP2]):
        zf.write("in/" + f, f, compress_type=method)
    zf.write("in/text.txt", "lzma.txt", compress_type=zipfile.ZIP_LZMA)
)"},
      // No Debian writer makes these: the data is compressed by the format's own tool.
      {"raw xz and zstd", R"(
import lzma, zlib
for f in files:
    data = open("in/" + f, "rb").read()
    z.add(f, lzma.compress(data, format=lzma.FORMAT_XZ), method=95, crc=zlib.crc32(data), size=len(data))
    packed = subprocess.run(["zstd", "-q", "-c"], input=data, stdout=subprocess.PIPE, check=True).stdout
    z.add("zstd-" + f, packed, method=93, crc=zlib.crc32(data), size=len(data))
)", false, false},
  };
  return rows;
}

// Holds no state of its own: each case works in its own scratch folder, so rows do not see each
// other's files.
class Interoperability : public ::testing::TestWithParam<Row> {};

// Makes the row's archive, gets the reference files, then restores the members one by one by name
// into "out" and compares each with its reference.
TEST_P(Interoperability, RestoresWhatTheReferenceRestores) {
  const Row& row = GetParam();
  ScratchFolder temp;
  MakeZip(temp / "T.ZIP", std::string(kMakeFiles) + row.writer);
  // The originals are the files that kMakeFiles wrote into "in" below the scratch folder.
  const fs::path reference = row.referenceIs7z ? temp / "reference" : temp / "in";
  if (row.referenceIs7z) {
    // The -y switch answers 7-Zip's questions, so the child does not wait for input. The password
    // is passed for plain archives as well, which have no use for it.
    const auto extracted = RunChild({"7z", "x", "-y", std::string("-p") + kPassword, "-o" + reference.string(),
                                     (temp / "T.ZIP").string()}, temp.Path());
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
  }
  fs::create_directory(temp / "out");
  const Archive archive(temp / "T.ZIP", "T.ZIP");
  // With no members the loop below would check nothing and the test would pass.
  ASSERT_FALSE(archive.Count() == 0);
  FolderHandle root(open((temp / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (size_t index = 0; index < archive.Count(); ++index) {
    const EntryRecord entry = archive.Record(index);
    // Fresh prompts for each member, so every encrypted one finds the password waiting, whatever
    // the member before it used up.
    ScriptedPrompts prompts;
    if (row.encrypted) prompts.secrets = {kPassword};
    std::ostringstream report, errors;
    const int exitCode = RestoreRequested(archive, entry.name, root.Fd(), prompts, report, errors);
    ASSERT_EQ(exitCode, exit_code::Done) << entry.name << ": " << errors.str();
    // zstd-NAME holds the data of NAME.
    const std::string original = entry.name.rfind("zstd-", 0) == 0 ? entry.name.substr(5) : entry.name;
    // 7-Zip's output keeps the archive's names, such as lzma.txt in the Python row. Against the
    // originals, "zstd-text.txt" loses its first five characters and is compared with in/text.txt.
    const fs::path expected = reference / (row.referenceIs7z ? entry.name : original);
    // Compared inside EXPECT_TRUE, so a mismatch prints the member's name and not up to 262,214
    // bytes of content.
    EXPECT_TRUE(ReadFile(temp / "out" / entry.name) == ReadFile(expected)) << entry.name << " differs";
    // On a mismatch this one prints both sizes, which shows whether data is missing or merely
    // different.
    EXPECT_EQ(fs::file_size(temp / "out" / entry.name), fs::file_size(expected)) << entry.name;
  }
}

INSTANTIATE_TEST_SUITE_P(WriterMethodEncryption, Interoperability, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& param) {
                           // GoogleTest allows only letters, digits and underscores here, so "7z
                           // AES-128" becomes "7z_AES_128". Labels must stay distinct after this
                           // change, since duplicate test names are rejected.
                           std::string name;
                           for (const char* p = param.param.label; *p != 0; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

// Uses ready-made archives of one member each and no second program: the archive's own CRC and the
// known size are the reference.
TEST(Interoperability, OldDosMethodsFromTheFixtures) {
  for (const char* file : {"legacy_shrink.zip", "legacy_reduce.zip", "legacy_implode.zip"}) {
    ScratchFolder temp;
    const Archive archive(test::SourceDir() + "/pkunzip/testdata/legacy/" + file, file);
    ASSERT_EQ(archive.Count(), 1u) << file;
    FolderHandle root(open(temp.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    NoTerminal prompts;
    std::ostringstream report, errors;
    // The restore checks the archive's CRC: Done means the decoder's output is right.
    EXPECT_EQ(RestoreRequested(archive, archive.Record(0).name, root.Fd(), prompts, report, errors),
              exit_code::Done)
        << file << ": " << errors.str();
    // All three fixtures hold a member of this same size.
    EXPECT_EQ(fs::file_size(temp / archive.Record(0).name), 1092u) << file;
  }
}

// An unsupported method must give the refusal code, one exact line of text and an empty output
// folder, first for a plain member and then for an encrypted one.
TEST(Interoperability, MethodsStillLackingAreNamedInOneLine) {
  ScratchFolder temp;
  MakeZip(temp / "T.ZIP", std::string(kMakeFiles) + R"(run("7z", "a", "-tzip", "-mm=PPMd", name, "text.txt"))");
  const Archive archive(temp / "T.ZIP", "T.ZIP");
  fs::create_directory(temp / "out");
  FolderHandle root(open((temp / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  NoTerminal prompts;
  std::ostringstream report, errors;
  EXPECT_EQ(RestoreRequested(archive, "text.txt", root.Fd(), prompts, report, errors), exit_code::MemberRefused);
  EXPECT_EQ(errors.str(), "text.txt: compression method PPMd is not supported; not restored\n");
  // An empty folder also shows that no temporary file stayed behind.
  EXPECT_TRUE(fs::is_empty(temp / "out"));

  // Inside AES the method is named the same, before the password is asked.
  fs::remove(temp / "T.ZIP");
  // kMakeFiles runs a second time in the same scratch folder; its exist_ok=True lets the existing
  // "in" pass.
  MakeZip(temp / "T.ZIP", std::string(kMakeFiles) +
                              R"(run("7z", "a", "-tzip", "-mm=PPMd", "-pSecret 42", "-mem=AES256", name, "text.txt"))");
  const Archive encrypted(temp / "T.ZIP", "T.ZIP");
  // Given no secrets on purpose: the `asked` list must still be empty after the restore.
  ScriptedPrompts asksNothing;
  std::ostringstream encryptedErrors;
  EXPECT_EQ(RestoreRequested(encrypted, "text.txt", root.Fd(), asksNothing, report, encryptedErrors),
            exit_code::MemberRefused);
  // The same text as for the plain member, although an AES entry's header holds only a marker
  // method and the real one stands in its extra field.
  EXPECT_EQ(encryptedErrors.str(), "text.txt: compression method PPMd is not supported; not restored\n");
  EXPECT_TRUE(asksNothing.asked.empty());
  EXPECT_TRUE(fs::is_empty(temp / "out"));
}

}  // namespace
}  // namespace pkunzip
