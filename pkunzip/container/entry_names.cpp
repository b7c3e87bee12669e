#include "pkunzip/container/entry_names.h"

#include <zlib.h>

#include <optional>

#include "pkunzip/container/extra_fields.h"
#include "pkunzip/decoders/little_endian.h"
#include "pkunzip/container/zip_layout.h"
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

}  // namespace pkunzip
