/*
 * Matches a name against a DOS pattern with one left-to-right scan that goes back to the latest
 * star on a mismatch. MatchesWildcard runs that scan on the whole pattern and, if it fails, once
 * more without a closing ".*".
 */
#include "platform/dos/dos_wildcard.h"

#include <cstdint>

#include "platform/cp437.h"

namespace platform::detail {

bool HasWildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

namespace {

bool SameLetter(char a, char b) {
  return FoldCase(static_cast<uint8_t>(a)) == FoldCase(static_cast<uint8_t>(b));
}

// Greedy matching with a return to the last "*": linear in practice, and never
// exponential whatever the pattern.
bool Matches(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0;
  size_t starAt = std::string_view::npos, resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || SameLetter(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (starAt != std::string_view::npos) {
      // Lets the last star take one more character and tries again: for "*.ZIP" on "a.b.zip", the
      // mismatch of Z with b moves resumeAt from 1 to 2.
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  if (Matches(pattern, name)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*") {
    return Matches(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

}  // namespace platform::detail
