#include "pkunzip/restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "pkunzip/container/member_names.h"
#include "pkunzip/container/extra_fields.h"
#include "pkunzip/failure.h"
#include "pkunzip/host_folder.h"
#include "pkunzip/interrupt_cleanup.h"
#include "pkunzip/listed_twins.h"
#include "pkunzip/listing.h"
#include "pkunzip/container/member_data.h"
#include "pkunzip/member_decoding.h"
#include "pkunzip/container/overlapping_members.h"
#include "pkunzip/progress_line.h"
#include "pkunzip/restore_link.h"
#include "pkunzip/temporary_file.h"
#include "platform/cp437.h"

namespace pkunzip {

namespace {

std::string WriteFailure(const std::string& member, int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return member + ": disk full; nothing restored";
    case EACCES:
    case EPERM:
    case EROFS:
      return member + ": permission denied; nothing restored";
    default:
      return member + ": write error: " + std::strerror(error) + "; nothing restored";
  }
}

void WriteAll(int out, const char* data, size_t size, const std::string& shown) {
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(out, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      throw Failure(exit_code::WriteFailed, WriteFailure(shown, error));
    }
    done += static_cast<size_t>(n);
  }
}

// Writes the decoded data into the temporary file, and shows how far it has come.
class FileSink : public ByteSink {
 public:
  FileSink(int fd, const std::string& shown, ProgressLine& progress) : fd_(fd), shown_(shown), progress_(progress) {}
  void Write(const unsigned char* data, size_t size) override {
    WriteAll(fd_, reinterpret_cast<const char*>(data), size, shown_);
    written_ += size;
    progress_.Update(written_);
  }

 private:
  int fd_;
  const std::string& shown_;
  ProgressLine& progress_;
  uint64_t written_ = 0;
};

void ApplyMetadata(int fd, const MemberInfo& member) {
  mode_t mode = 0;
  if (member.permissions) {
    mode = *member.permissions;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = static_cast<mode_t>(0666 & ~mask);
    if (member.readOnly) mode &= static_cast<mode_t>(~0222);
  }
  fchmod(fd, mode);
  if (member.modified) {
    const timespec times[2] = {*member.modified, *member.modified};
    futimens(fd, times);
  }
}

RestoreResult RestoreFromArchive(const Archive& archive, const MemberInfo& member, int rootFd, Prompts& prompts,
                                 std::ostream& report, bool keepPartial, const OverlapCheck* check) {
  const std::string shown = Printable(member.name.host);
  // Nothing is put in place before the whole member is: an interrupted restore leaves
  // the old file, if any, and says so.
  const ReportOnInterrupt onInterrupt(shown + ": interrupted; nothing restored");
  if (const std::string reason = UnrestorableReason(member); !reason.empty()) {
    throw Failure(exit_code::MemberRefused, shown + ": " + reason);
  }
  auto path = RestorePathOf(member.name.host);
  if (!path) throw Failure(exit_code::MemberRefused, shown + ": unsafe name (it holds a NUL byte); not restored");
  if (path->components.empty()) throw Failure(exit_code::MemberRefused, shown + ": an empty name; not restored");
  const std::string landing = LandingPathOf(*path);
  if (path->unsafePartsDropped) {
    report << shown << ": restored as " << Printable(landing) << " (the parts that lead outside the folder dropped)\n";
  }
  const std::string fileName = path->components.back();
  path->components.pop_back();

  // Before anything is asked or made: a member whose data another entry shares (the
  // overlapping zip bomb) is refused.
  const EntryRecord entry = archive.Record(member.index);
  const DataPlace place = LocateMemberData(archive.File(), entry, shown);
  if (const auto other = check ? check->OverlappingEntry(member.index, place)
                               : OverlappingEntry(archive, member.index, place)) {
    const StoredName otherName = StoredNameOf(archive.NameFields(*other));
    const std::string otherShown = Printable(HostNameOf(otherName.bytes, otherName.utf8));
    throw Failure(exit_code::MemberRefused, shown + ": its data overlaps that of " + otherShown +
                                                " (overlapping members, the form of a zip bomb); nothing restored");
  }

  if (const auto freeBytes = FreeBytes(rootFd); freeBytes && member.size > *freeBytes) {
    throw Failure(exit_code::WriteFailed, shown + ": not enough free space (" + std::to_string(member.size) +
                                              " bytes needed, " + std::to_string(*freeBytes) + " free)");
  }

  // Is there a file to replace? Only its exact name counts: a case twin is another file.
  bool replacing = false;
  if (auto folder = OpenFolderChain(rootFd, path->components, false, shown)) {
    struct stat info;
    if (fstatat(folder->Fd(), fileName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(info.st_mode)) {
        throw Failure(exit_code::WriteFailed, shown + ": a folder of that name exists; not restored");
      }
      if (!prompts.HasTerminal()) return RestoreResult::Kept;
      if (!prompts.AskYesNo(shown + " exists. Replace it? (y/n) ")) return RestoreResult::Kept;
      replacing = true;
    }
  }

  // Declared first, so that a failure removes the temporary file before the folders.
  MadeFolders made;
  auto folder = OpenFolderChain(rootFd, path->components, true, shown, &made);
  if (member.kind == MemberKind::SymbolicLink) {
    RestoreLink(archive, entry, member, prompts, folder->Fd(), fileName, path->components.size(), replacing, shown);
    made.Keep();
    return RestoreResult::Restored;
  }
  TemporaryFile temporary(folder->Fd(), shown);
  try {
    ProgressLine progress(prompts, shown, member.size);
    FileSink sink(temporary.Fd(), shown, progress);
    const DecodedMember decoded = DecodeMember(archive, entry, member, prompts, sink, shown);
    if (decoded.wrongStatedSize) {
      report << shown << ": its declared size was wrong (" << *decoded.wrongStatedSize << " bytes stated, "
             << decoded.size << " found whole by its CRC-32)\n";
    }
  } catch (const Failure& failure) {
    struct stat written;
    if (failure.ExitCode() != exit_code::MemberRefused || fstat(temporary.Fd(), &written) != 0 ||
        written.st_size == 0) {
      throw;
    }
    if (!keepPartial) {
      // Data was read before the check failed: say how to keep it.
      throw Failure(failure.ExitCode(), std::string(failure.what()) + " (-partial keeps what could be read as " +
                                            Printable(landing) + ".partial)");
    }
    // Never under the member's own name: the data did not pass its check.
    const std::string partialName = fileName + ".partial";
    const int error = temporary.LinkAs(partialName);
    throw Failure(failure.ExitCode(), std::string(failure.what()) +
                                          (error == 0 ? "; what could be read is in " + Printable(landing) + ".partial"
                                                      : "; the partial data could not be kept: " +
                                                            std::string(std::strerror(error))));
  }
  ApplyMetadata(temporary.Fd(), member);
  // A file that is replaced must not be lost to a crash right after the rename.
  if (replacing && fsync(temporary.Fd()) != 0) {
    const int error = errno;
    throw Failure(exit_code::WriteFailed, WriteFailure(shown, error));
  }
  if (const int error = temporary.MoveTo(fileName); error != 0) {
    throw Failure(exit_code::WriteFailed, WriteFailure(shown, error));
  }
  made.Keep();
  if (replacing) fsync(folder->Fd());
  return RestoreResult::Restored;
}

}  // namespace

RestoreResult RestoreMember(const Archive& archive, const MemberInfo& member, int rootFd, Prompts& prompts,
                            std::ostream& report, bool keepPartial, const OverlapCheck* check) {
  // The member's place, the overlap check and its data come from the container: its
  // errors as the program reports them.
  try {
    return RestoreFromArchive(archive, member, rootFd, prompts, report, keepPartial, check);
  } catch (const ArchiveError& error) {
    throw FailureOf(error);
  }
}

namespace {

// The number of code page 437 characters the stored name lists as.
size_t ListedLength(const StoredName& name) {
  if (!name.utf8) return name.bytes.size();
  size_t characters = 0;
  for (const char ch : name.bytes) characters += (static_cast<uint8_t>(ch) & 0xC0) != 0x80;
  return characters;
}

// Printable ASCII (tab aside) lists as itself, whatever the encoding rules say.
bool ListsAsItself(char ch) {
  const auto byte = static_cast<uint8_t>(ch);
  return byte >= 0x20 && byte < 0x80;
}

bool ListsAsItself(std::string_view name) {
  for (const char ch : name) {
    if (!ListsAsItself(ch)) return false;
  }
  return true;
}

// The request as NamesMatch compares it, folded once for the whole search.
std::string FoldedRequest(const std::string& request) {
  std::string folded;
  for (const char ch : platform::WithoutTrailingBlanks(request)) folded += static_cast<char>(MatchByte(ch));
  return folded;
}

// Whether the stored bytes alone show that the listed name differs from the request.
// Up to the first byte that may list as something else, the listed name is the stored
// bytes place for place; most names differ from the request in their first few bytes.
// `fold` holds MatchByte of every byte, looked up rather than worked out per byte.
bool DiffersEarly(std::string_view stored, std::string_view folded, const std::array<uint8_t, 256>& fold) {
  const size_t length = std::min(stored.size(), folded.size());
  for (size_t i = 0; i < length; ++i) {
    if (!ListsAsItself(stored[i])) return false;
    if (fold[static_cast<uint8_t>(stored[i])] != static_cast<uint8_t>(folded[i])) return true;
  }
  return false;
}

// Whether the entry may be the one requested, judged cheaply: most names are plain
// ASCII without a Unicode path field, and compare as they stand.
bool MayMatch(const EntryNameFields& entry, const std::string& request, std::string_view folded,
              const std::array<uint8_t, 256>& fold) {
  const bool unicodeField = !entry.extra.empty() && FindExtraField(entry.extra, extra_id::UnicodePath);
  if (!unicodeField) {
    if (DiffersEarly(entry.name, folded, fold)) return false;
    if (ListsAsItself(entry.name)) return NamesMatch(request, entry.name);
  }
  const StoredName name = StoredNameOf(entry);
  // Trailing blanks do not count; a name that has some takes the slow path.
  return ListedLength(name) == folded.size() || (!name.bytes.empty() && name.bytes.back() == ' ');
}

// The members whose listed name matches the request, found the way the listing found
// them; only names that may match are converted.
std::vector<Candidate> MatchingMembers(const Archive& archive, const std::string& request) {
  const std::string folded = FoldedRequest(request);
  std::array<uint8_t, 256> fold{};
  for (size_t byte = 0; byte < fold.size(); ++byte) fold[byte] = MatchByte(static_cast<char>(byte));
  std::vector<Candidate> matching;
  std::string listed;
  for (size_t index = 0; index < archive.Count(); ++index) {
    const EntryNameFields entry = archive.NameFields(index);
    if (!MayMatch(entry, request, folded, fold)) continue;
    const StoredName name = StoredNameOf(entry);
    if (IsFolderEntry(entry, name.bytes)) continue;
    listed.clear();
    AppendListedName(listed, name.bytes, name.utf8);
    if (NamesMatch(request, listed)) matching.push_back(Candidate{index, {listed, HostNameOf(name.bytes, name.utf8)}});
  }
  return matching;
}

// Whether the entry's line may hold a "?", judged cheaply as MayMatch judges.
bool MayListWithQuestionMark(const EntryNameFields& entry) {
  const bool unicodeField = !entry.extra.empty() && FindExtraField(entry.extra, extra_id::UnicodePath);
  return unicodeField || !ListsAsItself(entry.name) || entry.name.find('?') != std::string_view::npos;
}

// A line with a "?" may be a stand-in form with a number that tells it from its twins:
// the lines are made as the listing made them, twins told apart in archive order, and
// each compared as it was listed.
std::vector<Candidate> MatchingListedLines(const Archive& archive, const std::string& request) {
  std::vector<Candidate> matching;
  ListedTwins twins;
  std::string line;
  for (size_t index = 0; index < archive.Count(); ++index) {
    const EntryNameFields entry = archive.NameFields(index);
    StoredName name;
    if (!MayListWithQuestionMark(entry) || ListedFormOf(entry, line, name) != ListedAs::Member) continue;
    twins.TellApart(line);
    if (!NamesMatch(request, line)) continue;
    matching.push_back(Candidate{index, {line, HostNameOf(name.bytes, name.utf8)}});
  }
  return matching;
}

}  // namespace

int RestoreRequested(const Archive& archive, const std::string& request, int rootFd, Prompts& prompts,
                     std::ostream& report, std::ostream& errors, bool keepPartial) {
  // A request without a "?" can only be a line without one, which no twin has.
  const bool questionMark = request.find('?') != std::string::npos;
  const std::vector<Candidate> chosen =
      ChooseMembers(request, questionMark ? MatchingListedLines(archive, request) : MatchingMembers(archive, request));
  if (chosen.empty()) {
    throw Failure(exit_code::MemberNotFound, Printable(platform::Cp437ToUtf8(request)) + ": no such member in " +
                                                 Printable(archive.DisplayName()));
  }
  return RestoreChosen(archive, chosen, rootFd, prompts, report, errors, keepPartial);
}

int RestoreChosen(const Archive& archive, const std::vector<Candidate>& chosen, int rootFd, Prompts& prompts,
                  std::ostream& report, std::ostream& errors, bool keepPartial, const OverlapCheck* check) {
  int exitCode = exit_code::Done;
  // Sorted once for a run of many members, so that each member's overlap check is cheap.
  std::optional<SortedSpans> spans;
  if (check == nullptr && chosen.size() > 1) check = &spans.emplace(archive);
  for (const auto& candidate : chosen) {
    const MemberInfo member = DescribeEntry(archive.Record(candidate.index), candidate.name);
    const std::string shown = Printable(member.name.host);
    try {
      if (RestoreMember(archive, member, rootFd, prompts, report, keepPartial, check) == RestoreResult::Restored) {
        report << "restored " << shown << '\n';
      } else {
        report << shown << " exists; kept the existing file" << (prompts.HasTerminal() ? "" : " (no terminal to ask)")
               << '\n';
        if (exitCode == exit_code::Done) exitCode = exit_code::ExistingKept;
      }
    } catch (const Failure& failure) {
      errors << failure.what() << '\n';
      if (exitCode == exit_code::Done || exitCode == exit_code::ExistingKept) exitCode = failure.ExitCode();
    }
  }
  return exitCode;
}

}  // namespace pkunzip
