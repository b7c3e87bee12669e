#pragma once
// What a listing of a damaged archive chose its members from, kept for the runs that
// follow: ARCPICK lists the archive once and then restores member after member, and
// each restore would otherwise scan the whole archive and weigh its evidence again.
// A restore reads the kept members as they were laid out (see kept_members.h) and
// builds the record of its own member alone.
//
// The cache lies in the user's own cache folder ($XDG_CACHE_HOME/arcpick, else
// ~/.cache/arcpick, private to the user), never beside the archive or in the current
// folder: one file per archive, replaced whole. It counts only for the very file it
// was made from by the very program reading it: the archive's device, inode, size and
// modification and change times and a checksum of its first and last 64 KiB, and the
// pkunzip program's own file, must all be the same, and the contents must pass their
// checksum. Anything else, or no cache folder, is a scan as before. Off until
// EnableScanCache: only the program itself keeps one.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkunzip/container/archive_file.h"
#include "pkunzip/container/entry_record.h"
#include "pkunzip/container/folder_handle.h"
#include "pkunzip/container/kept_members.h"

namespace pkunzip {

void EnableScanCache();
bool KeptFilesEnabled();

// What the kept files of the cache folder share with other kept files (the directory
// index, directory_index.h): the identity they count for, nothing when kept files are
// off or the archive is no one file; the folder (-1 when there is none that is the
// user's alone); and a file written under a name of its own, then put in place whole.
// Below this a directory is read and walked in about the time its index is found and
// checked (the identity alone reads 128 KiB of the archive; measured, a restore from
// 1,500 entries, 120 KiB of directory, takes as long either way, from 6,000 a fifth
// less by the index): about 1,500 entries of short names.
inline constexpr uint64_t kLeastIndexedDirectoryBytes = 128 * 1024;
std::optional<KeptIdentity> KeptIdentityOf(int archiveFd);
enum class KeptFolderUse { Read, Write };
int OpenKeptFolder(KeptFolderUse use);
// `length` bytes at `offset` of a kept file, read whole (false when they are not there).
bool ReadFullyAt(int fd, unsigned char* out, size_t length, uint64_t offset);
// False when nothing was put in place.
bool WriteKeptFile(int folderFd, const std::string& name, const std::vector<std::string_view>& pieces);

// The kept members of the file of that identity as they lie in their kept file, opened
// for a few reads: its header read and matching, its checksum read from its end (not
// checked: that takes the whole file). Nothing when there is none.
struct KeptMembersFile {
  FolderHandle fd;
  KeptFileFacts facts;
  uint64_t count = 0;
  uint64_t size = 0;
};
std::optional<KeptMembersFile> OpenKeptMembers(const KeptIdentity& identity);

// What a listing decided: the archive's central directory gives every member, or these
// members do.
struct KeptChoice {
  bool useDirectory = false;
  bool damaged = false;  // the members come from the local headers of a damaged archive
  std::optional<KeptMembers> members;
};

class ChoiceCache {
 public:
  // Takes the archive's identity, when kept choices are on and it is one file.
  explicit ChoiceCache(const ArchiveFile& file);

  // The choice an earlier run made for this very file, when there is one that counts.
  std::optional<KeptChoice> Find() const;
  // Kept for the runs that follow, unless the file changed since it was identified.
  void KeepDirectory() const;
  // The members as a listing laid them out, kept or not: the listing reads them as the
  // restores that follow it do.
  KeptMembers KeepMembers(KeptLayout layout, bool damaged) const;

 private:
  using Identity = KeptIdentity;
  // The checksum of the file written, when one was.
  std::optional<uint32_t> Keep(const KeptLayout& layout, uint64_t choice) const;

  const ArchiveFile& file_;
  std::optional<Identity> identity_;
};

}  // namespace pkunzip
