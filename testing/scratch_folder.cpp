#include "testing/scratch_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace test_support {
namespace {

// Whether a user who is neither owner nor in the group may pass through the folder and
// every folder above it (the ordinary user of the tests is nobody, in no group of ours).
bool OthersMayPass(const std::filesystem::path& folder) {
  std::error_code failed;
  std::filesystem::path at = std::filesystem::canonical(folder, failed);
  if (failed) return false;
  for (;; at = at.parent_path()) {
    struct stat info {};
    if (stat(at.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
    if (at == at.root_path()) return true;
  }
}

}  // namespace

ScratchFolder::ScratchFolder(Reach reach) {
  std::filesystem::path parent = std::filesystem::temp_directory_path();
  // Only root drops to the ordinary user; anyone else runs such a test as themselves.
  reachableByEveryone_ = geteuid() != 0 || OthersMayPass(parent);
  if (reach == Reach::Everyone && !reachableByEveryone_ && OthersMayPass("/tmp")) {
    parent = "/tmp";
    reachableByEveryone_ = true;
  }
  std::string pattern = (parent / "arcpick-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // Tests may leave read-only files and folders behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace test_support
