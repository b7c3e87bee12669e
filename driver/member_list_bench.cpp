// LoadMemberList with its SortItems on the largest list the program takes, 32,767
// names in archive (unsorted) order, read from a real "list.txt"; and SortItems alone.
// Each reports the heap's peak above what was live before the work.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/heap_peak.h"
#include "driver/arcpick2.h"
#include "platform/virtual/virtual_platform.h"

namespace {

constexpr int kNames = 32767;

// Member paths as a backup holds them: folders of a few levels, names of varied length.
std::vector<std::string> MemberNames() {
  std::mt19937 random(7);
  const char* folders[] = {"DOCS/", "DOCS/LETTERS/", "SRC/LIB/", "PHOTOS/2019/", "", "MAIL/ARCHIVE/OLD/"};
  std::vector<std::string> names;
  for (int i = 0; i < kNames; ++i) {
    char file[64];
    std::snprintf(file, sizeof file, "%c%c%05d_%u.%s", 'A' + static_cast<int>(random() % 26),
                  'a' + static_cast<int>(random() % 26), i, static_cast<unsigned>(random() % 100000),
                  i % 3 ? "TXT" : "DOC");
    names.push_back(std::string(folders[random() % 6]) + file);
  }
  std::shuffle(names.begin(), names.end(), random);
  return names;
}

void LoadMemberListWithSort(benchmark::State& state) {
  platform::virt::VirtualPlatform vp;
  {
    std::ofstream list(vp.DriveC() / "list.txt", std::ios::binary);
    for (const std::string& name : MemberNames()) list << name << "\r\n";
  }
  size_t peakBytes = 0;
  for (auto _ : state) {
    driver::InstallErrorHandler();
    const size_t before = bench::HeapLiveBytes();
    bench::ResetHeapPeak();
    driver::LoadMemberList();
    peakBytes = std::max(peakBytes, bench::HeapPeakBytes() - before);
    benchmark::DoNotOptimize(driver::State().Items.data());
  }
  if (driver::State().ItemCount != kNames) state.SkipWithError("the list did not load whole");
  state.counters["names"] = kNames;
  state.counters["peak_heap_bytes"] = static_cast<double>(peakBytes);
}
BENCHMARK(LoadMemberListWithSort)->Unit(benchmark::kMillisecond);

void SortItemsAlone(benchmark::State& state) {
  std::vector<std::string> shuffled{""};
  size_t width = 0;
  for (const std::string& name : MemberNames()) width = std::max(width, name.size());
  for (const std::string& name : MemberNames()) shuffled.push_back(name + std::string(width - name.size(), ' '));
  const int16_t count = kNames;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> items = shuffled;
    state.ResumeTiming();
    driver::SortItems(items, count);
    benchmark::DoNotOptimize(items.data());
  }
}
BENCHMARK(SortItemsAlone)->Unit(benchmark::kMillisecond);

}  // namespace
