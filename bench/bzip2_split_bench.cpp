// How fast the bzip2 splitter finds the blocks of a stream, on the calling thread
// that feeds every decoding thread: compressed bytes a second over 20 MB of mixed
// text and binary data in blocks of 900 kB, the tables and codes of every block
// walked and each block written out as a stream of its own, as the decoder does.

#include <benchmark/benchmark.h>
#include <bzlib.h>

#include <random>
#include <string>
#include <vector>

#include "pkunzip/decoders/bzip2_block_splitter.h"
#include "pkunzip/decoders/test_byte_streams.h"

namespace {

std::string Content() {
  std::mt19937 random(12);
  std::vector<std::string> words;
  for (int i = 0; i < 5000; ++i) {
    std::string word;
    for (int c = 0, length = 2 + static_cast<int>(random() % 9); c < length; ++c) word += static_cast<char>('a' + random() % 26);
    words.push_back(word);
  }
  std::string data;
  while (data.size() < 20'000'000) {
    if (random() % 4 == 0) {
      // Binary stretches: bytes of a narrow spread, as in program files and tables.
      for (int i = 0; i < 4096; ++i) data += static_cast<char>(random() % 64 + (random() % 8 == 0 ? 128 : 0));
    } else {
      for (int i = 0; i < 400; ++i) data += words[random() % 64 + random() % (i % 7 == 0 ? 5000 : 64)] + ' ';
      data += '\n';
    }
  }
  return data;
}

std::string Stream() {
  std::string content = Content();
  std::string stream(content.size() + content.size() / 50 + 1024, '\0');
  auto size = static_cast<unsigned>(stream.size());
  if (BZ2_bzBuffToBuffCompress(stream.data(), &size, content.data(), static_cast<unsigned>(content.size()), 9, 0, 0) != BZ_OK) {
    return {};
  }
  stream.resize(size);
  return stream;
}

void Bzip2BlockSplitting(benchmark::State& state) {
  static const std::string stream = Stream();
  if (stream.empty()) return state.SkipWithError("libbz2 compressed nothing");
  std::vector<unsigned char> block;
  for (auto _ : state) {
    pkunzip::test::StringSource in(stream);
    pkunzip::bzip2::BlockSplitter splitter(in);
    pkunzip::bzip2::SplitStep step;
    while ((step = splitter.Next(block)).kind == pkunzip::bzip2::SplitStep::Block) benchmark::DoNotOptimize(block.data());
    if (step.kind != pkunzip::bzip2::SplitStep::End) return state.SkipWithError("the splitter refused the stream");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(Bzip2BlockSplitting)->Unit(benchmark::kMillisecond);

}  // namespace
