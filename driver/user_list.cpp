#include "driver/user_list.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "driver/arcpick2.h"
#include "platform/cp437.h"
#include "platform/errors.h"
#include "platform/platform.h"

namespace driver {
namespace {

constexpr const char* kListName = "list.txt";
// Ordinary files only: a directory of that name is no list of the user's.
constexpr uint16_t kFilesOnly = platform::attribute::ReadOnly | platform::attribute::Hidden |
                                platform::attribute::System | platform::attribute::Archive;

std::string InFolder(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

// A name in the folder that no entry of any kind has.
std::string FreeName(const std::string& folder) {
  auto& files = platform::Current().files;
  for (int number = 0; number < 1000; ++number) {
    char name[16];
    std::snprintf(name, sizeof name, "LIST_%03d.TXT", number);
    std::string path = InFolder(folder, name);
    if (files.FindFirst(path, 63) != platform::find::Found) return path;
  }
  throw platform::DosError(platform::error::TooManyFiles, "no free name to keep list.txt under");
}

}  // namespace

void SetAsideUserLists() {
  auto& files = platform::Current().files;
  auto& lists = State().UserLists;
  // Case-insensitive names can answer for more than one host file; each gets its own
  // free name. The bound only guards against a file world that will not let go.
  for (int moved = 0; moved < 16; ++moved) {
    if (files.FindFirst(kListName, kFilesOnly) != platform::find::Found) return;
    const auto hostPath = files.ResolveExisting(kListName);
    // Any entry but a directory: a link that leads nowhere or a named pipe is the
    // user's too, and moves aside as the entry it is. (A name that also answers for a
    // directory may resolve to it: that one stays.)
    std::error_code unreadable;
    if (std::filesystem::is_directory(hostPath, unreadable)) return;
    const std::string folder = files.CurrentDirectory();
    SetAsideList list{FreeName(folder),
                      InFolder(folder, platform::Utf8ToCp437(hostPath.filename().string()))};
    files.Rename(list.originalName, list.asidePath);
    lists.push_back(std::move(list));
  }
}

void PutBackUserLists() {
  auto& files = platform::Current().files;
  auto& lists = State().UserLists;
  while (!lists.empty()) {
    files.Rename(lists.back().asidePath, lists.back().originalName);
    lists.pop_back();
  }
}

std::string UserListsNotice() {
  std::string notice;
  for (const auto& list : State().UserLists) {
    notice += "Your own list.txt is kept as " + list.asidePath + "\r\n";
  }
  return notice;
}

}  // namespace driver
