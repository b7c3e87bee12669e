#include "driver/user_list.h"

#include "driver/arcpick2.h"
#include "platform/dos/kept_entries.h"
#include "platform/platform.h"

namespace driver {
namespace {

constexpr const char* kListName = "list.txt";

// Static storage, so that a signal handler finds it without allocating.
platform::KeptEntries keptEntries;

// A drive without its disk would make a list look gone: the drive must be ready first.
void RequireReadyDrive() { platform::Current().files.CurrentDirectory(); }

}  // namespace

platform::KeptEntries& Kept() { return keptEntries; }

void SetAsideUserLists() {
  // A retry after a failure half-way moves the rest; those moved already are recorded.
  keptEntries.MoveAside(platform::Current().files, kListName, State().UserLists);
}

void PutBackUserLists() {
  auto& lists = State().UserLists;
  if (!lists.empty()) RequireReadyDrive();
  while (!lists.empty()) {
    keptEntries.PutBack(lists.back().slot);
    lists.pop_back();
  }
}

std::string UserListsNotice() {
  std::string notice;
  for (const auto& list : State().UserLists) {
    notice += "Your own list.txt is kept as " + list.keptAs + "\r\n";
  }
  return notice;
}

void PutBackEarlierRunsLists() {
  auto& stillKept = State().EarlierLists;
  stillKept.clear();
  keptEntries.PutBackOrphans(platform::Current().files, kListName, stillKept);
}

std::string EarlierListsNotice() {
  const auto& stillKept = State().EarlierLists;
  if (stillKept.empty()) return "";
  std::string notice = "Your list.txt is kept as " + stillKept.front();
  if (stillKept.size() > 1) notice += " (and " + std::to_string(stillKept.size() - 1) + " more)";
  return notice;
}

void ClaimProgramList() {
  ProgramState& state = State();
  if (!state.ProgramList) state.ProgramList = keptEntries.Claim(platform::Current().files, kListName);
}

void RemoveProgramList() {
  ProgramState& state = State();
  if (!state.ProgramList) return;
  RequireReadyDrive();
  keptEntries.RemoveClaimed(*state.ProgramList);
  state.ProgramList.reset();
}

void UndoAfterSignal() noexcept { keptEntries.UndoAll(); }

}  // namespace driver
