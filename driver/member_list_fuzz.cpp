// Fuzzes LoadMemberList with arbitrary "list.txt" contents on the virtual platform:
// no crash, and whenever the list loads, Items and Tags hold what the program relies
// on (one entry per line plus the unused 0, no item with trailing blanks or longer
// than ItemWidth and one as long, sorted by unsigned bytes as the items padded to
// ItemWidth would be, every tag 0). Errors end through the handler, which is fine.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "driver/arcpick2.h"
#include "platform/virtual/virtual_platform.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "member list: %s\n", what);
  std::abort();
}

bool ByteLess(std::string a, std::string b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  // A static, not a leaked one: its drive C folder goes when the run ends.
  static platform::virt::VirtualPlatform platformForRun;
  platform::virt::VirtualPlatform* vp = &platformForRun;
  {
    std::ofstream out(vp->DriveC() / "list.txt", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  }
  driver::InstallErrorHandler();
  try {
    driver::LoadMemberList();
  } catch (const platform::ProgramExit&) {
    vp->files->CloseAll();
    return 0;  // refused through the error handler (empty list, too many lines)
  } catch (const platform::virt::ScriptExhausted&) {
    vp->files->CloseAll();
    return 0;
  }
  const driver::ProgramState& state = driver::State();
  if (state.ItemCount < 1) Fail("a loaded list without members");
  const size_t entries = static_cast<size_t>(state.ItemCount) + 1;
  if (state.Items.size() != entries || state.Tags.size() != entries) Fail("arrays not sized to ItemCount");
  if (!state.Items[0].empty() || state.Tags[0] != 0) Fail("entry 0 is used");
  const auto width = static_cast<size_t>(state.ItemWidth);
  const auto padded = [width](const std::string& item) { return item + std::string(width - item.size(), ' '); };
  bool widthReached = width == 0;
  for (size_t i = 1; i < entries; ++i) {
    const std::string& item = state.Items[i];
    if (item.size() > width) Fail("an item longer than ItemWidth");
    if (!item.empty() && item.back() == ' ') Fail("an item with trailing blanks");
    if (state.Tags[i] != 0) Fail("a tag set after loading");
    if (i > 1 && ByteLess(padded(item), padded(state.Items[i - 1]))) Fail("items out of byte order");
    if (item.size() == width) widthReached = true;
  }
  if (!widthReached) Fail("ItemWidth longer than every name");
  return 0;
}
