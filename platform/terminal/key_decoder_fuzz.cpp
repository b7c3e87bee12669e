// Fuzzes the terminal key decoder: arbitrary bytes must decode into well-formed keys
// (one character, or NUL and a scan code) and mouse reports on the screen, leave
// nothing pending once the terminal has been quiet, and decode the same whether they
// arrive in one read or byte by byte a millisecond apart.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/terminal/input_decoder.h"

namespace {

using platform::terminal::InputDecoder;
using platform::terminal::InputEvent;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "key decoder: %s\n", what);
  std::abort();
}

void Append(std::vector<InputEvent>& all, std::vector<InputEvent> more) {
  for (auto& event : more) all.push_back(std::move(event));
}

bool Same(const std::vector<InputEvent>& a, const std::vector<InputEvent>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].key != b[i].key || (a[i].IsMouse() && !(a[i].mouse == b[i].mouse))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  const bool utf8 = bytes[0] & 1;
  const std::string input(reinterpret_cast<const char*>(bytes) + 1, size - 1);

  InputDecoder whole(utf8);
  std::vector<InputEvent> fromWhole = whole.Feed(input, 1000);
  Append(fromWhole, whole.Idle(1000));
  if (whole.Pending()) Fail("bytes still pending after a quiet second");

  InputDecoder split(utf8);
  std::vector<InputEvent> fromSplit;
  for (char byte : input) Append(fromSplit, split.Feed(std::string(1, byte), 1));
  Append(fromSplit, split.Idle(1000));
  if (split.Pending()) Fail("bytes still pending after a quiet second (split)");

  for (const InputEvent& event : fromWhole) {
    if (event.IsMouse()) {
      if (event.mouse.column < 1 || event.mouse.row < 1) Fail("a mouse report off the screen");
      if (event.mouse.buttons < 0 || event.mouse.buttons > 7) Fail("mouse buttons out of range");
    } else if (!(event.key.size() == 1 || (event.key.size() == 2 && event.key[0] == '\0'))) {
      Fail("a key that is neither one character nor NUL and a scan code");
    }
  }
  if (!Same(fromWhole, fromSplit)) Fail("one read and byte by byte decode differently");
  return 0;
}
