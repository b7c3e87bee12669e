// Reduce (methods 2-5, compression factor 1-4): two stages. The first codes bytes by
// what came before: each byte value has a follower set of up to 32 bytes, stored at
// the start of the stream, and a byte found in the set of the one before it costs
// only its index there. The bytes it yields form the second stage, a run-length/LZ
// scheme escaped by DLE (144): DLE 0 is a plain DLE; DLE V [L] D is a match whose
// length lies in V's low 8-factor bits (all ones: a byte L more follows) and whose
// distance in V's high factor bits and the byte D. No end mark: the member's size
// ends the data.

#include <array>

#include "pkunzip/decoders/lsb_bit_reader.h"
#include "pkunzip/decoders/method_decoders.h"
#include "pkunzip/decoders/output_window.h"

namespace pkunzip {

namespace {

constexpr unsigned kDle = 144;
constexpr size_t kMaxFollowers = 32;

struct FollowerSet {
  uint8_t count = 0;
  uint8_t indexBits = 0;  // the bits of an index into the set
  std::array<uint8_t, kMaxFollowers> bytes{};
};

uint8_t IndexBits(unsigned count) {
  uint8_t bits = 1;
  while ((1u << bits) < count) ++bits;
  return bits;
}

// The sets are stored from byte value 255 down to 0: a 6-bit count, then the bytes.
const char* ReadFollowerSets(LsbBitReader& bits, std::array<FollowerSet, 256>& sets) {
  for (int value = 255; value >= 0; --value) {
    FollowerSet& set = sets[static_cast<size_t>(value)];
    set.count = static_cast<uint8_t>(bits.Take(6));
    if (set.count > kMaxFollowers) return "invalid follower set";
    set.indexBits = IndexBits(set.count);
    for (unsigned i = 0; i < set.count; ++i) set.bytes[i] = static_cast<uint8_t>(bits.Take(8));
  }
  return bits.Overran() ? "compressed data ends early" : nullptr;
}

// The second stage's states: what the next byte of the first stage means.
enum class Expect { Plain, AfterDle, LengthByte, DistanceByte };

}  // namespace

DecodeResult DecodeReduce(const DecodeRequest& request, ByteSource& in, ByteSink& out) {
  if (!request.size) return {DecodeStatus::Unsupported, "reduce needs the member's size", 0};
  if (request.method < method::Reduce1 || request.method > method::Reduce4)
    return {DecodeStatus::Unsupported, "not a reduce method", 0};
  const unsigned factor = request.method - method::Reduce1 + 1u;
  const unsigned lengthMask = 0xffu >> factor;
  const size_t windowBytes = size_t{256} << factor;
  const size_t maxLength = lengthMask + 255 + 3;

  LsbBitReader bits(in);
  OutputWindow window(out, windowBytes, maxLength);
  std::array<FollowerSet, 256> sets;
  if (const char* failure = ReadFollowerSets(bits, sets)) {
    window.Finish();
    return {DecodeStatus::Damaged, failure, 0};
  }

  const uint64_t size = *request.size;
  unsigned previous = 0;  // the first stage's last byte
  Expect expect = Expect::Plain;
  unsigned lengthAndHigh = 0;
  size_t length = 0;
  while (window.Total() < size) {
    window.MakeRoom();
    // Zero bits past the end of the data would decode on for ever; stop at the first.
    if (bits.Overran()) {
      window.Finish();
      return {DecodeStatus::Damaged, "compressed data ends early", 0};
    }
    bits.Refill();
    const FollowerSet& set = sets[previous];
    unsigned byte;
    if (set.count == 0 || bits.Take(1) != 0) {
      byte = bits.Take(8);
    } else {
      const unsigned index = bits.Take(set.indexBits);
      // An index past the set's end cannot be meant; the bits are damaged.
      if (index >= set.count) {
        window.Finish();
        return {DecodeStatus::Damaged, "invalid follower index", 0};
      }
      byte = set.bytes[index];
    }
    previous = byte;

    switch (expect) {
      case Expect::Plain:
        if (byte == kDle) {
          expect = Expect::AfterDle;
        } else {
          window.Put(static_cast<unsigned char>(byte));
        }
        break;
      case Expect::AfterDle:
        if (byte == 0) {
          window.Put(static_cast<unsigned char>(kDle));
          expect = Expect::Plain;
        } else {
          lengthAndHigh = byte;
          length = byte & lengthMask;
          expect = length == lengthMask ? Expect::LengthByte : Expect::DistanceByte;
        }
        break;
      case Expect::LengthByte:
        length += byte;
        expect = Expect::DistanceByte;
        break;
      case Expect::DistanceByte: {
        const size_t distance = ((lengthAndHigh >> (8 - factor)) << 8) + byte + 1;
        // The compressor's window starts out as zeros, and early matches may reach into it.
        window.CopyOrZeros(distance, std::min<uint64_t>(length + 3, size - window.Total()));
        expect = Expect::Plain;
        break;
      }
    }
  }
  window.Finish();
  if (bits.Overran()) return {DecodeStatus::Damaged, "compressed data ends early", 0};
  return {DecodeStatus::Done, "", 0};
}

}  // namespace pkunzip
