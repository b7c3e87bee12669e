#pragma once
// A symbolic link member (from a Unix archive) restored as a link, only where its
// target stays inside the folder restored into: relative, and never climbing above
// that folder. A ".." is taken only at the target's start, where it climbs through
// the real folders the link was made in (the restore never makes or enters a folder
// through a link); after a name, which may itself be a link, it could lead anywhere.
// Nothing is ever written through a link: the restore opens no folder that is one
// and replaces a link, never its target.

#include <cstddef>
#include <string>
#include <string_view>

#include "pkunzip/container/archive.h"
#include "pkunzip/prompts.h"

namespace pkunzip {

// Why a link `depth` folders below the restore folder may not point to `target` (host
// bytes), in a few words; empty when it may.
std::string LinkRefusal(std::string_view target, size_t depth);

// Decodes the link's target as any member's data is decoded and checked, and makes
// the link `fileName` in `folderFd`, `depth` folders below the restore folder (in place
// of what is there when `replacing`). Throws Failure naming `shown`.
void RestoreLink(const Archive& archive, const EntryRecord& entry, const MemberInfo& member, Prompts& prompts,
                 int folderFd, const std::string& fileName, size_t depth, bool replacing, const std::string& shown);

}  // namespace pkunzip
