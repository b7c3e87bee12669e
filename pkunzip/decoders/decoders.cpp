#include "pkunzip/decoders/decoders.h"

#include "pkunzip/decoders/method_decoders.h"

namespace pkunzip {

namespace {

using DecoderFunction = DecodeResult (*)(const DecodeRequest&, ByteSource&, ByteSink&);

struct MethodEntry {
  uint16_t number;
  const char* name;
  DecoderFunction decode;  // nullptr: known by name, not decoded
};

constexpr MethodEntry kMethods[] = {
    {method::Stored, "stored", DecodeStored},
    {method::Shrink, "shrink", DecodeShrink},
    {2, "reduce", DecodeReduce},
    {3, "reduce", DecodeReduce},
    {4, "reduce", DecodeReduce},
    {method::Reduce4, "reduce", DecodeReduce},
    {method::Implode, "implode", DecodeImplode},
    {7, "tokenize", nullptr},
    {method::Deflate, "deflate", DecodeDeflate},
    {method::Deflate64, "Deflate64", DecodeDeflate64},
    {10, "DCL implode", nullptr},
    {method::Bzip2, "bzip2", DecodeBzip2},
    {method::Lzma, "LZMA", DecodeLzma},
    {16, "IBM z/OS CMPSC", nullptr},
    {18, "IBM TERSE", nullptr},
    {19, "IBM LZ77 z", nullptr},
    {20, "zstd (old number)", nullptr},
    {method::Zstd, "zstd", DecodeZstd},
    {94, "MP3", nullptr},
    {method::Xz, "XZ", DecodeXz},
    {96, "JPEG", nullptr},
    {97, "WavPack", nullptr},
    {method::Ppmd, "PPMd", nullptr},
    {method::Aes, "AES", nullptr},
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

std::string UnsupportedMethodLine(uint16_t number) {
  const MethodEntry* entry = Find(number);
  return "compression method " + (entry != nullptr ? entry->name : std::to_string(number)) + " is not supported";
}

DecodeResult Decode(const DecodeRequest& request, ByteSource& in, ByteSink& out) {
  const MethodEntry* entry = Find(request.method);
  if (entry == nullptr || entry->decode == nullptr) {
    return {DecodeStatus::Unsupported, UnsupportedMethodLine(request.method), 0};
  }
  return entry->decode(request, in, out);
}

}  // namespace pkunzip
