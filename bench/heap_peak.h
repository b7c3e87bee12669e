#pragma once
// The heap as the benchmarks see it: every operator new and delete is counted.

#include <cstddef>

namespace bench {
size_t HeapLiveBytes();
// From now on the peak counts from the bytes live at this moment.
void ResetHeapPeak();
size_t HeapPeakBytes();
}  // namespace bench
