#include "pkunzip/temporary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "pkunzip/failure.h"

namespace pkunzip {

namespace {

// Gives `attempt` fresh hidden names until one is not taken; the name that worked,
// or nothing with errno set.
template <typename Attempt>
std::optional<std::string> UnderFreshName(Attempt attempt) {
  std::random_device random;
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = ".pkunzip-" + std::to_string(random()) + ".tmp";
    if (attempt(name)) return name;
    if (errno != EEXIST) break;
  }
  return std::nullopt;
}

// The path through which an open file can be linked into a folder without
// privileges (AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH).
std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

TemporaryFile::TemporaryFile(int folderFd, const std::string& shown, bool allowAnonymous) : folderFd_(folderFd) {
  if (allowAnonymous && OpenAnonymous()) return;
  OpenNamed(shown);
}

bool TemporaryFile::OpenAnonymous() {
  const int fd = openat(folderFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;  // a file system without anonymous files, or an older kernel
  // Without /proc the file could never be linked: find that out before writing to it.
  struct stat viaFd, viaProc;
  if (fstat(fd, &viaFd) != 0 || stat(ProcPath(fd).c_str(), &viaProc) != 0 || viaFd.st_ino != viaProc.st_ino ||
      viaFd.st_dev != viaProc.st_dev) {
    close(fd);
    return false;
  }
  fd_ = fd;
  kind_ = Kind::Anonymous;
  return true;
}

void TemporaryFile::OpenNamed(const std::string& shown) {
  auto name = UnderFreshName([&](const std::string& candidate) {
    fd_ = openat(folderFd_, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    return fd_ >= 0;
  });
  if (!name) {
    const int error = errno;
    throw Failure(exit_code::WriteFailed, shown + ": cannot create a file here: " + std::strerror(error));
  }
  name_ = std::move(*name);
  kind_ = Kind::Named;
  onInterrupt_.emplace(folderFd_, name_);
}

TemporaryFile::~TemporaryFile() {
  if (fd_ >= 0) close(fd_);
  if (!name_.empty()) unlinkat(folderFd_, name_.c_str(), 0);
  onInterrupt_.reset();
}

int TemporaryFile::MoveTo(const std::string& finalName) {
  if (kind_ == Kind::Named) return MoveNamed(finalName);
  const std::string procPath = ProcPath(fd_);
  // A new file gets its name in one step; linking never replaces one that exists.
  if (linkat(AT_FDCWD, procPath.c_str(), folderFd_, finalName.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    close(fd_);
    fd_ = -1;
    return 0;
  }
  if (errno != EEXIST) return errno;
  // Replacing: a hidden name first, then the rename that replaces in one step.
  auto name = UnderFreshName([&](const std::string& candidate) {
    return linkat(AT_FDCWD, procPath.c_str(), folderFd_, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0;
  });
  if (!name) return errno;
  name_ = std::move(*name);
  onInterrupt_.emplace(folderFd_, name_);
  return MoveNamed(finalName);
}

int TemporaryFile::LinkAs(const std::string& name) const {
  const int linked = kind_ == Kind::Anonymous
                         ? linkat(AT_FDCWD, ProcPath(fd_).c_str(), folderFd_, name.c_str(), AT_SYMLINK_FOLLOW)
                         : linkat(folderFd_, name_.c_str(), folderFd_, name.c_str(), 0);
  return linked == 0 ? 0 : errno;
}

int PlaceLink(int folderFd, const std::string& target, const std::string& finalName, bool replacing) {
  if (!replacing) return symlinkat(target.c_str(), folderFd, finalName.c_str()) == 0 ? 0 : errno;
  const auto name = UnderFreshName(
      [&](const std::string& candidate) { return symlinkat(target.c_str(), folderFd, candidate.c_str()) == 0; });
  if (!name) return errno;
  const RemoveOnInterrupt onInterrupt(folderFd, *name);
  if (renameat(folderFd, name->c_str(), folderFd, finalName.c_str()) != 0) {
    const int error = errno;
    unlinkat(folderFd, name->c_str(), 0);
    return error;
  }
  return 0;
}

int TemporaryFile::MoveNamed(const std::string& finalName) {
  const int closed = close(fd_);
  fd_ = -1;
  if (closed != 0) return errno;
  if (renameat(folderFd_, name_.c_str(), folderFd_, finalName.c_str()) != 0) return errno;
  name_.clear();
  onInterrupt_.reset();
  return 0;
}

}  // namespace pkunzip
