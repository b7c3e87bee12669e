// The benchmarks' main: Google Benchmark over every *_bench.cpp linked in.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
