#include "pkunzip/codec_resources.h"

#include <sched.h>
#include <sys/mman.h>

#include <cstdlib>

namespace pkunzip {

namespace {
constexpr size_t kHugePageBytes = size_t{2} << 20;
// Smaller buffers would waste most of a huge page.
constexpr size_t kSmallestHugeBytes = size_t{1} << 20;
}  // namespace

void* AllocateCodecBuffer(size_t bytes) {
  if (bytes < kSmallestHugeBytes) return std::malloc(bytes);
  const size_t rounded = (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  void* buffer = std::aligned_alloc(kHugePageBytes, rounded);
  // Only advice: where the kernel gives no huge pages, the buffer works as it is.
  if (buffer != nullptr) madvise(buffer, rounded, MADV_HUGEPAGE);
  return buffer;
}

unsigned UsableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

}  // namespace pkunzip
