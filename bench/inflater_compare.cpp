// Measures the inflaters on the first member of an archive (make bench gives it the
// 200 MB member): zlib and ISA-L as the deflate decoder drives them, 256 KiB at a
// time, and libdeflate, which wants the whole member in memory at once; each with
// zlib's CRC and with ISA-L's. The figures behind the choice in decode_deflate.cpp.
//
// usage: inflater_compare ARCHIVE.zip
//        inflater_compare ARCHIVE.zip OUT    restores the member into OUT (file to file
//                                            with the CRC, as a restore does), for timing

#include <isa-l/crc.h>
#include <libdeflate.h>
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pkunzip/decoders/method_decoders.h"
#include "pkunzip/decoders/test_byte_streams.h"

namespace {

using Crc = uint32_t (*)(uint32_t crc, const unsigned char* data, size_t size);

// crc32_z takes the length as size_t, where crc32 takes a 32-bit one. The CRC fits in the 32 bits
// kept from its unsigned long result.
uint32_t ZlibCrc(uint32_t crc, const unsigned char* data, size_t size) {
  return static_cast<uint32_t>(crc32_z(crc, data, size));
}
// This is the same reflected CRC-32 as zlib's, with the same start value of 0, so the two
// functions can stand in for each other behind Crc.
uint32_t IsalCrc(uint32_t crc, const unsigned char* data, size_t size) {
  return crc32_gzip_refl(crc, data, size);
}

// Carries the CRC from one block to the next and keeps none of the data, so the streaming figures
// include no output buffer of the sink's own.
class CrcSink : public pkunzip::ByteSink {
 public:
  explicit CrcSink(Crc crc) : crc_(crc) {}
  void Write(const unsigned char* data, size_t size) override {
    value = crc_(value, data, size);
    bytes += size;
  }
  uint32_t value = 0;
  uint64_t bytes = 0;

 private:
  Crc crc_;
};

// Reads from the given offset to the end of the file, not of the member; the decoder has to stop
// at the stream's end mark. The file stays the caller's to close.
class FileSource : public pkunzip::ByteSource {
 public:
  FileSource(std::FILE* file, long from) : file_(file) { std::fseek(file, from, SEEK_SET); }
  size_t Read(unsigned char* buffer, size_t size) override { return std::fread(buffer, 1, size, file_); }

 private:
  std::FILE* file_;
};

class FileSink : public pkunzip::ByteSink {
 public:
  explicit FileSink(std::FILE* file) : file_(file) {}
  void Write(const unsigned char* data, size_t size) override {
    crc = IsalCrc(crc, data, size);
    if (std::fwrite(data, 1, size, file_) != size) throw std::runtime_error("write failed");
  }
  uint32_t crc = 0;

 private:
  std::FILE* file_;
};

// Returns 2 when a file cannot be opened or the header is short, and 1 when decoding or closing
// the output fails.
int Restore(const char* archivePath, const char* outPath) {
  std::FILE* in = std::fopen(archivePath, "rb");
  std::FILE* out = std::fopen(outPath, "wb");
  if (in == nullptr || out == nullptr) return 2;
  unsigned char header[30];
  if (std::fread(header, 1, sizeof header, in) != sizeof header) return 2;
  // Lengths are stored low byte first: 2C 01 (hex) at 26 is a name of 300 bytes, and with an extra
  // field of 28 the data starts at 30 + 300 + 28 = 358.
  FileSource source(in, 30 + (header[26] | header[27] << 8) + (header[28] | header[29] << 8));
  FileSink sink(out);
  const pkunzip::DecodeResult result = pkunzip::DecodeDeflate({pkunzip::method::Deflate, 0, std::nullopt}, source, sink);
  std::fclose(in);
  // Closing flushes what stdio still buffers, so a full disk may show only here. It comes first in
  // the condition so that the file is closed whatever the decoder's status.
  if (std::fclose(out) != 0 || result.status != pkunzip::DecodeStatus::Done) return 1;
  return 0;
}

// Linux gives ru_maxrss in KiB. It is a high-water mark that never falls, so each printed figure
// also covers everything run before it.
long PeakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// The best of three runs, in seconds.
double Best(const std::function<void()>& run) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) return Restore(argv[1], argv[2]);
  if (argc != 2) {
    std::fprintf(stderr, "usage: inflater_compare ARCHIVE.zip [OUT]\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  const std::string archive = content.str();
  // The length test comes first so that the header fields can be indexed. Byte 8 is the low byte
  // of the compression method, where 8 means deflate.
  if (archive.size() < 30 || archive.compare(0, 4, "PK\3\4") != 0 || archive[8] != 8) {
    std::fprintf(stderr, "inflater_compare: the first member of %s is not deflated\n", argv[1]);
    return 2;
  }
  const auto field = [&](size_t at) { return static_cast<unsigned char>(archive[at]) | static_cast<unsigned char>(archive[at + 1]) << 8; };
  // The stream runs to its end mark; what follows it is not read.
  const std::string stream = archive.substr(30 + field(26) + field(28));
  std::printf("the archive in memory twice: peak RSS %ld MiB\n", PeakRssMiB());

  const std::pair<const char*, Crc> crcs[] = {{"zlib", ZlibCrc}, {"ISA-L", IsalCrc}};
  // The rows differ only in the size handed to DecodeDeflate: 1 for the row labelled zlib, none
  // for ISA-L. The 1 is not meant as the member's real size.
  const std::pair<const char*, std::optional<uint64_t>> inflaters[] = {{"zlib", uint64_t{1}}, {"ISA-L", std::nullopt}};
  // Set by the streaming runs and needed afterwards for the libdeflate buffer and the CRC scaling,
  // so those runs must come first.
  uint64_t size = 0;
  // Named copies: clang 14 lets no lambda capture a structured binding.
  for (const auto& inflater : inflaters) {
    const char* inflaterName = inflater.first;
    const std::optional<uint64_t> sizeHint = inflater.second;
    for (const auto& [crcName, crcFunction] : crcs) {
      const Crc crc = crcFunction;
      // Each run builds a new source and sink, and so starts again at the first byte with a CRC of
      // 0.
      const double seconds = Best([&] {
        pkunzip::test::StringSource source(stream);
        CrcSink sink(crc);
        const pkunzip::DecodeResult result = pkunzip::DecodeDeflate({pkunzip::method::Deflate, 0, sizeHint}, source, sink);
        if (result.status != pkunzip::DecodeStatus::Done) std::fprintf(stderr, "%s: %s\n", inflaterName, result.detail.c_str());
        size = sink.bytes;
      });
      std::printf("%-10s streaming, CRC by %-5s %6.3f s   peak RSS %4ld MiB\n", inflaterName, crcName, seconds,
                  PeakRssMiB());
    }
  }
  // Allocated only now, so that the streaming lines' peak memory does not include it; filling it
  // with zeros also stays outside the timing.
  std::vector<unsigned char> whole(size);
  for (const auto& [crcName, crcFunction] : crcs) {
    const Crc crc = crcFunction;
    const double seconds = Best([&] {
      libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
      size_t got = 0;
      libdeflate_deflate_decompress_ex(decompressor, stream.data(), stream.size(), whole.data(), whole.size(), nullptr, &got);
      libdeflate_free_decompressor(decompressor);
      // Using the result keeps the CRC from being optimized away. An empty output is left out
      // because its CRC is 0 anyway.
      if (crc(0, whole.data(), got) == 0 && got > 0) std::fprintf(stderr, "unlikely CRC\n");
    });
    std::printf("%-10s whole,     CRC by %-5s %6.3f s   peak RSS %4ld MiB\n", "libdeflate", crcName, seconds,
                PeakRssMiB());
  }
  for (const auto& [crcName, crcFunction] : crcs) {
    const Crc crc = crcFunction;
    const double seconds = Best([&] { crc(0, reinterpret_cast<const unsigned char*>(stream.data()), stream.size()); });
    // The CRC ran over the compressed stream, so its time is scaled to the decoded size: 0.010 s
    // for 50 MB becomes 0.040 s for 200 MB.
    std::printf("CRC alone by %-5s over %llu MB: %6.3f s\n", crcName, static_cast<unsigned long long>(size / 1'000'000),
                seconds * static_cast<double>(size) / static_cast<double>(stream.size()));
  }
  return 0;
}
