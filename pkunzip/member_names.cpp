#include "pkunzip/member_names.h"

#include <map>

#include "platform/cp437.h"

namespace pkunzip {

namespace {

bool IsSeparator(char ch) { return ch == '/' || ch == '\\'; }

uint8_t MatchByte(char ch) {
  if (IsSeparator(ch)) return '\\';
  return platform::FoldCase(static_cast<uint8_t>(ch));
}

std::string UnifiedSeparators(std::string_view name) {
  std::string out(name);
  for (char& ch : out) {
    if (ch == '\\') ch = '/';
  }
  return out;
}

}  // namespace

MemberName NameFromArchive(std::string_view raw, std::string_view strictUtf8) {
  // They are the same for flagged UTF-8, and for plain ASCII, which reads the same either way.
  return NameFromEntry(raw, raw == strictUtf8);
}

MemberName NameFromEntry(std::string_view stored, bool utf8) {
  MemberName name;
  AppendListedName(name.listed, stored, utf8);
  name.host = utf8 ? std::string(stored) : platform::Cp437ToUtf8(stored);
  return name;
}

void AppendListedName(std::string& list, std::string_view stored, bool utf8) {
  const size_t start = list.size();
  if (utf8) {
    list += platform::Utf8ToCp437(stored);
  } else {
    list.append(stored);
  }
  // The list's own line rules would cut the name at these bytes, or drop a NUL and
  // so list a name that no request could ever match.
  for (size_t i = start; i < list.size(); ++i) {
    if (list[i] == '\r' || list[i] == '\n' || list[i] == '\x1a' || list[i] == '\0') list[i] = '?';
  }
}

bool IsDirectoryName(std::string_view name) { return !name.empty() && IsSeparator(name.back()); }

bool NamesMatch(std::string_view request, std::string_view listed) {
  request = platform::WithoutTrailingBlanks(request);
  listed = platform::WithoutTrailingBlanks(listed);
  if (request.size() != listed.size()) return false;
  for (size_t i = 0; i < request.size(); ++i) {
    if (MatchByte(request[i]) != MatchByte(listed[i])) return false;
  }
  return true;
}

bool NamesEqualExactly(std::string_view request, std::string_view listed) {
  request = platform::WithoutTrailingBlanks(request);
  listed = platform::WithoutTrailingBlanks(listed);
  if (request.size() != listed.size()) return false;
  for (size_t i = 0; i < request.size(); ++i) {
    const bool same = request[i] == listed[i] || (IsSeparator(request[i]) && IsSeparator(listed[i]));
    if (!same) return false;
  }
  return true;
}

std::vector<Candidate> ChooseMembers(std::string_view request, const std::vector<Candidate>& members) {
  std::vector<const Candidate*> matching;
  bool anyExact = false;
  for (const auto& member : members) {
    if (!NamesMatch(request, member.name.listed)) continue;
    matching.push_back(&member);
    anyExact = anyExact || NamesEqualExactly(request, member.name.listed);
  }
  // Host path with unified separators -> the last member that lands there.
  std::map<std::string, const Candidate*> lastByHostPath;
  for (const Candidate* member : matching) {
    if (anyExact && !NamesEqualExactly(request, member->name.listed)) continue;
    const Candidate*& last = lastByHostPath[UnifiedSeparators(member->name.host)];
    if (last == nullptr || last->index < member->index) last = member;
  }
  std::vector<Candidate> chosen;
  for (const Candidate* member : matching) {
    if (lastByHostPath[UnifiedSeparators(member->name.host)] == member) chosen.push_back(*member);
  }
  return chosen;
}

std::optional<std::vector<std::string>> SafeComponents(std::string_view hostName) {
  if (hostName.empty() || IsSeparator(hostName.front())) return std::nullopt;
  if (hostName.size() >= 2 && hostName[1] == ':' &&
      ((hostName[0] >= 'A' && hostName[0] <= 'Z') || (hostName[0] >= 'a' && hostName[0] <= 'z'))) {
    return std::nullopt;
  }
  std::vector<std::string> components;
  size_t start = 0;
  for (size_t i = 0; i <= hostName.size(); ++i) {
    if (i < hostName.size() && !IsSeparator(hostName[i])) continue;
    std::string component(hostName.substr(start, i - start));
    // A NUL would cut the name short on the host: another file than the one named.
    if (component.empty() || component == "." || component == ".." || component.find('\0') != std::string::npos) {
      return std::nullopt;
    }
    components.push_back(std::move(component));
    start = i + 1;
  }
  return components;
}

std::string Printable(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t character = 0;
    const size_t length = platform::DecodeUtf8(utf8, i, character);
    // C0 and C1 controls and broken sequences: a terminal could take them for commands.
    if (length == 0 || character < 0x20 || (character >= 0x7F && character < 0xA0)) {
      out += '?';
      i += length == 0 ? 1 : length;
      continue;
    }
    out.append(utf8.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace pkunzip
