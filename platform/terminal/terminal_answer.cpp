#include "platform/terminal/terminal_answer.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/terminal/terminal_io.h"

namespace platform::terminal {
namespace {

// The parameters of the first "ESC [ <mark> digits;... c" in the bytes, if complete.
std::optional<std::vector<long>> Answer(std::string_view bytes, char mark) {
  const std::string start = std::string("\x1b[") + mark;
  for (size_t at = bytes.find(start); at != std::string_view::npos; at = bytes.find(start, at + 1)) {
    std::vector<long> values{0};
    for (size_t i = at + start.size(); i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c >= '0' && c <= '9') {
        if (values.back() < 1000000) values.back() = values.back() * 10 + (c - '0');
      } else if (c == ';') {
        values.push_back(0);
      } else if (c == 'c') {
        return values;
      } else {
        break;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<ColourMode> ColoursFromAnswer(std::string_view bytes) {
  const auto answer = Answer(bytes, '>');
  if (!answer || answer->size() < 2) return std::nullopt;
  const long kind = (*answer)[0], version = (*answer)[1];
  switch (kind) {
    case 0: case 41:  // xterm (as a VT100 or a VT420), its version its patch number
      if (version >= 331) return ColourMode::TrueColour;
      if (version >= 111) return ColourMode::Palette256;
      return std::nullopt;
    case 1: case 65:  // VTE (0.36 answers 3600), kitty (4000 on), foot (10000 on)
      if (version >= 3600) return ColourMode::TrueColour;
      return std::nullopt;
    case 83: case 84:  // screen ('S'), tmux ('T')
      return ColourMode::Palette256;
    default: return std::nullopt;
  }
}

std::string AskTerminal(int inFd, int outFd, int limitMs) {
  std::string bytes;
  if (!WriteAll(outFd, kTerminalQuery)) return bytes;
  const long long deadline = MonotonicMs() + limitMs;
  // The primary attributes' answer comes last: once it is there, so is the other.
  while (!Answer(bytes, '?')) {
    const long long left = deadline - MonotonicMs();
    if (left <= 0) break;
    pollfd fd{inFd, POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char chunk[256];
    const ssize_t n = read(inFd, chunk, sizeof chunk);
    if (n <= 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  return bytes;
}

}  // namespace platform::terminal
