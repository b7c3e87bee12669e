// LoadMemberList with its SortItems on the largest list the program takes, 32,767
// names read from a real "list.txt" in several orders; and SortItems alone.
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

// The orders a halving-gap sort does worst on, as real backups hold them: a document
// and its picture in pairs, and the two sorted halves of a list interleaved (the upper
// half at even places, the lower at odd ones); sorted and reversed for comparison.
std::vector<std::string> PairedNames() {
  std::vector<std::string> names;
  for (int i = 0; names.size() < static_cast<size_t>(kNames); ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%05d", i);
    names.push_back(std::string("DOCS/ITEM") + number + ".DOC");
    if (names.size() < static_cast<size_t>(kNames)) names.push_back(std::string("PICS/ITEM") + number + ".JPG");
  }
  return names;
}

std::vector<std::string> Interleaved(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  const size_t half = (names.size() + 1) / 2;
  std::vector<std::string> order;
  for (size_t i = 0; i < half; ++i) {
    if (half + i < names.size()) order.push_back(names[half + i]);
    order.push_back(names[i]);
  }
  return order;
}

std::vector<std::string> NamesInOrder(int order) {
  switch (order) {
    case 1: return PairedNames();
    case 2: return Interleaved(MemberNames());
    case 3: {
      auto names = MemberNames();
      std::sort(names.begin(), names.end());
      return names;
    }
    case 4: {
      auto names = MemberNames();
      std::sort(names.rbegin(), names.rend());
      return names;
    }
    default: return MemberNames();
  }
}

// Argument: 0 archive order (shuffled), 1 pairs, 2 interleaved, 3 sorted, 4 reversed.
void LoadMemberListWithSort(benchmark::State& state) {
  platform::virt::VirtualPlatform vp;
  {
    std::ofstream list(vp.DriveC() / "list.txt", std::ios::binary);
    for (const std::string& name : NamesInOrder(static_cast<int>(state.range(0)))) list << name << "\r\n";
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
BENCHMARK(LoadMemberListWithSort)->ArgName("order")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void SortItemsAlone(benchmark::State& state) {
  std::vector<std::string> shuffled{""};
  for (const std::string& name : MemberNames()) shuffled.push_back(name);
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
