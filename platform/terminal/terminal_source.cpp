#include "platform/terminal/terminal_source.h"

#include <cstring>

#include "platform/clock.h"
#include "platform/terminal/terminal_console.h"
#include "platform/terminal/terminal_io.h"
#include "platform/terminal/terminal_restore.h"

namespace platform::terminal {
namespace {
constexpr const char* kReportingOn = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr const char* kReportingOff = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";  // the reverse order

// Milliseconds for a wait in timer counts, rounded up so that a wait is never cut short;
// -1 for a wait until input.
int WaitMs(uint32_t waitCounts) {
  if (waitCounts == kWaitForInput) return -1;
  constexpr auto kCountsPerSecond = static_cast<uint64_t>(kTimerCountsPerSecond);
  return static_cast<int>((static_cast<uint64_t>(waitCounts) * 1000 + kCountsPerSecond - 1) / kCountsPerSecond);
}
}  // namespace

bool TerminalReportsMouse(const char* term) {
  if (term == nullptr || *term == '\0') return false;
  return std::strcmp(term, "dumb") != 0 && std::strcmp(term, "linux") != 0;
}

TerminalSource::TerminalSource(bool mousePresent, TerminalInput& input, TerminalConsole& console,
                               int outFd, TerminalRestore& restore)
    : mousePresent_(mousePresent), input_(input), console_(console), outFd_(outFd), restore_(restore) {}

void TerminalSource::Collect(std::deque<std::string>& keys, std::vector<MouseReport>& reports,
                             uint32_t waitCounts) {
  console_.Flush();  // what the program drew shows before it looks for input
  const bool waiting = !input_.Keys().empty() || !input_.MouseReports().empty();
  input_.Pump(waiting ? 0 : WaitMs(waitCounts));
  for (std::string& k : input_.Keys()) keys.push_back(std::move(k));
  input_.Keys().clear();
  // A press and its release that came in one read (a touchpad tap) are handed over
  // apart, as a mouse's interrupts would come: the press now, what follows it at the
  // next request, so that a pass in between sees the button held.
  auto& queued = input_.MouseReports();
  while (!queued.empty()) {
    const MouseReport r = queued.front();
    queued.pop_front();
    reports.push_back(r);
    if (r.press) {
      // Any request may take what follows (a keyboard status call took the press):
      // the first buttons request must still see it held.
      reports.back().holdUntilSeen = !queued.empty();
      break;
    }
  }
}

void TerminalSource::MouseInUse() {
  if (reporting_) return;
  reporting_ = true;
  restore_.OnRestoreWriteAndFlushInput(outFd_, kReportingOff, input_.Fd());
  WriteAll(outFd_, kReportingOn);
}

void TerminalSource::Reassert() {
  if (reporting_) WriteAll(outFd_, kReportingOn);
}

void TerminalSource::ShowPointer(std::optional<int> cellIndex) {
  console_.SetPointer(cellIndex);
  console_.Present();
}

}  // namespace platform::terminal
