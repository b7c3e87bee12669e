// Fuzzes the unzip program with mutated archives: it lists the archive into a scratch
// folder, then restores every listed member there (at most a few). Nothing may crash
// or hang, no link may be created, nothing may appear outside the scratch folder, and
// every listed name must be one the restoring run finds.

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pkunzip/failure.h"
#include "pkunzip/prompts.h"
#include "pkunzip/run.h"
#include "platform/cp437.h"
#include "testing/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "pkunzip: %s\n", what.c_str());
  std::abort();
}

struct Scratch {
  test_support::ScratchFolder folder;  // removed when the run ends
  fs::path box = folder.Path(), archives, inside;
  Scratch() {
    archives = box / "archives";
    inside = box / "inside";
    fs::create_directories(archives);
    fs::create_directories(inside);
    // Drive C is the folder restored into; the archive lies on drive D.
    setenv("ARCPICK_DRIVE_C", inside.c_str(), 1);
    setenv("ARCPICK_DRIVE_D", archives.c_str(), 1);
  }
};

std::vector<std::string> ListedNames(const fs::path& list) {
  std::ifstream in(list, std::ios::binary);
  std::vector<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    names.push_back(line);
  }
  return names;
}

void CheckNothingOutside(const Scratch& s) {
  for (const auto& entry : fs::directory_iterator(s.box)) {
    if (entry.path() != s.archives && entry.path() != s.inside) Fail("wrote outside: " + entry.path().string());
  }
  for (const auto& entry : fs::directory_iterator(s.archives))
    if (entry.path().filename() != "ARC.ZIP") Fail("wrote beside the archive: " + entry.path().string());
  // A link may be made only where it leads, followed to its end, to a place inside.
  const std::string inside = fs::canonical(s.inside).string() + "/";
  for (const auto& entry : fs::recursive_directory_iterator(s.inside)) {
    if (!entry.is_symlink()) continue;
    std::error_code error;
    const std::string leadsTo = fs::weakly_canonical(entry.path(), error).string() + "/";
    if (error) continue;  // a loop of links, which leads nowhere
    if (leadsTo.rfind(inside, 0) != 0) Fail("created a link out: " + entry.path().string());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A member may decode to far more than the input; cap what a run may write, so a
  // large but honest member is a write failure rather than minutes of work.
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{64u << 20, 64u << 20};
  setrlimit(RLIMIT_FSIZE, &limit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static Scratch s;
  {
    std::ofstream out(s.archives / "ARC.ZIP", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  }
  pkunzip::NoTerminal prompts;
  std::ostringstream report, errors;
  const std::string start = s.inside.string();
  pkunzip::Run({"D:\\ARC.ZIP", "-@list.txt"}, start, prompts, report, errors);
  const std::vector<std::string> names = ListedNames(s.inside / "list.txt");
  fs::remove(s.inside / "list.txt");
  CheckNothingOutside(s);
  for (size_t i = 0; i < names.size() && i < 8; ++i) {
    std::string member = names[i];  // as the program hands it over: "\\" between folders
    for (char& c : member)
      if (c == '/') c = '\\';
    std::ostringstream restoreErrors;
    // Told by the exit code: the words of the message can stand in a member's name.
    const int exitCode =
        pkunzip::Run({"D:\\ARC.ZIP", platform::Cp437ToUtf8(member), "-d"}, start, prompts, report, restoreErrors);
    if (exitCode == pkunzip::exit_code::MemberNotFound) Fail("listed but not found: " + restoreErrors.str());
    CheckNothingOutside(s);
  }
  for (const auto& entry : fs::directory_iterator(s.inside)) fs::remove_all(entry.path());
  return 0;
}
