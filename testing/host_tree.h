#pragma once
// For tests of the DOS file world: a temporary folder to build host trees in.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/errors.h"
#include "testing/scratch_folder.h"

namespace test_support {

class Tree {
 public:
  explicit Tree(ScratchFolder::Reach reach = ScratchFolder::Reach::Owner) : temp_(reach) {}
  bool ReachableByEveryone() const { return temp_.ReachableByEveryone(); }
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
  ScratchFolder temp_;
};

// Runs a call that should throw a DosError; gives its number, or 0 when it returned.
template <typename Call>
int ErrorNumberOf(Call&& call) {
  try {
    call();
  } catch (const platform::DosError& failure) {
    return failure.Number();
  }
  return 0;
}

}  // namespace test_support
