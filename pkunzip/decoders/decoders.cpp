#include "pkunzip/decoders/decoders.h"

#include "pkunzip/decoders/method_decoders.h"

namespace pkunzip {

namespace {

using DecoderFunction = DecodeResult (*)(const DecodeRequest&, ByteSource&, ByteSink&);

// How a method's stream ends.
enum class End : uint8_t {
  AtStatedSize,  // only where the entry's size says (stored, the old methods)
  OwnMark,       // in a mark of its own, whatever the sizes say
  MarkIfFlagged, // in a mark when the entry's flags say so (LZMA)
};

// Every method number the format assigns, decoded here or not: bytes that only look
// like a header mostly carry another.
struct MethodEntry {
  uint16_t number;
  End end;
  const char* name;        // nullptr: a number without a name of its own
  DecoderFunction decode;  // nullptr: known, not decoded
};

constexpr MethodEntry kMethods[] = {
    {method::Stored, End::AtStatedSize, "stored", DecodeStored},
    {method::Shrink, End::AtStatedSize, "shrink", DecodeShrink},
    {2, End::AtStatedSize, "reduce", DecodeReduce},
    {3, End::AtStatedSize, "reduce", DecodeReduce},
    {4, End::AtStatedSize, "reduce", DecodeReduce},
    {method::Reduce4, End::AtStatedSize, "reduce", DecodeReduce},
    {method::Implode, End::AtStatedSize, "implode", DecodeImplode},
    {7, End::AtStatedSize, "tokenize", nullptr},
    {method::Deflate, End::OwnMark, "deflate", DecodeDeflate},
    {method::Deflate64, End::OwnMark, "Deflate64", DecodeDeflate64},
    {10, End::AtStatedSize, "DCL implode", nullptr},
    {method::Bzip2, End::OwnMark, "bzip2", DecodeBzip2},
    {method::Lzma, End::MarkIfFlagged, "LZMA", DecodeLzma},
    {16, End::AtStatedSize, "IBM z/OS CMPSC", nullptr},
    {17, End::AtStatedSize, nullptr, nullptr},  // reserved by the format
    {18, End::AtStatedSize, "IBM TERSE", nullptr},
    {19, End::AtStatedSize, "IBM LZ77 z", nullptr},
    {20, End::AtStatedSize, "zstd (old number)", nullptr},
    {method::Zstd, End::OwnMark, "zstd", DecodeZstd},
    {94, End::AtStatedSize, "MP3", nullptr},
    {method::Xz, End::OwnMark, "XZ", DecodeXz},
    {96, End::AtStatedSize, "JPEG", nullptr},
    {97, End::AtStatedSize, "WavPack", nullptr},
    {method::Ppmd, End::AtStatedSize, "PPMd", nullptr},
    {method::Aes, End::AtStatedSize, "AES", nullptr},
};

const MethodEntry* Find(uint16_t number) {
  for (const auto& entry : kMethods) {
    if (entry.number == number) return &entry;
  }
  return nullptr;
}

}  // namespace

bool MethodSupported(uint16_t number) {
  const MethodEntry* entry = Find(number);
  return entry != nullptr && entry->decode != nullptr;
}

bool MethodKnown(uint16_t number) { return Find(number) != nullptr; }

bool MethodEndsByItself(uint16_t number, uint16_t flags) {
  const MethodEntry* entry = Find(number);
  if (entry == nullptr) return false;
  return entry->end == End::OwnMark || (entry->end == End::MarkIfFlagged && (flags & method_flag::LzmaEndMark) != 0);
}

std::string UnsupportedMethodLine(uint16_t number) {
  const MethodEntry* entry = Find(number);
  return "compression method " + (entry != nullptr && entry->name != nullptr ? entry->name : std::to_string(number)) +
         " is not supported";
}

DecodeResult Decode(const DecodeRequest& request, ByteSource& in, ByteSink& out) {
  const MethodEntry* entry = Find(request.method);
  if (entry == nullptr || entry->decode == nullptr) {
    return {DecodeStatus::Unsupported, UnsupportedMethodLine(request.method), 0};
  }
  return entry->decode(request, in, out);
}

}  // namespace pkunzip
