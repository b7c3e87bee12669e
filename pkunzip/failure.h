#pragma once
// How a run of the unzip program ends: an exit code per kind of failure and one
// line of text that names the archive or the member.

#include <stdexcept>
#include <string>

#include "pkunzip/container/archive_error.h"

namespace pkunzip {

namespace exit_code {
inline constexpr int Done = 0;
inline constexpr int Usage = 1;
// The archive is missing, unreadable, not a ZIP archive, truncated or damaged.
inline constexpr int BadArchive = 2;
inline constexpr int MemberNotFound = 3;
// The member cannot be restored: damaged data, an unsupported method, an unsafe name,
// a link or other special file, no or a wrong password.
inline constexpr int MemberRefused = 4;
// Writing failed: disk full, not enough free space, permission denied and the like.
inline constexpr int WriteFailed = 5;
// A file of that name exists and was kept (the user said no, or there was no terminal).
inline constexpr int ExistingKept = 6;
// Memory ran out: no fault of the archive, the same run may succeed with more memory.
inline constexpr int OutOfMemory = 7;
}  // namespace exit_code

class Failure : public std::runtime_error {
 public:
  Failure(int exitCode, const std::string& message) : std::runtime_error(message), exitCode_(exitCode) {}
  int ExitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

// The container's error as the program reports it: a member that cannot be found is
// refused and nothing of it restored; anything else about the archive is a bad archive.
inline Failure FailureOf(const ArchiveError& error) {
  if (error.Problem() == ArchiveProblem::MemberDamaged) {
    return Failure(exit_code::MemberRefused, std::string(error.what()) + "; nothing restored");
  }
  return Failure(exit_code::BadArchive, error.what());
}

}  // namespace pkunzip
