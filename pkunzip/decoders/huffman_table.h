#pragma once
// A prefix-code decoding table for LSB-first bit streams: one lookup of `rootBits`
// bits gives the symbol of every code that short, longer codes take a second lookup
// in a small table of their own. Codes are at most 16 bits long; a code is read first
// bit first, and the first bit is the most significant of the code's value.

#include <cstdint>
#include <span>
#include <vector>

namespace pkunzip {

class HuffmanTable {
 public:
  static constexpr unsigned kMaxCodeBits = 16;

  struct Entry {
    uint16_t symbol;
    uint8_t bits;  // the whole code's length; 0 for bit patterns that are no code
    uint8_t link;  // in the root table: the second table's index bits, 0 if none
  };

  // The canonical codes of deflate for these code lengths (0: symbol unused).
  static std::vector<uint16_t> CanonicalCodes(std::span<const uint8_t> lengths);

  // Builds the table for these codes. False when the lengths promise more codes than
  // there are bit patterns (an over-subscribed set); an incomplete set is built, its
  // missing patterns decode to an entry with `bits` 0.
  bool Build(std::span<const uint8_t> lengths, std::span<const uint16_t> codes, unsigned rootBits);

  // With canonical codes; incomplete sets are refused unless `allowIncomplete`.
  bool BuildCanonical(std::span<const uint8_t> lengths, unsigned rootBits, bool allowIncomplete);

  // The entry for the code at the start of `bits` (at least the longest code's length
  // of them valid).
  const Entry& Lookup(uint64_t bits) const {
    const Entry* entry = &entries_[bits & rootMask_];
    if (entry->link != 0) entry = &entries_[entry->symbol + ((bits >> rootBits_) & ((1u << entry->link) - 1))];
    return *entry;
  }

  // True when the lengths filled every bit pattern (set by Build).
  bool Complete() const { return complete_; }

 private:
  std::vector<Entry> entries_;
  unsigned rootBits_ = 0;
  uint64_t rootMask_ = 0;
  bool complete_ = false;
};

}  // namespace pkunzip
