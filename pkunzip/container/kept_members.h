#pragma once
// The members a listing of a damaged archive chose, laid out to be read back as they
// stand: fixed-size entries in archive order, then every name, extra field and comment
// in one stretch. A restore finds its member among them by views, as it does in a
// central directory, and builds the record of that member alone.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "pkunzip/container/archive_file.h"
#include "pkunzip/container/central_directory.h"
#include "pkunzip/container/entry_names.h"
#include "pkunzip/container/entry_record.h"

namespace pkunzip {

// One member's fields, in the program's own layout: a kept listing is only ever read by
// the very program that wrote it. Its texts start at textAt in the texts' stretch.
struct KeptEntry {
  uint64_t compressedSize = 0;
  uint64_t size = 0;
  uint64_t localHeaderOffset = 0;
  uint64_t textAt = 0;
  uint32_t crc = 0;
  uint32_t disk = 0;
  uint32_t externalAttributes = 0;
  uint32_t nameLength = 0;
  uint32_t extraLength = 0;
  uint32_t commentLength = 0;
  uint16_t madeBy = 0;
  uint16_t versionNeeded = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t dosTime = 0;
  uint16_t dosDate = 0;
  uint16_t internalAttributes = 0;
  uint8_t sizesKnown = 0;
  uint8_t unused = 0;
};
static_assert(std::is_trivially_copyable_v<KeptEntry> && sizeof(KeptEntry) % 8 == 0);

// The bytes that the entries of `records` and their texts take, and those bytes
// written at `out`.
size_t KeptMembersBytes(const std::vector<const EntryRecord*>& records);
void LayOutKeptMembers(const std::vector<const EntryRecord*>& records, unsigned char* out);

class KeptMembers {
 public:
  // The `count` members that LayOutKeptMembers wrote at `at` in `bytes`, up to `end`;
  // nothing unless the entries and every text they point at lie there.
  static std::optional<KeptMembers> Adopt(ReadBytes bytes, size_t at, size_t end, uint64_t count);

  size_t Count() const { return count_; }
  // Views into the kept bytes, valid as long as they are.
  EntryNameFields NameFields(size_t index) const;
  EntryRecord Record(size_t index) const;
  EntrySpan SpanOf(size_t index) const;

 private:
  KeptMembers(ReadBytes bytes, size_t entriesAt, size_t textsAt, size_t count);
  KeptEntry Entry(size_t index) const;
  const char* Texts(const KeptEntry& entry) const;

  ReadBytes bytes_;
  size_t entriesAt_ = 0;
  size_t textsAt_ = 0;
  size_t count_ = 0;
};

}  // namespace pkunzip
