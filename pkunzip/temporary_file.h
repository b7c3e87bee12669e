#pragma once
// A member's data on its way to its final name. Where the file system allows, an
// anonymous file in the target folder that gets a name only once it is whole and
// checked, so nothing is left behind by a kill the program cannot catch (SIGKILL, the
// out-of-memory killer), a crash or a power cut; elsewhere a hidden file beside the
// final place, removed on failure and on the signals that end the run.

#include <optional>
#include <string>

#include "pkunzip/interrupt_cleanup.h"

namespace pkunzip {

class TemporaryFile {
 public:
  enum class Kind { Anonymous, Named };

  // Throws Failure (WriteFailed) naming `shown`. `allowAnonymous` false takes the
  // hidden file at once, as on a file system without anonymous files.
  TemporaryFile(int folderFd, const std::string& shown, bool allowAnonymous = true);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int Fd() const { return fd_; }
  Kind FileKind() const { return kind_; }
  // Closes the file and gives it `finalName`, replacing a file of that name in one
  // step; 0 or an errno value.
  int MoveTo(const std::string& finalName);
  // Gives what was written so far a second name, never replacing a file of that name;
  // the temporary file itself goes on as before. 0 or an errno value.
  int LinkAs(const std::string& name) const;

 private:
  bool OpenAnonymous();
  void OpenNamed(const std::string& shown);
  int MoveNamed(const std::string& finalName);

  int folderFd_;
  int fd_ = -1;
  Kind kind_ = Kind::Named;
  std::string name_;  // the hidden name, while the file has one of ours
  std::optional<RemoveOnInterrupt> onInterrupt_;
};

// Makes the symbolic link `finalName` to `target` in the folder, replacing a file or
// link of that name in one step when `replacing` (else never): under a hidden name
// first, then renamed. 0 or an errno value.
int PlaceLink(int folderFd, const std::string& target, const std::string& finalName, bool replacing);

}  // namespace pkunzip
