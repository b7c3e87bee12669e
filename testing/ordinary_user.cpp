/*
 * Forks a child that gives up root and runs the call, and carries the resulting text back through
 * a pipe. The parent collects until the pipe's write end closes or the deadline passes, then gives
 * ReapWithin what is left of the same deadline.
 */
#include "testing/ordinary_user.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <exception>

#include "testing/child_process.h"

namespace test_support {

std::string AsOrdinaryUser(const std::function<std::string()>& call, std::chrono::milliseconds timeout) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    close(pipeFds[0]);
    DefaultSignalDispositions();
    std::string text = "could not become an ordinary user";
    // Groups and gid go before setuid, which takes away the right to change them.
    if (geteuid() != 0 || (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0)) {
      try {
        text = call();
      } catch (const std::exception& failure) {
        text = std::string("threw: ") + failure.what();
      }
    }
    const bool written = write(pipeFds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    _exit(written ? 0 : 1);
  }
  // With its own copy of the write end open, the parent would never read end of file.
  close(pipeFds[1]);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[512];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{pipeFds[0], POLLIN, 0};
    if (left.count() <= 0) {
      text += "[killed: timeout]";
      break;
    }
    // A timed out or interrupted poll goes round again, where the deadline check decides.
    if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  ReapWithin(pid, std::max(left, std::chrono::milliseconds(0)));  // killed at once after a timeout
  return text;
}

}  // namespace test_support
