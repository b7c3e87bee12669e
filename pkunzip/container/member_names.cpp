#include "pkunzip/container/member_names.h"

#include <zlib.h>

#include <map>
#include <optional>

#include "pkunzip/container/extra_fields.h"
#include "pkunzip/container/zip_layout.h"
#include "pkunzip/decoders/little_endian.h"
#include "platform/cp437.h"

namespace pkunzip {

namespace {

// Host systems of the "made by" field whose writers store code page 437 (or the
// OEM code page of the day) in unflagged names.
bool CodePageHost(uint8_t host) {
  constexpr uint8_t kMsDos = 0, kOs2Hpfs = 6, kNtfs = 11, kVfat = 14;
  return host == kMsDos || host == kOs2Hpfs || host == kNtfs || host == kVfat;
}

bool PlainAscii(std::string_view text) {
  for (const char ch : text) {
    if (static_cast<uint8_t>(ch) >= 0x80) return false;
  }
  return true;
}

// A name ends at its first NUL byte, as C writers and readers take it: what follows
// is no part of it (unzip and Python's zipfile read it so).
std::string_view UpToNul(std::string_view name) { return name.substr(0, name.find('\0')); }

std::optional<std::string_view> UnicodePath(const EntryNameFields& entry) {
  if (entry.extra.empty()) return std::nullopt;
  const auto field = FindExtraField(entry.extra, extra_id::UnicodePath);
  if (!field || field->size() < 5 || (*field)[0] != 1) return std::nullopt;
  // The field belongs to the name it was written for: one renamed since keeps its own.
  const auto nameCrc = static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(entry.name.data()), static_cast<uInt>(entry.name.size())));
  if (Get32(reinterpret_cast<const unsigned char*>(field->data()) + 1) != nameCrc) return std::nullopt;
  const std::string_view name = UpToNul(field->substr(5));
  if (!WellFormedUtf8(name)) return std::nullopt;
  return name;
}

}  // namespace

bool WellFormedUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<uint8_t>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t character = 0;
    const size_t length = platform::DecodeUtf8(text, i, character);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

EntryNameFields NameFieldsOf(const EntryRecord& entry) {
  return {entry.name, entry.extra, entry.flags, entry.madeBy, entry.externalAttributes};
}

StoredName StoredNameOf(const EntryNameFields& entry) {
  const std::string_view raw = UpToNul(entry.name);
  if ((entry.flags & zip::kUtf8Flag) != 0 && WellFormedUtf8(raw)) return {raw, true};
  if (const auto unicode = UnicodePath(entry)) return {*unicode, true};
  // Plain ASCII reads the same either way; code page 437 is the cheaper path.
  if (!PlainAscii(raw) && !CodePageHost(static_cast<uint8_t>(entry.madeBy >> 8)) && WellFormedUtf8(raw)) {
    return {raw, true};
  }
  return {raw, false};
}


namespace {

bool IsSeparator(char ch) { return ch == '/' || ch == '\\'; }

bool HasDriveLetter(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

}  // namespace

uint8_t MatchByte(char ch) {
  if (IsSeparator(ch)) return '\\';
  return platform::FoldCase(static_cast<uint8_t>(ch));
}

MemberName NameFromEntry(std::string_view stored, bool utf8) {
  MemberName name;
  AppendListedName(name.listed, stored, utf8);
  name.host = HostNameOf(stored, utf8);
  return name;
}

std::string HostNameOf(std::string_view stored, bool utf8) {
  return utf8 ? std::string(stored) : platform::Cp437ToUtf8(stored);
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
  // Landing path -> the last member that lands there.
  std::map<std::string, const Candidate*> lastByHostPath;
  for (const Candidate* member : matching) {
    if (anyExact && !NamesEqualExactly(request, member->name.listed)) continue;
    const Candidate*& last = lastByHostPath[LandingPath(member->name.host)];
    if (last == nullptr || last->index < member->index) last = member;
  }
  std::vector<Candidate> chosen;
  for (const Candidate* member : matching) {
    if (lastByHostPath[LandingPath(member->name.host)] == member) chosen.push_back(*member);
  }
  return chosen;
}

std::optional<RestorePath> RestorePathOf(std::string_view hostName) {
  if (hostName.find('\0') != std::string_view::npos) return std::nullopt;
  RestorePath path;
  if (HasDriveLetter(hostName)) {
    hostName.remove_prefix(2);
    path.unsafePartsDropped = true;
  }
  if (!hostName.empty() && IsSeparator(hostName.front())) path.unsafePartsDropped = true;
  size_t start = 0;
  for (size_t i = 0; i <= hostName.size(); ++i) {
    if (i < hostName.size() && !IsSeparator(hostName[i])) continue;
    const std::string_view component = hostName.substr(start, i - start);
    start = i + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      path.unsafePartsDropped = true;
      continue;
    }
    path.components.emplace_back(component);
  }
  return path;
}

bool LandsNowhere(std::string_view hostName) {
  if (HasDriveLetter(hostName)) hostName.remove_prefix(2);
  // Each part is empty, "." or ".." exactly when it holds nothing but one or two dots.
  size_t dots = 0;
  for (const char ch : hostName) {
    if (IsSeparator(ch)) {
      dots = 0;
    } else if (ch != '.' || ++dots > 2) {
      return false;
    }
  }
  return true;
}

std::string LandingPath(std::string_view hostName) {
  const auto path = RestorePathOf(hostName);
  return path ? LandingPathOf(*path) : std::string(hostName);
}

std::string LandingPathOf(const RestorePath& path) {
  std::string joined;
  for (const auto& component : path.components) {
    if (!joined.empty()) joined += '/';
    joined += component;
  }
  return joined;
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
