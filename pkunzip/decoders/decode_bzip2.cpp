#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <optional>

#include "pkunzip/decoders/bzip2_parallel.h"
#include "pkunzip/decoders/method_decoders.h"
#include "pkunzip/decoders/stream_pump.h"
#include "pkunzip/decoders/usable_processors.h"

namespace pkunzip {
namespace {

// Beyond this many threads the splitter, which reads every block's codes on the
// calling thread, would fall behind the decoders: it walks a block in about a twentieth
// of the time libbz2 takes to decode it (2 ms against 40 ms for a block of mixed data).
constexpr unsigned kMostThreads = 12;

// One bzip2 stream: the ZIP writers (Info-ZIP zip, 7-Zip, Python) write a member as
// one stream of as many blocks as it needs, and what follows the stream's end is not
// part of it. This decodes it in one piece, where there is one processor only.
class Bzip2Codec {
 public:
  Bzip2Codec() { ready_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK; }
  ~Bzip2Codec() {
    if (ready_) BZ2_bzDecompressEnd(&stream_);
  }
  Bzip2Codec(const Bzip2Codec&) = delete;
  Bzip2Codec& operator=(const Bzip2Codec&) = delete;
  bool Ready() const { return ready_; }

  StepResult Step(const unsigned char*& next, size_t& avail, unsigned char* output, size_t& outputAvail) {
    stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(next));
    stream_.avail_in = static_cast<unsigned>(avail);
    stream_.next_out = reinterpret_cast<char*>(output);
    stream_.avail_out = static_cast<unsigned>(outputAvail);
    const int result = BZ2_bzDecompress(&stream_);
    next = reinterpret_cast<const unsigned char*>(stream_.next_in);
    avail = stream_.avail_in;
    outputAvail = stream_.avail_out;
    switch (result) {
      case BZ_OK: return {};
      case BZ_STREAM_END: return {StepResult::End, ""};
      case BZ_DATA_ERROR_MAGIC: return {StepResult::Error, "not a bzip2 stream"};
      case BZ_MEM_ERROR: return {StepResult::Error, "too little memory for bzip2"};
      default: return {StepResult::Error, "invalid bzip2 data"};
    }
  }
  size_t HeldBytes() const { return 0; }

 private:
  bz_stream stream_{};
  bool ready_ = false;
};

static_assert(StreamPump::kChunkBytes <= UINT_MAX);

}  // namespace

DecodeResult DecodeBzip2(const DecodeRequest&, ByteSource& in, ByteSink& out) {
  const unsigned threads = std::min(UsableProcessors(), kMostThreads);
  if (threads > 1) {
    if (std::optional<DecodeResult> result = bzip2::DecodeInBlocks(in, out, threads)) return *result;
  }
  Bzip2Codec codec;
  if (!codec.Ready()) return {DecodeStatus::Damaged, "too little memory for bzip2", 0};
  StreamPump pump(in);
  return pump.Run(codec, out);
}

}  // namespace pkunzip
