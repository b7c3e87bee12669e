#include <cmath>

#include "driver/arcpick2.h"
#include "platform/dos/dos_files.h"
#include "platform/platform.h"
#include "screen/screen.h"

namespace driver {

void CenterLine(const std::string& text, const int16_t& row, const int16_t& attribute) {
  const auto spare = static_cast<int16_t>(80 - static_cast<int16_t>(text.size()));
  // Half a column goes to the even neighbour (the default rounding mode).
  const auto column = static_cast<int16_t>(std::nearbyint(spare / 2.0));
  screen::PrintAt(text, row, column, attribute);
}

int16_t FileExists(const std::string& path) {
  // Every kind of entry qualifies: read-only, hidden, system, label, directory, archive.
  return platform::Current().files.FindFirst(path, platform::attribute::AnyEntry) == platform::find::Found ? -1 : 0;
}

void FixSlashes(std::string& s) {
  const size_t n = s.size();
  for (size_t i = 0; i < n; ++i) {
    if (s[i] == '/') s[i] = '\\';
  }
}

}  // namespace driver
