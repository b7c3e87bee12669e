// Fuzzes the DOS path resolver and the find-first matcher with arbitrary path and
// pattern bytes over a small real folder tree. Nothing may crash; failures are
// numbered DosErrors only; a resolved path never leads out of its drive's folder
// unless the path is a host path (no drive part, and a leading "/" or a ".." above
// the root), and a path to create never does;
// ".." never survives normalising; and wildcard matching keeps its plain rules.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/cp437.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/host/dos_path.h"
#include "platform/dos/dos_wildcard.h"
#include "platform/errors.h"
#include "platform/virtual/virtual_platform.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const char* what, const std::string& input) {
  std::fprintf(stderr, "dos path: %s for \"%s\"\n", what, input.c_str());
  std::abort();
}

struct World {
  test_support::ScratchFolder scratch;  // removed when the run ends
  fs::path root = scratch.Path(), driveC, driveD;
  platform::DriveMap drives;
  World() {
    driveC = root / "c";
    driveD = root / "d";
    fs::create_directories(driveC / "Sub" / "Deeper");
    fs::create_directories(driveD / "Docs");
    for (const fs::path& file : {driveC / "README.TXT", driveC / "readme", driveC / ".hidden",
                                 driveC / "Sub" / "list.txt", driveD / "Docs" / "A B.txt"})
      std::ofstream(file) << "x";
    fs::create_directory_symlink(root, driveC / "Sub" / "outside");  // a link out of the drive
    drives[2] = driveC;
    drives[3] = driveD;
    drives[0] = root / "floppy";  // not ready
  }
  bool Inside(const fs::path& path) const {
    const std::string p = path.lexically_normal().string();
    for (const fs::path& drive : {driveC, driveD, root / "floppy"}) {
      const std::string d = drive.string();
      if (p == d || p.rfind(d + "/", 0) == 0) return p.find("/../") == std::string::npos;
    }
    return false;
  }
};

void CheckResolved(const World& world, const fs::path& path, const std::string& input) {
  if (!world.Inside(path)) Fail("resolved outside every drive", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static World world;
  if (size == 0) return 0;
  const uint8_t selector = bytes[0];
  const std::string input(reinterpret_cast<const char*>(bytes) + 1, size - 1);

  // The text-only steps.
  const platform::detail::DosPath parsed = platform::detail::ParseDosPath(input);
  if (parsed.drive && (*parsed.drive < 0 || *parsed.drive > 25)) Fail("drive out of range", input);
  const auto normalized = platform::detail::Normalize(parsed, parsed.drive.value_or(2), {"Sub"});
  for (const auto& step : normalized.folder)
    if (!step.isHostName && (step.name == "." || step.name == "..")) Fail("a dot name survived", input);

  // Wildcards: the input split into a pattern and a name.
  const size_t split = input.find('\n');
  const std::string pattern = input.substr(0, split);
  const std::string name = split == std::string::npos ? input : input.substr(split + 1);
  const bool matches = platform::detail::MatchesWildcard(pattern, name);
  if (!platform::detail::HasWildcards(pattern) && matches != platform::EqualIgnoringCase(pattern, name))
    Fail("a pattern without wildcards must match exactly its own name", input);
  if (!platform::detail::MatchesWildcard("*", name)) Fail("\"*\" must match every name", input);
  if (!platform::detail::HasWildcards(name) && !platform::detail::MatchesWildcard(name, name))
    Fail("a name must match itself", input);

  // Lookups on the real folders, from a fresh DOS world each time.
  platform::DosFiles files(world.drives, world.driveC / "Sub");
  try {
    files.FindFirst(input, static_cast<uint16_t>(selector & 0x3F));
  } catch (const platform::DosError&) {
  }
  const bool hostPath = !parsed.drive && !parsed.invalidDrive &&
                        ((parsed.absolute && input.front() == '/') || normalized.climbedAboveRoot);
  try {
    const fs::path resolved = files.ResolveExisting(input);
    if (!hostPath) CheckResolved(world, resolved, input);
  } catch (const platform::DosError&) {
  }
  try {
    CheckResolved(world, files.ResolveForCreation(input), input);
  } catch (const platform::DosError&) {
  }
  if (selector & 0x80) {
    try {
      files.ChangeDirectory(input);
      CheckResolved(world, files.CurrentHostFolder(), input);
      files.CurrentDirectory();
    } catch (const platform::DosError&) {
    }
  }
  return 0;
}
