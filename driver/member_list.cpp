// The member list: "list.txt" read in two passes into padded items, then sorted.

#include <algorithm>
#include <cstring>
#include <utility>

#include "driver/arcpick2.h"
#include "driver/attempt.h"
#include "platform/cp437.h"
#include "platform/platform.h"

namespace driver {
namespace {

// Byte by byte, unsigned, over the shorter length; on an equal prefix the shorter is smaller.
bool Greater(const std::string& a, const std::string& b) {
  const size_t common = std::min(a.size(), b.size());
  const int order = std::memcmp(a.data(), b.data(), common);
  return order != 0 ? order > 0 : a.size() > b.size();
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

  // Second pass: the items, created once at their final size.
  fileNumber = OpenList();
  state.Items.assign(static_cast<size_t>(state.ItemCount) + 1, std::string{});
  const auto width = static_cast<size_t>(state.ItemWidth);
  for (int i = 1; i <= state.ItemCount; ++i) {
    std::string line = ReadLine(fileNumber);
    line.resize(width, ' ');  // cuts only trailing blanks, fills with blanks
    state.Items[static_cast<size_t>(i)] = std::move(line);
  }
  CloseList(fileNumber);

  state.Tags.assign(state.Items.size(), 0);
  SortItems(state.Items, state.ItemCount);
}

void SortItems(std::vector<std::string>& items, const int16_t& count) {
  const int n = count;
  for (int gap = n / 2; gap > 0; gap /= 2) {
    for (int i = gap; i <= n - 1; ++i) {
      for (int j = i - gap + 1; j >= 1; j -= gap) {
        auto& lower = items[static_cast<size_t>(j)];
        auto& upper = items[static_cast<size_t>(j + gap)];
        if (!Greater(lower, upper)) break;
        std::swap(lower, upper);  // moves the strings' buffers, not their text
      }
    }
  }
}

}  // namespace driver
