// The one error handler: the unzip program's box (53), the diskette box with its
// retry (71), the "Error :" line for every other number, and the stop report for an
// error that arrives while one is being handled.

#include <algorithm>
#include <new>
#include <string>

#include "driver/arcpick2.h"
#include "driver/user_list.h"
#include "platform/errors.h"
#include "platform/keyboard.h"
#include "platform/platform.h"
#include "screen/screen.h"

namespace driver {
namespace {

constexpr const char* kModule = "ARCPICK2";

// A number turned into text gets a leading blank when it is not negative.
std::string NumberText(int16_t number) {
  return number < 0 ? std::to_string(number) : " " + std::to_string(number);
}

// Rows the teletype takes for these lines (CR LF between them), counting the row the
// cursor ends on after a line that fills its last row.
int RowsOfLines(const std::string& lines) {
  int rows = 0;
  for (size_t start = 0;;) {
    const size_t end = lines.find("\r\n", start);
    const size_t length = (end == std::string::npos ? lines.size() : end) - start;
    rows += static_cast<int>(length / platform::kColumns) + 1;
    if (end == std::string::npos) return rows;
    start = end + 2;
  }
}

// The program cannot go on and cannot end cleanly: say what and where, and stop.
[[noreturn]] void StopReport(int16_t errorNumber) {
  auto& platform = platform::Current();
  std::string report = std::string(platform::ErrorMessage(errorNumber)) + " in module " +
                       kModule + " at " + State().Place + "\r\n";
  report += UserListsNotice();
  // From row 23, or higher when the lines need more rows than the screen has below
  // it: none of them may scroll the top of the screen (the "Error :" line) away.
  // The last line ends without a line feed, so that the cursor stays beside it.
  report.resize(report.size() - 2);
  platform.console.SetCursor(static_cast<int16_t>(std::clamp(25 - RowsOfLines(report), 2, 23)), 1);
  platform.console.Teletype(report);
  ExitProgram(255);
}

void ErrorBox(const int16_t& bottom) {
  screen::DrawBox("ERROR", 1, 10, 10, bottom, 70, 116, 2, -4, 1);
}

[[noreturn]] void MissingUnzipProgram() {
  ErrorBox(12);
  CenterLine("Is PKUNZIP in the current path or directory?", 11, 112);
  // No wait: the box stays on the screen after the end.
  Shutdown(State().StartDir);
}

// Returns when the user wants the failed step made again.
void AskForTheDiskette() {
  auto& platform = platform::Current();
  ErrorBox(14);
  CenterLine("Make sure that you have your backup disk", 11, 112);
  CenterLine("in the floppy drive you selected : " + State().ArchivePath, 12, 112);
  CenterLine(" - Press any key to try again or ESCape to quit -", 13, 112);
  // A key typed before the box appeared counts: the keyboard is not flushed.
  std::string key;
  while ((key = platform.keyboard.PollKey()).empty()) {
  }
  if (key == platform::key::Escape) Shutdown(State().StartDir);
}

[[noreturn]] void ErrorLine(int16_t errorNumber) {
  auto& platform = platform::Current();
  ProgramState& state = State();
  platform.console.ClearScreen();
  screen::PrintAt("Error :" + NumberText(errorNumber), 1, 1, 15);
  if (!state.RestoringMember.empty()) {
    // A restoring run could not be made: that member and every tagged one after it
    // stay unrestored, which the user must learn, and the exit code tells.
    std::string left = "Not restored: " + state.RestoringMember;
    if (state.TaggedAfterIt > 0) {
      left += ", and the " + std::to_string(state.TaggedAfterIt) + " tagged member" +
              (state.TaggedAfterIt == 1 ? "" : "s") + " after it";
    }
    platform.console.SetCursor(2, 1);
    platform.console.Teletype(left);
    state.ExitCode = kSomeNotRestored;
  }
  Shutdown(state.StartDir);
}

}  // namespace

void ErrorHandler(const int16_t& errorNumber) {
  ProgramState& state = State();
  if (state.Handling) StopReport(errorNumber);
  state.ErrorCode = errorNumber;
  state.Handling = true;
  try {
    switch (state.ErrorCode) {
      case platform::error::FileNotFound: MissingUnzipProgram();
      case platform::error::DiskNotReady:
        AskForTheDiskette();
        state.Handling = false;  // armed again: the failed step is made once more
        return;
      default: ErrorLine(state.ErrorCode);
    }
  } catch (const platform::DosError& error) {
    StopReport(error.Number());
  } catch (const std::bad_alloc&) {
    StopReport(platform::error::OutOfMemory);
  }
}

}  // namespace driver
