#pragma once
// For tests of the DOS file world: a temporary folder to build host trees in.

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/errors.h"
#include "testing/scratch_folder.h"

namespace platform::testing {

class Tree {
 public:
  const std::filesystem::path& Root() const { return temp_.Path(); }
  std::filesystem::path operator/(const std::string& relative) const { return Root() / relative; }

  std::filesystem::path Folder(const std::string& relative) const {
    std::filesystem::create_directories(Root() / relative);
    return Root() / relative;
  }
  std::filesystem::path File(const std::string& relative, const std::string& bytes = "x") const {
    auto path = Root() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  void ReadOnly(const std::string& relative) const {
    ::chmod((Root() / relative).c_str(), 0444);
  }
  void Link(const std::string& relative, const std::string& target) const {
    std::filesystem::create_symlink(target, Root() / relative);
  }
  bool Exists(const std::string& relative) const {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(Root() / relative, ignored));
  }

 private:
  test_support::ScratchFolder temp_;
};

// Runs a call that should throw a DosError; gives its number, or 0 when it returned.
template <typename Call>
int ErrorNumberOf(Call&& call) {
  try {
    call();
  } catch (const DosError& failure) {
    return failure.Number();
  }
  return 0;
}

// Runs the call in a child process as an ordinary user and gives back the text it
// returned: root may read every folder, so permissions can only be tried without it.
// The folders the call reaches must let others through.
inline std::string AsOrdinaryUser(const std::function<std::string()>& call) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    std::string text = "could not become an ordinary user";
    if (::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0)) {
      try {
        text = call();
      } catch (const DosError& failure) {
        text = "error " + std::to_string(failure.Number());
      }
    }
    const bool written = ::write(pipeFds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(pipeFds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return text;
}

}  // namespace platform::testing
