#pragma once
// The program's main module ARCPICK2: the run from start-up to shutdown, the member
// list, small shared routines, the error handler.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/kept_entries.h"

namespace driver {

// The whole run, from the handler's installation to Shutdown; ends the program
// through the installed platform's Process::Exit.
[[noreturn]] void RunArcpick();

// Small routines.
void CenterLine(const std::string& text, const int16_t& row, const int16_t& attribute);
int16_t FileExists(const std::string& path);  // -1 true, 0 false
void FixSlashes(std::string& s);

// Sorts entries 1 to count into byte order, each compared as if padded with blanks to
// one common width (so names need not be padded in memory).
void SortItems(std::vector<std::string>& items, const int16_t& count);

// Reads "list.txt" of the current directory into Items, ItemCount, ItemWidth and Tags,
// then sorts Items. Every failure goes through the error handler.
void LoadMemberList();

// Entered with the number of a failed operation. Returns only to have the failed step
// made again (disk not ready, any key but Escape); every other way out ends the program
// through Shutdown, or with the stop report when an error arrives while handling one.
void ErrorHandler(const int16_t& errorNumber);
// Closes all files, removes the list the listing run wrote if it is still that file,
// puts back the user's own "list.txt", changes back to dir, cursor to row 23,
// exit with State().ExitCode (0 unless a tagged member was left unrestored).
[[noreturn]] void Shutdown(const std::string& dir);


// The module's long-lived state, alive for one run.
struct ProgramState {
  std::string StartDir;
  std::string ArchivePath;
  int16_t ItemCount = 0;
  int16_t ItemWidth = 0;
  std::vector<std::string> Items;  // 0 unused; names without trailing blanks, sorted
  std::vector<int16_t> Tags;       // 0 unused; 1 = tagged
  int16_t VisibleRows = 0;
  std::string ListTitle;
  int16_t WindowWidth = 0;
  int16_t TaggedCount = 0;
  // The tag list hands the names back without blanks around them; the few members
  // whose names start with blanks keep them here (index, blank count), so that every
  // member is restored under its whole name.
  std::vector<std::pair<int16_t, int16_t>> LeadingBlanks;

  // Error handler.
  int16_t ErrorCode = 0;
  bool Handling = false;
  std::string Place;  // the step running now, named in the stop report
  // The restoring run under way (its member, as handed over) and how many tagged
  // members come after it: when the run ends there, the end names what was left.
  std::string RestoringMember;
  int16_t TaggedAfterIt = 0;
  // What Shutdown ends the program with: 0, or kSomeNotRestored.
  int ExitCode = 0;

  // The user's own lists while they are kept aside, and the claim on the list the
  // listing run writes, while there is one (see user_list.h).
  std::vector<platform::KeptEntries::Moved> UserLists;
  std::optional<int> ProgramList;
  // Where lists an earlier run kept stay, their names being taken now.
  std::vector<std::string> EarlierLists;
};

ProgramState& State();
// The record of what the run moved aside or had written for it (see user_list.h).
platform::KeptEntries& Kept();
// Fresh state with the handler armed: the first action of a run (tests call it too).
void InstallErrorHandler();
// Ends the program through the platform with this exit code.
[[noreturn]] void ExitProgram(int exitCode);

// Layout from the member list.
int16_t VisibleRowsFor(int16_t itemCount);
int16_t WindowWidthFor(const std::string& listTitle, int16_t itemWidth);
// The tag list's window keeps to the screen: it ends at column 80 at the latest.
inline constexpr int16_t kMaxWindowWidth = 76;
// The exit code of a run that ended before every tagged member was restored.
inline constexpr int kSomeNotRestored = 1;
// More lines than a 16-bit count holds are refused.
inline constexpr int16_t kMaxItems = 32767;

// Texts of this program.
inline constexpr const char* kListTitle = "        BACKUP DISK RESCUE         ";
inline constexpr const char* kCopyright = "Copyright (C) ARCPICK project";
inline constexpr const char* kContactLine = "Questions? See the ARCPICK README";

}  // namespace driver
