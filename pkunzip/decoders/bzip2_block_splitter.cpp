#include "pkunzip/decoders/bzip2_block_splitter.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace pkunzip::bzip2 {

namespace {

// The limits libbz2 decodes by (bzlib_private.h).
constexpr int kMaxAlphabet = 258;
constexpr int kMaxGroups = 6;
constexpr int kMaxSelectors = 18002;
constexpr int kGroupSymbols = 50;
constexpr int kLongestCode = 20;
constexpr int kCodeLengthSlots = 23;
constexpr int kRunA = 0;
constexpr int kRunB = 1;
// A run of RUNA and RUNB longer than this reaches the weight 2^21, which libbz2 refuses.
constexpr uint32_t kMostRunSymbols = 21;

constexpr const char* kNotBzip2 = "not a bzip2 stream";
constexpr const char* kInvalid = "invalid bzip2 data";
// The pump's words for a source that ends inside the stream.
constexpr const char* kEndsEarly = "the compressed data ends early";

constexpr unsigned char kBlockMagic[6] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
constexpr unsigned char kEndMagic[6] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};

enum class Parse { Ok, Invalid, Short, NotBzip2 };

// One coding table: libbz2's limit/base/perm arrays, built as BZ2_hbCreateDecodeTables
// builds them (over-full and incomplete codes included, they decode alike), and a
// lookup of the codes that end within the first kLookupBits bits.
struct CodingTable {
  static constexpr int kLookupBits = 10;
  int32_t limit[kCodeLengthSlots];
  int32_t base[kCodeLengthSlots];
  int32_t perm[kMaxAlphabet];
  int minLength;
  // code length | symbol << kSymbolShift; 0 where the code is longer (or libbz2
  // refuses it). The length in the low bits goes straight into a shift.
  static constexpr int kSymbolShift = 6;
  uint16_t lookup[1 << kLookupBits];

  // For the walk over a whole group, what one or two codes that end within the first
  // kPairBits bits do (see StepGroup); 0 where the first code is longer, refused, or
  // the end of the block.
  static constexpr int kPairBits = 11;
  uint32_t pairs[1 << kPairBits];

  // libbz2's search for the code that the 20 bits `ahead` start with; false where
  // libbz2 refuses the code.
  bool LongCode(uint32_t ahead, int& symbol, unsigned& length) const {
    for (int at = minLength; at <= kLongestCode; ++at) {
      const auto code = static_cast<int32_t>(ahead >> (kLongestCode - at));
      if (code > limit[at]) continue;
      const int32_t index = code - base[at];
      if (index < 0 || index >= kMaxAlphabet) return false;
      symbol = perm[index];
      length = static_cast<unsigned>(at);
      return true;
    }
    return false;
  }

  void Build(const uint8_t* lengths, int alphaSize) {
    int maxLength = 0;
    minLength = 32;
    for (int i = 0; i < alphaSize; ++i) {
      maxLength = std::max<int>(maxLength, lengths[i]);
      minLength = std::min<int>(minLength, lengths[i]);
    }
    int pp = 0;
    for (int i = minLength; i <= maxLength; ++i) {
      for (int j = 0; j < alphaSize; ++j) {
        if (lengths[j] == i) perm[pp++] = j;
      }
    }
    std::fill(std::begin(base), std::end(base), 0);
    for (int i = 0; i < alphaSize; ++i) base[lengths[i] + 1]++;
    for (int i = 1; i < kCodeLengthSlots; ++i) base[i] += base[i - 1];
    std::fill(std::begin(limit), std::end(limit), 0);
    int32_t vec = 0;
    for (int i = minLength; i <= maxLength; ++i) {
      vec += base[i + 1] - base[i];
      limit[i] = vec - 1;
      vec <<= 1;
    }
    for (int i = minLength + 1; i <= maxLength; ++i) base[i] = ((limit[i - 1] + 1) << 1) - base[i];
    // The lookup follows libbz2's search bit by bit over every prefix.
    for (int prefix = 0; prefix < (1 << kLookupBits); ++prefix) {
      uint16_t entry = 0;
      int length = minLength;
      if (length <= kLookupBits) {
        int32_t code = prefix >> (kLookupBits - length);
        for (;;) {
          if (code <= limit[length]) {
            const int32_t at = code - base[length];
            if (at >= 0 && at < alphaSize) entry = static_cast<uint16_t>(length | perm[at] << kSymbolShift);
            break;
          }
          if (++length > kLookupBits) break;
          code = code << 1 | ((prefix >> (kLookupBits - length)) & 1);
        }
      }
      lookup[prefix] = entry;
    }
    BuildPairs(alphaSize - 1);
  }

  // A pair entry, a byte each, from the lowest: the codes' bits (bits 0-3, to go
  // straight into a shift) and the number of codes (bits 6-7); the weight they add to
  // the current run, at its next weight; what they add to nblock besides (symbols
  // other than RUNA and RUNB, and a run they start); kRunGoesOn when the current run
  // goes on, else the symbols of the run they start.
  static constexpr uint32_t kRunGoesOn = 0x80;

  static uint32_t PairEntry(unsigned bits, unsigned codes, unsigned runAdd, unsigned added, unsigned after) {
    return bits | codes << 6 | runAdd << 8 | added << 16 | after << 24;
  }

  void BuildPairs(int endOfBlock) {
    const auto single = [&](unsigned prefix, int& symbol, unsigned& length) {
      const uint16_t entry = lookup[prefix >> (kPairBits - kLookupBits)];
      length = entry & 63u;
      symbol = entry >> kSymbolShift;
      return entry != 0 && symbol != endOfBlock;
    };
    static_assert(kPairBits >= kLookupBits && kPairBits < 16);
    for (unsigned prefix = 0; prefix < (1u << kPairBits); ++prefix) {
      int first = 0, second = 0;
      unsigned firstLength = 0, secondLength = 0;
      uint32_t entry = 0;
      if (single(prefix, first, firstLength)) {
        // RUNA weighs 1 and RUNB 2 at the run's next weight.
        const unsigned firstWeight = first < 2 ? static_cast<unsigned>(first + 1) : 0;
        entry = firstWeight != 0 ? PairEntry(firstLength, 1, firstWeight, 0, kRunGoesOn)
                                 : PairEntry(firstLength, 1, 0, 1, 0);
        const unsigned rest = (prefix << firstLength) & ((1u << kPairBits) - 1);
        if (firstLength < kPairBits && single(rest, second, secondLength) && firstLength + secondLength <= kPairBits) {
          const unsigned secondWeight = second < 2 ? static_cast<unsigned>(second + 1) : 0;
          const unsigned bits = firstLength + secondLength;
          if (firstWeight != 0 && secondWeight != 0) {
            entry = PairEntry(bits, 2, firstWeight + 2 * secondWeight, 0, kRunGoesOn);
          } else if (firstWeight != 0) {
            entry = PairEntry(bits, 2, firstWeight, 1, 0);
          } else if (secondWeight != 0) {
            entry = PairEntry(bits, 2, 0, 1 + secondWeight, 1);
          } else {
            entry = PairEntry(bits, 2, 0, 2, 0);
          }
        }
      }
      pairs[prefix] = entry;
    }
  }
};

// Appends bits, most significant first, as bzip2 packs them, into `out`, which it
// sizes to `mostBytes` at the start and to what was written at the end.
class BitWriter {
 public:
  BitWriter(std::vector<unsigned char>& out, size_t mostBytes) : out_(out) { out_.resize(mostBytes + 8); }
  void Put(uint32_t value, unsigned count) {  // count <= 32
    if (count == 0) return;
    acc_ = acc_ << count | (value & ((uint64_t{1} << count) - 1));
    held_ += count;
    if (held_ >= 32) {
      held_ -= 32;
      const uint32_t word = __builtin_bswap32(static_cast<uint32_t>(acc_ >> held_));
      std::memcpy(out_.data() + written_, &word, 4);
      written_ += 4;
    }
  }
  void PutBytes(const unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) Put(bytes[i], 8);
  }
  // Pads the last byte with zero bits.
  void Finish() {
    if (held_ % 8 != 0) Put(0, 8 - held_ % 8);
    for (; held_ > 0; held_ -= 8) out_[written_++] = static_cast<unsigned char>(acc_ >> (held_ - 8));
    out_.resize(written_);
  }

 private:
  std::vector<unsigned char>& out_;
  size_t written_ = 0;
  uint64_t acc_ = 0;
  unsigned held_ = 0;
};

}  // namespace

// Reads the stream bit by bit from a buffer it tops up from the source, keeping only
// the bits of the current block's coded symbols (at most 900,100 codes of 20 bits).
class BlockSplitter::Walker {
 public:
  explicit Walker(ByteSource& in) : in_(in), bytes_(kSlackBytes, 0) {}

  SplitStep Next(std::vector<unsigned char>& stream) {
    if (level_ == 0) {
      if (const Parse header = ReadStreamHeader(); header != Parse::Ok) return Failed(header);
    }
    // What follows a block or the stream header: a block's magic or the trailer's.
    uint32_t byte = 0;
    if (!Take(8, byte)) return Failed(Parse::Short);
    if (byte == kEndMagic[0]) {
      for (int i = 1; i < 6; ++i) {
        if (!Take(8, byte)) return Failed(Parse::Short);
        if (byte != kEndMagic[i]) return Failed(Parse::Invalid);
      }
      uint32_t crc = 0;
      if (!Take(32, crc)) return Failed(Parse::Short);
      endBit_ = AbsolutePosition();
      return {SplitStep::End, "", crc};
    }
    if (byte != kBlockMagic[0]) return Failed(Parse::Invalid);
    for (int i = 1; i < 6; ++i) {
      if (!Take(8, byte)) return Failed(Parse::Short);
      if (byte != kBlockMagic[i]) return Failed(Parse::Invalid);
    }
    uint32_t crc = 0;
    if (const Parse block = ReadBlock(crc); block != Parse::Ok) return Failed(block);
    WriteBlockStream(crc, stream);
    keepFrom_ = kKeepNothing;
    return {SplitStep::Block, "", crc};
  }

  uint64_t UnusedBytes() const { return dropped_ + end_ - (endBit_ + 7) / 8; }

 private:
  static constexpr size_t kReadBytes = 256 * 1024;
  static constexpr size_t kSlackBytes = 8;  // zero bytes after the data, for 8-byte loads
  static constexpr uint64_t kKeepNothing = UINT64_MAX;

  static SplitStep Failed(Parse how) {
    return {SplitStep::Error, how == Parse::Short ? kEndsEarly : how == Parse::NotBzip2 ? kNotBzip2 : kInvalid, 0};
  }

  uint64_t AbsolutePosition() const { return dropped_ * 8 + pos_; }
  uint64_t BitsAtHand() const { return end_ * 8 - pos_; }

  // True when `count` more bits are at hand, reading the source as needed.
  bool Have(uint64_t count) { return BitsAtHand() >= count || Fill(count); }

  bool Fill(uint64_t count) {
    while (BitsAtHand() < count) {
      if (sourceEnded_) return false;
      // When the room is short, drop the bytes no longer needed, then grow: a source
      // that gives a byte at a time costs no move per byte.
      if (bytes_.size() - kSlackBytes - end_ < kReadBytes / 4) {
        const uint64_t keep = std::min<uint64_t>(pos_, keepFrom_ == kKeepNothing ? pos_ : keepFrom_ - dropped_ * 8);
        const size_t dropBytes = keep / 8;
        std::memmove(bytes_.data(), bytes_.data() + dropBytes, end_ - dropBytes);
        end_ -= dropBytes;
        dropped_ += dropBytes;
        pos_ -= dropBytes * 8;
        if (bytes_.size() - kSlackBytes - end_ < kReadBytes / 4) bytes_.resize(end_ + kReadBytes + kSlackBytes);
      }
      const size_t got = in_.Read(bytes_.data() + end_, bytes_.size() - kSlackBytes - end_);
      if (got == 0) sourceEnded_ = true;
      end_ += got;
      std::memset(bytes_.data() + end_, 0, kSlackBytes);
    }
    return true;
  }

  // The `count` (1 to 32) bits at absolute bit `at`, which must be in the buffer.
  uint32_t PeekAt(uint64_t at, unsigned count) const {
    const uint64_t relative = at - dropped_ * 8;
    uint64_t word;
    std::memcpy(&word, bytes_.data() + relative / 8, 8);
    word = __builtin_bswap64(word) << (relative % 8);
    return static_cast<uint32_t>(word >> (64 - count));
  }
  uint32_t PeekHere(unsigned count) const {
    uint64_t word;
    std::memcpy(&word, bytes_.data() + pos_ / 8, 8);
    word = __builtin_bswap64(word) << (pos_ % 8);
    return static_cast<uint32_t>(word >> (64 - count));
  }

  bool Take(unsigned count, uint32_t& value) {
    if (!Have(count)) return false;
    value = PeekHere(count);
    pos_ += count;
    return true;
  }

  Parse ReadStreamHeader() {
    const unsigned char magic[3] = {'B', 'Z', 'h'};
    uint32_t byte = 0;
    for (const unsigned char expected : magic) {
      if (!Take(8, byte)) return Parse::Short;
      if (byte != expected) return Parse::NotBzip2;
    }
    if (!Take(8, byte)) return Parse::Short;
    if (byte < '1' || byte > '9') return Parse::NotBzip2;
    level_ = static_cast<int>(byte - '0');
    return Parse::Ok;
  }

  // After the block's magic: its header and tables, then its codes up to the
  // end-of-block symbol, refused where and as libbz2 refuses them.
  Parse ReadBlock(uint32_t& crc) {
    uint32_t value = 0;
    if (!Take(32, crc)) return Parse::Short;
    if (!Take(1, randomised_)) return Parse::Short;
    if (!Take(24, origPtr_)) return Parse::Short;
    if (origPtr_ > 10 + 100000u * level_) return Parse::Invalid;

    if (!Take(16, inUse16_)) return Parse::Short;
    int inUse = 0;
    for (int i = 0; i < 16; ++i) {
      inUseBits_[i] = 0;
      if ((inUse16_ >> (15 - i) & 1) == 0) continue;
      if (!Take(16, value)) return Parse::Short;
      inUseBits_[i] = value;
      inUse += __builtin_popcount(value);
    }
    if (inUse == 0) return Parse::Invalid;
    alphaSize_ = inUse + 2;

    if (!Take(3, value)) return Parse::Short;
    groups_ = static_cast<int>(value);
    if (groups_ < 2 || groups_ > kMaxGroups) return Parse::Invalid;
    if (!Take(15, value)) return Parse::Short;
    const int selectorsStated = static_cast<int>(value);
    if (selectorsStated < 1) return Parse::Invalid;
    // Selectors beyond libbz2's array are read and ignored, as libbz2 does.
    for (int i = 0; i < selectorsStated; ++i) {
      int j = 0;
      if (BitsAtHand() >= 8) {
        // The ones before a zero, at most 6, all at hand.
        j = __builtin_clz(~(PeekHere(8) << 24));
        if (j >= groups_) return Parse::Invalid;
        pos_ += static_cast<unsigned>(j + 1);
        if (i < kMaxSelectors) selectorMtf_[i] = static_cast<uint8_t>(j);
        continue;
      }
      for (;;) {
        if (!Take(1, value)) return Parse::Short;
        if (value == 0) break;
        if (++j >= groups_) return Parse::Invalid;
      }
      if (i < kMaxSelectors) selectorMtf_[i] = static_cast<uint8_t>(j);
    }
    selectors_ = std::min(selectorsStated, kMaxSelectors);
    uint8_t order[kMaxGroups];
    for (int i = 0; i < groups_; ++i) order[i] = static_cast<uint8_t>(i);
    for (int i = 0; i < selectors_; ++i) {
      int at = selectorMtf_[i];
      const uint8_t front = order[at];
      for (; at > 0; --at) order[at] = order[at - 1];
      order[0] = front;
      selector_[i] = front;
    }

    for (int t = 0; t < groups_; ++t) {
      uint32_t current = 0;
      if (!Take(5, current)) return Parse::Short;
      for (int i = 0; i < alphaSize_; ++i) {
        for (;;) {
          if (current < 1 || current > kLongestCode) return Parse::Invalid;
          if (!Take(1, value)) return Parse::Short;
          if (value == 0) break;
          if (!Take(1, value)) return Parse::Short;
          current = value == 0 ? current + 1 : current - 1;
        }
        lengths_[t][i] = static_cast<uint8_t>(current);
      }
      tables_[t].Build(lengths_[t], alphaSize_);
    }

    symbolsStart_ = AbsolutePosition();
    keepFrom_ = symbolsStart_;
    if (const Parse symbols = WalkSymbols(); symbols != Parse::Ok) return symbols;
    symbolsEnd_ = AbsolutePosition();
    return Parse::Ok;
  }

  // Where the walk through a block's symbols stands: libbz2's group and its symbols
  // left, its nblock with the current run of RUNA and RUNB counted so far (`total`),
  // and the symbols in that run (`runSymbols`, the run's next weight being 2 to that
  // power).
  struct Walk {
    int group = -1;
    int left = 0;
    const CodingTable* table = nullptr;
    uint64_t total = 0;
    uint32_t runSymbols = 0;
  };

  // libbz2's GET_MTF_VAL without the move-to-front: the next symbol's number.
  Parse NextSymbol(Walk& walk, int& symbol) {
    if (walk.left == 0) {
      if (++walk.group >= selectors_) return Parse::Invalid;
      walk.left = kGroupSymbols;
      walk.table = &tables_[selector_[walk.group]];
    }
    --walk.left;
    const CodingTable& table = *walk.table;
    if (BitsAtHand() >= 32 || Have(32)) {
      // Every bit the longest code needs is at hand: libbz2's search, lengthening
      // the code a bit at a time, runs over bits already taken.
      const uint32_t ahead = PeekHere(kLongestCode);
      const uint16_t entry = table.lookup[ahead >> (kLongestCode - CodingTable::kLookupBits)];
      if (entry != 0) {
        symbol = entry >> CodingTable::kSymbolShift;
        pos_ += entry & 63u;
        return Parse::Ok;
      }
      unsigned length = 0;
      if (!table.LongCode(ahead, symbol, length)) return Parse::Invalid;
      pos_ += length;
      return Parse::Ok;
    }
    // The last bits of the source: bit by bit, as libbz2 reads them, so that a stream
    // cut short is told from a damaged one as libbz2 tells them.
    int length = table.minLength;
    uint32_t code = 0;
    if (!Take(static_cast<unsigned>(length), code)) return Parse::Short;
    for (;;) {
      if (length > kLongestCode) return Parse::Invalid;
      if (static_cast<int32_t>(code) <= table.limit[length]) break;
      ++length;
      uint32_t bit = 0;
      if (!Take(1, bit)) return Parse::Short;
      code = code << 1 | bit;
    }
    const int32_t at = static_cast<int32_t>(code) - table.base[length];
    if (at < 0 || at >= kMaxAlphabet) return Parse::Invalid;
    symbol = table.perm[at];
    return Parse::Ok;
  }

  // One symbol, checked where and as libbz2 checks it; `ended` at the end-of-block
  // symbol.
  Parse StepExactly(Walk& walk, bool& ended) {
    int symbol = 0;
    if (const Parse step = NextSymbol(walk, symbol); step != Parse::Ok) return step;
    // nblock never passes the block size, counted as each run ends and before each
    // other symbol; a run's weight stays below 2^21.
    const uint64_t mostSymbols = uint64_t{100000} * static_cast<uint64_t>(level_);
    if (symbol == kRunA || symbol == kRunB) {
      if (walk.runSymbols >= kMostRunSymbols) return Parse::Invalid;
      walk.total += uint64_t(symbol + 1) << walk.runSymbols++;
      return Parse::Ok;
    }
    if (walk.total > mostSymbols) return Parse::Invalid;
    walk.runSymbols = 0;
    if (symbol == alphaSize_ - 1) {
      ended = true;
      return Parse::Ok;
    }
    if (walk.total >= mostSymbols) return Parse::Invalid;
    ++walk.total;
    return Parse::Ok;
  }

  // A whole group of 50 symbols at once, one or two codes a step and without a branch
  // on what the symbols are, when its bits are at hand and it neither ends the block
  // nor holds anything libbz2 refuses: then true, with the walk past it. Otherwise
  // false, the walk untouched, and the group is for StepExactly. nblock (`total`,
  // the current run included) only grows, so one check at the group's end stands for
  // libbz2's checks at every run's end and before every other symbol; and a run of 20
  // symbols is already worth more than the largest block, which also stands for the
  // check of the run's weight.
  bool StepGroup(Walk& walk) {
    const CodingTable& table = tables_[selector_[walk.group + 1]];
    const unsigned char* bytes = bytes_.data();
    const auto endOfBlock = alphaSize_ - 1;
    uint64_t pos = pos_;
    uint64_t total = walk.total;
    uint32_t runSymbols = walk.runSymbols;
    // A load gives 57 bits or more: room for 4 steps of up to 11 bits, with 20 bits at
    // hand for each, the most a code alone takes.
    constexpr int kStepsPerLoad = (57 - kLongestCode) / CodingTable::kPairBits + 1;
    unsigned left = kGroupSymbols;
    while (left > 0) {
      uint64_t bits;
      std::memcpy(&bits, bytes + pos / 8, 8);
      bits = __builtin_bswap64(bits) << (pos % 8);
      for (int step = 0; step < kStepsPerLoad && left > 0; ++step) {
        const uint32_t entry = table.pairs[bits >> (64 - CodingTable::kPairBits)];
        const unsigned codes = entry >> 6 & 3;
        if (codes - 1 >= left) [[unlikely]] {
          // One code alone: a longer one, the end of the block, or the group's last.
          int symbol = 0;
          unsigned length = 0;
          if (!table.LongCode(static_cast<uint32_t>(bits >> (64 - kLongestCode)), symbol, length)) return false;
          if (symbol == endOfBlock) return false;
          pos += length;
          --left;
          if (symbol == kRunA || symbol == kRunB) {
            total += uint64_t(symbol + 1) << (runSymbols & 31);
            ++runSymbols;
          } else {
            total += 1;
            runSymbols = 0;
          }
          break;  // up to 20 bits gone: load again
        }
        bits <<= entry & 63;
        pos += entry & 15;
        left -= codes;
        total += (uint64_t{entry >> 8 & 0xff} << (runSymbols & 31)) + (entry >> 16 & 0xff);
        const unsigned after = entry >> 24;
        runSymbols = after == CodingTable::kRunGoesOn ? runSymbols + codes : after;
      }
    }
    if (total > static_cast<uint64_t>(100000) * static_cast<uint64_t>(level_)) return false;
    walk.group++;
    walk.table = &table;
    walk.total = total;
    walk.runSymbols = runSymbols;
    pos_ = pos;
    return true;
  }

  Parse WalkSymbols() {
    // A group's codes and the 8 bytes a load reads past the last of them.
    constexpr uint64_t kGroupBits = kGroupSymbols * kLongestCode + 64;
    Walk walk;
    for (;;) {
      while (walk.left == 0 && walk.group + 1 < selectors_ && Have(kGroupBits) && StepGroup(walk)) {
      }
      bool ended = false;
      if (const Parse step = StepExactly(walk, ended); step != Parse::Ok) return step;
      if (ended) return Parse::Ok;
    }
  }

  // The block as a stream of its own: the tables in their plainest coding (a damaged
  // or hostile stream may spend any number of bits on a code length), the symbols'
  // bits as they stand, the block's CRC as the stream's.
  void WriteBlockStream(uint32_t crc, std::vector<unsigned char>& stream) const {
    // The stream header, the block's header and its tables in the longest coding that
    // can come out below (a selector in 6 bits, a code length in 1 + 2 x 19), the
    // symbols, the trailer.
    const uint64_t symbolBits = symbolsEnd_ - symbolsStart_;
    const size_t mostBytes = 4 + 64 + (kMaxSelectors * 6 + kMaxGroups * (5 + kMaxAlphabet * 39)) / 8 + symbolBits / 8 + 16;
    BitWriter out(stream, mostBytes);
    out.PutBytes(reinterpret_cast<const unsigned char*>("BZh"), 3);
    out.Put('0' + level_, 8);
    out.PutBytes(kBlockMagic, 6);
    out.Put(crc, 32);
    out.Put(randomised_, 1);
    out.Put(origPtr_, 24);
    out.Put(inUse16_, 16);
    for (int i = 0; i < 16; ++i) {
      if (inUse16_ >> (15 - i) & 1) out.Put(inUseBits_[i], 16);
    }
    out.Put(static_cast<uint32_t>(groups_), 3);
    out.Put(static_cast<uint32_t>(selectors_), 15);
    for (int i = 0; i < selectors_; ++i) out.Put(((1u << selectorMtf_[i]) - 1) << 1, selectorMtf_[i] + 1);
    for (int t = 0; t < groups_; ++t) {
      int current = lengths_[t][0];
      out.Put(static_cast<uint32_t>(current), 5);
      for (int i = 0; i < alphaSize_; ++i) {
        for (; current < lengths_[t][i]; ++current) out.Put(0b10, 2);
        for (; current > lengths_[t][i]; --current) out.Put(0b11, 2);
        out.Put(0, 1);
      }
    }
    uint64_t at = symbolsStart_;
    for (; symbolsEnd_ - at >= 32; at += 32) out.Put(PeekAt(at, 32), 32);
    if (at < symbolsEnd_) out.Put(PeekAt(at, static_cast<unsigned>(symbolsEnd_ - at)), static_cast<unsigned>(symbolsEnd_ - at));
    out.PutBytes(kEndMagic, 6);
    out.Put(crc, 32);
    out.Finish();
  }

  ByteSource& in_;
  std::vector<unsigned char> bytes_;  // bytes_[0] is the source's byte number dropped_
  size_t end_ = 0;                    // bytes of the source in bytes_
  uint64_t dropped_ = 0;
  uint64_t pos_ = 0;  // the next bit, counted from bytes_[0]
  uint64_t keepFrom_ = kKeepNothing;  // absolute bit from which the buffer is kept
  bool sourceEnded_ = false;
  uint64_t endBit_ = 0;

  int level_ = 0;  // the block size in 100,000s; 0 before the stream header
  uint32_t randomised_ = 0;
  uint32_t origPtr_ = 0;
  uint32_t inUse16_ = 0;
  uint32_t inUseBits_[16] = {};
  int alphaSize_ = 0;
  int groups_ = 0;
  int selectors_ = 0;
  uint8_t selectorMtf_[kMaxSelectors] = {};
  uint8_t selector_[kMaxSelectors] = {};
  uint8_t lengths_[kMaxGroups][kMaxAlphabet] = {};
  CodingTable tables_[kMaxGroups] = {};
  uint64_t symbolsStart_ = 0;
  uint64_t symbolsEnd_ = 0;
};

BlockSplitter::BlockSplitter(ByteSource& in) : walker_(std::make_unique<Walker>(in)) {}
BlockSplitter::~BlockSplitter() = default;

SplitStep BlockSplitter::Next(std::vector<unsigned char>& stream) { return walker_->Next(stream); }

uint64_t BlockSplitter::UnusedBytes() const { return walker_->UnusedBytes(); }

}  // namespace pkunzip::bzip2
