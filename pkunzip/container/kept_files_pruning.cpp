/*
 * Lists the folder in one pass, sorting names into kept files and leftover parts, then unlinks the
 * kept files past the bounds and the parts that are old enough. Nothing is reported: a folder that
 * cannot be opened or a file that cannot be removed is passed over.
 */
#include "pkunzip/container/kept_files_pruning.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string_view>
#include <vector>

namespace pkunzip {
namespace {

constexpr time_t kPartLeftAfterSeconds = 24 * 60 * 60;

bool IsKeptName(std::string_view name) {
  return (name.starts_with("scan-") || name.starts_with("index-")) && !name.ends_with(".part");
}

struct KeptFile {
  std::string name;
  timespec written{};
  uint64_t bytes = 0;
};

bool NewerFirst(const KeptFile& a, const KeptFile& b) {
  if (a.written.tv_sec != b.written.tv_sec) return a.written.tv_sec > b.written.tv_sec;
  return a.written.tv_nsec > b.written.tv_nsec;
}

}  // namespace

void PruneKeptFiles(int folderFd, const std::string& justKept) {
  // closedir also closes the descriptor that fdopendir took over, so the listing gets one of its
  // own and the caller's folderFd stays open.
  const int listFd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return;
  DIR* folder = fdopendir(listFd);
  if (folder == nullptr) {
    close(listFd);
    return;
  }
  std::vector<KeptFile> kept;
  std::vector<std::string> leftParts;
  const time_t now = time(nullptr);
  while (const dirent* entry = readdir(folder)) {
    const std::string_view name = entry->d_name;
    const bool part = name.ends_with(".part");
    if (!part && !IsKeptName(name)) continue;
    struct stat info;
    if (fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    if (part) {
      if (now - info.st_mtim.tv_sec > kPartLeftAfterSeconds) leftParts.emplace_back(name);
    } else {
      // The file just kept counts as the newest, whatever the clock gave it.
      const timespec written = name == justKept ? timespec{INT64_MAX, 0} : info.st_mtim;
      kept.push_back({std::string(name), written, static_cast<uint64_t>(info.st_size)});
    }
  }
  closedir(folder);
  std::stable_sort(kept.begin(), kept.end(), NewerFirst);
  uint64_t bytes = 0;
  for (size_t index = 0; index < kept.size(); ++index) {
    // Removed files count too, so once past the bound every older file goes: with 300, 300 and 10
    // MiB the sums are 300, 600 and 610 against 512, and the last two are removed.
    bytes += kept[index].bytes;
    const bool within = index < kKeptFilesAtMost && bytes <= kKeptBytesAtMost;
    if (!within && kept[index].name != justKept) unlinkat(folderFd, kept[index].name.c_str(), 0);
  }
  for (const std::string& name : leftParts) unlinkat(folderFd, name.c_str(), 0);
}

}  // namespace pkunzip
