/*
 * Turns an archive's entries into the member list. ListedFormOf sorts an entry into folder,
 * nameless or member and builds a member's line; ForEachLine applies it in archive order, has
 * ListedTwins number the repeats, tells the optional index and hands each line to a callback.
 * MemberListOf collects the lines in a string, while WriteMemberListOf sends them through a buffer
 * to a ListFile, which takes its final name only in Finish.
 */
#include "pkunzip/listing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pkunzip/failure.h"
#include "pkunzip/host_folder.h"
#include "pkunzip/listed_twins.h"
#include "pkunzip/container/member_names.h"
#include "pkunzip/temporary_file.h"
#include "platform/cp437.h"

namespace pkunzip {

ListedAs ListedFormOf(const EntryNameFields& entry, std::string& line) {
  StoredName stored;
  return ListedFormOf(entry, line, stored);
}

ListedAs ListedFormOf(const EntryNameFields& entry, std::string& line, StoredName& stored) {
  // Filled before the early returns, because ForEachLine needs the stored name of a nameless entry
  // too. `line` is touched only for a member.
  stored = StoredNameOf(entry);
  const StoredName& name = stored;
  if (IsFolderEntry(entry, name.bytes)) return ListedAs::Folder;
  // Separators, dots, drive letters and blanks are ASCII in both encodings.
  if (LandsNowhere(name.bytes) || platform::WithoutTrailingBlanks(name.bytes).empty()) return ListedAs::Nameless;
  line.clear();
  AppendListedName(line, name.bytes, name.utf8);
  return ListedAs::Member;
}

namespace {

// Gives `take` every line of the list, CR LF included, in archive order.
template <typename Take>
void ForEachLine(const Archive& archive, uint64_t& memberCount, uint64_t& namelessCount, DirectoryIndexWriter* index,
                 Take&& take) {
  memberCount = 0;
  namelessCount = 0;
  ListedTwins twins;
  std::string line;
  StoredName stored;
  for (size_t entry = 0; entry < archive.Count(); ++entry) {
    const ListedAs listed = ListedFormOf(archive.NameFields(entry), line, stored);
    if (listed == ListedAs::Nameless) ++namelessCount;
    if (listed == ListedAs::Nameless && index != nullptr) {
      // A request may still name it; a request with a "?" is never compared with it.
      line.clear();
      AppendListedName(line, stored.bytes, stored.utf8);
      if (line.find('?') == std::string::npos) index->Add(entry, line, 0, true);
    }
    if (listed != ListedAs::Member) continue;
    // This comes before the CR LF is added: with it on the end, trailing blanks would no longer be
    // trailing, and the index would get the line ending as well.
    const uint32_t twinNumber = twins.TellApart(line);
    if (index != nullptr) index->Add(entry, line, twinNumber);
    line += "\r\n";
    take(line);
    ++memberCount;
  }
}

// The list as it is written: a temporary file without a name until it is whole.
class ListFile {
 public:
  // The members are built in the order they are declared, each from earlier ones, so that order
  // matters. If the folder has "LIST.TXT" and "list.txt" is asked for, finalName_ takes the
  // spelling found.
  ListFile(int folderFd, const std::string& listName)
      : hostName_(platform::Cp437ToUtf8(listName)),
        shown_(Printable(hostName_)),
        finalName_(FindHostNameInAnyCase(folderFd, hostName_).value_or(hostName_)),
        file_(folderFd, shown_) {
    // An ordinary file of the user's, as if made under the umask.
    const mode_t mask = umask(0);
    // The umask can only be read by setting it, so it is put back at once. Under 022 the file gets
    // 0644.
    umask(mask);
    fchmod(file_.Fd(), static_cast<mode_t>(0666 & ~mask));
  }

  void Write(std::string_view bytes) {
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = write(file_.Fd(), bytes.data() + done, bytes.size() - done);
      // A signal before anything was written is no failure; a short write just goes round the loop
      // again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail(errno);
      done += static_cast<size_t>(n);
    }
  }

  void Finish() {
    if (const int error = file_.MoveTo(finalName_); error != 0) Fail(error);
  }

 private:
  [[noreturn]] void Fail(int error) const {
    throw Failure(exit_code::WriteFailed, shown_ + ": cannot write the member list: " + std::strerror(error));
  }

  std::string hostName_, shown_, finalName_;
  TemporaryFile file_;
};

}  // namespace

std::string MemberListOf(const Archive& archive, uint64_t& memberCount, uint64_t* namelessCount) {
  std::string list;
  uint64_t nameless = 0;
  ForEachLine(archive, memberCount, nameless, nullptr, [&](const std::string& line) { list += line; });
  if (namelessCount != nullptr) *namelessCount = nameless;
  return list;
}

void WriteMemberList(const std::string& list, int folderFd, const std::string& listName) {
  ListFile file(folderFd, listName);
  file.Write(list);
  file.Finish();
}

void WriteMemberListOf(const Archive& archive, int folderFd, const std::string& listName, uint64_t& memberCount,
                       uint64_t& namelessCount, DirectoryIndexWriter* index) {
  // An exception during the walk leaves before Finish, so the list never takes its final name half
  // written.
  ListFile file(folderFd, listName);
  constexpr size_t kBufferBytes = 64 * 1024;
  std::string buffer;
  buffer.reserve(kBufferBytes);
  ForEachLine(archive, memberCount, namelessCount, index, [&](const std::string& line) {
    buffer += line;
    // Tested after the line is added, so the buffer may pass 64 KiB by part of a line.
    if (buffer.size() < kBufferBytes) return;
    file.Write(buffer);
    buffer.clear();
  });
  // The rest below a full buffer, which is empty for an archive without members.
  file.Write(buffer);
  file.Finish();
}

}  // namespace pkunzip
