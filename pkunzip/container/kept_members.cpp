/*
 * Packs member records into fixed-size entries and one stretch of texts, and builds records back
 * from them. KeptLayout::Add writes the format and TextsOf is the shared way to read a member's
 * texts, which the records, name fields and spans go through. KeptMembers stands on either a
 * layout just gathered or the bytes of a file; Entry and Texts alone choose between them. TextsOf
 * checks no bounds, so Adopt and RecordOfKeptBytes must compare the stated lengths with the bytes
 * at hand before any text is viewed.
 */
#include "pkunzip/container/kept_members.h"

#include <cstring>
#include <utility>

namespace pkunzip {

namespace {

// The version a local header's member is given as made by when no Unix writer's
// field says otherwise: what most members found by their local headers need no
// details for.
uint16_t PlainMadeBy(uint16_t versionNeeded) { return versionNeeded & 0xFF; }

}  // namespace

void KeptLayout::Reserve(size_t members, size_t textBytes) {
  entries_.reserve(members);
  texts_.reserve(textBytes);
}

// Names, extra fields and comments come from 16-bit lengths in the archive. The
// bindings name every field of a record: one added to the records fails to compile
// here until it is kept too.
void KeptLayout::Add(const EntryRecord& r) {
  const auto& [index, madeBy, versionNeeded, flags, method, dosTime, dosDate, crc, compressedSize, size, sizesKnown,
               disk, localHeaderOffset, internalAttributes, externalAttributes, name, extra, comment] = r;
  KeptEntry& entry = entries_.emplace_back();
  entry.localHeaderOffset = localHeaderOffset;
  entry.compressedSize = compressedSize;
  entry.size = size;
  // Taken before anything is appended, so it points at the details when there are any, else at the
  // name.
  entry.textAt = texts_.size();
  entry.crc = crc;
  entry.nameLength = static_cast<uint16_t>(name.size());
  entry.flags = flags;
  entry.method = method;
  entry.dosTime = dosTime;
  entry.dosDate = dosDate;
  // Only the low byte fits here: 0x0314 leaves 0x14 in the entry, and its high byte 3 goes into
  // the details.
  entry.versionNeeded = static_cast<uint8_t>(versionNeeded);
  entry.form = sizesKnown ? kept_form::kSizesKnown : 0;
  const KeptDetails details{externalAttributes,
                            disk,
                            madeBy,
                            static_cast<uint16_t>(versionNeeded >> 8),
                            internalAttributes,
                            static_cast<uint16_t>(extra.size()),
                            static_cast<uint16_t>(comment.size())};
  // A plain member costs its entry and its name alone. Version needed 20 and made by 20 is plain;
  // made by 0x0314 is not, because TextsOf can rebuild madeBy only from the low byte of the
  // version needed.
  const bool plain = externalAttributes == 0 && disk == 0 && madeBy == PlainMadeBy(versionNeeded) &&
                     details.versionNeededHigh == 0 && internalAttributes == 0 && extra.empty() && comment.empty();
  if (!plain) {
    entry.form |= kept_form::kDetails;
    texts_.append(reinterpret_cast<const char*>(&details), sizeof details);
  }
  // The order details, name, extra field, comment is the one TextsOf walks; the two must change
  // together.
  texts_.append(name.data(), name.size());
  if (!plain) texts_.append(extra.data(), extra.size()).append(comment.data(), comment.size());
}

EntryRecord KeptLayout::Record(size_t index) const { return RecordOf(entries_[index], texts_.data(), index); }

KeptTexts TextsOf(const KeptEntry& entry, const char* allTexts) {
  const char* at = allTexts + entry.textAt;
  KeptTexts texts;
  if ((entry.form & kept_form::kDetails) != 0) {
    // Texts are packed without padding, so the details may start at any byte: they are copied out,
    // not read in place.
    std::memcpy(&texts.details, at, sizeof texts.details);
    at += sizeof texts.details;
  } else {
    texts.details.madeBy = PlainMadeBy(entry.versionNeeded);
  }
  texts.name = {at, entry.nameLength};
  texts.extra = {at + entry.nameLength, texts.details.extraLength};
  texts.comment = {texts.extra.data() + texts.extra.size(), texts.details.commentLength};
  return texts;
}

std::optional<KeptMembers> KeptMembers::Adopt(ReadBytes bytes, size_t at, size_t end, uint64_t count) {
  // Dividing the room keeps a huge count from overflowing the product below: 100 bytes hold two
  // entries of 48, so a count of 3 is refused.
  if (end > bytes.size() || at > end || count > (end - at) / sizeof(KeptEntry)) return std::nullopt;
  const size_t textsAt = at + static_cast<size_t>(count) * sizeof(KeptEntry);
  KeptMembers members(std::move(bytes), at, textsAt, static_cast<size_t>(count));
  // Every text within the kept bytes, checked once: the views need no checks after.
  const uint64_t textBytes = end - textsAt;
  // Taken from the member's own bytes, since the parameter has been moved from.
  const char* texts = reinterpret_cast<const char*>(members.bytes_.data() + textsAt);
  for (size_t index = 0; index < members.count_; ++index) {
    const KeptEntry entry = members.Entry(index);
    // With textAt known to be within the stretch, the subtractions below cannot wrap. A textAt
    // equal to textBytes passes here, and then only an empty name without details fits.
    if ((entry.form & ~kept_form::kKeptBits) != 0 || entry.textAt > textBytes) return std::nullopt;
    uint64_t length = entry.nameLength;
    if ((entry.form & kept_form::kDetails) != 0) {
      // The details must fit before they are read, as they state the lengths of the extra field
      // and the comment.
      if (textBytes - entry.textAt < sizeof(KeptDetails)) return std::nullopt;
      KeptDetails details;
      std::memcpy(&details, texts + entry.textAt, sizeof details);
      length += sizeof details + details.extraLength + details.commentLength;
    }
    if (length > textBytes - entry.textAt) return std::nullopt;
  }
  return members;
}

KeptMembers::KeptMembers(ReadBytes bytes, size_t entriesAt, size_t textsAt, size_t count)
    : bytes_(std::move(bytes)), entriesAt_(entriesAt), textsAt_(textsAt), count_(count) {}

KeptEntry KeptMembers::Entry(size_t index) const {
  if (own_) return layout_.Entry(index);
  KeptEntry entry;
  // Copied out because nothing here requires the entries to start at an aligned place in the
  // file's bytes.
  std::memcpy(&entry, bytes_.data() + entriesAt_ + index * sizeof(KeptEntry), sizeof entry);
  return entry;
}

const char* KeptMembers::Texts() const {
  return own_ ? layout_.TextBytes().data() : reinterpret_cast<const char*>(bytes_.data() + textsAt_);
}

EntryNameFields KeptMembers::NameFields(size_t index) const {
  const KeptEntry entry = Entry(index);
  const KeptTexts texts = TextsOf(entry, Texts());
  return {texts.name, texts.extra, entry.flags, texts.details.madeBy, texts.details.externalAttributes};
}

EntryRecord KeptMembers::Record(size_t index) const { return RecordOf(Entry(index), Texts(), index); }

EntryRecord RecordOf(const KeptEntry& entry, const char* allTexts, size_t index) {
  const KeptTexts texts = TextsOf(entry, allTexts);
  EntryRecord r;
  r.index = index;
  r.madeBy = texts.details.madeBy;
  // Joins the two halves that Add split: 3 << 8 | 0x14 gives 0x0314 again.
  r.versionNeeded = static_cast<uint16_t>(texts.details.versionNeededHigh << 8 | entry.versionNeeded);
  r.flags = entry.flags;
  r.method = entry.method;
  r.dosTime = entry.dosTime;
  r.dosDate = entry.dosDate;
  r.crc = entry.crc;
  r.compressedSize = entry.compressedSize;
  r.size = entry.size;
  r.sizesKnown = (entry.form & kept_form::kSizesKnown) != 0;
  r.disk = texts.details.disk;
  r.localHeaderOffset = entry.localHeaderOffset;
  r.internalAttributes = texts.details.internalAttributes;
  r.externalAttributes = texts.details.externalAttributes;
  r.name.assign(texts.name);
  r.extra.assign(texts.extra);
  r.comment.assign(texts.comment);
  return r;
}

EntrySpan KeptMembers::SpanOf(size_t index) const {
  const KeptEntry entry = Entry(index);
  return {entry.localHeaderOffset, entry.compressedSize, TextsOf(entry, Texts()).details.disk};
}

size_t TextsLengthOf(const KeptEntry& entry, const char* allTexts) {
  const KeptTexts texts = TextsOf(entry, allTexts);
  const size_t details = (entry.form & kept_form::kDetails) != 0 ? sizeof(KeptDetails) : 0;
  return details + texts.name.size() + texts.extra.size() + texts.comment.size();
}

// The entry is copied as it stands, with textAt still counted from the start of all the texts;
// RecordOfKeptBytes allows for that. What the buffer held before is replaced.
void KeptMembers::EntryAndTexts(size_t index, std::string& bytes) const {
  const KeptEntry entry = Entry(index);
  bytes.assign(reinterpret_cast<const char*>(&entry), sizeof entry);
  bytes.append(Texts() + entry.textAt, TextsLengthOf(entry, Texts()));
}

std::optional<EntryRecord> RecordOfKeptBytes(std::string_view bytes, size_t index) {
  if (bytes.size() < sizeof(KeptEntry)) return std::nullopt;
  KeptEntry entry;
  std::memcpy(&entry, bytes.data(), sizeof entry);
  const std::string_view texts = bytes.substr(sizeof entry);
  if ((entry.form & ~kept_form::kKeptBits) != 0) return std::nullopt;
  size_t length = entry.nameLength;
  if ((entry.form & kept_form::kDetails) != 0) {
    if (texts.size() < sizeof(KeptDetails)) return std::nullopt;
    KeptDetails details;
    std::memcpy(&details, texts.data(), sizeof details);
    length += sizeof details + details.extraLength + details.commentLength;
  }
  // The length must match exactly, where Adopt only needs the texts to fit: an entry without
  // details and with a 5-byte name is 53 bytes in all, and 52 or 54 are refused.
  if (length != texts.size()) return std::nullopt;
  // Here the texts begin right after the entry, so its place in the whole stretch no longer
  // applies.
  entry.textAt = 0;
  return RecordOf(entry, texts.data(), index);
}

}  // namespace pkunzip
