#pragma once
// Every change made to the terminal registers its own undo here; one idempotent
// Restore undoes them in reverse order, from a normal end, an error or a signal
// handler. The undo steps are plain data (bytes to write, saved modes, a tone to stop)
// so that a signal handler can run them.

#include <atomic>
#include <cstddef>
#include <string_view>
#include <termios.h>

namespace platform::terminal {

class TerminalRestore {
 public:
  TerminalRestore() = default;
  TerminalRestore(const TerminalRestore&) = delete;
  TerminalRestore& operator=(const TerminalRestore&) = delete;

  // Undo steps, run last first.
  void OnRestoreWrite(int fd, std::string_view bytes);
  // Writes the bytes, waits until they are sent, then drops unread input (reports that
  // the terminal sent before it heard the bytes).
  void OnRestoreWriteAndFlushInput(int fd, std::string_view bytes, int inputFd);
  void OnRestoreModes(int fd, const termios& modes);
  void OnRestoreSilence(int consoleFd);

  // Runs every undo once; later calls do nothing. Async-signal-safe.
  void Restore();
  bool Restored() const { return restored_.load(); }

 private:
  enum class Kind { Write, WriteAndFlush, Modes, Silence };
  struct Undo {
    Kind kind;
    int fd;
    int inputFd;
    char bytes[48];
    size_t length;
    termios modes;
  };
  static constexpr size_t kMaxUndos = 16;
  Undo undos_[kMaxUndos]{};
  std::atomic<size_t> count_{0};
  std::atomic<bool> restored_{false};
};

}  // namespace platform::terminal
