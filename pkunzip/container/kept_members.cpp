#include "pkunzip/container/kept_members.h"

#include <cstring>
#include <utility>

namespace pkunzip {

namespace {

// Names every field of a record: one added to the records fails to compile here until
// it is kept too.
[[maybe_unused]] void EveryFieldKept(const EntryRecord& record) {
  [[maybe_unused]] const auto& [index, madeBy, versionNeeded, flags, method, dosTime, dosDate, crc, compressedSize, size, sizesKnown,
               disk, localHeaderOffset, internalAttributes, externalAttributes, name, extra, comment] = record;
}

}  // namespace

void KeptLayout::Reserve(size_t members, size_t textBytes) {
  entries_.reserve(members);
  texts_.reserve(textBytes);
}

void KeptLayout::Add(const EntryRecord& r) {
  KeptEntry& entry = entries_.emplace_back();
  entry.compressedSize = r.compressedSize;
  entry.size = r.size;
  entry.localHeaderOffset = r.localHeaderOffset;
  entry.textAt = texts_.size();
  entry.crc = r.crc;
  entry.disk = r.disk;
  entry.externalAttributes = r.externalAttributes;
  entry.nameLength = static_cast<uint32_t>(r.name.size());
  entry.extraLength = static_cast<uint32_t>(r.extra.size());
  entry.commentLength = static_cast<uint32_t>(r.comment.size());
  entry.madeBy = r.madeBy;
  entry.versionNeeded = r.versionNeeded;
  entry.flags = r.flags;
  entry.method = r.method;
  entry.dosTime = r.dosTime;
  entry.dosDate = r.dosDate;
  entry.internalAttributes = r.internalAttributes;
  entry.sizesKnown = r.sizesKnown ? 1 : 0;
  texts_.append(r.name).append(r.extra).append(r.comment);
}

EntryRecord KeptLayout::Record(size_t index) const { return RecordOf(entries_[index], texts_.data(), index); }

std::optional<KeptMembers> KeptMembers::Adopt(ReadBytes bytes, size_t at, size_t end, uint64_t count) {
  if (end > bytes.size() || at > end || count > (end - at) / sizeof(KeptEntry)) return std::nullopt;
  const size_t textsAt = at + static_cast<size_t>(count) * sizeof(KeptEntry);
  KeptMembers members(std::move(bytes), at, textsAt, static_cast<size_t>(count));
  // Every text within the kept bytes, checked once: the views need no checks after.
  const uint64_t textBytes = end - textsAt;
  for (size_t index = 0; index < members.count_; ++index) {
    const KeptEntry entry = members.Entry(index);
    const uint64_t length = uint64_t{entry.nameLength} + entry.extraLength + entry.commentLength;
    if (entry.textAt > textBytes || length > textBytes - entry.textAt) return std::nullopt;
  }
  return members;
}

KeptMembers::KeptMembers(ReadBytes bytes, size_t entriesAt, size_t textsAt, size_t count)
    : bytes_(std::move(bytes)), entriesAt_(entriesAt), textsAt_(textsAt), count_(count) {}

KeptEntry KeptMembers::Entry(size_t index) const {
  if (own_) return layout_.Entry(index);
  KeptEntry entry;
  std::memcpy(&entry, bytes_.data() + entriesAt_ + index * sizeof(KeptEntry), sizeof entry);
  return entry;
}

const char* KeptMembers::Texts(const KeptEntry& entry) const {
  const char* texts = own_ ? layout_.TextBytes().data() : reinterpret_cast<const char*>(bytes_.data() + textsAt_);
  return texts + entry.textAt;
}

EntryNameFields KeptMembers::NameFields(size_t index) const {
  const KeptEntry entry = Entry(index);
  const char* texts = Texts(entry);
  return {std::string_view(texts, entry.nameLength), std::string_view(texts + entry.nameLength, entry.extraLength),
          entry.flags, entry.madeBy, entry.externalAttributes};
}

EntryRecord KeptMembers::Record(size_t index) const {
  const KeptEntry entry = Entry(index);
  return RecordOf(entry, Texts(entry) - entry.textAt, index);
}

EntryRecord RecordOf(const KeptEntry& entry, const char* allTexts, size_t index) {
  const char* texts = allTexts + entry.textAt;
  EntryRecord r;
  r.index = index;
  r.madeBy = entry.madeBy;
  r.versionNeeded = entry.versionNeeded;
  r.flags = entry.flags;
  r.method = entry.method;
  r.dosTime = entry.dosTime;
  r.dosDate = entry.dosDate;
  r.crc = entry.crc;
  r.compressedSize = entry.compressedSize;
  r.size = entry.size;
  r.sizesKnown = entry.sizesKnown != 0;
  r.disk = entry.disk;
  r.localHeaderOffset = entry.localHeaderOffset;
  r.internalAttributes = entry.internalAttributes;
  r.externalAttributes = entry.externalAttributes;
  r.name.assign(texts, entry.nameLength);
  r.extra.assign(texts + entry.nameLength, entry.extraLength);
  r.comment.assign(texts + entry.nameLength + entry.extraLength, entry.commentLength);
  return r;
}

EntrySpan KeptMembers::SpanOf(size_t index) const {
  const KeptEntry entry = Entry(index);
  return {entry.localHeaderOffset, entry.compressedSize, entry.disk};
}

}  // namespace pkunzip
