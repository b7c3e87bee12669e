#include "platform/dos/host/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/errors.h"

namespace platform::detail {

namespace {
constexpr char kNul = 0, kLineFeed = 10, kReturn = 13, kEndOfFile = 26;

bool IsSpecial(char ch) {
  return ch == kNul || ch == kLineFeed || ch == kReturn || ch == kEndOfFile;
}

// The length of the run of ordinary bytes at the start of text. Every special byte is
// below 32, so eight bytes at a time are passed over while none of them is: text has
// few control characters, and lists are read twice.
size_t OrdinaryRun(const char* text, size_t length) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighBits = 0x8080808080808080ull;
  size_t run = 0;
  while (true) {
    while (run + 8 <= length) {
      uint64_t word;
      std::memcpy(&word, text + run, 8);
      if (((word - 32 * kOnes) & ~word & kHighBits) != 0) break;  // some byte below 32
      run += 8;
    }
    // Byte by byte through the word that holds a control character (a tab, say).
    const size_t wordEnd = std::min(length, run + 8);
    while (run < wordEnd && !IsSpecial(text[run])) ++run;
    if (run < wordEnd || run == length) return run;
  }
}
}  // namespace

LineReader::LineReader(int fd) : fd_(fd), buffer_(new char[kBufferBytes]) {}

LineReader::~LineReader() { ::close(fd_); }

bool LineReader::Fill() {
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

int LineReader::Peek() {
  while (true) {
    if (position_ == filled_ && !Fill()) return -1;
    const char ch = buffer_[position_];
    if (ch == kNul) {
      ++position_;
      continue;
    }
    if (ch == kEndOfFile) {
      ended_ = true;
      position_ = filled_ = 0;
      return -1;
    }
    return static_cast<unsigned char>(ch);
  }
}

bool LineReader::AtEnd() { return Peek() < 0; }

std::string LineReader::ReadLine() {
  if (AtEnd()) throw DosError(error::InputPastEndOfFile);
  std::string line;
  bool afterLoneLineFeed = false;
  while (true) {
    const int next = Peek();
    if (next < 0) return line;  // a last line without a carriage return
    // Take the run of ordinary bytes in one go.
    const char* run = buffer_.get() + position_;
    const size_t length = OrdinaryRun(run, filled_ - position_);
    if (length > 0) {
      line.append(run, length);
      position_ += length;
      afterLoneLineFeed = false;
      continue;
    }
    ++position_;
    if (next == kLineFeed) {
      line += kLineFeed;
      afterLoneLineFeed = true;
    } else if (afterLoneLineFeed) {  // a carriage return right after a lone line feed
      line += kReturn;
      afterLoneLineFeed = false;
    } else {
      if (Peek() == kLineFeed) ++position_;
      return line;
    }
  }
}

}  // namespace platform::detail
