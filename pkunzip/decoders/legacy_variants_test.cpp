// The variants of the old methods that the archives from the DOS years do not show:
// implode with either window and either number of trees, reduce with every
// compression factor, shrink long enough to reach 13-bit codes and partial clearing,
// and output past the decoders' flush size. No writer on Debian makes these, so
// small compressors here write them as the published format describes them.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "pkunzip/codec_test_support.h"
#include "pkunzip/decoders/test_byte_streams.h"
#include "pkunzip/decoders/decoders.h"
#include "pkunzip/decoders/huffman_table.h"
#include "pkunzip/decoders/test_bit_writer.h"

namespace pkunzip {
namespace {

using namespace test;

DecodeResult DecodeAll(const DecodeRequest& request, const std::string& data, std::string& text) {
  test::StringSource in(data, 4093);
  test::StringSink out;
  DecodeResult result = Decode(request, in, out);
  text = out.text;
  return result;
}

// Backup-like content with long runs of one byte: matches of every length.
std::string Content(size_t size) {
  std::string data = test::MixedContent(size);
  for (size_t at = 1000; at + 700 < size; at += 50'000) data.replace(at, 700, 700, static_cast<char>(at % 7 == 0 ? 144 : 0));
  return data;
}

// The longest match for data[at...] among a few candidates no further back than
// `window`: the last place the next three bytes were seen, and one byte back.
struct Match {
  size_t distance = 0;
  size_t length = 0;
};
class MatchFinder {
 public:
  MatchFinder(const std::string& data, size_t window, size_t maxLength)
      : data_(data), window_(window), maxLength_(maxLength) {}
  Match Find(size_t at) const {
    Match best;
    const auto consider = [&](size_t from) {
      if (from >= at || at - from > window_) return;
      size_t length = 0;
      while (length < maxLength_ && at + length < data_.size() && data_[from + length] == data_[at + length]) ++length;
      if (length > best.length) best = {at - from, length};
    };
    if (at + 3 <= data_.size()) {
      const auto seen = last_.find(Key(at));
      if (seen != last_.end()) consider(seen->second);
    }
    if (at > 0) consider(at - 1);
    return best;
  }
  // Notes data[from, to) as seen.
  void Pass(size_t from, size_t to) {
    for (size_t i = from; i < to && i + 3 <= data_.size(); ++i) last_[Key(i)] = i;
  }

 private:
  uint32_t Key(size_t at) const {
    const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(data_[i])); };
    return byte(at) << 16 | byte(at + 1) << 8 | byte(at + 2);
  }

  const std::string& data_;
  size_t window_, maxLength_;
  std::unordered_map<uint32_t, size_t> last_;
};

// --- implode ---

struct ImplodeTree {
  std::vector<uint8_t> lengths;
  std::vector<uint16_t> codes;  // inverted canonical codes, as implode reads them
};

ImplodeTree MakeTree(std::vector<uint8_t> lengths) {
  ImplodeTree tree{lengths, HuffmanTable::CanonicalCodes(lengths)};
  for (size_t i = 0; i < tree.codes.size(); ++i) tree.codes[i] = static_cast<uint16_t>(~tree.codes[i] & ((1u << lengths[i]) - 1));
  return tree;
}

// Runs of equal bit lengths, at most 16 a byte, after a byte with the count of bytes.
void WriteTree(BitWriter& out, const ImplodeTree& tree) {
  std::string runs;
  for (size_t i = 0; i < tree.lengths.size();) {
    size_t count = 1;
    while (count < 16 && i + count < tree.lengths.size() && tree.lengths[i + count] == tree.lengths[i]) ++count;
    runs += static_cast<char>((count - 1) << 4 | (tree.lengths[i] - 1));
    i += count;
  }
  out.Field(static_cast<uint32_t>(runs.size() - 1), 8).Bytes(runs);
}

std::vector<uint8_t> Lengths(std::initializer_list<std::pair<size_t, uint8_t>> runs) {
  std::vector<uint8_t> lengths;
  for (const auto& [count, length] : runs) lengths.insert(lengths.end(), count, length);
  return lengths;
}

// Complete trees of uneven code lengths.
const ImplodeTree kLiteralTree = MakeTree(Lengths({{64, 7}, {64, 8}, {128, 9}}));
const ImplodeTree kLengthTree = MakeTree(Lengths({{2, 2}, {2, 6}, {60, 7}}));
const ImplodeTree kDistanceTree = MakeTree(Lengths({{64, 6}}));

std::string Implode(const std::string& data, uint16_t flags) {
  const bool bigWindow = flags & 2, literalTree = flags & 4;
  const unsigned lowBits = bigWindow ? 7 : 6;
  const size_t minimum = literalTree ? 3 : 2;
  BitWriter out;
  if (literalTree) WriteTree(out, kLiteralTree);
  WriteTree(out, kLengthTree);
  WriteTree(out, kDistanceTree);
  MatchFinder finder(data, size_t{64} << lowBits, 63 + 255 + minimum);
  for (size_t at = 0; at < data.size();) {
    const Match match = finder.Find(at);
    if (match.length >= minimum) {
      const size_t back = match.distance - 1, length = match.length - minimum;
      out.Field(0, 1).Field(static_cast<uint32_t>(back & ((1u << lowBits) - 1)), static_cast<int>(lowBits));
      const size_t high = back >> lowBits, code = std::min<size_t>(length, 63);
      out.Code(kDistanceTree.codes[high], kDistanceTree.lengths[high]);
      out.Code(kLengthTree.codes[code], kLengthTree.lengths[code]);
      if (code == 63) out.Field(static_cast<uint32_t>(length - 63), 8);
    } else {
      const auto c = static_cast<unsigned char>(data[at]);
      out.Field(1, 1);
      if (literalTree) {
        out.Code(kLiteralTree.codes[c], kLiteralTree.lengths[c]);
      } else {
        out.Field(c, 8);
      }
    }
    const size_t next = at + (match.length >= minimum ? match.length : 1);
    finder.Pass(at, next);
    at = next;
  }
  return out.Done();
}

TEST(LegacyVariants, ImplodeWithEitherWindowAndEitherNumberOfTrees) {
  const std::string data = Content(300'000);
  for (const uint16_t flags : {uint16_t{0}, uint16_t{2}, uint16_t{4}, uint16_t{6}}) {
    SCOPED_TRACE("flags " + std::to_string(flags));
    std::string text;
    const DecodeResult result = DecodeAll({method::Implode, flags, data.size()}, Implode(data, flags), text);
    ASSERT_EQ(result.status, DecodeStatus::Done) << result.detail;
    EXPECT_TRUE(text == data) << text.size() << " bytes";
  }
}

TEST(LegacyVariants, ImplodeMatchesBeforeTheStartReadZeros) {
  // A match 5 back of length 4 (the shortest with two trees is 2), then 'x'.
  BitWriter out;
  WriteTree(out, kLengthTree);
  WriteTree(out, kDistanceTree);
  out.Field(0, 1).Field(4, 6).Code(kDistanceTree.codes[0], 6).Code(kLengthTree.codes[2], kLengthTree.lengths[2]);
  out.Field(1, 1).Field('x', 8);
  std::string text;
  const DecodeResult result = DecodeAll({method::Implode, 0, 5}, out.Done(), text);
  ASSERT_EQ(result.status, DecodeStatus::Done) << result.detail;
  EXPECT_EQ(text, std::string("\0\0\0\0x", 5));
}

TEST(LegacyVariants, ImplodeTreesThatDoNotFitAreDamaged) {
  const struct {
    const char* what;
    std::string runs;  // the length tree's description; a good distance tree follows
  } cases[] = {
      {"too few codes", std::string("\x00\xf5", 2)},                  // 16 codes of 6 bits
      {"too many codes", std::string("\x04\xf5\xf5\xf5\xf5\x05", 6)},  // 65 codes
      {"over-subscribed", std::string("\x03\xf0\xf5\xf5\xf5", 5)},     // 16 codes of 1 bit
  };
  for (const auto& c : cases) {
    BitWriter out;
    out.Bytes(c.runs);
    WriteTree(out, kDistanceTree);
    out.Field(0, 32);
    std::string text;
    const DecodeResult result = DecodeAll({method::Implode, 0, 10}, out.Done(), text);
    EXPECT_EQ(result.status, DecodeStatus::Damaged) << c.what;
    EXPECT_EQ(result.detail, "invalid code tree") << c.what;
  }
}

// --- reduce ---

constexpr unsigned kDle = 144;

unsigned IndexBits(size_t count) {
  unsigned bits = 1;
  while ((size_t{1} << bits) < count) ++bits;
  return bits;
}

std::string Reduce(const std::string& data, unsigned factor) {
  // The second stage first: DLE escapes and matches, as bytes.
  const unsigned lengthMask = 0xffu >> factor;
  MatchFinder finder(data, size_t{256} << factor, lengthMask + 255 + 3);
  std::string middle;
  for (size_t at = 0; at < data.size();) {
    Match match = finder.Find(at);
    const size_t back = match.distance - 1;
    // V = 0 is DLE 0, a plain DLE: a 3-byte match with no high distance bits cannot
    // be said.
    if (match.length == 3 && back < 256) match.length = 0;
    if (match.length >= 3) {
      const size_t length = match.length - 3;
      const unsigned field = static_cast<unsigned>(std::min<size_t>(length, lengthMask));
      middle += static_cast<char>(kDle);
      middle += static_cast<char>((back >> 8) << (8 - factor) | field);
      if (field == lengthMask) middle += static_cast<char>(length - lengthMask);
      middle += static_cast<char>(back & 0xff);
    } else {
      match.length = 1;
      middle += data[at];
      if (static_cast<unsigned char>(data[at]) == kDle) middle += '\0';
    }
    finder.Pass(at, at + match.length);
    at += match.length;
  }
  // Follower sets from the bytes that follow each byte, of every size from 0 to 32.
  std::array<std::string, 256> followers;
  unsigned char previous = 0;
  for (char c : middle) {
    std::string& set = followers[previous];
    const size_t cap = previous % 5 == 0 ? 0 : previous % 2 == 0 ? 32 : previous % 9 + 1;
    if (set.size() < cap && set.find(c) == std::string::npos) set += c;
    previous = static_cast<unsigned char>(c);
  }
  BitWriter out;
  for (int value = 255; value >= 0; --value) out.Field(static_cast<uint32_t>(followers[value].size()), 6).Bytes(followers[value]);
  previous = 0;
  for (char c : middle) {
    const std::string& set = followers[previous];
    const size_t index = set.find(c);
    if (set.empty()) {
      out.Field(static_cast<unsigned char>(c), 8);
    } else if (index == std::string::npos) {
      out.Field(1, 1).Field(static_cast<unsigned char>(c), 8);
    } else {
      out.Field(0, 1).Field(static_cast<uint32_t>(index), static_cast<int>(IndexBits(set.size())));
    }
    previous = static_cast<unsigned char>(c);
  }
  return out.Done();
}

TEST(LegacyVariants, ReduceWithEveryFactor) {
  const std::string data = Content(300'000);
  for (unsigned factor = 1; factor <= 4; ++factor) {
    SCOPED_TRACE("factor " + std::to_string(factor));
    std::string text;
    const uint16_t reduceMethod = static_cast<uint16_t>(method::Reduce1 + factor - 1);
    const DecodeResult result = DecodeAll({reduceMethod, 0, data.size()}, Reduce(data, factor), text);
    ASSERT_EQ(result.status, DecodeStatus::Done) << result.detail;
    EXPECT_TRUE(text == data) << text.size() << " bytes";
  }
}

// --- shrink ---

constexpr unsigned kShrinkCodes = 8192;

// LZW as shrink has it: the code size grows when a code needs it, announced by 256,1;
// when the table is full, the string that does not fit is not added and the table is
// partly cleared instead, announced by 256,2.
struct Shrunk {
  std::string data;
  unsigned partialClears = 0;
  unsigned largestCodeBits = 9;
};

Shrunk Shrink(const std::string& data) {
  std::vector<uint16_t> child(kShrinkCodes * 256, 0);  // (prefix, byte) to code, 0: none
  std::vector<int> prefix(kShrinkCodes, -1);
  std::vector<bool> used(kShrinkCodes, false);
  for (unsigned code = 0; code < 256; ++code) used[code] = true;
  unsigned nextFree = 257, codeBits = 9;
  Shrunk result;
  BitWriter out;
  const auto emit = [&](unsigned code) {
    while (code >= (1u << codeBits)) {
      out.Field(256, static_cast<int>(codeBits)).Field(1, static_cast<int>(codeBits));
      ++codeBits;
    }
    out.Field(code, static_cast<int>(codeBits));
  };
  const auto add = [&](unsigned code, unsigned char c) {
    child[code * 256 + c] = static_cast<uint16_t>(nextFree);
    prefix[nextFree] = static_cast<int>(code);
    used[nextFree] = true;
    while (nextFree < kShrinkCodes && used[nextFree]) ++nextFree;
  };
  const auto partialClear = [&] {
    std::vector<bool> isPrefix(kShrinkCodes, false);
    for (unsigned code = 257; code < kShrinkCodes; ++code)
      if (used[code]) isPrefix[prefix[code]] = true;
    for (unsigned code = 257; code < kShrinkCodes; ++code) {
      if (!used[code] || isPrefix[code]) continue;
      used[code] = false;
      for (unsigned c = 0; c < 256; ++c)
        if (child[prefix[code] * 256 + c] == code) child[prefix[code] * 256 + c] = 0;
    }
    nextFree = 257;
    while (nextFree < kShrinkCodes && used[nextFree]) ++nextFree;
  };
  unsigned current = static_cast<unsigned char>(data[0]);
  for (size_t at = 1; at < data.size(); ++at) {
    const auto c = static_cast<unsigned char>(data[at]);
    if (const unsigned longer = child[current * 256 + c]; longer != 0) {
      current = longer;
      continue;
    }
    emit(current);
    // The decoder adds this string when it reads the next code. A full table is
    // partly cleared in its place.
    if (nextFree < kShrinkCodes) {
      add(current, c);
    } else {
      emit(256);
      out.Field(2, static_cast<int>(codeBits));
      partialClear();
      ++result.partialClears;
    }
    current = c;
  }
  emit(current);
  result.data = out.Done();
  result.largestCodeBits = codeBits;
  return result;
}

TEST(LegacyVariants, ShrinkThroughCodeGrowthAndPartialClearing) {
  const std::string data = Content(600'000);
  const Shrunk shrunk = Shrink(data);
  ASSERT_GT(shrunk.partialClears, 1u);
  ASSERT_EQ(shrunk.largestCodeBits, 13u);
  for (const std::optional<uint64_t> size : {std::optional<uint64_t>(data.size()), std::optional<uint64_t>()}) {
    std::string text;
    const DecodeResult result = DecodeAll({method::Shrink, 0, size}, shrunk.data, text);
    ASSERT_EQ(result.status, DecodeStatus::Done) << result.detail;
    EXPECT_TRUE(text == data) << text.size() << " bytes";
  }
}

TEST(LegacyVariants, ShrinkAddsNoStringForTheCodeAfterAPartialClear) {
  // a b 257 c define 257 "ab", 258 "ba", 259 "abc"; the clear drops 258 and 259 (no
  // string extends them) and keeps 257. After it, d defines nothing, so the next free
  // code is still 258, and 258 right away is d's own extension, "dd".
  BitWriter out;
  for (unsigned code : {unsigned{'a'}, unsigned{'b'}, 257u, unsigned{'c'}, 256u, 2u, unsigned{'d'}, 258u, 257u})
    out.Field(code, 9);
  std::string text;
  const DecodeResult result = DecodeAll({method::Shrink, 0, std::nullopt}, out.Done(), text);
  ASSERT_EQ(result.status, DecodeStatus::Done) << result.detail;
  EXPECT_EQ(text, "ababcdddab");
}

TEST(LegacyVariants, ShrinkCodesThatCannotBeAreDamaged) {
  const struct {
    const char* what;
    std::string stream;
    const char* detail;
  } cases[] = {
      {"a string code first", BitWriter().Field(300, 9).Done(), "invalid first code"},
      {"a code not yet defined", BitWriter().Field('a', 9).Field(260, 9).Done(), "invalid code"},
      {"escape followed by 3", BitWriter().Field('a', 9).Field(256, 9).Field(3, 9).Done(), "invalid escape code"},
      {"codes past 13 bits", [] {
         BitWriter out;
         out.Field('a', 9);
         for (int bits = 9; bits <= 13; ++bits) out.Field(256, bits).Field(1, bits);
         return out.Field(0, 14).Done();
       }(), "invalid code size"},
  };
  for (const auto& c : cases) {
    std::string text;
    const DecodeResult result = DecodeAll({method::Shrink, 0, 100}, c.stream, text);
    EXPECT_EQ(result.status, DecodeStatus::Damaged) << c.what;
    EXPECT_EQ(result.detail, c.detail) << c.what;
  }
}

}  // namespace
}  // namespace pkunzip
