/*
 * Keeps one record of what a signal must undo, shared by the guard objects and the handler. Each
 * guard fills its part and sets the flag last; its destructor clears the flag. Nothing happens on
 * a signal until InstallInterruptCleanup has run.
 */
#include "pkunzip/interrupt_cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace pkunzip {

namespace {

// Signal handlers can reach only what lives at file scope.
struct Pending {
  volatile sig_atomic_t fileActive = 0;
  int folderFd = -1;
  char name[256] = {};
  volatile sig_atomic_t terminalActive = 0;
  int terminalFd = -1;
  termios terminal{};
  volatile sig_atomic_t reportActive = 0;
  char report[512] = {};
  size_t reportBytes = 0;
};
Pending pending;

constexpr int kSignals[] = {SIGHUP, SIGINT, SIGTERM, SIGQUIT};

void OnSignal(int signalNumber) {
  if (pending.fileActive) unlinkat(pending.folderFd, pending.name, 0);
  if (pending.terminalActive) tcsetattr(pending.terminalFd, TCSANOW, &pending.terminal);
  if (pending.reportActive) (void)!write(STDERR_FILENO, pending.report, pending.reportBytes);
  // The signal is blocked while its handler runs, so the raise takes effect on return, with the
  // default action, and the parent sees a death by signal.
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

}  // namespace

void InstallInterruptCleanup() {
  for (const int signalNumber : kSignals) {
    struct sigaction action {};
    struct sigaction previous {};
    sigaction(signalNumber, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) continue;  // ignored by whoever started us: keep it so
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Keeps a second of these signals from interrupting the cleanup.
    for (const int other : kSignals) sigaddset(&action.sa_mask, other);
    sigaction(signalNumber, &action, nullptr);
  }
}

RemoveOnInterrupt::RemoveOnInterrupt(int folderFd, const std::string& name) {
  // 255 bytes and the terminator just fit.
  if (name.size() >= sizeof pending.name) return;
  // Lowered while the fields change, so a signal in between does not act on a half-copied name.
  pending.fileActive = 0;
  pending.folderFd = folderFd;
  std::memcpy(pending.name, name.c_str(), name.size() + 1);
  pending.fileActive = 1;
}

RemoveOnInterrupt::~RemoveOnInterrupt() { pending.fileActive = 0; }

RestoreTerminalOnInterrupt::RestoreTerminalOnInterrupt(int fd, const termios& saved) {
  pending.terminalActive = 0;
  pending.terminalFd = fd;
  pending.terminal = saved;
  pending.terminalActive = 1;
}

RestoreTerminalOnInterrupt::~RestoreTerminalOnInterrupt() { pending.terminalActive = 0; }

ReportOnInterrupt::ReportOnInterrupt(const std::string& line) {
  // At most 507 bytes of the line and 4 of line ends make 511, within the 512 of the buffer.
  pending.reportActive = 0;
  // A new line first: the signal may come in the middle of a question or the progress line.
  const std::string text = "\r\n" + line.substr(0, sizeof pending.report - 5) + "\r\n";
  std::memcpy(pending.report, text.data(), text.size());
  pending.reportBytes = text.size();
  pending.reportActive = 1;
}

ReportOnInterrupt::~ReportOnInterrupt() { pending.reportActive = 0; }

}  // namespace pkunzip
