// Whether a terminal can place the cursor, from TERM and the terminfo database (read
// directly: only one capability is wanted, and no library needs to be loaded for it).

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/terminal_settings.h"

namespace platform::terminal {
namespace {

constexpr uint16_t kLegacyMagic = 0432, kWideNumbersMagic = 01036;
constexpr int kCursorAddress = 10;  // "cup", the eleventh string capability

std::vector<std::string> TerminfoFolders() {
  std::vector<std::string> folders;
  if (const char* own = std::getenv("TERMINFO"); own != nullptr && *own != '\0') folders.emplace_back(own);
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    folders.push_back(std::string(home) + "/.terminfo");
  }
  const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
  if (const char* dirs = std::getenv("TERMINFO_DIRS"); dirs != nullptr && *dirs != '\0') {
    std::string_view rest = dirs;
    for (;;) {
      const size_t colon = rest.find(':');
      const std::string_view part = rest.substr(0, colon);
      if (part.empty()) folders.insert(folders.end(), system.begin(), system.end());
      else folders.emplace_back(part);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  } else {
    folders.insert(folders.end(), system.begin(), system.end());
  }
  return folders;
}

uint16_t Word(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

// Whether the compiled entry has cursor addressing; nothing for a file that is no entry.
std::optional<bool> HasCursorAddress(const std::string& bytes) {
  if (bytes.size() < 12) return std::nullopt;
  const uint16_t magic = Word(bytes, 0);
  if (magic != kLegacyMagic && magic != kWideNumbersMagic) return std::nullopt;
  const size_t names = Word(bytes, 2), booleans = Word(bytes, 4), numbers = Word(bytes, 6),
               strings = Word(bytes, 8);
  size_t at = 12 + names + booleans;
  at += at % 2;
  at += numbers * (magic == kWideNumbersMagic ? 4 : 2);
  if (strings <= kCursorAddress) return false;
  at += 2 * kCursorAddress;
  if (at + 2 > bytes.size()) return std::nullopt;
  const uint16_t offset = Word(bytes, at);
  return offset != 0xFFFF && offset != 0xFFFE;  // absent or cancelled
}

}  // namespace

bool TerminalPlacesTheCursor(const char* term) {
  if (term == nullptr || *term == '\0') return false;
  const std::string name = term;
  if (name == "dumb") return false;
  if (name.find('/') != std::string::npos || name == "." || name == "..") return true;  // not looked up
  char hex[3];
  static constexpr char kDigits[] = "0123456789abcdef";
  hex[0] = kDigits[static_cast<uint8_t>(name[0]) >> 4];
  hex[1] = kDigits[static_cast<uint8_t>(name[0]) & 15];
  hex[2] = '\0';
  for (const std::string& folder : TerminfoFolders()) {
    for (const std::string& sub : {std::string(1, name[0]), std::string(hex)}) {
      std::ifstream file(folder + "/" + sub + "/" + name, std::ios::binary);
      if (!file) continue;
      std::string bytes(64 * 1024, '\0');
      file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      bytes.resize(static_cast<size_t>(file.gcount()));
      if (const auto has = HasCursorAddress(bytes)) return *has;
    }
  }
  return true;  // no entry: an unknown terminal is taken to speak ANSI, as most do
}

}  // namespace platform::terminal
