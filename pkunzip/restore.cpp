#include "pkunzip/restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include "pkunzip/central_directory.h"
#include "pkunzip/failure.h"
#include "pkunzip/host_folder.h"
#include "pkunzip/interrupt_cleanup.h"
#include "pkunzip/raw_inflate.h"
#include "platform/cp437.h"

namespace pkunzip {

namespace {

constexpr size_t kBufferBytes = 256 * 1024;

// A temporary file beside the member's final place; removed unless it was renamed
// into place.
class TemporaryFile {
 public:
  TemporaryFile(int folderFd, const std::string& member) : folderFd_(folderFd) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      name_ = ".pkunzip-" + std::to_string(random()) + ".tmp";
      fd_ = openat(folderFd_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) {
      const int error = errno;
      throw Failure(exit_code::WriteFailed, member + ": cannot create a file here: " + std::strerror(error));
    }
    onInterrupt_.emplace(folderFd_, name_);
  }
  ~TemporaryFile() {
    if (fd_ >= 0) close(fd_);
    if (!kept_) unlinkat(folderFd_, name_.c_str(), 0);
    onInterrupt_.reset();
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int Fd() const { return fd_; }
  // Closes the file and renames it to `finalName`; 0 or an errno value.
  int MoveTo(const std::string& finalName) {
    if (close(fd_) != 0) {
      fd_ = -1;
      return errno;
    }
    fd_ = -1;
    if (renameat(folderFd_, name_.c_str(), folderFd_, finalName.c_str()) != 0) return errno;
    kept_ = true;
    onInterrupt_.reset();
    return 0;
  }

 private:
  int folderFd_;
  int fd_ = -1;
  std::string name_;
  bool kept_ = false;
  std::optional<RemoveOnInterrupt> onInterrupt_;
};

class OpenMember {
 public:
  explicit OpenMember(zip_file_t* file) : file_(file) {}
  ~OpenMember() {
    if (file_ != nullptr) zip_fclose(file_);
  }
  OpenMember(const OpenMember&) = delete;
  OpenMember& operator=(const OpenMember&) = delete;
  zip_file_t* Get() const { return file_; }
  // The error zip_fclose reports (the CRC check ends there), 0 for none.
  int Close() {
    const int result = zip_fclose(file_);
    file_ = nullptr;
    return result;
  }

 private:
  zip_file_t* file_;
};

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

std::string DataFailure(const std::string& member, int zipError, bool encrypted) {
  switch (zipError) {
    case ZIP_ER_CRC:
      return member + (encrypted ? ": wrong password or damaged data (CRC error); nothing restored"
                                 : ": damaged data (CRC error); nothing restored");
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_ZLIB:
      return member + (encrypted ? ": wrong password or damaged data; nothing restored"
                                 : ": damaged compressed data; nothing restored");
    case ZIP_ER_WRONGPASSWD:
      return member + ": wrong password; nothing restored";
    case ZIP_ER_NOPASSWD:
      return member + ": encrypted, no password given; nothing restored";
    case ZIP_ER_INCONS:
    case ZIP_ER_NOZIP:
    case ZIP_ER_INVAL:  // our arguments are sound: the entry's own fields are not
      return member + ": damaged entry in the archive; nothing restored";
    case ZIP_ER_EOF:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
      return member + ": archive truncated or unreadable; nothing restored";
    case ZIP_ER_COMPNOTSUPP:
      return member + ": compression method not supported; nothing restored";
    case ZIP_ER_ENCRNOTSUPP:
      return member + ": encryption method not supported; nothing restored";
    case ZIP_ER_MEMORY:
      return member + ": out of memory; nothing restored";
    default: {
      zip_error_t error;
      zip_error_init_with_code(&error, zipError);
      std::string text = member + ": cannot read: " + zip_error_strerror(&error) + "; nothing restored";
      zip_error_fini(&error);
      return text;
    }
  }
}

void CheckRestorable(const MemberInfo& member, const std::string& shown) {
  switch (member.kind) {
    case MemberKind::File:
      break;
    case MemberKind::Directory:
      throw Failure(exit_code::MemberRefused, shown + ": a folder entry, not a file");
    case MemberKind::SymbolicLink:
      throw Failure(exit_code::MemberRefused, shown + ": a symbolic link; links are not restored");
    case MemberKind::Special:
      throw Failure(exit_code::MemberRefused, shown + ": not a regular file; not restored");
  }
  if (!zip_compression_method_supported(member.method, 0)) {
    throw Failure(exit_code::MemberRefused,
                  shown + ": compression method " + MethodName(member.method) + " is not supported");
  }
  if (member.encryption != ZIP_EM_NONE && !zip_encryption_method_supported(member.encryption, 0)) {
    throw Failure(exit_code::MemberRefused, shown + ": its encryption method is not supported");
  }
}

// Plain deflated members are read as stored and inflated by us (faster on big members).
bool InflatedHere(const MemberInfo& member) {
  return member.method == ZIP_CM_DEFLATE && member.encryption == ZIP_EM_NONE && member.crc.has_value();
}

// Opens the member's data, asking for its password when it is encrypted.
zip_file_t* OpenData(const Archive& archive, const MemberInfo& member, Prompts& prompts, const std::string& shown) {
  zip_file_t* file = nullptr;
  if (member.encryption == ZIP_EM_NONE) {
    file = zip_fopen_index(archive.Handle(), member.index, InflatedHere(member) ? ZIP_FL_COMPRESSED : 0);
  } else {
    if (!prompts.HasTerminal()) {
      throw Failure(exit_code::MemberRefused, shown + ": encrypted, and no terminal to ask for the password");
    }
    std::string password = prompts.AskSecret("Password for " + shown + ": ");
    if (password.empty()) throw Failure(exit_code::MemberRefused, shown + ": no password given; nothing restored");
    file = zip_fopen_index_encrypted(archive.Handle(), member.index, 0, password.c_str());
    explicit_bzero(password.data(), password.size());
  }
  if (file == nullptr) {
    const int zipError = zip_error_code_zip(zip_get_error(archive.Handle()));
    throw Failure(exit_code::MemberRefused, DataFailure(shown, zipError, member.encryption != ZIP_EM_NONE));
  }
  return file;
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

std::string TooLong(const std::string& shown) {
  return shown + ": damaged entry (more data than its declared size); nothing restored";
}
std::string TooShort(const std::string& shown) {
  return shown + ": damaged entry (less data than its declared size); nothing restored";
}

int FileError(OpenMember& data) { return zip_error_code_zip(zip_file_get_error(data.Get())); }

// Inflates a member read as stored; the inflater checks the size and the CRC.
void CopyInflated(OpenMember& data, const MemberInfo& member, int out, const std::string& shown) {
  const auto read = [&](char* buffer, size_t size) -> int64_t { return zip_fread(data.Get(), buffer, size); };
  const auto write = [&](const char* piece, size_t size) { WriteAll(out, piece, size, shown); };
  switch (InflateMember(read, member.size, *member.crc, write)) {
    case InflateOutcome::Done: break;
    case InflateOutcome::ReadFailed: throw Failure(exit_code::MemberRefused, DataFailure(shown, FileError(data), false));
    case InflateOutcome::Damaged: throw Failure(exit_code::MemberRefused, DataFailure(shown, ZIP_ER_COMPRESSED_DATA, false));
    case InflateOutcome::TooLong: throw Failure(exit_code::MemberRefused, TooLong(shown));
    case InflateOutcome::TooShort: throw Failure(exit_code::MemberRefused, TooShort(shown));
    case InflateOutcome::CrcMismatch: throw Failure(exit_code::MemberRefused, DataFailure(shown, ZIP_ER_CRC, false));
  }
  if (const int zipError = data.Close(); zipError != 0) {
    throw Failure(exit_code::MemberRefused, DataFailure(shown, zipError, false));
  }
}

// Copies the member's data, exactly its declared size, into `out`.
void CopyData(OpenMember& data, const MemberInfo& member, int out, const std::string& shown) {
  if (InflatedHere(member)) return CopyInflated(data, member, out, shown);
  const bool encrypted = member.encryption != ZIP_EM_NONE;
  std::vector<char> buffer(kBufferBytes);
  uint64_t written = 0;
  for (;;) {
    const zip_int64_t got = zip_fread(data.Get(), buffer.data(), buffer.size());
    if (got < 0) throw Failure(exit_code::MemberRefused, DataFailure(shown, FileError(data), encrypted));
    if (got == 0) break;
    // Reading goes on to the end, so the CRC gets checked; data past the declared
    // size is damage, never written.
    if (static_cast<uint64_t>(got) > member.size - written) throw Failure(exit_code::MemberRefused, TooLong(shown));
    WriteAll(out, buffer.data(), static_cast<size_t>(got), shown);
    written += static_cast<uint64_t>(got);
  }
  if (written != member.size) throw Failure(exit_code::MemberRefused, TooShort(shown));
  // The CRC check ends here; zip_fclose gives the libzip error code.
  if (const int zipError = data.Close(); zipError != 0) {
    throw Failure(exit_code::MemberRefused, DataFailure(shown, zipError, encrypted));
  }
}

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
    const timespec times[2] = {{*member.modified, 0}, {*member.modified, 0}};
    futimens(fd, times);
  }
}

}  // namespace

RestoreResult RestoreMember(const Archive& archive, const MemberInfo& member, int rootFd, Prompts& prompts) {
  const std::string shown = Printable(member.name.host);
  CheckRestorable(member, shown);
  auto components = SafeComponents(member.name.host);
  if (!components) {
    throw Failure(exit_code::MemberRefused, shown + ": unsafe name (it would leave the current folder); not restored");
  }
  const std::string wantedName = components->back();
  components->pop_back();

  if (const auto freeBytes = FreeBytes(rootFd); freeBytes && member.size > *freeBytes) {
    throw Failure(exit_code::WriteFailed, shown + ": not enough free space (" + std::to_string(member.size) +
                                              " bytes needed, " + std::to_string(*freeBytes) + " free)");
  }

  OpenMember data(OpenData(archive, member, prompts, shown));

  // Is there a file to replace? Look without creating anything.
  bool replacing = false;
  if (auto folder = OpenFolderChain(rootFd, *components, false, shown)) {
    if (const auto existing = FindEntry(folder->Fd(), wantedName)) {
      struct stat info;
      if (fstatat(folder->Fd(), existing->c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
        throw Failure(exit_code::WriteFailed, shown + ": a folder of that name exists; not restored");
      }
      if (!prompts.HasTerminal()) return RestoreResult::Kept;
      if (!prompts.AskYesNo(shown + " exists. Replace it? (y/n) ")) return RestoreResult::Kept;
      replacing = true;
    }
  }

  auto folder = OpenFolderChain(rootFd, *components, true, shown);
  const std::string finalName = FindEntry(folder->Fd(), wantedName).value_or(wantedName);
  TemporaryFile temporary(folder->Fd(), shown);
  CopyData(data, member, temporary.Fd(), shown);
  ApplyMetadata(temporary.Fd(), member);
  // A file that is replaced must not be lost to a crash right after the rename.
  if (replacing && fsync(temporary.Fd()) != 0) {
    const int error = errno;
    throw Failure(exit_code::WriteFailed, WriteFailure(shown, error));
  }
  if (const int error = temporary.MoveTo(finalName); error != 0) {
    throw Failure(exit_code::WriteFailed, WriteFailure(shown, error));
  }
  if (replacing) fsync(folder->Fd());
  return RestoreResult::Restored;
}

namespace {

// The members whose listed name matches the request, found the way the listing
// found them: straight from the central directory, without naming every entry.
std::vector<Candidate> MatchingMembers(const Archive& archive, const std::string& request) {
  std::vector<Candidate> matching;
  std::string listed;
  ReadCentralDirectory(archive.HostPath(), archive.DisplayName(), [&](const DirectoryEntry& entry) {
    if (entry.folder) return;
    listed.clear();
    AppendListedName(listed, entry.stored, entry.utf8);
    if (NamesMatch(request, listed)) matching.push_back(Candidate{entry.index, NameFromEntry(entry.stored, entry.utf8)});
  });
  return matching;
}

}  // namespace

int RestoreRequested(const Archive& archive, const std::string& request, int rootFd, Prompts& prompts,
                     std::ostream& report, std::ostream& errors) {
  const std::vector<Candidate> chosen = ChooseMembers(request, MatchingMembers(archive, request));
  if (chosen.empty()) {
    throw Failure(exit_code::MemberNotFound, Printable(platform::Cp437ToUtf8(request)) + ": no such member in " +
                                                 Printable(archive.DisplayName()));
  }
  int exitCode = exit_code::Done;
  for (const auto& candidate : chosen) {
    const std::string shown = Printable(candidate.name.host);
    try {
      const MemberInfo member = archive.Info(candidate.index);
      // libzip reads the data: it must see the same entry under that number.
      if (member.name.listed != candidate.name.listed || member.name.host != candidate.name.host ||
          member.kind == MemberKind::Directory) {
        throw Failure(exit_code::BadArchive,
                      shown + ": damaged ZIP archive (its directory reads two ways); not restored");
      }
      if (RestoreMember(archive, member, rootFd, prompts) == RestoreResult::Restored) {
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
