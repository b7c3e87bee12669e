/*
 * Walks, creates and removes host folders through open descriptors, so each step names one entry
 * inside a folder already held open. OpenFolderChain goes down from a root and reports each folder
 * it makes to MadeFolders, whose destructor climbs back up and removes them unless Keep has
 * emptied the list. FindHostNameInAnyCase scans a single folder for a name that differs only in
 * case.
 */
#include "pkunzip/host_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pkunzip/failure.h"
#include "pkunzip/container/member_names.h"
#include "platform/cp437.h"

namespace pkunzip {

MadeFolders::~MadeFolders() {
  FolderHandle folder = std::move(innermost_);
  // After making a, then b in a, then c in b, this removes c, b and a in that order. If b also
  // holds a file, c goes, the removal of b fails, and a is not tried.
  for (auto made = made_.rbegin(); made != made_.rend() && folder.Fd() >= 0; ++made) {
    FolderHandle parent(openat(folder.Fd(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info;
    // Moved or replaced meanwhile: not ours to remove.
    if (parent.Fd() < 0 || fstatat(parent.Fd(), made->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        info.st_dev != made->device || info.st_ino != made->inode) {
      break;
    }
    folder = FolderHandle();
    // A folder that is not empty keeps its parents too.
    if (unlinkat(parent.Fd(), made->name.c_str(), AT_REMOVEDIR) != 0) break;
    folder = std::move(parent);
  }
}

// Device and inode are read from the opened folder, so the destructor can tell this folder from a
// later one of the same name.
void MadeFolders::Add(int parentFd, const std::string& name) {
  FolderHandle folder(openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info;
  if (folder.Fd() < 0 || fstat(folder.Fd(), &info) != 0) return;
  made_.push_back(Made{name, static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)});
  innermost_ = std::move(folder);
}

namespace {

// The code page 437 form of a host name, when the name has one without loss.
std::optional<std::string> LosslessCp437(const std::string& utf8) {
  // Converted there and back: a name with a euro sign, which the code page lacks, does not return
  // unchanged and so gives nothing.
  std::string cp437 = platform::Utf8ToCp437(utf8);
  if (platform::Cp437ToUtf8(cp437) != utf8) return std::nullopt;
  return cp437;
}

}  // namespace

std::optional<std::string> FindHostNameInAnyCase(int folderFd, const std::string& name) {
  struct stat info;
  // Links are not followed here, so a link whose target is missing still counts as an existing
  // name.
  if (fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return name;
  const auto wanted = LosslessCp437(name);
  if (!wanted) return std::nullopt;

  // A fresh open of "." has its own read position, and closedir can close it without touching the
  // caller's descriptor.
  const int listFd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return std::nullopt;
  DIR* folder = fdopendir(listFd);
  if (folder == nullptr) {
    close(listFd);
    return std::nullopt;
  }
  std::optional<std::string> found;
  while (const dirent* entry = readdir(folder)) {
    const std::string entryName = entry->d_name;
    if (entryName == "." || entryName == "..") continue;
    const auto cp437 = LosslessCp437(entryName);
    if (!cp437 || !platform::EqualIgnoringCase(*cp437, *wanted)) continue;
    // The order of readdir is not fixed, so the smallest name wins: "README" beats "Readme"
    // whichever comes first.
    if (!found || entryName < *found) found = entryName;
  }
  closedir(folder);
  return found;
}

std::optional<FolderHandle> OpenFolderChain(int rootFd, const std::vector<std::string>& folders, bool create,
                                            const std::string& member, MadeFolders* made) {
  // The caller keeps rootFd; an empty chain returns this duplicate.
  FolderHandle current(fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
  if (current.Fd() < 0) {
    throw Failure(exit_code::WriteFailed, Printable(member) + ": cannot open the current folder");
  }
  std::string walked;
  for (const auto& wanted : folders) {
    // The exact name: a folder whose name differs in case is another folder.
    const std::string& name = wanted;
    walked += (walked.empty() ? "" : "/") + name;
    int fd = openat(current.Fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      if (!create) return std::nullopt;
      // EEXIST means another process made the folder after the open above. It is used but not
      // noted in `made`, so it is not removed later.
      if (mkdirat(current.Fd(), name.c_str(), 0777) == 0) {
        if (made != nullptr) made->Add(current.Fd(), name);
      } else if (errno != EEXIST) {
        const int error = errno;
        throw Failure(exit_code::WriteFailed, Printable(member) + ": cannot create folder " + Printable(walked) +
                                                  ": " + std::strerror(error));
      }
      fd = openat(current.Fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
      // Saved first, because fstatat may overwrite errno.
      const int error = errno;
      struct stat info;
      const bool isLink = fstatat(current.Fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
      if (isLink) {
        throw Failure(exit_code::MemberRefused,
                      Printable(member) + ": " + Printable(walked) + " is a symbolic link, not followed");
      }
      if (error == ENOTDIR) {
        throw Failure(exit_code::WriteFailed,
                      Printable(member) + ": " + Printable(walked) + " exists and is not a folder");
      }
      throw Failure(exit_code::WriteFailed,
                    Printable(member) + ": cannot open folder " + Printable(walked) + ": " + std::strerror(error));
    }
    current = FolderHandle(fd);
  }
  return current;
}

std::optional<unsigned long long> FreeBytes(int folderFd) {
  struct statvfs info;
  if (fstatvfs(folderFd, &info) != 0) return std::nullopt;
  // f_bavail counts units of f_frsize: 1000 units of 4096 bytes are 4,096,000 bytes.
  return static_cast<unsigned long long>(info.f_bavail) * info.f_frsize;
}

}  // namespace pkunzip
