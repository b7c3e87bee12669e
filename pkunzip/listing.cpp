#include "pkunzip/listing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pkunzip/entry_names.h"
#include "pkunzip/failure.h"
#include "pkunzip/host_folder.h"
#include "pkunzip/listed_twins.h"
#include "pkunzip/member_names.h"
#include "pkunzip/temporary_file.h"
#include "platform/cp437.h"

namespace pkunzip {

ListedAs ListedFormOf(const EntryNameFields& entry, std::string& line) {
  const StoredName name = StoredNameOf(entry);
  if (IsFolderEntry(entry, name.bytes)) return ListedAs::Folder;
  // Separators, dots, drive letters and blanks are ASCII in both encodings.
  if (LandsNowhere(name.bytes) || platform::WithoutTrailingBlanks(name.bytes).empty()) return ListedAs::Nameless;
  line.clear();
  AppendListedName(line, name.bytes, name.utf8);
  return ListedAs::Member;
}

std::string MemberListOf(const Archive& archive, uint64_t& memberCount, uint64_t* namelessCount) {
  std::string list;
  memberCount = 0;
  uint64_t nameless = 0;
  ListedTwins twins;
  std::string line;
  for (size_t index = 0; index < archive.Count(); ++index) {
    const ListedAs listed = ListedFormOf(archive.NameFields(index), line);
    if (listed == ListedAs::Nameless) ++nameless;
    if (listed != ListedAs::Member) continue;
    twins.TellApart(line);
    list += line;
    list += "\r\n";
    ++memberCount;
  }
  if (namelessCount != nullptr) *namelessCount = nameless;
  return list;
}

void WriteMemberList(const std::string& list, int folderFd, const std::string& listName) {
  const std::string hostName = platform::Cp437ToUtf8(listName);
  const std::string shown = Printable(hostName);
  const std::string finalName = FindHostNameInAnyCase(folderFd, hostName).value_or(hostName);
  const auto fail = [&](int error) {
    throw Failure(exit_code::WriteFailed, shown + ": cannot write the member list: " + std::strerror(error));
  };
  TemporaryFile file(folderFd, shown);
  // An ordinary file of the user's, as if made under the umask.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(file.Fd(), static_cast<mode_t>(0666 & ~mask));
  for (size_t done = 0; done < list.size();) {
    const ssize_t n = write(file.Fd(), list.data() + done, list.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno);
    done += static_cast<size_t>(n);
  }
  if (const int error = file.MoveTo(finalName); error != 0) fail(error);
}

}  // namespace pkunzip
