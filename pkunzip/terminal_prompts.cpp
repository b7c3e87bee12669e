#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "pkunzip/interrupt_cleanup.h"
#include "pkunzip/prompts.h"

namespace pkunzip {

namespace {

// Puts the terminal's settings back however the question ends.
class TerminalModeGuard {
 public:
  TerminalModeGuard(int fd, bool canonical) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) != 0) return;
    termios changed = saved_;
    changed.c_lflag &= static_cast<tcflag_t>(~ECHO);
    if (!canonical) {
      changed.c_lflag &= static_cast<tcflag_t>(~ICANON);
      changed.c_cc[VMIN] = 1;
      changed.c_cc[VTIME] = 0;
    }
    onInterrupt_.emplace(fd_, saved_);
    active_ = tcsetattr(fd_, TCSANOW, &changed) == 0;
  }
  ~TerminalModeGuard() {
    if (active_) tcsetattr(fd_, TCSANOW, &saved_);
    onInterrupt_.reset();
  }
  TerminalModeGuard(const TerminalModeGuard&) = delete;
  TerminalModeGuard& operator=(const TerminalModeGuard&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
  std::optional<RestoreTerminalOnInterrupt> onInterrupt_;
};

// The controlling terminal, opened when it is first needed: most runs ask nothing and
// show no progress, and every restored member is one run.
class TerminalPrompts : public Prompts {
 public:
  TerminalPrompts() = default;
  ~TerminalPrompts() override {
    if (fd_ >= 0) close(fd_);
  }
  TerminalPrompts(const TerminalPrompts&) = delete;
  TerminalPrompts& operator=(const TerminalPrompts&) = delete;

  bool HasTerminal() const override { return Open(); }

  bool AskYesNo(const std::string& question) override {
    if (!Open()) return false;
    char key = 0;
    {
      // Settings first, question second: a key pressed before the question is no
      // answer, one pressed after it is never lost.
      TerminalModeGuard guard(fd_, false);
      tcflush(fd_, TCIFLUSH);
      Write(question);
      if (!ReadByte(key)) key = 0;
    }
    const bool yes = key == 'y' || key == 'Y';
    Write(yes ? "yes\r\n" : "no\r\n");
    return yes;
  }

  std::string AskSecret(const std::string& question) override {
    if (!Open()) return {};
    std::string line;
    {
      TerminalModeGuard guard(fd_, true);
      Write(question);
      char ch = 0;
      while (ReadByte(ch) && ch != '\n' && ch != '\r') line += ch;
    }
    Write("\r\n");
    return line;
  }

  void WaitForKey(const std::string& message) override {
    if (!Open()) return;
    {
      TerminalModeGuard guard(fd_, false);
      tcflush(fd_, TCIFLUSH);
      Write(message);
      char key = 0;
      ReadByte(key);
    }
    Write("\r\n");
  }

  // Plain carriage returns and blanks: the line may land on a screen that knows no
  // escape sequences.
  void ShowProgress(const std::string& line) override {
    if (!Open()) return;
    std::string text = "\r" + line;
    if (line.size() < progressBytes_) text += std::string(progressBytes_ - line.size(), ' ') + "\r" + line;
    if (line.empty()) text += "\r";
    progressBytes_ = line.size();
    Write(text);
  }

 private:
  // Tried once: without a terminal at the first need there is none for the run.
  bool Open() const {
    if (!tried_) {
      tried_ = true;
      fd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    return fd_ >= 0;
  }
  void Write(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(fd_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  bool ReadByte(char& ch) {
    for (;;) {
      const ssize_t n = read(fd_, &ch, 1);
      if (n == 1) return true;
      if (n < 0 && errno == EINTR) continue;
      return false;  // end of input: the terminal went away
    }
  }

  mutable int fd_ = -1;
  mutable bool tried_ = false;
  size_t progressBytes_ = 0;
};

}  // namespace

std::unique_ptr<Prompts> OpenTerminalPrompts() { return std::make_unique<TerminalPrompts>(); }

}  // namespace pkunzip
