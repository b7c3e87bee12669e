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
  // Leaves the cursor at the start of a new line below the program's screen, as the
  // DOS command interpreter starts its prompt, after clearing the too-small notice:
  // the row and the notice's row are kept up to date with SetEndLine.
  void OnRestoreEndLine(int fd);
  // The last row the program's screen uses (the prompt goes on the next), and the row
  // of the too-small notice (0: none).
  void SetEndLine(int lastRow, int noticeRow) {
    endRow_.store(lastRow);
    noticeRow_.store(noticeRow);
  }

  // Runs every undo once; later calls do nothing. Async-signal-safe.
  void Restore();
  bool Restored() const { return restored_.load(); }

 private:
  enum class Kind { Write, WriteAndFlush, Modes, Silence, EndLine };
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
  std::atomic<int> endRow_{0};
  std::atomic<int> noticeRow_{0};
};

}  // namespace platform::terminal
