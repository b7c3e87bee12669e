// Shrink: LZW with codes of 9 to 13 bits. Codes 0-255 are the bytes; code 256 is an
// escape, followed by 1 (codes grow one bit from here on) or 2 (partial clearing:
// every string that no other string extends is dropped, and its code is free again).
// New strings take the lowest free code. The code size changes only when the stream
// says so. No end mark: the stream ends at the member's size, or where the data ends.

#include <algorithm>
#include <array>
#include <memory>

#include "pkunzip/decoders/lsb_bit_reader.h"
#include "pkunzip/decoders/method_decoders.h"
#include "pkunzip/decoders/output_window.h"

namespace pkunzip {

namespace {

constexpr unsigned kFirstCodeBits = 9;
constexpr unsigned kMaxCodeBits = 13;
constexpr unsigned kCodeCount = 1u << kMaxCodeBits;
constexpr unsigned kEscape = 256;
constexpr unsigned kFirstFree = 257;
constexpr uint16_t kNoCode = 0xffff;

class StringTable {
 public:
  StringTable() {
    for (unsigned code = 0; code < 256; ++code) entries_[code] = {kNoCode, static_cast<uint8_t>(code), 1};
    for (unsigned code = 256; code < kCodeCount; ++code) entries_[code] = {kNoCode, 0, 0};
  }

  bool InUse(unsigned code) const { return code < 256 || (code >= kFirstFree && entries_[code].length != 0); }

  // The lowest free code; kCodeCount when the table is full.
  unsigned NextFree() const { return nextFree_; }

  void Add(unsigned prefix, uint8_t last) {
    if (nextFree_ >= kCodeCount) return;
    entries_[nextFree_] = {static_cast<uint16_t>(prefix), last, static_cast<uint16_t>(entries_[prefix].length + 1)};
    usedEnd_ = std::max(usedEnd_, nextFree_ + 1);
    FindNextFree(nextFree_ + 1);
  }

  // Frees every string that is not the prefix of another.
  void PartialClear() {
    // Only the codes up to the highest in use are looked at: a stream of nothing but
    // clearing codes costs little.
    isPrefix_.fill(false);
    for (unsigned code = kFirstFree; code < usedEnd_; ++code) {
      if (entries_[code].length != 0) isPrefix_[entries_[code].prefix] = true;
    }
    unsigned lastKept = kFirstFree - 1;
    for (unsigned code = kFirstFree; code < usedEnd_; ++code) {
      if (!isPrefix_[code]) {
        entries_[code] = {kNoCode, 0, 0};
      } else {
        lastKept = code;
      }
    }
    usedEnd_ = lastKept + 1;
    FindNextFree(kFirstFree);
  }

  uint16_t Length(unsigned code) const { return entries_[code].length; }

  // Writes the string of `code` (in use) into `to`, which has room for Length(code).
  void Write(unsigned code, unsigned char* to) const {
    for (size_t i = entries_[code].length; i-- > 0;) {
      to[i] = entries_[code].last;
      code = entries_[code].prefix;
    }
  }

 private:
  void FindNextFree(unsigned from) {
    nextFree_ = from;
    while (nextFree_ < kCodeCount && entries_[nextFree_].length != 0) ++nextFree_;
  }

  struct Entry {
    uint16_t prefix;
    uint8_t last;
    uint16_t length;  // 0: free
  };
  std::array<Entry, kCodeCount> entries_;
  std::array<bool, kCodeCount> isPrefix_;
  unsigned nextFree_ = kFirstFree;
  unsigned usedEnd_ = kFirstFree;  // one past the highest code in use
};

}  // namespace

DecodeResult DecodeShrink(const DecodeRequest& request, ByteSource& in, ByteSink& out) {
  LsbBitReader bits(in);
  // A string is at most one byte longer than the longest before it.
  OutputWindow window(out, 0, kCodeCount + 1);
  auto table = std::make_unique<StringTable>();
  const auto damaged = [&window](const char* detail) {
    window.Finish();
    return DecodeResult{DecodeStatus::Damaged, detail, 0};
  };

  const uint64_t size = request.size.value_or(UINT64_MAX);
  unsigned codeBits = kFirstCodeBits;
  unsigned previous = kNoCode;
  // Whether the next code defines a string: the previous one and the next one's first
  // byte. Not for the first code, nor for the one after a partial clear: the
  // compressor clears when it finds the table full, instead of adding that string,
  // so the string it could not add never exists on either side.
  bool extendPrevious = false;
  while (window.Total() < size) {
    if (bits.FewerLeftThan(codeBits)) {
      if (request.size || bits.Overran()) return damaged("compressed data ends early");
      break;  // without a size, the data's end is the stream's
    }
    const unsigned code = bits.Take(codeBits);
    if (code == kEscape) {
      const unsigned what = bits.Take(codeBits);
      if (what == 1) {
        if (++codeBits > kMaxCodeBits) return damaged("invalid code size");
      } else if (what == 2) {
        table->PartialClear();
        extendPrevious = false;
      } else {
        return damaged("invalid escape code");
      }
      continue;
    }

    window.MakeRoom();
    unsigned char* to = window.Cursor();
    size_t length;
    if (previous == kNoCode && code >= 256) {
      return damaged("invalid first code");
    } else if (table->InUse(code)) {
      length = table->Length(code);
      table->Write(code, to);
      if (extendPrevious) table->Add(previous, to[0]);
    } else if (extendPrevious && code == table->NextFree()) {
      // The string being defined by this very code: the previous one and its first byte.
      length = table->Length(previous) + 1u;
      table->Write(previous, to);
      to[length - 1] = to[0];
      table->Add(previous, to[0]);
    } else {
      return damaged("invalid code");
    }
    window.Advance(static_cast<size_t>(std::min<uint64_t>(length, size - window.Total())));
    previous = code;
    extendPrevious = true;
  }
  window.Finish();
  return {DecodeStatus::Done, "", 0};
}

}  // namespace pkunzip
