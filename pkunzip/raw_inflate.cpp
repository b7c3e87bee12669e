/*
 * Pulls compressed bytes through zlib one buffer at a time and pushes out what they inflate to,
 * checking the size and updating the CRC before each write. The total size and the CRC can be
 * judged only after the last write, so a caller may already hold data when a failure comes back
 * and must not treat it as proven before Done.
 */
#include "pkunzip/raw_inflate.h"

#include <zlib.h>

#include <memory>
#include <vector>

namespace pkunzip {
namespace {

// Measured: 256 KiB beats both 64 KiB and 1 MiB (the latter falls out of the cache).
constexpr size_t kBufferBytes = 256 * 1024;

struct InflateStream {
  z_stream stream{};
  bool ready = false;
  // Negative window bits select raw deflate, with no zlib header or checksum; that is why
  // InflateMember keeps its own CRC.
  InflateStream() { ready = inflateInit2(&stream, -MAX_WBITS) == Z_OK; }
  ~InflateStream() {
    if (ready) inflateEnd(&stream);
  }
  // zlib's internal state belongs to one z_stream, and a copy would call inflateEnd on it twice.
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
};

}  // namespace

InflateOutcome InflateMember(const std::function<int64_t(char*, size_t)>& readRaw,
                             uint64_t declaredSize, uint32_t recordedCrc,
                             const std::function<void(const char*, size_t)>& write) {
  InflateStream inflater;
  if (!inflater.ready) return InflateOutcome::Damaged;
  z_stream& zs = inflater.stream;
  std::vector<unsigned char> input(kBufferBytes);
  std::vector<unsigned char> output(kBufferBytes);
  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t produced = 0;
  bool ended = false;
  while (!ended) {
    if (zs.avail_in == 0) {
      const int64_t got = readRaw(reinterpret_cast<char*>(input.data()), input.size());
      if (got < 0) return InflateOutcome::ReadFailed;
      // The compressed data ran out before the stream's end.
      if (got == 0) return InflateOutcome::Damaged;
      zs.next_in = input.data();
      zs.avail_in = static_cast<uInt>(got);
    }
    zs.next_out = output.data();
    zs.avail_out = static_cast<uInt>(output.size());
    const int result = inflate(&zs, Z_NO_FLUSH);
    const size_t inflated = output.size() - zs.avail_out;
    if (result == Z_STREAM_END) {
      ended = true;
    } else if (result == Z_BUF_ERROR) {
      // No progress with input still there cannot end: the stream is broken.
      if (zs.avail_in != 0 && inflated == 0) return InflateOutcome::Damaged;
    } else if (result != Z_OK) {
      return InflateOutcome::Damaged;
    }
    // produced never exceeds declaredSize, so the subtraction cannot wrap. With 300,000 declared,
    // a first buffer of 262,144 leaves 37,856; a second of 40,000 returns TooLong before any of it
    // is written.
    if (inflated > declaredSize - produced) return InflateOutcome::TooLong;
    if (inflated > 0) {
      crc = crc32(crc, output.data(), static_cast<uInt>(inflated));
      write(reinterpret_cast<const char*>(output.data()), inflated);
      produced += inflated;
    }
  }
  // The size is compared before the CRC, so a short member is reported as TooShort although its
  // CRC would usually differ too.
  if (produced != declaredSize) return InflateOutcome::TooShort;
  if (crc != recordedCrc) return InflateOutcome::CrcMismatch;
  return InflateOutcome::Done;
}

}  // namespace pkunzip
