/*
 * Turns a list of code lengths into a flat array of entries that decodes prefix codes by table
 * lookup. Lengths become canonical codes, unless the caller supplies the codes, and each code is
 * bit-reversed to match the order in which stream bits arrive. The build first checks that the set
 * fits, then sizes and links the second tables, and last fills in the symbols, since long codes
 * find their table through its link.
 */
#include "pkunzip/decoders/huffman_table.h"

#include <algorithm>
#include <array>

namespace pkunzip {

namespace {

// Code 110 of 3 bits gives 011: the first bit read lands in bit 0, where an index taken from the
// stream has it.
uint32_t Reversed(uint32_t code, unsigned bitCount) {
  uint32_t result = 0;
  for (unsigned i = 0; i < bitCount; ++i) {
    result = (result << 1) | (code & 1);
    code >>= 1;
  }
  return result;
}

}  // namespace

// Lengths {2, 1, 3, 3} give 10, 0, 110, 111: shorter codes come first, and equal lengths count up
// in symbol order.
std::vector<uint16_t> HuffmanTable::CanonicalCodes(std::span<const uint8_t> lengths) {
  std::array<uint32_t, kMaxCodeBits + 1> countOfLength{};
  for (uint8_t length : lengths) countOfLength[length]++;
  // Unused symbols take no code; counting them would shift the first code of every length.
  countOfLength[0] = 0;
  std::array<uint32_t, kMaxCodeBits + 2> next{};
  uint32_t code = 0;
  for (unsigned bits = 1; bits <= kMaxCodeBits; ++bits) {
    code = (code + countOfLength[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<uint16_t> codes(lengths.size(), 0);
  for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    if (lengths[symbol] != 0) codes[symbol] = static_cast<uint16_t>(next[lengths[symbol]]++);
  }
  return codes;
}

bool HuffmanTable::Build(std::span<const uint8_t> lengths, std::span<const uint16_t> codes, unsigned rootBits) {
  // Kraft's sum in units of the longest code's patterns: a set of prefix codes fits
  // when it does not exceed the whole.
  uint64_t used = 0;
  for (uint8_t length : lengths) {
    if (length > kMaxCodeBits) return false;
    if (length != 0) used += uint64_t{1} << (kMaxCodeBits - length);
  }
  constexpr uint64_t kWhole = uint64_t{1} << kMaxCodeBits;
  // Three 1-bit codes use 3 * 32768 = 98304 of 65536 patterns and are refused.
  if (used > kWhole) return false;
  complete_ = used == kWhole;

  rootBits_ = rootBits;
  rootMask_ = (uint64_t{1} << rootBits) - 1;
  const size_t rootSize = size_t{1} << rootBits;

  // Each root pattern that starts longer codes gets a second table wide enough for
  // the longest of them.
  std::vector<uint8_t> secondBits(rootSize, 0);
  for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    if (lengths[symbol] <= rootBits) continue;
    const uint32_t start = Reversed(codes[symbol], lengths[symbol]) & static_cast<uint32_t>(rootMask_);
    secondBits[start] = std::max<uint8_t>(secondBits[start], static_cast<uint8_t>(lengths[symbol] - rootBits));
  }
  size_t total = rootSize;
  for (uint8_t bits : secondBits) total += bits != 0 ? size_t{1} << bits : 0;
  if (total > UINT16_MAX) return false;  // links are 16 bits; only absurd sets reach it
  entries_.assign(total, Entry{0, 0, 0});
  size_t nextTable = rootSize;
  for (size_t start = 0; start < rootSize; ++start) {
    if (secondBits[start] == 0) continue;
    // In a link, `symbol` holds the second table's offset in `entries_`, not a symbol.
    entries_[start] = Entry{static_cast<uint16_t>(nextTable), 0, secondBits[start]};
    nextTable += size_t{1} << secondBits[start];
  }

  for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    const unsigned length = lengths[symbol];
    if (length == 0) continue;
    const uint32_t pattern = Reversed(codes[symbol], length);
    const Entry entry{static_cast<uint16_t>(symbol), static_cast<uint8_t>(length), 0};
    if (length <= rootBits) {
      // The bits after a short code may be anything, so its entry repeats: with 3 root bits, code
      // 10 fills indexes 1 and 5.
      for (size_t fill = pattern; fill < rootSize; fill += size_t{1} << length) entries_[fill] = entry;
    } else {
      const Entry& link = entries_[pattern & rootMask_];
      const size_t width = size_t{1} << link.link;
      const unsigned restBits = length - rootBits;
      for (size_t fill = pattern >> rootBits; fill < width; fill += size_t{1} << restBits)
        entries_[link.symbol + fill] = entry;
    }
  }
  return true;
}

bool HuffmanTable::BuildCanonical(std::span<const uint8_t> lengths, unsigned rootBits, bool allowIncomplete) {
  const std::vector<uint16_t> codes = CanonicalCodes(lengths);
  // `complete_` is current only once Build has succeeded, so Build must stay the first operand.
  return Build(lengths, codes, rootBits) && (complete_ || allowIncomplete);
}

}  // namespace pkunzip
