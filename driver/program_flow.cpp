// The run from start to end, one step after the other; each step that can fail runs
// through Attempt, so a disk-not-ready error can make just that step again.

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "driver/arcpick2.h"
#include "driver/attempt.h"
#include "driver/user_list.h"
#include "platform/cp437.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "taglist/scrltag.h"

namespace driver {
namespace {

std::string ArchivePathFromTail(const std::string& tail) {
  size_t first = 0;
  while (first < tail.size() && tail[first] == ' ') ++first;
  return platform::UpperAsciiLetters(std::string_view(tail).substr(first));
}

[[noreturn]] void ArchiveMissing() {
  screen::DrawBox("ERROR", 1, 10, 10, 14, 70, 116, 2, -4, 1);
  CenterLine("The needed ZIP file is either unspecified or", 11, 112);
  CenterLine("invalid. Please re-start ARCPICK with a valid", 12, 112);
  CenterLine("ZIP file name.  Press any key to return to DOS.", 13, 112);
  int16_t timeoutTicks = 0;  // no limit
  screen::WaitKeyOrClick(timeoutTicks);
  Attempt("Shutdown", [] { Shutdown(State().StartDir); });
  ExitProgram(0);  // not reached: Shutdown ends the run
}

// The box under the tag list, before it and again at the end with other lines.
void DrawLowerBox(const std::string& line1, const std::string& line2, const std::string& line3) {
  const ProgramState& state = State();
  const auto top = static_cast<int16_t>(state.VisibleRows + 11);
  const auto bottom = static_cast<int16_t>(state.VisibleRows + 13);
  const auto right = static_cast<int16_t>(state.WindowWidth + 4);
  screen::DrawBox("", 1, top, 5, bottom, right, 112, 0, 4, 1);
  screen::PrintAt(line1, top, 6, 113);
  screen::PrintAt(line2, static_cast<int16_t>(top + 1), 6, 113);
  screen::PrintAt(line3, bottom, 6, 113);
}

void NoteLeadingBlanks() {
  ProgramState& state = State();
  for (int i = 1; i <= state.ItemCount; ++i) {
    const std::string& name = state.Items[static_cast<size_t>(i)];
    const size_t blanks = std::min(name.find_first_not_of(' '), name.size());
    if (blanks > 0) state.LeadingBlanks.emplace_back(i, static_cast<int16_t>(blanks));
  }
}

// The names as they were before the tag list took the blanks off their front.
void PutBackLeadingBlanks() {
  ProgramState& state = State();
  for (const auto& [index, blanks] : state.LeadingBlanks) {
    state.Items[static_cast<size_t>(index)].insert(0, static_cast<size_t>(blanks), ' ');
  }
}

void RestoreTaggedMembers() {
  auto& platform = platform::Current();
  ProgramState& state = State();
  const int16_t count = state.ItemCount;
  // Counted as the loop counts, whatever the tag list reported.
  auto left = static_cast<int16_t>(std::count(state.Tags.begin() + 1, state.Tags.begin() + 1 + count, int16_t{1}));
  for (int i = 1; i <= count; ++i) {
    if (state.Tags[static_cast<size_t>(i)] != 1) continue;
    std::string member(platform::WithoutTrailingBlanks(state.Items[static_cast<size_t>(i)]));
    FixSlashes(member);
    platform.console.ClearScreen();
    // Named at the end if the run stops here (a command line over 124 characters).
    state.RestoringMember = member;
    state.TaggedAfterIt = static_cast<int16_t>(std::max(left - 1, 0));
    Attempt("restoring a member", [&] {
      platform.runner.Run("pkunzip", {state.ArchivePath, member, "-d"});
    });
    --left;
  }
  state.RestoringMember.clear();
}

// The list is read: it goes now, while it is surely the listing run's. A read-only one
// stays, and is deleted (and its failure reported, "Error : 75") in Shutdown, as it
// always was, so that the tagged members are restored first. The user's own list then
// cannot come back under a name the program's still holds: it stays kept until then.
void RemoveListOnceRead() {
  bool held = false;
  Attempt("deleting list.txt", [&] {
    try {
      RemoveProgramList();
    } catch (const platform::DosError& error) {
      if (error.Number() != platform::error::PathFileAccessError) throw;
      held = true;
    }
  });
  Attempt("putting back the user's list.txt", [&] {
    try {
      PutBackUserLists();
    } catch (const platform::DosError& error) {
      if (!held || error.Number() != platform::error::FileAlreadyExists) throw;
    }
  });
}

void RunSteps() {
  auto& platform = platform::Current();
  ProgramState& state = State();
  platform.process.IgnoreBreak();
  state.StartDir = Attempt("start-up: reading the current directory",
                           [&] { return platform.files.CurrentDirectory(); });
  Attempt("start-up: changing drive C to its root",
          [&] { platform.files.ChangeDirectory("C:\\"); });
  Attempt("putting back a list.txt an earlier run kept", [] { PutBackEarlierRunsLists(); });
  state.ArchivePath = ArchivePathFromTail(platform.process.CommandTail());

  // The archive test.
  if (!Attempt("checking the archive", [&] { return FileExists(state.ArchivePath); })) {
    ArchiveMissing();
  }

  // The listing run, its output from row 3 on.
  platform.console.ClearScreen();
  screen::PrintAt("Reading ZIP file.....", 2, 1, 14);
  // Above the list, in view while the user picks.
  if (const std::string notice = EarlierListsNotice(); !notice.empty()) screen::PrintAt(notice.substr(0, 80), 1, 1, 15);
  platform.console.SetCursor(3, 1);
  Attempt("keeping the user's list.txt", [] { SetAsideUserLists(); });
  Attempt("claiming list.txt for the listing", [] { ClaimProgramList(); });
  Attempt("listing the archive",
          [&] { platform.runner.Run("pkunzip", {state.ArchivePath, "-@list.txt"}); });

  LoadMemberList();
  NoteLeadingBlanks();
  // Read: the list goes and the user's comes back before any member is restored into
  // this folder, so no member can meet either of them.
  RemoveListOnceRead();

  // Layout.
  state.VisibleRows = VisibleRowsFor(state.ItemCount);
  state.ListTitle = kListTitle;
  state.WindowWidth = WindowWidthFor(state.ListTitle, state.ItemWidth);
  DrawLowerBox("SPACE BAR on highlighted menu items", "to extract that file, or ESCape to",
               std::string("quit. ") + kCopyright);

  Attempt("tag list", [&] {
    const std::string prompt = "Enter or 'E' to settle tagged items";
    const int16_t top = 5, left = 5, hotKeyPos = 1, normalAttr = 113, cursorAttr = 11,
                  titleAttr = 112, hotKeyAttr = 127, shadow = 0, mouseOn = 0, sound = 1;
    taglist::ScrlTag(state.ListTitle, top, left, state.VisibleRows, state.WindowWidth,
                     state.ItemCount, state.Items, prompt, hotKeyPos, normalAttr, cursorAttr,
                     titleAttr, hotKeyAttr, shadow, mouseOn, sound, state.Tags,
                     state.TaggedCount);
  });

  PutBackLeadingBlanks();
  if (state.TaggedCount != 0) RestoreTaggedMembers();

  DrawLowerBox("BACKUP DISK RESCUE v2.0", kCopyright, kContactLine);
}

}  // namespace

void RunArcpick() {
  InstallErrorHandler();
  // The steps that can fail run through Attempt; what fails between them (memory
  // above all, which any step can run out of) reaches the handler here, with the
  // member list released first so that the handler and Shutdown have room.
  try {
    RunSteps();
  } catch (const std::bad_alloc&) {
    State().Items = {};
    State().Tags = {};
    ErrorHandler(platform::error::OutOfMemory);
  } catch (const platform::DosError& error) {
    ErrorHandler(error.Number());
  }
  Attempt("Shutdown", [] { Shutdown(State().StartDir); });
  ExitProgram(0);  // not reached: Shutdown ends the run
}

}  // namespace driver
