// Deflate64: deflate's block format with a 64 KiB window, length code 285 carrying 16
// extra bits (lengths 3 to 65,538) and distance codes 30 and 31 (up to 65,536 back).

#include <array>

#include "pkunzip/decoders/huffman_table.h"
#include "pkunzip/decoders/lsb_bit_reader.h"
#include "pkunzip/decoders/method_decoders.h"
#include "pkunzip/decoders/output_window.h"

namespace pkunzip {

namespace {

// Equals the longest distance a match can name: code 31 gives at most 49,153 + 16,383 = 65,536. A
// smaller window would lose bytes that a valid match may still copy.
constexpr size_t kWindowBytes = 64 * 1024;
// Code 285 gives at most 3 + 65,535 bytes. StoredBlock leans on the same figure, since its 65,535
// bytes at most must fit in the room made by one MakeRoom.
constexpr size_t kMaxMatchBytes = 65538;
constexpr unsigned kLiteralRootBits = 10;
constexpr unsigned kDistanceRootBits = 8;
constexpr unsigned kEndOfBlock = 256;
constexpr unsigned kLiteralLengthCodes = 286;
constexpr unsigned kDistanceCodes = 32;

struct Base {
  uint32_t base;
  uint8_t extraBits;
};

// Indexed by symbol minus 257. Symbol 266 is entry 9, {13, 1}: one extra bit chooses between
// lengths 13 and 14.
constexpr std::array<Base, 29> kLengths = {{
    {3, 0},  {4, 0},  {5, 0},  {6, 0},   {7, 0},   {8, 0},   {9, 0},   {10, 0},  {11, 1}, {13, 1},
    {15, 1}, {17, 1}, {19, 2}, {23, 2},  {27, 2},  {31, 2},  {35, 3},  {43, 3},  {51, 3}, {59, 3},
    {67, 4}, {83, 4}, {99, 4}, {115, 4}, {131, 5}, {163, 5}, {195, 5}, {227, 5}, {3, 16},
}};

// Each base is one more than the longest distance of the entry before. Code 4 covers 5 and 6, so
// code 5 starts at 7.
constexpr std::array<Base, kDistanceCodes> kDistances = {{
    {1, 0},     {2, 0},     {3, 0},     {4, 0},     {5, 1},     {7, 1},     {9, 2},     {13, 2},
    {17, 3},    {25, 3},    {33, 4},    {49, 4},    {65, 5},    {97, 5},    {129, 6},   {193, 6},
    {257, 7},   {385, 7},   {513, 8},   {769, 8},   {1025, 9},  {1537, 9},  {2049, 10}, {3073, 10},
    {4097, 11}, {6145, 11}, {8193, 12}, {12289, 12}, {16385, 13}, {24577, 13}, {32769, 14}, {49153, 14},
}};

// The order in which a dynamic block gives the code-length code's lengths.
constexpr std::array<uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                                       11, 4, 12, 3, 13, 2, 14, 1, 15};

// Decodes one stream, block after block. The bit position and the window carry over between
// blocks, so a match may reach into an earlier block's output. The block methods return nullptr on
// success and otherwise a message that Run turns into a Damaged result.
class Deflate64Decoder {
 public:
  Deflate64Decoder(ByteSource& in, ByteSink& out) : bits_(in), out_(out, kWindowBytes, kMaxMatchBytes) {}

  DecodeResult Run() {
    bool last = false;
    while (!last) {
      bits_.Refill();
      // The three header bits come lowest first: a byte 0x05 starts with last = 1 and type = 2, a
      // final block with its own tables.
      last = bits_.Take(1) != 0;
      const uint32_t type = bits_.Take(2);
      const char* failure = nullptr;
      if (type == 0) {
        failure = StoredBlock();
      } else if (type == 1) {
        UseFixedTables();
        failure = CodedBlock();
      } else if (type == 2) {
        failure = DynamicTables();
        if (failure == nullptr) failure = CodedBlock();
      } else {
        failure = "invalid block type";
      }
      // A block can seem to end well on the zeros supplied after the data, so success is checked
      // against the reader too. A more specific failure from the block itself is kept.
      if (failure == nullptr && bits_.Overran()) failure = "compressed data ends early";
      if (failure != nullptr) {
        out_.Finish();
        return {DecodeStatus::Damaged, failure, 0};
      }
    }
    out_.Finish();
    return {DecodeStatus::Done, "", bits_.UnusedBytes()};
  }

 private:
  const char* StoredBlock() {
    // A stored block's length starts on a byte boundary; the bits left over after the block header
    // are padding.
    bits_.AlignToByte();
    unsigned char header[4];
    if (bits_.TakeBytes(header, 4) != 4) return "compressed data ends early";
    const unsigned length = header[0] | header[1] << 8;
    const unsigned complement = header[2] | header[3] << 8;
    // The second number is the first with its bits inverted: 05 00 FA FF gives length 5 and
    // complement 0xfffa, which match.
    if ((length ^ 0xffffu) != complement) return "invalid stored block length";
    out_.MakeRoom();
    // The bytes go straight into the window, and Advance counts them only if all have arrived.
    if (bits_.TakeBytes(out_.Cursor(), length) != length) return "compressed data ends early";
    out_.Advance(length);
    return nullptr;
  }

  void UseFixedTables() {
    // Consecutive fixed blocks reuse the tables; DynamicTables clears the flag because it
    // overwrites them.
    if (tablesAreFixed_) return;
    tablesAreFixed_ = true;
    // Symbols 286 and 287 stand for nothing, but the fixed code needs them to be complete: 152
    // codes of 8 bits, 112 of 9 and 24 of 7 fill the code space exactly. CodedBlock rejects them
    // if they turn up.
    std::array<uint8_t, 288> literalLengths{};
    std::fill(literalLengths.begin(), literalLengths.begin() + 144, 8);
    std::fill(literalLengths.begin() + 144, literalLengths.begin() + 256, 9);
    std::fill(literalLengths.begin() + 256, literalLengths.begin() + 280, 7);
    std::fill(literalLengths.begin() + 280, literalLengths.end(), 8);
    std::array<uint8_t, kDistanceCodes> distanceLengths;
    distanceLengths.fill(5);
    literals_.BuildCanonical(literalLengths, kLiteralRootBits, false);
    distances_.BuildCanonical(distanceLengths, kDistanceRootBits, false);
  }

  const char* DynamicTables() {
    tablesAreFixed_ = false;
    bits_.Refill();
    const unsigned literalCount = bits_.Take(5) + 257;
    const unsigned distanceCount = bits_.Take(5) + 1;
    const unsigned codeLengthCount = bits_.Take(4) + 4;
    // Five bits can give up to 288 here, while the distance count cannot exceed 32. After this
    // check both lists fit into the lengths array.
    if (literalCount > kLiteralLengthCodes) return "too many length or distance codes";
    std::array<uint8_t, 19> codeLengthLengths{};
    // Lengths not sent stay 0, meaning unused. With the minimum count of 4, just symbols 16, 17,
    // 18 and 0 can have codes.
    for (unsigned i = 0; i < codeLengthCount; ++i) codeLengthLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(bits_.Take(3));
    HuffmanTable codeLengths;
    // A 3-bit length is at most 7, so a 7-bit root covers the longest code.
    if (!codeLengths.BuildCanonical(codeLengthLengths, 7, false)) return "invalid code lengths set";

    std::array<uint8_t, kLiteralLengthCodes + kDistanceCodes> lengths{};
    const unsigned total = literalCount + distanceCount;
    // Literal and distance lengths form one sequence, so a repeat may start in the first list and
    // run on into the second.
    for (unsigned i = 0; i < total;) {
      bits_.Refill();
      const HuffmanTable::Entry& entry = codeLengths.Lookup(bits_.Peek());
      if (entry.bits == 0) return "invalid code lengths set";
      bits_.Skip(entry.bits);
      if (entry.symbol < 16) {
        lengths[i++] = static_cast<uint8_t>(entry.symbol);
        continue;
      }
      uint8_t repeated = 0;
      unsigned count;
      // Symbol 16 repeats the previous length 3 to 6 times, 17 gives 3 to 10 zeros and 18 gives 11
      // to 138. A 16 in first place has nothing to repeat.
      if (entry.symbol == 16) {
        if (i == 0) return "invalid bit length repeat";
        repeated = lengths[i - 1];
        count = 3 + bits_.Take(2);
      } else if (entry.symbol == 17) {
        count = 3 + bits_.Take(3);
      } else {
        count = 11 + bits_.Take(7);
      }
      // A run past the total is refused, not shortened, which also keeps the fill inside the
      // array.
      if (i + count > total) return "invalid bit length repeat";
      std::fill(lengths.begin() + i, lengths.begin() + i + count, repeated);
      i += count;
    }
    if (bits_.Overran()) return "compressed data ends early";
    // CodedBlock returns success at this symbol alone. The index lies within the literal list,
    // which has at least 257 entries.
    if (lengths[kEndOfBlock] == 0) return "invalid code -- missing end-of-block";
    // A single distance code (or none: a block of literals only) is a set of one
    // code of length 1, the only incomplete set deflate allows.
    const std::span<const uint8_t> literalLengths(lengths.data(), literalCount);
    const std::span<const uint8_t> distanceLengths(lengths.data() + literalCount, distanceCount);
    if (!literals_.BuildCanonical(literalLengths, kLiteralRootBits, OnlyOneCode(literalLengths)))
      return "invalid literal/lengths set";
    if (!distances_.BuildCanonical(distanceLengths, kDistanceRootBits, OnlyOneCode(distanceLengths)))
      return "invalid distances set";
    return nullptr;
  }

  static bool OnlyOneCode(std::span<const uint8_t> lengths) {
    unsigned used = 0;
    for (uint8_t length : lengths) used += length != 0 ? 1 : 0;
    return used <= 1;
  }

  // Decodes literals and matches until the end-of-block symbol. Both tables must have been built
  // for this block first.
  const char* CodedBlock() {
    for (;;) {
      // Done before each symbol, because the next one may be a match of the full 65,538 bytes.
      out_.MakeRoom();
      // Past the end of the data the reader gives zeros, which may decode as symbols
      // for ever: stop at the first bit beyond it.
      if (bits_.Overran()) return "compressed data ends early";
      bits_.Refill();
      // Between refills: a literal/length code (15 bits) and its extra bits (16) fit.
      const HuffmanTable::Entry& literal = literals_.Lookup(bits_.Peek());
      if (literal.bits == 0) return "invalid literal/length code";
      bits_.Skip(literal.bits);
      if (literal.symbol < 256) {
        out_.Put(static_cast<unsigned char>(literal.symbol));
        continue;
      }
      if (literal.symbol == kEndOfBlock) return nullptr;
      // Keeps the index below within the 29 length entries; the fixed code can yield 286 and 287.
      if (literal.symbol >= kLiteralLengthCodes) return "invalid literal/length code";
      const Base& lengthCode = kLengths[literal.symbol - 257];
      const size_t length = lengthCode.base + bits_.Take(lengthCode.extraBits);

      if (bits_.Available() < 29) bits_.Refill();  // a distance code (15) and 14 extra bits
      const HuffmanTable::Entry& distance = distances_.Lookup(bits_.Peek());
      if (distance.bits == 0) return "invalid distance code";
      bits_.Skip(distance.bits);
      // No range check is needed: both ways of building the table give it at most 32 symbols, one
      // per entry.
      const Base& distanceCode = kDistances[distance.symbol];
      const size_t back = distanceCode.base + bits_.Take(distanceCode.extraBits);
      // Zeros read after the data's end can decode as a bogus distance, so an overrun is named as
      // the cause first.
      if (!out_.Reaches(back)) return bits_.Overran() ? "compressed data ends early" : "invalid distance too far back";
      out_.Copy(back, length);
    }
  }

  LsbBitReader bits_;
  OutputWindow out_;
  HuffmanTable literals_;
  HuffmanTable distances_;
  bool tablesAreFixed_ = false;  // the tables hold the fixed codes (built once)
};

}  // namespace

// The request goes unused: the stream marks its own last block, so no stated size is needed to
// find the end.
DecodeResult DecodeDeflate64(const DecodeRequest&, ByteSource& in, ByteSink& out) {
  return Deflate64Decoder(in, out).Run();
}

}  // namespace pkunzip
