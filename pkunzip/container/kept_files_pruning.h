#pragma once
// The cache folder holds one kept file per archive listed (a kept scan or a directory
// index), and a user who lists backup after backup would see it grow without end.
// After each file kept, the folder keeps the newest ones only.

#include <cstdint>
#include <string>

namespace pkunzip {

constexpr size_t kKeptFilesAtMost = 32;
constexpr uint64_t kKeptBytesAtMost = uint64_t{512} << 20;

// Removes the oldest kept files of the folder (by the time each was written) past
// kKeptFilesAtMost or past kKeptBytesAtMost together, and the parts of files that a
// run ended before putting in place, a day after they were begun. `justKept` stays
// whatever the bounds say. Other files of the folder are left alone.
void PruneKeptFiles(int folderFd, const std::string& justKept);

}  // namespace pkunzip
