#pragma once
// The members a listing of a damaged archive chose, laid out to be read back as they
// stand: fixed-size entries in archive order, then every name, extra field and comment
// in one stretch. A restore finds its member among them by views, as it does in a
// central directory, and builds the record of that member alone.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "pkunzip/container/archive_file.h"
#include "pkunzip/container/central_directory.h"
#include "pkunzip/container/entry_record.h"
#include "pkunzip/container/member_names.h"

namespace pkunzip {
using KeptIdentity = std::array<uint64_t, 14>;
}

namespace pkunzip {

// One member in the program's own layout: a kept listing is only ever read by the very
// program that wrote it. What every member has is here; what most members found by
// their local headers lack (attributes, a writer's system other than the one its
// version gives, a disk, an extra field, a comment) is in a KeptDetails before the
// name, in the texts' stretch from textAt on, only where the member has any of it.
struct KeptEntry {
  uint64_t localHeaderOffset = 0;
  uint64_t compressedSize = 0;
  uint64_t size = 0;
  uint64_t textAt = 0;
  uint32_t crc = 0;
  uint16_t nameLength = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t dosTime = 0;
  uint16_t dosDate = 0;
  uint8_t versionNeeded = 0;  // the version's low byte; the high byte is in the details
  uint8_t form = 0;           // kept_form bits
};
static_assert(std::is_trivially_copyable_v<KeptEntry> && sizeof(KeptEntry) == 48);

struct KeptDetails {
  uint32_t externalAttributes = 0;
  uint32_t disk = 0;
  uint16_t madeBy = 0;
  uint16_t versionNeededHigh = 0;
  uint16_t internalAttributes = 0;
  uint16_t extraLength = 0;
  uint16_t commentLength = 0;
};
static_assert(std::is_trivially_copyable_v<KeptDetails>);

namespace kept_form {
inline constexpr uint8_t kSizesKnown = 1;
inline constexpr uint8_t kDetails = 2;       // a KeptDetails stands before the name
inline constexpr uint8_t kKeptBits = kSizesKnown | kDetails;
// What a scan knows of a member while it chooses; never kept.
inline constexpr uint8_t kDataWhole = 4;
inline constexpr uint8_t kEndUnknown = 8;
}  // namespace kept_form

// A kept member's texts: its details (all defaults when it has none), name, extra field
// and comment.
struct KeptTexts {
  KeptDetails details;
  std::string_view name;
  std::string_view extra;
  std::string_view comment;
};

// The texts of `entry` in the stretch that starts at `texts`, which the entry's fit.
KeptTexts TextsOf(const KeptEntry& entry, const char* texts);

// Room for a layout's stretches: a large one (the tens of thousands of members of a
// damaged archive) in huge pages, which cost a fraction of what as many small pages
// cost to fault in, zero and free; a small one as any other memory.
template <typename T>
struct LayoutAllocator {
  using value_type = T;
  static constexpr size_t kHugeFromBytes = size_t{2} << 20;
  LayoutAllocator() = default;
  template <typename U>
  explicit LayoutAllocator(const LayoutAllocator<U>&) {}
  T* allocate(size_t n) {
    if (n * sizeof(T) < kHugeFromBytes) return std::allocator<T>().allocate(n);
    size_t mapped = 0;
    unsigned char* room = HugePageRoom(n * sizeof(T), mapped);
    if (room == nullptr) throw std::bad_alloc();
    return reinterpret_cast<T*>(room);
  }
  void deallocate(T* data, size_t n) {
    if (n * sizeof(T) < kHugeFromBytes) return std::allocator<T>().deallocate(data, n);
    GiveBackHugePageRoom(data, n * sizeof(T));
  }
  bool operator==(const LayoutAllocator&) const { return true; }
};

// Members laid out as they are kept, as a listing gathers them: the entries and their
// texts in two stretches of their own, each grown as members come.
class KeptLayout {
 public:
  // Room taken once; room no member takes is never touched.
  void Reserve(size_t members, size_t textBytes);
  void Add(const EntryRecord& record);
  size_t Count() const { return entries_.size(); }
  KeptEntry& Entry(size_t index) { return entries_[index]; }
  const KeptEntry& Entry(size_t index) const { return entries_[index]; }
  KeptTexts Texts(size_t index) const { return TextsOf(entries_[index], texts_.data()); }
  EntryRecord Record(size_t index) const;
  // Keeps the members for which `keep(index, entry)` is true, in their order; `keep`
  // may change the entries it keeps. What the others' texts took stays unused.
  template <typename Keep>
  void KeepOnly(Keep&& keep) {
    size_t kept = 0;
    for (size_t index = 0; index < entries_.size(); ++index) {
      if (keep(index, entries_[index])) entries_[kept++] = entries_[index];
    }
    entries_.resize(kept);
  }
  std::string_view EntryBytes() const {
    return {reinterpret_cast<const char*>(entries_.data()), entries_.size() * sizeof(KeptEntry)};
  }
  std::string_view TextBytes() const { return texts_; }

 private:
  std::vector<KeptEntry, LayoutAllocator<KeptEntry>> entries_;
  std::basic_string<char, std::char_traits<char>, LayoutAllocator<char>> texts_;
};

// Where members read back from a kept file (or just written to one) lie in it, for an
// index of them (directory_index.h): the file's identity and checksum, what the listing
// chose, and where the entries and their texts start.
struct KeptFileFacts {
  KeptIdentity identity{};
  uint32_t checksum = 0;
  bool damaged = false;
  uint64_t entriesAt = 0;
  uint64_t textsAt = 0;
  uint64_t bytes = 0;  // of the whole file
};

class KeptMembers {
 public:
  // The `count` members laid out at `at` in `bytes` (a kept file read back), their
  // texts after them up to `end`; nothing unless every text they point at lies there.
  static std::optional<KeptMembers> Adopt(ReadBytes bytes, size_t at, size_t end, uint64_t count);
  // The members a listing has just laid out.
  explicit KeptMembers(KeptLayout layout) : layout_(std::move(layout)), count_(layout_.Count()), own_(true) {}

  size_t Count() const { return count_; }
  // Views into the kept bytes, valid as long as they are.
  EntryNameFields NameFields(size_t index) const;
  EntryRecord Record(size_t index) const;
  EntrySpan SpanOf(size_t index) const;

  const std::optional<KeptFileFacts>& File() const { return file_; }
  void SetFile(const KeptFileFacts& facts) { file_ = facts; }
  // The member's entry and its texts as the kept file holds them, one after the other,
  // into `bytes` (one buffer for all the members of a listing).
  void EntryAndTexts(size_t index, std::string& bytes) const;

 private:
  KeptMembers(ReadBytes bytes, size_t entriesAt, size_t textsAt, size_t count);
  KeptEntry Entry(size_t index) const;
  const char* Texts() const;

  ReadBytes bytes_;
  KeptLayout layout_;
  size_t entriesAt_ = 0;
  size_t textsAt_ = 0;
  size_t count_ = 0;
  bool own_ = false;  // the layout's, else the bytes read back
  std::optional<KeptFileFacts> file_;
};

// The record that a kept entry and its texts stand for.
EntryRecord RecordOf(const KeptEntry& entry, const char* texts, size_t index);

// How many bytes of texts the entry has, from its textAt on (its details read there).
size_t TextsLengthOf(const KeptEntry& entry, const char* texts);

// The record of one kept entry read back alone (its 48 bytes, then its texts), when
// they are what a kept file holds: kept bits only, texts just as long as it says.
std::optional<EntryRecord> RecordOfKeptBytes(std::string_view entryAndTexts, size_t index);

}  // namespace pkunzip
