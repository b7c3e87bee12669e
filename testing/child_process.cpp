/*
 * Runs a command in a forked child and captures its stdout and stderr, mixed, through one pipe. In
 * RunChild the child side ends in ExecInFolder, which never returns, while the parent reads until
 * the pipe closes or the deadline passes, then has ReapWithin collect the status. RunTool turns
 * any non-zero result into an exception.
 */
#include "testing/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace test_support {

void DefaultSignalDispositions() {
  // Ignored signals stay ignored across exec, and so does the blocked mask cleared below; without
  // both resets the program would inherit the caller's settings.
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);  // SIGKILL and SIGSTOP just refuse
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Returns the raw wait status, to be decoded with WIFEXITED and the like. A zero timeout still
// checks once, so a child that has already exited keeps its own status.
int ReapWithin(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);  // SIGKILL cannot be caught: this returns
      break;
    }
    usleep(2000);
  }
  return status;
}

void ExecInFolder(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                  const EnvironmentEntries& environment, EnvironmentBase base) {
  DefaultSignalDispositions();
  // _exit skips the atexit handlers and stdio buffers copied from the parent by fork.
  if (chdir(folder.c_str()) != 0) _exit(127);
  // Clearing must precede the setenv calls, and both precede execvp, which searches the PATH left
  // by them.
  if (base == EnvironmentBase::OnlyTheseEntries) clearenv();
  for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

ChildResult RunChild(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                     const EnvironmentEntries& environment, int timeoutSeconds, EnvironmentBase base) {
  int pipeFds[2];
  // The close-on-exec flag drops both original ends at exec; the dup2 copies on 1 and 2 don't
  // carry it and survive.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    ExecInFolder(argv, folder, environment, base);
  }
  // While the parent held this write end open, read would never report the end of output.
  close(pipeFds[1]);
  ChildResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  char buffer[4096];
  for (;;) {
    pollfd entry{pipeFds[0], POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      result.output += "\n[killed: timeout]";
      break;
    }
    // A timeout or an interrupted poll goes round again, where the remaining time is recomputed.
    if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.output.append(buffer, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  // The output can end before the program does (it closed its ends): the same deadline.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  const int status = ReapWithin(pid, std::max(left, std::chrono::milliseconds(0)));
  // -1 stands for death by a signal, including the SIGKILL at the deadline.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

void RunTool(const std::vector<std::string>& argv, const std::filesystem::path& folder) {
  const ChildResult result = RunChild(argv, folder);
  if (result.exitCode != 0) throw std::runtime_error(argv[0] + " failed: " + result.output);
}

}  // namespace test_support
