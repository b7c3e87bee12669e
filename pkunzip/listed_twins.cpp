/*
 * Makes lines unique by numbering repeats. TellApart digests a line and looks it up in a hash
 * table: a first sighting is stored and left alone, while a repeat goes through NumberedLine until
 * an unused digest turns up, which is stored too. The table keeps digests and counters, not text,
 * and grows with the lines taken, so the same lines in the same order get the same numbers.
 */
#include "pkunzip/listed_twins.h"

#include "platform/cp437.h"

namespace pkunzip {

namespace {

// FNV-1a over the line as NamesEqualExactly compares it, then mixed for the table.
uint64_t DigestOf(std::string_view line) {
  line = platform::WithoutTrailingBlanks(line);
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char ch : line) {
    hash ^= static_cast<uint8_t>(ch == '/' ? '\\' : ch);
    hash *= 0x100000001b3ULL;
  }
  hash ^= hash >> 31;
  hash *= 0x9e3779b97f4a7c15ULL;
  hash ^= hash >> 29;
  // Zero marks an empty slot, so a digest of 0 becomes 1.
  return hash == 0 ? 1 : hash;
}

}  // namespace

std::string NumberedLine(std::string_view line, uint32_t number) {
  line = platform::WithoutTrailingBlanks(line);
  size_t partStart = line.find_last_of("/\\");
  partStart = partStart == std::string_view::npos ? 0 : partStart + 1;
  size_t dot = line.rfind('.');
  // A dot that begins the last part (".profile") starts no extension.
  if (dot == std::string_view::npos || dot <= partStart) dot = line.size();
  std::string numbered(line.substr(0, dot));
  numbered += '~';
  numbered += std::to_string(number);
  numbered += line.substr(dot);
  return numbered;
}

uint32_t ListedTwins::TellApart(std::string& line) {
  if (line.find('?') == std::string::npos) return 0;
  const uint64_t digest = DigestOf(line);
  Slot* first = Find(digest);
  if (first == nullptr) {
    Insert(digest);
    return 0;
  }
  // The counter saves trying from 2 again: once ~2 and ~3 are given out it holds 4.
  uint32_t number = first->nextNumber;
  std::string numbered = NumberedLine(line, number);
  uint64_t numberedDigest = DigestOf(numbered);
  while (Find(numberedDigest) != nullptr) {
    numbered = NumberedLine(line, ++number);
    numberedDigest = DigestOf(numbered);
  }
  // Inserting may move the slots: the counter is found again afterwards.
  Insert(numberedDigest);
  Find(digest)->nextNumber = number + 1;
  line = std::move(numbered);
  return number;
}

ListedTwins::Slot* ListedTwins::Find(uint64_t digest) {
  if (slots_.empty()) return nullptr;
  const size_t mask = slots_.size() - 1;
  // Linear probing, which ends because Insert leaves at least half the slots empty.
  for (size_t at = digest & mask;; at = (at + 1) & mask) {
    if (slots_[at].digest == digest) return &slots_[at];
    if (slots_[at].digest == 0) return nullptr;
  }
}

ListedTwins::Slot& ListedTwins::Insert(uint64_t digest) {
  // At most half full, so that a search ends soon.
  if ((used_ + 1) * 2 > slots_.size()) {
    std::vector<Slot> old = std::move(slots_);
    // The size stays a power of two, as `digest & mask` needs.
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    used_ = 0;
    for (const Slot& slot : old) {
      if (slot.digest != 0) Insert(slot.digest).nextNumber = slot.nextNumber;
    }
  }
  const size_t mask = slots_.size() - 1;
  size_t at = digest & mask;
  while (slots_[at].digest != 0) at = (at + 1) & mask;
  slots_[at].digest = digest;
  ++used_;
  return slots_[at];
}

}  // namespace pkunzip
