// Fuzzes the DOS line reader with arbitrary "list.txt" contents: it must never crash,
// and for every file without NUL bytes it must give exactly the lines of the DOS line
// rules (CR or CR LF ends a line; an LF elsewhere stays in the line, and so does a CR
// right after such an LF; byte 26 ends the file; a last line without CR counts).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos/dos_files.h"
#include "platform/errors.h"
#include "platform/virtual/virtual_platform.h"

namespace {

std::vector<std::string> ExpectedLines(std::string_view data) {
  data = data.substr(0, data.find('\x1a'));
  std::vector<std::string> lines;
  std::string line;
  bool afterKeptLineFeed = false;
  for (size_t i = 0; i < data.size(); ++i) {
    const char byte = data[i];
    if (byte == '\r' && !afterKeptLineFeed) {
      lines.push_back(line);
      line.clear();
      if (i + 1 < data.size() && data[i + 1] == '\n') ++i;
      continue;
    }
    line += byte;
    afterKeptLineFeed = byte == '\n';
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

[[noreturn]] void Fail(const char* what, size_t line) {
  std::fprintf(stderr, "line reader: %s (line %zu)\n", what, line);
  std::abort();
}

// Static, so it is torn down (scratch folder included) when the run ends.
struct World {
  test_support::ScratchFolder scratch;
  std::filesystem::path folder = scratch.Path();
  platform::DosFiles* files;
  World() {
    platform::DriveMap drives;
    drives[2] = folder;
    files = new platform::DosFiles(drives, folder);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static World world;
  const std::string data(reinterpret_cast<const char*>(bytes), size);
  {
    std::ofstream out(world.folder / "list.txt", std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  std::vector<std::string> lines;
  const int file = world.files->OpenForInput("LIST.TXT");
  bool pastEnd = false;
  // The reader's own promise: the first read is made whatever the file holds, and
  // every further read only while Eof says there is more.
  for (size_t guard = 0; guard <= data.size() + 1; ++guard) {
    try {
      lines.push_back(world.files->LineInput(file));
    } catch (const platform::DosError& error) {
      if (error.Number() != platform::error::InputPastEndOfFile) Fail("an error other than 62", lines.size());
      pastEnd = true;
      break;
    }
    if (world.files->Eof(file)) break;
  }
  world.files->Close(file);

  if (data.find('\0') != std::string::npos) return 0;  // NUL bytes are dropped: no model check
  const std::vector<std::string> expected = ExpectedLines(data);
  if (expected.empty()) {
    if (!pastEnd) Fail("an empty file gave a line instead of error 62", 0);
    return 0;
  }
  if (pastEnd) Fail("error 62 before the end", lines.size());
  if (lines.size() != expected.size()) Fail("wrong number of lines", lines.size());
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] != expected[i]) Fail("wrong line", i + 1);
  return 0;
}
