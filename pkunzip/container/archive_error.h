#pragma once
// What went wrong with an archive or one of its members, in the format's terms: the
// kind of problem and the fact as one line of text that names the archive or the
// member. The program decides what a kind means for its run.

#include <stdexcept>
#include <string>

namespace pkunzip {

enum class ArchiveProblem {
  // The archive is missing or cannot be opened or read.
  Unreadable,
  // The file is no ZIP archive: empty, a folder, no end record.
  NotAnArchive,
  // The archive's records are damaged or it is cut short.
  Damaged,
  // One piece of an archive split over several disks, without the others.
  Incomplete,
  // The archive changed while it was read.
  Changed,
  // One member's data cannot be found where its entry says.
  MemberDamaged,
};

class ArchiveError : public std::runtime_error {
 public:
  ArchiveError(ArchiveProblem problem, const std::string& fact) : std::runtime_error(fact), problem_(problem) {}
  ArchiveProblem Problem() const { return problem_; }

 private:
  ArchiveProblem problem_;
};

}  // namespace pkunzip
