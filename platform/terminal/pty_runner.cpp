#include "platform/terminal/pty_runner.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/errors.h"
#include "platform/terminal/child_output_filter.h"
#include "platform/terminal/input_decoder.h"
#include "platform/terminal/terminal_input.h"
#include "platform/terminal/terminal_io.h"

extern char** environ;

namespace platform::terminal {
namespace {

// After the child's exit, output still coming (from a grandchild that kept the
// terminal) is read for this long at most.
constexpr long long kDrainAfterExitMs = 200;
constexpr int kRelayPollMs = 10;
// The pseudo-terminal hands on what the child wrote a moment after it is written.
constexpr int kSettleAfterExitMs = 20;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  int* Out() { return &fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Everything the child needs, made before the fork so that the child only calls
// async-signal-safe functions.
struct ChildPlan {
  std::string path;
  int programFd = -1;
  bool keepProgramFd = false;
  std::string folder;
  std::vector<std::string> argvStrings;
  std::vector<std::string> envStrings;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

ChildPlan MakePlan(const ProgramFile& file, const std::string& program,
                   const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                   const std::vector<std::pair<std::string, std::string>>& driveEnvironment) {
  ChildPlan plan;
  plan.path = file.Path().string();
  plan.programFd = file.Fd();
  plan.keepProgramFd = file.IsScript();
  plan.folder = folder.string();
  plan.argvStrings.push_back(Cp437ToUtf8(program));
  for (const auto& a : arguments) plan.argvStrings.push_back(Cp437ToUtf8(a));
  const auto overridden = [&](std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    if (name == "TERM" || name == "COLUMNS" || name == "LINES" || name == kRunByArcpickVariable) return true;
    for (const auto& [key, value] : driveEnvironment) {
      if (name == key) return true;
    }
    return false;
  };
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (!overridden(*e)) plan.envStrings.emplace_back(*e);
  }
  plan.envStrings.emplace_back("TERM=dumb");
  plan.envStrings.push_back(std::string(kRunByArcpickVariable) + "=1");
  for (const auto& [key, value] : driveEnvironment) plan.envStrings.push_back(key + "=" + value);
  for (auto& s : plan.argvStrings) plan.argv.push_back(s.data());
  plan.argv.push_back(nullptr);
  for (auto& s : plan.envStrings) plan.envp.push_back(s.data());
  plan.envp.push_back(nullptr);
  return plan;
}

[[noreturn]] void RunChild(const ChildPlan& plan, int slave, int errorPipe) {
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  dup2(slave, 0);
  dup2(slave, 1);
  dup2(slave, 2);
  if (slave > 2) close(slave);
  // The child runs in our memory until its exec: none of our handlers may run in it.
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN) {
      signal(sig, SIG_DFL);
    }
  }
  // What we ignore (break, stop keys) the child must not inherit.
  for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGHUP, SIGTERM, SIGCHLD,
                  SIGWINCH, SIGCONT}) {
    signal(sig, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int failure = 0;
  if (chdir(plan.folder.c_str()) != 0) failure = errno;
  else {
    if (plan.keepProgramFd) fcntl(plan.programFd, F_SETFD, 0);
    fexecve(plan.programFd, plan.argv.data(), plan.envp.data());
    failure = errno;
  }
  (void)!write(errorPipe, &failure, sizeof failure);
  _exit(127);
}

int16_t StartFailure(int errnoValue) {
  return errnoValue == EAGAIN || errnoValue == ENOMEM ? error::OutOfMemory : error::IllegalFunctionCall;
}

// What the child left unread of the keys it was given: the pseudo-terminal's input
// queue, opened afresh once the child has ended, the line it held read out whole.
std::string UnreadInput(int master) {
  char name[128];
  if (ptsname_r(master, name, sizeof name) != 0) return {};
  Descriptor slave(open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (slave.Get() < 0) return {};
  termios modes{};
  if (tcgetattr(slave.Get(), &modes) != 0) return {};
  // Out of line mode a half-typed line is readable too.
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  modes.c_cc[VMIN] = 0;
  modes.c_cc[VTIME] = 0;
  tcsetattr(slave.Get(), TCSANOW, &modes);
  std::string bytes;
  char chunk[512];
  for (ssize_t n; (n = read(slave.Get(), chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<size_t>(n));
  return bytes;
}

// A key typed while the child ran, and the bytes it was given as (none for an
// extended key, which means nothing to a plain terminal, or for one typed after the
// child's terminal closed).
struct RelayedKey {
  std::string key;
  std::string written;
};

std::string KeyBytesForChild(const std::string& key) {
  if (key.size() == 2 && key[0] == '\0') return {};
  return Cp437ToUtf8(key);
}

// The terminal hands on Enter as LF; either stands for the other.
bool SameInputByte(char written, char held) {
  const auto line = [](char c) { return c == '\r' || c == '\n' ? '\n' : c; };
  return line(written) == line(held);
}

// The keys the child never read, from the bytes its terminal still holds: those are the
// last bytes it was given, and every key from the first one wholly among them on (the
// extended keys between included) comes back, as typed. Where the bytes held are not
// the end of what it was given (the child's terminal edited them, a line erased), no
// key comes back: a run of keys never comes back with holes.
std::vector<std::string> KeysTheChildLeft(std::vector<RelayedKey>& relayed, const std::string& held) {
  size_t writtenBytes = 0;
  for (const RelayedKey& k : relayed) writtenBytes += k.written.size();
  if (held.size() > writtenBytes) return {};
  const size_t readBytes = writtenBytes - held.size();
  std::vector<std::string> keys;
  size_t offset = 0, heldAt = 0;
  for (RelayedKey& k : relayed) {
    if (offset >= readBytes) {
      for (char c : k.written) {
        if (!SameInputByte(c, held[heldAt++])) return {};
      }
      keys.push_back(std::move(k.key));
    } else if (offset + k.written.size() > readBytes) {
      // Partly read: the rest of its bytes are held and must match, but it was read.
      for (size_t i = readBytes - offset; i < k.written.size(); ++i) {
        if (!SameInputByte(k.written[i], held[heldAt++])) return {};
      }
    }
    offset += k.written.size();
  }
  return keys;
}

}  // namespace

const ProgramFile* PtyRunner::Resolved(const std::string& name, const std::filesystem::path& folder) {
  auto known = programs_.find(name);
  if (known == programs_.end()) {
    const auto path = FindProgram(name, folder, std::getenv("PATH"), OwnFolder());
    known = programs_.emplace(name, path ? ProgramFile::Open(*path) : std::nullopt).first;
  }
  return known->second ? &*known->second : nullptr;
}

PtyRunner::~PtyRunner() {
  if (keptMaster_ >= 0) close(keptMaster_);
}

void PtyRunner::OpenTerminal(int& master, int& slave) {
  winsize size{};
  size.ws_row = kRows;
  size.ws_col = kColumns;
  if (keptMaster_ >= 0) {
    Descriptor kept(std::exchange(keptMaster_, -1));
    // Free: no session holds it as its terminal (the last child's ended with it).
    pid_t session = 0;
    const bool free = ioctl(kept.Get(), TIOCGSID, &session) != 0 && errno == ENOTTY;
    Descriptor opened(free ? open(keptSlave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC) : -1);
    if (opened.Get() >= 0 && tcsetattr(opened.Get(), TCSANOW, &newModes_) == 0 &&
        ioctl(opened.Get(), TIOCSWINSZ, &size) == 0 && tcflush(opened.Get(), TCIOFLUSH) == 0) {
      master = kept.Release();
      slave = opened.Release();
      return;
    }
  }
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    throw DosError(StartFailure(errno), std::string("openpty: ") + std::strerror(errno));
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  char name[128];
  if (tcgetattr(slave, &newModes_) == 0 && ptsname_r(master, name, sizeof name) == 0) keptSlave_ = name;
  else keptSlave_.clear();
}

void PtyRunner::Launch(const std::string& program, const std::vector<std::string>& arguments) {
  const std::filesystem::path folder = files_.CurrentHostFolder();
  const ProgramFile* file = Resolved(Cp437ToUtf8(program), folder);
  if (file == nullptr) {
    console_.Teletype("Bad command or file name: " + program + "\r\n");
    console_.Flush();
    return;
  }
  const ChildPlan plan = MakePlan(*file, program, arguments, folder, files_.ChildEnvironment());
  console_.Flush();  // the screen as the program left it, before the child writes on it

  Descriptor master, slave;
  OpenTerminal(*master.Out(), *slave.Out());
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    throw DosError(StartFailure(errno), std::string("pipe: ") + std::strerror(errno));
  }
  Descriptor errorRead(pipeEnds[0]), errorWrite(pipeEnds[1]);

  // vfork: the child borrows this process's memory until its exec instead of copying
  // the page tables of a large list, which cost more than the rest of a short run.
  // Signals stay blocked until the child has put their handlers back to the defaults,
  // so that no handler of ours runs in it; it then only calls async-signal-safe
  // functions and ends in exec or _exit.
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &before);
  // The child's steps are async-signal-safe and end in exec or _exit (see RunChild), which
  // is what the analyser cannot see through.
  const pid_t pid = vfork();  // NOLINT(clang-analyzer-security.insecureAPI.vfork)
  if (pid == 0) RunChild(plan, slave.Get(), errorWrite.Get());  // NOLINT(clang-analyzer-unix.Vfork)
  const int forkError = errno;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (pid < 0) throw DosError(StartFailure(forkError), std::string("fork: ") + std::strerror(forkError));
  slave.Close();
  errorWrite.Close();

  int childErrno = 0;
  ssize_t got;
  do got = read(errorRead.Get(), &childErrno, sizeof childErrno);
  while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof childErrno)) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    throw DosError(StartFailure(childErrno), plan.path + ": " + std::strerror(childErrno));
  }

  ChildOutputFilter filter;
  std::vector<RelayedKey> relayed;
  bool exited = false;
  bool outputEnded = false;
  long long exitSeenMs = 0;
  for (;;) {
    // Keys typed for the child, in order, Enter as CR.
    input_.Pump(0);
    while (!input_.Keys().empty()) {
      RelayedKey k{std::move(input_.Keys().front()), {}};
      input_.Keys().pop_front();
      if (!outputEnded) k.written = KeyBytesForChild(k.key);
      if (!k.written.empty()) WriteAll(master.Get(), k.written);
      relayed.push_back(std::move(k));
    }
    input_.MouseReports().clear();

    bool readOutput = false;
    if (!outputEnded) {
      pollfd fds[2] = {{master.Get(), POLLIN, 0}, {input_.Fd(), POLLIN, 0}};
      const int ready = poll(fds, 2, exited ? kSettleAfterExitMs : kRelayPollMs);
      if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char bytes[4096];
        const ssize_t n = read(master.Get(), bytes, sizeof bytes);
        if (n > 0) {
          const std::string text = filter.Filter(std::string_view(bytes, static_cast<size_t>(n)));
          if (!text.empty()) {
            console_.Teletype(text);
            console_.Flush();
          }
          readOutput = true;
        } else if (n == 0 || errno != EINTR) {
          outputEnded = true;  // every holder of the terminal has closed it
        }
      }
    }
    if (!exited) {
      int status = 0;
      const pid_t done = waitpid(pid, &status, WNOHANG | WUNTRACED);
      if (done == pid && WIFSTOPPED(status)) {
        // A stop key on the child's own terminal: there is no shell here to resume it.
        kill(pid, SIGCONT);
      } else if (done == pid || (done < 0 && errno == ECHILD)) {
        exited = true;
        exitSeenMs = MonotonicMs();
        continue;  // read what it left before deciding it is drained
      }
      if (outputEnded) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        exited = true;
      }
    }
    if (exited && (outputEnded || !readOutput || MonotonicMs() - exitSeenMs > kDrainAfterExitMs)) break;
  }
  // Keys the child never read stay typed ahead for the program, as in the DOS keyboard
  // buffer; the keys that came since are younger. Given none, it left none (and its
  // terminal is not opened again, which most runs would pay for nothing).
  if (!relayed.empty()) {
    const std::vector<std::string> unread = KeysTheChildLeft(relayed, UnreadInput(master.Get()));
    input_.Keys().insert(input_.Keys().begin(), unread.begin(), unread.end());
  }
  // Closed by every holder, it serves the next run; a grandchild that still holds it
  // is hung up on as the terminal goes.
  if (outputEnded && !keptSlave_.empty()) keptMaster_ = master.Release();
  console_.Present();
  console_.Flush();
}

}  // namespace platform::terminal
