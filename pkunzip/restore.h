#pragma once
// Restoring members into a folder: only below it, never through a link, the data in a
// temporary file that takes the member's place only once the whole member decoded and
// its CRC matched; a link member as a link where its target stays inside (restore_link.h).

#include <ostream>
#include <string>

#include <vector>

#include "pkunzip/container/archive.h"
#include "pkunzip/container/member_names.h"
#include "pkunzip/container/overlapping_members.h"
#include "pkunzip/prompts.h"

namespace pkunzip {

enum class RestoreResult { Restored, Kept };

// Restores one member of `archive` below `rootFd`, under its own exact name. Returns
// Kept when an existing file was left alone; every failure is a Failure whose message
// names the member. A line on `report` tells when unsafe parts of the name were dropped.
// With `keepPartial`, data that fails its check is kept beside the member's place as
// NAME.partial (never over an existing file), and the failure's message says so.
// `check`, when given, checks for overlapping members in place of a pass over the
// directory (a run of many members sorts the places once).
RestoreResult RestoreMember(const Archive& archive, const MemberInfo& member, int rootFd, Prompts& prompts,
                            std::ostream& report, bool keepPartial = false, const OverlapCheck* check = nullptr);

// Restores the members that `request` (a name as listed, code page 437) stands for,
// reporting each restored or kept file on `report` and each failure on `errors`, one
// line apiece. Returns the exit code: that of the
// first failure, else ExistingKept when a file was kept, else Done.
int RestoreRequested(const Archive& archive, const std::string& request, int rootFd, Prompts& prompts,
                     std::ostream& report, std::ostream& errors, bool keepPartial = false);

// The same for members already chosen (in archive order), each restored on its own;
// `check` as for RestoreMember.
int RestoreChosen(const Archive& archive, const std::vector<Candidate>& chosen, int rootFd, Prompts& prompts,
                  std::ostream& report, std::ostream& errors, bool keepPartial = false,
                  const OverlapCheck* check = nullptr);

}  // namespace pkunzip
