#include <dlfcn.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <memory>

#include "pkunzip/decoders/method_decoders.h"
#include "pkunzip/decoders/shared_library_loading.h"
#include "pkunzip/decoders/stream_pump.h"

namespace pkunzip {
namespace {

// Two inflaters. Measured on a 200 MB member of mixed text (256 KiB pieces, CRC of
// the output included): zlib 0.89 s, ISA-L's igzip 0.42 s, libdeflate 0.44 s; the
// CRC alone over 200 MB is 0.06 s with zlib's crc32 and 0.02 s with ISA-L's. libdeflate
// wants the whole member in memory at once, so ISA-L does the large members. Its
// library exists only as a shared one, and pkunzip, linked whole, loads it with a
// shared C library of its own: about 0.9 ms (0.2 ms in a program of the dynamic
// loader), about what zlib loses to it on 400 KiB. So it is loaded only for a member
// of 512 KiB or more (or of unknown size); zlib, linked in, does the rest, and all of
// them when ISA-L is missing or may not be loaded.
constexpr uint64_t kFastInflaterFromBytes = 512 * 1024;

class ZlibCodec {
 public:
  ZlibCodec() { ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
  ~ZlibCodec() {
    if (ready_) inflateEnd(&stream_);
  }
  ZlibCodec(const ZlibCodec&) = delete;
  ZlibCodec& operator=(const ZlibCodec&) = delete;
  bool Ready() const { return ready_; }

  StepResult Step(const unsigned char*& next, size_t& avail, unsigned char* output, size_t& outputAvail) {
    stream_.next_in = const_cast<Bytef*>(next);
    stream_.avail_in = static_cast<uInt>(avail);
    stream_.next_out = output;
    stream_.avail_out = static_cast<uInt>(outputAvail);
    const int result = inflate(&stream_, Z_NO_FLUSH);
    next = stream_.next_in;
    avail = stream_.avail_in;
    outputAvail = stream_.avail_out;
    switch (result) {
      case Z_OK:
      case Z_BUF_ERROR: return {};  // no progress: the pump decides
      case Z_STREAM_END: return {StepResult::End, ""};
      case Z_MEM_ERROR: return {StepResult::Error, "too little memory to inflate"};
      default: return {StepResult::Error, stream_.msg != nullptr ? stream_.msg : "invalid deflate data"};
    }
  }
  // zlib gives back the whole bytes of its bit buffer at the stream's end.
  size_t HeldBytes() const { return 0; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

// ISA-L's inflater, reached through the functions of its loaded library.
struct IsalLibrary {
  void (*init)(inflate_state*);
  int (*inflate)(inflate_state*);
};

const IsalLibrary* LoadIsal() {
  // Loaded once and kept for the life of the process, as a linked library would be.
  static const IsalLibrary* const library = []() -> const IsalLibrary* {
    if (!MayLoadSharedLibraries()) return nullptr;
    void* handle = dlopen("libisal.so.2", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    static IsalLibrary functions{reinterpret_cast<void (*)(inflate_state*)>(dlsym(handle, "isal_inflate_init")),
                                 reinterpret_cast<int (*)(inflate_state*)>(dlsym(handle, "isal_inflate"))};
    if (functions.init == nullptr || functions.inflate == nullptr) return nullptr;
    return &functions;
  }();
  return library;
}

class IsalCodec {
 public:
  explicit IsalCodec(const IsalLibrary& library) : library_(library), state_(std::make_unique<inflate_state>()) {
    library_.init(state_.get());
    state_->crc_flag = ISAL_DEFLATE;  // raw deflate; the sink checks the CRC
  }

  StepResult Step(const unsigned char*& next, size_t& avail, unsigned char* output, size_t& outputAvail) {
    state_->next_in = const_cast<uint8_t*>(next);
    state_->avail_in = static_cast<uint32_t>(avail);
    state_->next_out = output;
    state_->avail_out = static_cast<uint32_t>(outputAvail);
    const int result = library_.inflate(state_.get());
    next = state_->next_in;
    avail = state_->avail_in;
    outputAvail = state_->avail_out;
    if (result < 0) return {StepResult::Error, result == ISAL_INVALID_LOOKBACK ? "invalid distance too far back"
                                               : result == ISAL_INVALID_SYMBOL   ? "invalid code in deflate data"
                                                                                 : "invalid deflate block"};
    return {state_->block_state == ISAL_BLOCK_FINISH ? StepResult::End : StepResult::More, ""};
  }
  // ISA-L reads the input 8 bytes at a time into a bit buffer: the whole bytes left
  // in it at the end are not part of the stream.
  size_t HeldBytes() const { return static_cast<size_t>(state_->read_in_length / 8); }

 private:
  const IsalLibrary& library_;
  std::unique_ptr<inflate_state> state_;
};

static_assert(StreamPump::kChunkBytes <= UINT32_MAX);

}  // namespace

DecodeResult DecodeDeflate(const DecodeRequest& request, ByteSource& in, ByteSink& out) {
  StreamPump pump(in);
  // Some writers store an empty file as a deflated member of no bytes at all, not
  // as the two-byte empty stream: nothing is lost in taking it for empty (bsdtar
  // does; unzip and 7-Zip call it damaged).
  if (!pump.Fill(1)) {
    if (request.size == 0) return {};
    return {DecodeStatus::Damaged, "the compressed data ends early", 0};
  }
  if (!request.size || *request.size >= kFastInflaterFromBytes) {
    if (const IsalLibrary* isal = LoadIsal()) {
      IsalCodec codec(*isal);
      return pump.Run(codec, out);
    }
  }
  ZlibCodec codec;
  if (!codec.Ready()) return {DecodeStatus::Damaged, "too little memory to inflate", 0};
  return pump.Run(codec, out);
}

}  // namespace pkunzip
