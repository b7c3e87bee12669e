/*
 * Starts a program on the slave side of a pseudo-terminal and works it from the master side. Pump
 * reads the output, appends it to the raw record and feeds the emulator, which the screen queries
 * read; the emulator's own replies are written back to the master. The waiting methods loop over
 * Pump, so the screen advances while one of them runs. ReapIfEnded stores the ending once, and
 * that stored value tells the other methods that the pid has been reaped.
 */
#include "testing/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "platform/cp437.h"
#include "testing/child_process.h"
#include "testing/files.h"

namespace test_support {

std::map<std::string, std::string> PtySession::TerminalEnvironment(const std::string& path) {
  std::map<std::string, std::string> env{{"PATH", path},
                                         {"TERM", "xterm-256color"},
                                         {"LANG", "C.UTF-8"},
                                         {"LC_ALL", "C.UTF-8"},
                                         {"HOME", "/tmp"}};
  // The cache folder the test run chose (ctest sets one under the build folder), so a
  // pkunzip started on the terminal keeps nothing in the HOME given here.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TZ", "XDG_CACHE_HOME"})
    if (const char* value = std::getenv(name)) env[name] = value;
  return env;
}

PtySession::PtySession(Options options)
    : columns_(options.columns), rows_(options.rows), term_(options.rows, options.columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0)
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  // Close-on-exec keeps these two descriptors out of the program; the copies dup2 makes on 0, 1
  // and 2 do not carry the flag.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // Taken before the fork, so the program cannot have changed the modes yet.
  tcgetattr(slave_, &initialModes_);

  // The process id separates test processes running side by side; the descriptor and the clock
  // separate sessions within one.
  stderrPath_ = std::filesystem::temp_directory_path() /
                ("e2e-stderr-" + std::to_string(getpid()) + "-" + std::to_string(master_) + "-" +
                 std::to_string(Clock::now().time_since_epoch().count()));

  // A bare program name is looked for along the child's PATH, as a shell would.
  if (!options.argv.empty() && options.argv[0].find('/') == std::string::npos) {
    std::istringstream path(options.environment.count("PATH") ? options.environment["PATH"] : "");
    for (std::string folder; std::getline(path, folder, ':');) {
      // An empty PATH entry stands for the current folder: the middle one of /usr/bin::/bin gives
      // ./name.
      const std::string candidate = (folder.empty() ? "." : folder) + "/" + options.argv[0];
      if (access(candidate.c_str(), X_OK) == 0) {
        options.argv[0] = candidate;
        break;
      }
    }
  }
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : options.environment) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp, argv;
  // The pointers borrow the strings' storage, so envStrings must be complete before the first is
  // taken: a later push_back could move the strings and leave envp dangling.
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  for (auto& s : options.argv) argv.push_back(s.data());
  argv.push_back(nullptr);
  const std::string folder = options.workingFolder.string();
  const std::string errPath = options.stderrOnTerminal ? std::string() : stderrPath_.string();

  started_ = Clock::now();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A new session has no controlling terminal, which lets TIOCSCTTY make the slave its own;
    // control characters such as Ctrl-C can then reach the program as signals.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    dup2(slave_, 1);
    int err = errPath.empty() ? -1 : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // With no error path, or one that cannot be opened, standard error goes to the terminal.
    dup2(err >= 0 ? err : slave_, 2);
    DefaultSignalDispositions();
    // 126 tells of a folder that could not be entered, 127 of a program that could not be started.
    // _exit skips the exit handlers and stream buffers copied from the test process.
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }

  // The emulator's answers to queries go back to the program, as a terminal's would.
  term_.OnReply([this](std::string_view bytes) {
    // After the recorded ending the program is gone and has no use for a reply. The captured this
    // stays valid because a session can be neither copied nor moved.
    if (ending_) return;
    ssize_t ignored = write(master_, bytes.data(), bytes.size());
    (void)ignored;
  });
}

PtySession::~PtySession() {
  // Once the ending is recorded the pid is reaped and may belong to another process, so it must
  // not be signalled.
  if (pid_ > 0 && !ending_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  close(master_);
  close(slave_);
  std::error_code ignored;
  std::filesystem::remove(stderrPath_, ignored);
}

void PtySession::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("write to the pseudo-terminal failed");
    // A short write is normal on a terminal: drop what was taken and send the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

bool PtySession::Pump(int timeoutMs) {
  pollfd p{master_, POLLIN, 0};
  // The parent holds the slave open too, so the program's end brings no hangup on the master; it
  // shows here as silence, and the callers have to ask ReapIfEnded.
  if (poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN)) return false;
  char buffer[65536];
  ssize_t n = read(master_, buffer, sizeof buffer);
  if (n <= 0) return false;
  bytesRead_ += static_cast<size_t>(n);
  output_.append(buffer, static_cast<size_t>(n));
  term_.Write(std::string_view(buffer, static_cast<size_t>(n)));
  return true;
}

bool PtySession::WaitFor(const std::function<bool()>& condition, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    // Tested before the clock, so the condition gets one try even with a zero timeout.
    if (condition()) return true;
    if (Clock::now() >= deadline) return false;
    // The short wait bounds how late a change that brings no output, such as the program's end, is
    // noticed.
    bool output = Pump(10);
    // Once the program has ended and its output is read, nothing more will change.
    if (!output && ending_) return condition();
    if (!ending_) ReapIfEnded();
  }
}

bool PtySession::WaitForText(std::string_view utf8, milliseconds timeout) {
  return WaitFor([&] { return ScreenText().find(utf8) != std::string::npos; }, timeout);
}

void PtySession::Settle(int quietMs) {
  // A program that never stops writing is let go after a while: the wait stays bounded.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  // Each arrival restarts the quiet period: with 150 ms, output at 0 and 100 ms ends the wait at
  // about 250 ms.
  while (Pump(quietMs) && Clock::now() < deadline) {
  }
}

std::optional<Ending> PtySession::WaitExit(milliseconds timeout) {
  // The condition does the reaping itself. On a timeout the program is left running, and the
  // caller may wait again.
  WaitFor([&] { return ReapIfEnded(); }, timeout);
  if (!ending_) return std::nullopt;
  Settle(50);
  return ending_;
}

bool PtySession::ReapIfEnded() {
  if (ending_) return true;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  // waitpid gives 0 while the program runs and -1 on an error; both count as not ended.
  if (r != pid_) return false;
  Ending e;
  if (WIFEXITED(status)) {
    e.exited = true;
    e.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    e.signal = WTERMSIG(status);
  }
  ending_ = e;
  return true;
}

std::string PtySession::RowText(int row, int first, int last) const {
  return term_.RowUtf8(row, first, std::min(last, columns_));
}

std::string PtySession::ScreenText() const {
  std::string all;
  for (int r = 1; r <= rows_; ++r) all += RowText(r, 1, columns_) + "\n";
  return all;
}

bool PtySession::TextAt(int row, int column, std::string_view cp437, uint8_t attribute) const {
  for (size_t i = 0; i < cp437.size(); ++i) {
    ScreenCell cell = At(row, column + static_cast<int>(i));
    // The emulator holds Unicode characters, so each code page 437 byte is turned into its glyph
    // first. An empty text matches anywhere.
    if (cell.glyph != platform::GlyphOf(static_cast<uint8_t>(cp437[i])) || cell.attribute != attribute)
      return false;
  }
  return true;
}

std::string PtySession::Dump() const {
  std::ostringstream out;
  for (int r = 1; r <= rows_; ++r) out << (r < 10 ? " " : "") << r << "|" << RowText(r) << "|\n";
  out << "stderr: " << StderrText();
  return out.str();
}

termios PtySession::CurrentModes() const {
  termios t{};
  // Asked of the slave, which the parent keeps open, so the modes can still be read after the
  // program has ended.
  tcgetattr(slave_, &t);
  return t;
}

bool PtySession::SameModes(const termios& a, const termios& b) {
  // Line speeds are not compared.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string PtySession::StderrText() const { return ReadFile(stderrPath_); }

long PtySession::CpuTicks() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The program's name stands in parentheses as field 2 and may itself hold spaces or a ')', so
  // counting starts behind the last one: close + 2 is field 3. Fields 14 and 15 are the user and
  // system time. A reaped process has no such file, which gives -1.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
}

long PtySession::PeakResidentKb() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

}  // namespace test_support
