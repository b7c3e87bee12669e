// The member list: "list.txt" read in two passes into items, then sorted.

#include <algorithm>
#include <cstring>
#include <utility>

#include "driver/arcpick2.h"
#include "driver/attempt.h"
#include "platform/cp437.h"
#include "platform/platform.h"

namespace driver {
namespace {

// Byte order of the names as if each were padded with blanks to one common width:
// byte by byte, unsigned; past the shorter name's end the longer one's bytes meet
// blanks, so "AB" sorts after "AB\t" and before "ABC". Items are kept without the
// padding, and this is the order the padded items would have.
bool PaddedLess(const std::string& a, const std::string& b) {
  const size_t common = std::min(a.size(), b.size());
  if (const int order = std::memcmp(a.data(), b.data(), common); order != 0) return order < 0;
  const std::string& longer = a.size() > b.size() ? a : b;
  for (size_t i = common; i < longer.size(); ++i) {
    const auto byte = static_cast<unsigned char>(longer[i]);
    if (byte != ' ') return (byte > ' ') == (&longer == &b);
  }
  return false;
}

[[noreturn]] void RefuseList(const char* place) {
  // A count or a name length past 16 bits does not fit the program's arrays.
  State().Place = place;
  ErrorHandler(platform::error::OutOfMemory);
  // The handler ends the run for every number but disk not ready.
  ExitProgram(255);
}

int OpenList() {
  return Attempt("LoadMemberList: opening list.txt",
                 [] { return platform::Current().files.OpenForInput("list.txt"); });
}

std::string ReadLine(int fileNumber) {
  return Attempt("LoadMemberList: reading list.txt",
                 [fileNumber] { return platform::Current().files.LineInput(fileNumber); });
}

bool AtEnd(int fileNumber) {
  return Attempt("LoadMemberList: reading list.txt",
                 [fileNumber] { return platform::Current().files.Eof(fileNumber); });
}

void CloseList(int fileNumber) {
  Attempt("LoadMemberList: closing list.txt",
          [fileNumber] { platform::Current().files.Close(fileNumber); });
}

}  // namespace

void LoadMemberList() {
  ProgramState& state = State();

  // First pass: count the lines and measure the longest name, one line at a time.
  int fileNumber = OpenList();
  state.ItemCount = 0;
  state.ItemWidth = 0;
  bool atEnd = false;
  do {
    const size_t length = platform::WithoutTrailingBlanks(ReadLine(fileNumber)).size();
    if (length > static_cast<size_t>(kMaxItems)) RefuseList("LoadMemberList: name too long");
    state.ItemWidth = std::max(state.ItemWidth, static_cast<int16_t>(length));
    ++state.ItemCount;
    atEnd = AtEnd(fileNumber);
    if (!atEnd && state.ItemCount == kMaxItems) RefuseList("LoadMemberList: too many members");
  } while (!atEnd);
  CloseList(fileNumber);

  // Second pass: the items, created once at their final size. Each holds its name
  // alone: padding every item to the longest name would cost the longest name's
  // length once per member, and the order and the tag list do without it.
  fileNumber = OpenList();
  state.Items.assign(static_cast<size_t>(state.ItemCount) + 1, std::string{});
  for (int i = 1; i <= state.ItemCount; ++i) {
    std::string line = ReadLine(fileNumber);
    line.resize(platform::WithoutTrailingBlanks(line).size());
    line.shrink_to_fit();
    state.Items[static_cast<size_t>(i)] = std::move(line);
  }
  CloseList(fileNumber);

  state.Tags.assign(state.Items.size(), 0);
  SortItems(state.Items, state.ItemCount);
}

void SortItems(std::vector<std::string>& items, const int16_t& count) {
  if (count < 2) return;
  // O(n log n) whatever the order the archive holds its members in. Items that
  // compare equal are the same string, so which of them ends up first cannot be seen.
  // The strings move their buffers, not their text.
  std::sort(items.begin() + 1, items.begin() + 1 + count, PaddedLess);
}

}  // namespace driver
