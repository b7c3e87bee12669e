#include "platform/terminal/terminal_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/terminal/terminal_restore.h"

namespace platform::terminal {
namespace {

// A signal handler can reach nothing else: the one restore of the running program.
TerminalRestore* activeRestore = nullptr;
volatile EndingSignalHook endingHook = nullptr;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t resumed = 0;
// The self-pipe: the handlers write a byte, the input wait polls the other end.
int wakePipe[2] = {-1, -1};

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL,
                                  SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ};
constexpr int kOtherSignals[] = {SIGWINCH, SIGCONT, SIGTSTP, SIGTTOU, SIGTTIN, SIGPIPE};
struct sigaction previous[65];

void OnEndingSignal(int sig) {
  if (const EndingSignalHook hook = endingHook; hook != nullptr) hook();
  if (activeRestore != nullptr) activeRestore->Restore();
  // SA_RESETHAND has put back the default action; SA_NODEFER lets it act at once.
  raise(sig);
}

void Wake() {
  const int savedErrno = errno;
  // A full pipe already wakes the wait: the byte may be dropped.
  if (wakePipe[1] >= 0) (void)!write(wakePipe[1], "w", 1);
  errno = savedErrno;
}

void OnResize(int) {
  resized = 1;
  Wake();
}
void OnResume(int) {
  resumed = 1;
  Wake();
}

void Set(int sig, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, &previous[sig]);
}

}  // namespace

void InstallSignalHandlers(TerminalRestore& restore) {
  activeRestore = &restore;
  if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
  for (int sig : kEndingSignals) Set(sig, OnEndingSignal, SA_RESETHAND | SA_NODEFER);
  Set(SIGWINCH, OnResize, SA_RESTART);
  Set(SIGCONT, OnResume, SA_RESTART);
  // Ctrl-Z is a key, and a stop request from the terminal is not obeyed.
  Set(SIGTSTP, SIG_IGN, 0);
  Set(SIGTTOU, SIG_IGN, 0);
  Set(SIGTTIN, SIG_IGN, 0);
  Set(SIGPIPE, SIG_IGN, 0);
}

void RemoveSignalHandlers() {
  for (int sig : kEndingSignals) sigaction(sig, &previous[sig], nullptr);
  for (int sig : kOtherSignals) sigaction(sig, &previous[sig], nullptr);
  activeRestore = nullptr;
  for (int& fd : wakePipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void SetEndingSignalHook(EndingSignalHook hook) { endingHook = hook; }

bool TakeResize() {
  const bool was = resized != 0;
  resized = 0;
  return was;
}

bool TakeResume() {
  const bool was = resumed != 0;
  resumed = 0;
  return was;
}

int SignalWakeFd() { return wakePipe[0]; }

void DrainSignalWake() {
  if (wakePipe[0] < 0) return;
  char bytes[64];
  while (read(wakePipe[0], bytes, sizeof bytes) > 0) {
  }
}

}  // namespace platform::terminal
