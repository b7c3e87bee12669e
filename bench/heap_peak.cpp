// Counts the heap's live bytes and their peak, so a benchmark can report the memory
// a piece of work needed on top of what was there before.

#include "bench/heap_peak.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<size_t> live{0};
std::atomic<size_t> peak{0};

void* Take(size_t size) {
  // Room in front of each block for its size, so delete knows what it gives back.
  void* block = std::malloc(size + sizeof(std::max_align_t));
  if (!block) throw std::bad_alloc();
  *static_cast<size_t*>(block) = size;
  size_t now = live.fetch_add(size) + size;
  size_t seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
  return static_cast<char*>(block) + sizeof(std::max_align_t);
}

void Give(void* pointer) {
  if (!pointer) return;
  void* block = static_cast<char*>(pointer) - sizeof(std::max_align_t);
  live.fetch_sub(*static_cast<size_t*>(block));
  std::free(block);
}
}  // namespace

void* operator new(size_t size) { return Take(size); }
void* operator new[](size_t size) { return Take(size); }
void operator delete(void* pointer) noexcept { Give(pointer); }
void operator delete[](void* pointer) noexcept { Give(pointer); }
void operator delete(void* pointer, size_t) noexcept { Give(pointer); }
void operator delete[](void* pointer, size_t) noexcept { Give(pointer); }

namespace bench {
size_t HeapLiveBytes() { return live.load(); }
void ResetHeapPeak() { peak.store(live.load()); }
size_t HeapPeakBytes() { return peak.load(); }
}  // namespace bench
