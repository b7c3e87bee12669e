#include "pkunzip/listing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "pkunzip/entry_names.h"
#include "pkunzip/failure.h"
#include "pkunzip/host_folder.h"
#include "pkunzip/interrupt_cleanup.h"
#include "pkunzip/member_names.h"
#include "platform/cp437.h"

namespace pkunzip {

std::string MemberListOf(const Archive& archive, uint64_t& memberCount, uint64_t* namelessCount) {
  std::string list;
  memberCount = 0;
  uint64_t nameless = 0;
  for (size_t index = 0; index < archive.Count(); ++index) {
    const EntryNameFields entry = archive.NameFields(index);
    const StoredName name = StoredNameOf(entry);
    if (IsFolderEntry(entry, name.bytes)) continue;
    // Separators, dots, drive letters and blanks are ASCII in both encodings.
    if (LandsNowhere(name.bytes) || platform::WithoutTrailingBlanks(name.bytes).empty()) {
      ++nameless;
      continue;
    }
    AppendListedName(list, name.bytes, name.utf8);
    list += "\r\n";
    ++memberCount;
  }
  if (namelessCount != nullptr) *namelessCount = nameless;
  return list;
}

void WriteMemberList(const std::string& list, int folderFd, const std::string& listName) {
  const std::string hostName = platform::Cp437ToUtf8(listName);
  const std::string shown = Printable(hostName);
  const std::string finalName = FindEntry(folderFd, hostName).value_or(hostName);

  std::random_device random;
  std::string temporaryName;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporaryName = ".pkunzip-" + std::to_string(random()) + ".lst";
    fd = openat(folderFd, temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  auto fail = [&](int error) {
    if (fd >= 0) close(fd);
    unlinkat(folderFd, temporaryName.c_str(), 0);
    throw Failure(exit_code::WriteFailed, shown + ": cannot write the member list: " + std::strerror(error));
  };
  if (fd < 0) {
    const int error = errno;
    throw Failure(exit_code::WriteFailed, shown + ": cannot write the member list: " + std::strerror(error));
  }
  const RemoveOnInterrupt onInterrupt(folderFd, temporaryName);
  for (size_t done = 0; done < list.size();) {
    const ssize_t n = write(fd, list.data() + done, list.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno);
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) {
    fd = -1;
    fail(errno);
  }
  fd = -1;
  if (renameat(folderFd, temporaryName.c_str(), folderFd, finalName.c_str()) != 0) fail(errno);
}

}  // namespace pkunzip
