/*
 * Replays a fixed table of undo records backwards, once. Each OnRestore method fills the slot at
 * count_, and Restore walks from the newest slot down to the first, using no heap memory and no
 * stdio. The rows given to SetEndLine are read only while the EndLine step runs, so they may
 * change up to that moment.
 */
#include "platform/terminal/terminal_restore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform::terminal {
namespace {

// write may take only part of the bytes, so it goes on from where it stopped. An interrupted call
// is tried again; any other failure gives up without a report, and the remaining undo steps still
// run.
void WriteRaw(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, bytes, length);
    if (n > 0) {
      bytes += n;
      length -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

// "ESC [ row ; 1 H" without the C library's formatting, which a signal handler may not use.
size_t CursorToRow(char* out, int row) {
  size_t n = 0;
  out[n++] = '\x1b';
  out[n++] = '[';
  char digits[12];
  size_t d = 0;
  // Digits come out lowest first and are copied back in reverse: 25 is stored as '5', '2' and sent
  // as "25".
  for (unsigned v = static_cast<unsigned>(row < 1 ? 1 : row); v != 0 || d == 0; v /= 10) digits[d++] = static_cast<char>('0' + v % 10);
  while (d > 0) out[n++] = digits[--d];
  out[n++] = ';';
  out[n++] = '1';
  out[n++] = 'H';
  return n;
}

}  // namespace

void TerminalRestore::OnRestoreEndLine(int fd) {
  const size_t i = count_.load();
  if (i == kMaxUndos) return;
  undos_[i].kind = Kind::EndLine;
  undos_[i].fd = fd;
  // The count is raised last, so a signal that lands in the middle of this method does not run a
  // half-filled slot.
  count_.store(i + 1);
}

void TerminalRestore::OnRestoreWrite(int fd, std::string_view bytes) {
  const size_t i = count_.load();
  if (i == kMaxUndos) return;
  Undo& u = undos_[i];
  u.kind = Kind::Write;
  u.fd = fd;
  u.length = std::min(bytes.size(), sizeof u.bytes);
  std::memcpy(u.bytes, bytes.data(), u.length);
  count_.store(i + 1);
}

void TerminalRestore::OnRestoreWriteAndFlushInput(int fd, std::string_view bytes, int inputFd) {
  OnRestoreWrite(fd, bytes);
  undos_[count_.load() - 1].kind = Kind::WriteAndFlush;
  undos_[count_.load() - 1].inputFd = inputFd;
}

void TerminalRestore::OnRestoreModes(int fd, const termios& modes) {
  const size_t i = count_.load();
  if (i == kMaxUndos) return;
  undos_[i].kind = Kind::Modes;
  undos_[i].fd = fd;
  undos_[i].modes = modes;
  count_.store(i + 1);
}

void TerminalRestore::OnRestoreSilence(int consoleFd) {
  const size_t i = count_.load();
  if (i == kMaxUndos) return;
  undos_[i].kind = Kind::Silence;
  undos_[i].fd = consoleFd;
  count_.store(i + 1);
}

void TerminalRestore::Restore() {
  // The exchange claims the work in one step: a signal that interrupts a running Restore finds the
  // flag set and does not replay the steps.
  if (restored_.exchange(true)) return;
  // The test comes before the decrement: three records give 2, 1, 0, and an empty table gives no
  // pass although size_t cannot go below zero.
  for (size_t i = count_.load(); i-- > 0;) {
    const Undo& u = undos_[i];
    switch (u.kind) {
      case Kind::Write: WriteRaw(u.fd, u.bytes, u.length); break;
      case Kind::WriteAndFlush:
        WriteRaw(u.fd, u.bytes, u.length);
        tcdrain(u.fd);
        tcflush(u.inputFd, TCIFLUSH);
        break;
      case Kind::Modes: tcsetattr(u.fd, TCSAFLUSH, &u.modes); break;
      case Kind::Silence: ioctl(u.fd, KIOCSOUND, 0); break;
      case Kind::EndLine: {
        char bytes[40];
        // The notice goes first because clearing it moves the cursor, which the end row below must
        // place last.
        if (const int notice = noticeRow_.load(); notice > 0) {
          WriteRaw(u.fd, bytes, CursorToRow(bytes, notice));
          WriteRaw(u.fd, "\x1b[2K", 4);
        }
        if (const int row = endRow_.load(); row > 0) {
          WriteRaw(u.fd, bytes, CursorToRow(bytes, row));
          WriteRaw(u.fd, "\r\n", 2);
        }
        break;
      }
    }
  }
}

}  // namespace platform::terminal
