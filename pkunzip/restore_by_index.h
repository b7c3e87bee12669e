#pragma once
// Restoring a member named exactly (as ARCPICK names it, a line of the list) by the
// index the listing kept of the archive's directory, or of the kept members of a
// damaged archive (container/directory_index.h), so that the run reads neither the
// whole directory (or kept file) nor its end record: the entries the
// index points at are read from the archive, their lines made and compared as the full
// lookup makes and compares them, and the overlap verdict taken from what the index
// kept of the sorted places. Every message, exit code and verdict is the full lookup's;
// where the index cannot give them (none, a name it does not know, an entry that reads
// otherwise, a member the kept facts do not clear), the full lookup decides.

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "pkunzip/prompts.h"

namespace pkunzip {

// The run's exit code, or nothing when the full lookup must decide. Nothing has been
// written or reported then.
std::optional<int> RestoreByIndex(const std::filesystem::path& archivePath, const std::string& shownArchive,
                                  const std::string& request, int rootFd, Prompts& prompts, std::ostream& report,
                                  std::ostream& errors, bool keepPartial);

}  // namespace pkunzip
