/*
 * Reads text in lines from a descriptor that it owns and closes. Peek finds the next usable byte
 * without consuming it, calling Fill when the buffer is used up, and ReadLine takes bytes from the
 * buffer behind it.
 */
#include "platform/text_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/errors.h"

namespace platform::detail {

namespace {
constexpr char kNul = 0, kLineFeed = 10, kReturn = 13, kEndOfFile = 26;

bool IsSpecial(char ch) {
  return ch == kNul || ch == kLineFeed || ch == kReturn || ch == kEndOfFile;
}
}  // namespace

TextInput::TextInput(int fd) : fd_(fd), buffer_(new char[kBufferBytes]) {}

TextInput::~TextInput() { ::close(fd_); }

bool TextInput::Fill() {
  if (ended_) return false;
  while (true) {
    const ssize_t got = ::read(fd_, buffer_.get(), kBufferBytes);
    if (got > 0) {
      position_ = 0;
      filled_ = static_cast<size_t>(got);
      return true;
    }
    if (got == 0) {
      ended_ = true;
      position_ = filled_ = 0;
      return false;
    }
    if (errno != EINTR) {
      const int failure = errno;
      throw DosError(ErrorFromErrno(failure), std::strerror(failure));
    }
  }
}

int TextInput::Peek() {
  while (true) {
    if (position_ == filled_ && !Fill()) return -1;
    const char ch = buffer_[position_];
    if (ch == kNul) {
      ++position_;
      continue;
    }
    if (ch == kEndOfFile) {
      ended_ = true;
      // Emptying the buffer drops whatever follows the end mark; later calls reach Fill, which
      // ended_ stops from reading again.
      position_ = filled_ = 0;
      return -1;
    }
    // Unsigned, so that byte 255 is not mistaken for the -1 of the end.
    return static_cast<unsigned char>(ch);
  }
}

bool TextInput::AtEnd() { return Peek() < 0; }

std::string TextInput::ReadLine() {
  if (AtEnd()) throw DosError(error::InputPastEndOfFile);
  std::string line;
  bool afterLoneLineFeed = false;
  while (true) {
    const int next = Peek();
    if (next < 0) return line;  // a last line without a carriage return
    // Take the run of ordinary bytes in one go.
    const char* run = buffer_.get() + position_;
    // The run also stops at the end of the buffer; the next Peek refills it, so a line may be
    // longer than the buffer.
    size_t length = 0;
    while (position_ + length < filled_ && !IsSpecial(run[length])) ++length;
    if (length > 0) {
      line.append(run, length);
      position_ += length;
      afterLoneLineFeed = false;
      continue;
    }
    ++position_;
    if (next == kLineFeed) {
      line += kLineFeed;
      // A lone line feed belongs to the text: "a", LF, CR, "b", CR is one line holding a, LF, CR,
      // b.
      afterLoneLineFeed = true;
    } else if (afterLoneLineFeed) {  // a carriage return right after a lone line feed
      line += kReturn;
      afterLoneLineFeed = false;
    } else {
      // Peek refills if needed, so a CR LF pair split between two reads still counts as one line
      // end.
      if (Peek() == kLineFeed) ++position_;
      return line;
    }
  }
}

}  // namespace platform::detail
