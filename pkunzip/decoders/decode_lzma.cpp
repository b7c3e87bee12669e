#include <algorithm>
#include <cstdlib>
#include <memory>

#include "pkunzip/decoders/lzma_stream_codec.h"
#include "pkunzip/decoders/method_decoders.h"

namespace pkunzip {

namespace {

// In front of the raw LZMA stream: the encoder's version (2 bytes), the size of the
// properties (2 bytes, 5 for LZMA) and the properties themselves.
constexpr size_t kHeaderBytes = 4;
constexpr size_t kPropertiesBytes = 5;
// Writers use dictionaries up to 1.5 GiB; a damaged header may claim 4 GiB.
constexpr uint32_t kLargestDictionaryBytes = uint32_t{1536} << 20;

struct FreeOptions {
  void operator()(void* options) const { std::free(options); }
};

}  // namespace

DecodeResult DecodeLzma(const DecodeRequest& request, ByteSource& in, ByteSink& out) {
  StreamPump pump(in);
  if (!pump.Fill(kHeaderBytes)) return {DecodeStatus::Damaged, "the LZMA header is cut short", 0};
  const unsigned char* header = pump.Data();
  const size_t propertiesBytes = header[2] | header[3] << 8;
  if (propertiesBytes != kPropertiesBytes) return {DecodeStatus::Damaged, "invalid LZMA header", 0};
  pump.Consume(kHeaderBytes);
  if (!pump.Fill(kPropertiesBytes)) return {DecodeStatus::Damaged, "the LZMA header is cut short", 0};

  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, pump.Data(), kPropertiesBytes) != LZMA_OK) {
    return {DecodeStatus::Damaged, "invalid LZMA properties", 0};
  }
  pump.Consume(kPropertiesBytes);
  std::unique_ptr<void, FreeOptions> ownsOptions(filters[0].options);
  auto& options = *static_cast<lzma_options_lzma*>(filters[0].options);
  if (options.dict_size > kLargestDictionaryBytes) return {DecodeStatus::Damaged, "invalid LZMA dictionary size", 0};
  // A stream never looks further back than it has decoded: a smaller member needs
  // no dictionary larger than itself.
  if (request.size && *request.size < options.dict_size) {
    options.dict_size = std::max<uint32_t>(static_cast<uint32_t>(*request.size), LZMA_DICT_SIZE_MIN);
  }
  // With the end mark flag the stream ends at its mark; without it, at the stated
  // size, where a mark may still follow (some writers put one without saying so).
  filters[0].id = LZMA_FILTER_LZMA1EXT;
  const uint64_t size = request.flags & method_flag::LzmaEndMark ? UINT64_MAX : request.size.value_or(UINT64_MAX);
  options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  options.ext_size_low = static_cast<uint32_t>(size);
  options.ext_size_high = static_cast<uint32_t>(size >> 32);

  LzmaStreamCodec codec;
  if (lzma_raw_decoder(&codec.Stream(), filters) != LZMA_OK) {
    return {DecodeStatus::Damaged, "too little memory for LZMA", 0};
  }
  DecodeResult result = pump.Run(codec, out);
  // liblzma 5.4.1 reports a mark after the stated size as invalid data when the
  // input it is given ends inside the mark. The whole member has been decoded by
  // then (the sink's CRC check still judges it), and the stated size locates its
  // end, so the reader needs no count of unused bytes.
  if (result.status == DecodeStatus::Damaged && size != UINT64_MAX && codec.Stream().total_out == size) {
    return {};
  }
  return result;
}

}  // namespace pkunzip
