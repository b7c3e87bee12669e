#pragma once
// Opening an archive for listing and restoring: by its central directory when it can
// be read whole and its local headers stand where it says, else by the members found
// from their local headers alone (a damaged or truncated archive, or a split one with
// a piece missing).

#include <filesystem>
#include <memory>
#include <string>

#include "pkunzip/container/archive.h"

namespace pkunzip {

struct OpenedArchive {
  std::unique_ptr<Archive> archive;
  // Its members come from the local headers of a damaged archive (not of the whole
  // pieces of a sound split one).
  bool damaged = false;
};

// `shown` names the archive in messages. Throws the directory reader's ArchiveError when
// neither the directory nor a local header yields a member: the file is no ZIP
// archive, or nothing of it is left. A listing asks to `identify` the file before its
// directory is read, for the index it may keep of that directory (directory_index.h).
OpenedArchive OpenArchive(const std::filesystem::path& hostPath, const std::string& shown, bool identify = false);

}  // namespace pkunzip
