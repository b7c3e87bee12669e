/*
 * Turns a bare program name into a path, then into a descriptor that stays on that one file.
 * FindProgram takes the first regular, executable file it meets in its three places, and
 * ProgramFile::Open holds it. Each ProgramFile owns its descriptor: a move hands it over and the
 * destructor closes it.
 */
#include "platform/terminal/program_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <utility>

#include "platform/cp437.h"

namespace platform::terminal {
namespace {

bool IsExecutableFile(const std::filesystem::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return EqualIgnoringCase(Utf8ToCp437(a), Utf8ToCp437(b));
}

// The exact spelling wins. The scan is a fallback in unspecified order, so with Tool and TOOL both
// present a request for tool may get either. A folder that cannot be opened gives an empty scan
// through ec.
std::optional<std::filesystem::path> InFolder(const std::string& name, const std::filesystem::path& folder) {
  if (IsExecutableFile(folder / name)) return folder / name;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (SameIgnoringCase(entry.path().filename().string(), name) && IsExecutableFile(entry.path())) {
      return entry.path();
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> FindProgram(const std::string& name,
                                                 const std::filesystem::path& folder,
                                                 const char* searchPath,
                                                 const std::filesystem::path& ownFolder) {
  // A slash would let the name leave the folders searched, and an absolute name would replace the
  // folder when joined to it.
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  if (auto found = InFolder(name, folder)) return found;
  std::string_view path = searchPath == nullptr ? "" : searchPath;
  // An empty entry stands for the current directory: /a::/b tries /a, then ., then /b.
  while (searchPath != nullptr) {
    const size_t colon = path.find(':');
    const std::string_view dir = path.substr(0, colon);
    const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : std::string(dir)) / name;
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  if (!ownFolder.empty() && IsExecutableFile(ownFolder / name)) return ownFolder / name;
  return std::nullopt;
}

std::filesystem::path OwnFolder() {
  std::error_code ec;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : executable.parent_path();
}

std::optional<ProgramFile> ProgramFile::Open(const std::filesystem::path& path) {
  // O_PATH needs no read permission, so a program that may only be executed can still be held.
  // Such a descriptor cannot be read, hence the second open below; if that fails, the file counts
  // as no script.
  const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  bool script = false;
  // Through the descriptor held, so the file looked at is the file that runs.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (const int reader = open(self.c_str(), O_RDONLY | O_CLOEXEC); reader >= 0) {
    char start[2] = {};
    script = pread(reader, start, sizeof start, 0) == 2 && start[0] == '#' && start[1] == '!';
    close(reader);
  }
  return ProgramFile(path, fd, script);
}

ProgramFile::ProgramFile(ProgramFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), script_(other.script_) {}

ProgramFile::~ProgramFile() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace platform::terminal
