// Implode: a sliding window (4 KiB, or 8 KiB with flag bit 1) and Shannon-Fano codes
// for match lengths and distance high bits, plus one for literals when flag bit 2 is
// set (without it literals are stored as plain bytes). The code trees open the
// stream, each as a list of (bit length, count) runs. The stream has no end mark: it
// ends when the member's size is reached.

#include <array>

#include "pkunzip/decoders/huffman_table.h"
#include "pkunzip/decoders/lsb_bit_reader.h"
#include "pkunzip/decoders/method_decoders.h"
#include "pkunzip/decoders/output_window.h"

namespace pkunzip {

namespace {

constexpr unsigned kRootBits = 9;
constexpr unsigned kLongLength = 63;  // the length code followed by a byte more of length

// The codes of implode are the deflate canonical codes for the same bit lengths with
// every bit inverted (the compressor assigns them from the longest code down).
bool BuildInvertedTable(std::span<const uint8_t> lengths, HuffmanTable& table) {
  std::vector<uint16_t> codes = HuffmanTable::CanonicalCodes(lengths);
  for (size_t i = 0; i < codes.size(); ++i) {
    if (lengths[i] != 0) codes[i] = static_cast<uint16_t>(~codes[i] & ((1u << lengths[i]) - 1));
  }
  return table.Build(lengths, codes, kRootBits);
}

// A tree as stored: a byte with the number of bytes that follow minus one, then per
// byte a run of codes: count minus one in the high four bits, bit length minus one in
// the low four.
const char* ReadTree(LsbBitReader& bits, size_t symbolCount, HuffmanTable& table) {
  const unsigned runs = bits.Take(8) + 1;
  std::vector<uint8_t> lengths;
  lengths.reserve(symbolCount);
  for (unsigned i = 0; i < runs; ++i) {
    const uint32_t run = bits.Take(8);
    const size_t count = (run >> 4) + 1;
    if (lengths.size() + count > symbolCount) return "invalid code tree";
    lengths.insert(lengths.end(), count, static_cast<uint8_t>((run & 0x0f) + 1));
  }
  if (bits.Overran()) return "compressed data ends early";
  if (lengths.size() != symbolCount) return "invalid code tree";
  if (!BuildInvertedTable(lengths, table)) return "invalid code tree";
  return nullptr;
}

// The symbol of the next code, or -1 for a bit pattern that is no code.
int NextSymbol(LsbBitReader& bits, const HuffmanTable& table) {
  bits.Refill();
  const HuffmanTable::Entry& entry = table.Lookup(bits.Peek());
  if (entry.bits == 0) return -1;
  bits.Skip(entry.bits);
  return entry.symbol;
}

}  // namespace

DecodeResult DecodeImplode(const DecodeRequest& request, ByteSource& in, ByteSink& out) {
  if (!request.size) return {DecodeStatus::Unsupported, "implode needs the member's size", 0};
  const bool bigWindow = (request.flags & method_flag::ImplodeBigWindow) != 0;
  const bool literalTree = (request.flags & method_flag::ImplodeLiteralTree) != 0;
  const unsigned lowDistanceBits = bigWindow ? 7 : 6;
  const unsigned minimumLength = literalTree ? 3 : 2;
  const size_t windowBytes = size_t{1} << (lowDistanceBits + 6);
  const size_t maxLength = kLongLength + 255 + minimumLength;

  LsbBitReader bits(in);
  OutputWindow window(out, windowBytes, maxLength);
  const auto damaged = [&window](const char* detail) {
    window.Finish();
    return DecodeResult{DecodeStatus::Damaged, detail, 0};
  };

  HuffmanTable literals, lengths, distances;
  const char* failure = literalTree ? ReadTree(bits, 256, literals) : nullptr;
  if (failure == nullptr) failure = ReadTree(bits, 64, lengths);
  if (failure == nullptr) failure = ReadTree(bits, 64, distances);
  if (failure != nullptr) return damaged(failure);

  const uint64_t size = *request.size;
  while (window.Total() < size) {
    window.MakeRoom();
    // Zero bits past the end of the data would decode on for ever; stop at the first.
    if (bits.Overran()) return damaged("compressed data ends early");
    bits.Refill();
    if (bits.Take(1) != 0) {
      int literal = literalTree ? NextSymbol(bits, literals) : static_cast<int>(bits.Take(8));
      if (literal < 0) return damaged("invalid literal code");
      window.Put(static_cast<unsigned char>(literal));
      continue;
    }
    const uint32_t low = bits.Take(lowDistanceBits);
    const int high = NextSymbol(bits, distances);
    if (high < 0) return damaged("invalid distance code");
    const size_t distance = ((static_cast<size_t>(high) << lowDistanceBits) | low) + 1;
    int lengthCode = NextSymbol(bits, lengths);
    if (lengthCode < 0) return damaged("invalid length code");
    size_t length = static_cast<size_t>(lengthCode) + minimumLength;
    if (lengthCode == static_cast<int>(kLongLength)) length += bits.Take(8);
    // The compressor's window starts out as zeros, and early matches may reach into it.
    window.CopyOrZeros(distance, std::min<uint64_t>(length, size - window.Total()));
  }
  window.Finish();
  if (bits.Overran()) return {DecodeStatus::Damaged, "compressed data ends early", 0};
  return {DecodeStatus::Done, "", 0};
}

}  // namespace pkunzip
