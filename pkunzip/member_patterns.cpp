/*
 * Picks the members of an archive that a DOS pattern asks for. Each entry is first put in its
 * listed form, and only what counts as a member there is compared. Pattern and listed name are
 * split at their separators and matched name by name; the matches are then thinned to the last one
 * per landing path.
 */
#include "pkunzip/member_patterns.h"

#include <map>
#include <string>

#include "pkunzip/container/member_names.h"
#include "pkunzip/listing.h"
#include "platform/cp437.h"
#include "platform/dos/dos_wildcard.h"

namespace pkunzip {

namespace {

bool IsSeparator(char ch) { return ch == '\\' || ch == '/'; }

// The loop runs one step past the end to close the last name, so the result is never empty: "A/"
// gives "A" and "". The names point into `path` and last only as long as its bytes.
std::vector<std::string_view> NamesOf(std::string_view path) {
  std::vector<std::string_view> names;
  size_t start = 0;
  for (size_t at = 0; at <= path.size(); ++at) {
    if (at == path.size() || IsSeparator(path[at])) {
      names.push_back(path.substr(start, at - start));
      start = at + 1;
    }
  }
  return names;
}

}  // namespace

bool IsMemberPattern(std::string_view request) { return platform::detail::HasWildcards(request); }

bool MatchesMemberPattern(std::string_view pattern, std::string_view listed) {
  pattern = platform::WithoutTrailingBlanks(pattern);
  listed = platform::WithoutTrailingBlanks(listed);
  const std::vector<std::string_view> patternNames = NamesOf(pattern);
  const std::vector<std::string_view> names = NamesOf(listed);
  if (patternNames.size() == 1) return platform::detail::MatchesWildcard(pattern, names.back());
  if (patternNames.size() != names.size()) return false;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!platform::detail::MatchesWildcard(patternNames[i], names[i])) return false;
  }
  return true;
}

std::vector<Candidate> MembersMatchingPattern(const Archive& archive, std::string_view pattern) {
  std::vector<Candidate> matching;
  std::string listed;
  for (size_t index = 0; index < archive.Count(); ++index) {
    const EntryNameFields entry = archive.NameFields(index);
    StoredName name;
    if (ListedFormOf(entry, listed, name) != ListedAs::Member) continue;
    if (MatchesMemberPattern(pattern, listed)) {
      matching.push_back(Candidate{index, {listed, HostNameOf(name.bytes, name.utf8)}});
    }
  }
  // Landing path -> archive index of the last member that lands there.
  std::map<std::string, size_t> lastByLanding;
  // Matches come in rising index order, so plain assignment leaves the last one.
  for (const Candidate& member : matching) lastByLanding[LandingPath(member.name.host)] = member.index;
  std::vector<Candidate> chosen;
  for (Candidate& member : matching) {
    // The landing path is computed before the move takes the member's strings away.
    if (lastByLanding[LandingPath(member.name.host)] == member.index) chosen.push_back(std::move(member));
  }
  return chosen;
}

}  // namespace pkunzip
