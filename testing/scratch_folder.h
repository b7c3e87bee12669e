#pragma once
// A fresh folder for one test, removed with everything in it at the end.

#include <filesystem>
#include <string>

namespace test_support {

// Made under the system's temporary folder (TMPDIR, which the test runs set to one in
// the build folder), named arcpick-test-XXXXXX.
class ScratchFolder {
 public:
  // Who must be able to reach the folder. A test that drops to an ordinary user (see
  // ordinary_user.h) needs every folder above its own to let others through; a clone
  // under a private folder (root's home, mode 0700) has none such, and then the folder
  // is made under /tmp instead, the one place every user may pass.
  enum class Reach { Owner, Everyone };

  explicit ScratchFolder(Reach reach = Reach::Owner);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Whether the ordinary user of ordinary_user.h reaches the folder. False after
  // Reach::Everyone when no such place was found: the folder is in the usual place, and
  // a test that needs the ordinary user says so and skips.
  bool ReachableByEveryone() const { return reachableByEveryone_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
  bool reachableByEveryone_ = false;
};

}  // namespace test_support
