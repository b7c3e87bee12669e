#include "pkunzip/container/kept_members.h"

#include <cstring>
#include <type_traits>
#include <utility>

namespace pkunzip {

namespace {

// The fixed fields of a record and of its kept entry, handed to `pair` side by side
// (the record's, the entry's); the index is the entry's place, the name, extra field
// and comment are its texts. The bindings name every field of a record: one added to
// the records fails to compile here until it is kept too.
template <typename Record, typename Entry, typename Pair>
void EachFixedField(Record& record, Entry& entry, Pair&& pair) {
  auto& [index, madeBy, versionNeeded, flags, method, dosTime, dosDate, crc, compressedSize, size, sizesKnown, disk,
         localHeaderOffset, internalAttributes, externalAttributes, name, extra, comment] = record;
  pair(madeBy, entry.madeBy);
  pair(versionNeeded, entry.versionNeeded);
  pair(flags, entry.flags);
  pair(method, entry.method);
  pair(dosTime, entry.dosTime);
  pair(dosDate, entry.dosDate);
  pair(crc, entry.crc);
  pair(compressedSize, entry.compressedSize);
  pair(size, entry.size);
  pair(sizesKnown, entry.sizesKnown);
  pair(disk, entry.disk);
  pair(localHeaderOffset, entry.localHeaderOffset);
  pair(internalAttributes, entry.internalAttributes);
  pair(externalAttributes, entry.externalAttributes);
}

}  // namespace

void KeptLayout::Reserve(size_t members, size_t textBytes) {
  entries_.reserve(members);
  texts_.reserve(textBytes);
}

void KeptLayout::Add(const EntryRecord& r) {
  KeptEntry& entry = entries_.emplace_back();
  EachFixedField(r, entry, [](const auto& field, auto& kept) { kept = static_cast<std::decay_t<decltype(kept)>>(field); });
  entry.textAt = texts_.size();
  entry.nameLength = static_cast<uint32_t>(r.name.size());
  entry.extraLength = static_cast<uint32_t>(r.extra.size());
  entry.commentLength = static_cast<uint32_t>(r.comment.size());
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
  EachFixedField(r, entry, [](auto& field, const auto& kept) { field = static_cast<std::decay_t<decltype(field)>>(kept); });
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
