#include "pkunzip/decoders/decoders.h"

#include "pkunzip/decoders/method_decoders.h"

namespace pkunzip {

namespace {

using DecoderFunction = DecodeResult (*)(const DecodeRequest&, ByteSource&, ByteSink&);

// How a method's stream ends.
enum class End {
  AtStatedSize,  // only where the entry's size says (stored, the old methods)
  OwnMark,       // in a mark of its own, whatever the sizes say
  MarkIfFlagged, // in a mark when the entry's flags say so (LZMA)
};

// Every method number the format assigns, decoded here or not: bytes that only look
// like a header mostly carry another.
struct MethodEntry {
  uint16_t number;
  const char* name;        // nullptr: a number without a name of its own
  DecoderFunction decode;  // nullptr: known, not decoded
  End end;
};

constexpr MethodEntry kMethods[] = {
    {method::Stored, "stored", DecodeStored, End::AtStatedSize},
    {method::Shrink, "shrink", DecodeShrink, End::AtStatedSize},
    {2, "reduce", DecodeReduce, End::AtStatedSize},
    {3, "reduce", DecodeReduce, End::AtStatedSize},
    {4, "reduce", DecodeReduce, End::AtStatedSize},
    {method::Reduce4, "reduce", DecodeReduce, End::AtStatedSize},
    {method::Implode, "implode", DecodeImplode, End::AtStatedSize},
    {7, "tokenize", nullptr, End::AtStatedSize},
    {method::Deflate, "deflate", DecodeDeflate, End::OwnMark},
    {method::Deflate64, "Deflate64", DecodeDeflate64, End::OwnMark},
    {10, "PKWARE DCL implode", nullptr, End::AtStatedSize},
    {method::Bzip2, "bzip2", DecodeBzip2, End::OwnMark},
    {method::Lzma, "LZMA", DecodeLzma, End::MarkIfFlagged},
    {16, "IBM z/OS CMPSC", nullptr, End::AtStatedSize},
    {17, nullptr, nullptr, End::AtStatedSize},  // reserved by the format
    {18, "IBM TERSE", nullptr, End::AtStatedSize},
    {19, "IBM LZ77 z", nullptr, End::AtStatedSize},
    {20, "zstd (old number)", nullptr, End::AtStatedSize},
    {method::Zstd, "zstd", DecodeZstd, End::OwnMark},
    {94, "MP3", nullptr, End::AtStatedSize},
    {method::Xz, "XZ", DecodeXz, End::OwnMark},
    {96, "JPEG", nullptr, End::AtStatedSize},
    {97, "WavPack", nullptr, End::AtStatedSize},
    {method::Ppmd, "PPMd", nullptr, End::AtStatedSize},
    {method::Aes, "AES", nullptr, End::AtStatedSize},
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
