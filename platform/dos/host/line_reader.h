#pragma once
// Reads a text file line by line, by the DOS line rules, through a large buffer:
//   a carriage return (13) ends a line, and a line feed (10) right after it belongs to
//   that line end; a line feed anywhere else stays in the line, and so does a carriage
//   return right after such a line feed; byte 26 ends the file, it and all after it
//   unread; a last line without a carriage return counts.
// NUL bytes are dropped as if they were not there at all: they neither separate a
// carriage return from its line feed nor make a line of their own at the end.

#include <cstddef>
#include <memory>
#include <string>

namespace platform::detail {

class LineReader {
 public:
  // Takes over the open file descriptor and closes it when done.
  explicit LineReader(int fd);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line; DosError 62 when nothing is left. A failed read throws the
  // error number of the host's failure.
  std::string ReadLine();
  // True once nothing is left to read.
  bool AtEnd();

 private:
  // The next byte that is not NUL, without taking it; -1 at the end.
  int Peek();
  bool Fill();

  static constexpr size_t kBufferBytes = 64 * 1024;
  int fd_;
  std::unique_ptr<char[]> buffer_;
  size_t position_ = 0;
  size_t filled_ = 0;
  bool ended_ = false;  // the host's end of file or a byte 26 has been met
};

}  // namespace platform::detail
