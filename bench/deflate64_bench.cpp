// Deflate64 decoding speed, in decoded bytes per second, on 64 MiB of compressible
// data (text lines with repeats near and far) that 7-Zip compressed; beside it zlib
// inflating the same data as 7-Zip deflates it, for scale.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

#include "bench/heap_peak.h"
#include "pkunzip/decoders/decoders.h"
#include "pkunzip/decoders/test_byte_streams.h"

namespace {

namespace fs = std::filesystem;

// 64 << 20 is 67,108,864. Content cuts its data to exactly this length, Deflate64Decode checks its
// output against it, and both benchmarks base their speed on it, so the figures compare decoded
// bytes, not compressed ones.
constexpr size_t kDataBytes = 64 << 20;

// The fixed seed gives the same numbers in every run, so results from separate runs concern the
// same data.
std::string Content() {
  std::mt19937 random(11);
  const char* words[] = {"backup", "disk", "rescue", "member", "archive", "restore", "folder", "the", "of", "a"};
  std::string lines;
  while (lines.size() < 4 << 20) {
    std::string line = std::to_string(random() % 100000);
    for (int w = 0; w < 8; ++w) line += std::string(" ") + words[random() % 10];
    lines += line + "\r\n";
  }
  std::string data;
  // Stretches of the lines from anywhere in them: matches far back as well as near.
  while (data.size() < kDataBytes) data += lines.substr(random() % (lines.size() - 70'000), 70'000);
  // Each stretch is a full 70,000 bytes, because its start lies more than that before the end of
  // the lines. The loop therefore overshoots: 959 stretches make 67,130,000 bytes, and the last
  // 21,136 are cut here.
  data.resize(kDataBytes);
  return data;
}

// Goes from the highest byte down: 34 12 (hex) with width 2 gives 0x12, then 0x1234. The cast
// keeps bytes from 0x80 up from being sign-extended over the others. The caller makes sure that at
// + width lies within the string.
uint32_t Little(const std::string& bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The stored data of the one member of an archive 7-Zip writes with `method`.
std::string Compressed(const char* method) {
  static const std::string content = Content();
  const fs::path folder = fs::temp_directory_path() / ("deflate64-bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  // The unnamed stream is closed at the end of this statement, so the data is on file before 7z
  // starts.
  std::ofstream(folder / "data", std::ios::binary) << content;
  const std::string command = "cd '" + folder.string() + "' && 7z a -tzip -mm=" + method + " -mx=5 out.zip data >/dev/null";
  std::string archive;
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(folder / "out.zip", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    archive = bytes.str();
  }
  fs::remove_all(folder);
  // An archive that failed to appear is still empty and ends here too. The fixed part of a ZIP
  // local header is 30 bytes, so the reads below stay inside it.
  if (archive.size() < 30) return {};
  // The name and extra field follow the fixed header, with their lengths at 26 and 28: the name
  // "data" and no extra field would give 30 + 4 + 0 = 34.
  const size_t start = 30 + Little(archive, 26, 2) + Little(archive, 28, 2);
  return archive.substr(start, Little(archive, 18, 4));
}

class CountingSink : public pkunzip::ByteSink {
 public:
  void Write(const unsigned char* data, size_t size) override {
    benchmark::DoNotOptimize(data);
    bytes += size;
  }
  uint64_t bytes = 0;
};

void Deflate64Decode(benchmark::State& state) {
  static const std::string stream = Compressed("Deflate64");
  if (stream.empty()) return state.SkipWithError("7z made no archive");
  // The static stream, and the content held inside Compressed, are allocated by now, so neither
  // counts towards the reported peak.
  bench::ResetHeapPeak();
  const size_t before = bench::HeapLiveBytes();
  for (auto _ : state) {
    pkunzip::test::StringSource in(stream);
    CountingSink out;
    const pkunzip::DecodeResult result = pkunzip::Decode({pkunzip::method::Deflate64, 0, kDataBytes}, in, out);
    if (result.status != pkunzip::DecodeStatus::Done || out.bytes != kDataBytes) return state.SkipWithError("decode failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDataBytes));
  state.counters["peak_heap_bytes"] = static_cast<double>(bench::HeapPeakBytes() - before);
}
BENCHMARK(Deflate64Decode)->Unit(benchmark::kMillisecond);

void ZlibInflateSameData(benchmark::State& state) {
  static const std::string stream = Compressed("Deflate");
  if (stream.empty()) return state.SkipWithError("7z made no archive");
  std::string out(256 * 1024, '\0');
  for (auto _ : state) {
    z_stream zs{};
    // Negative window bits make zlib expect raw deflate data, which is what a ZIP member holds,
    // without a zlib header or checksum.
    inflateInit2(&zs, -MAX_WBITS);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    zs.avail_in = static_cast<uInt>(stream.size());
    int status = Z_OK;
    // The same 256 KiB buffer is overwritten in each round, at least 256 times for 64 MiB. The end
    // of the stream or an error leaves the loop.
    while (status == Z_OK) {
      zs.next_out = reinterpret_cast<Bytef*>(out.data());
      zs.avail_out = static_cast<uInt>(out.size());
      status = inflate(&zs, Z_NO_FLUSH);
    }
    inflateEnd(&zs);
    if (status != Z_STREAM_END) return state.SkipWithError("inflate failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDataBytes));
}
BENCHMARK(ZlibInflateSameData)->Unit(benchmark::kMillisecond);

}  // namespace
