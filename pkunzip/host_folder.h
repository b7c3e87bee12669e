#pragma once
// Folders on the host reached one name at a time from an open folder, never through
// a symbolic link, and a host name looked up in any case: an exact name first, else
// one that differs only in case (code page 437 case pairs).

#include <optional>
#include <string>
#include <vector>

#include "pkunzip/container/folder_handle.h"

namespace pkunzip {

// The folders that one restore made, outermost first. Unless kept, those still empty
// are removed again when it goes, innermost first, so a member refused after its
// folders were made leaves nothing behind; a folder that was there before is never
// touched. Only the innermost one is held open, however deep the chain: the way back
// up goes through each folder's "..", and a folder is removed only while the name in
// its parent still holds that very folder.
class MadeFolders {
 public:
  MadeFolders() = default;
  ~MadeFolders();
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;
  // `name` was just made in `parentFd`, inside the folder made before it, if any.
  void Add(int parentFd, const std::string& name);
  void Keep() { made_.clear(); }

 private:
  struct Made {
    std::string name;
    unsigned long long device = 0, inode = 0;
  };
  std::vector<Made> made_;
  FolderHandle innermost_;
};

// The name under which the host name `name` exists in the folder: itself, else the
// entry that matches it ignoring case (of several, the smallest in byte order). Names
// with a character that code page 437 lacks match only exactly, so two "?" stand-ins
// never pass for each other. Not the DOS side's rule (LookUpHostName of
// platform/dos/host/dos_name_lookup.h), which looks a DOS name up among the entries'
// code page 437 forms, stand-ins and the ending DOS ignores included.
std::optional<std::string> FindHostNameInAnyCase(int folderFd, const std::string& name);

// Opens the folder chain below `rootFd`, each folder by its exact name. Missing
// folders are made when `create` is set, each one noted in `made` when given (also
// when a later one fails); otherwise a missing one gives nothing. Throws Failure when
// a name on the way is a link or not a folder, or a folder cannot be made; `member`
// names the member in that message.
std::optional<FolderHandle> OpenFolderChain(int rootFd, const std::vector<std::string>& folders, bool create,
                                            const std::string& member, MadeFolders* made = nullptr);

// Bytes free for an ordinary user on the file system of the folder; nothing when
// it cannot be told.
std::optional<unsigned long long> FreeBytes(int folderFd);

}  // namespace pkunzip
