// The paced routines on the terminal's clock, each against its nominal length, which
// the virtual clock gives exactly: 100 fill periods of 768 counts, the two sweeps and
// the whole ERROR box (growing fill and rising sweep). Each reports the ratio of real
// to nominal time ("ratio"); the goal is within 3 % on an idle machine.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

#include "platform/terminal/terminal_clock.h"
#include "platform/virtual/virtual_platform.h"
#include "screen/screen.h"

namespace {

using Routine = std::function<void()>;

void Fills() {
  for (int i = 0; i < 100; ++i) {
    const uint16_t stamp = screen::ReadTimerCount();
    screen::TimerDelay(stamp, 768);
  }
}

void ErrorBox() { screen::DrawBox("ERROR", 1, 10, 10, 14, 70, 116, 2, -4, 1); }

double NominalSeconds(const Routine& routine) {
  platform::virt::VirtualPlatform vp;
  const uint64_t before = vp.clock.Now();
  routine();
  return static_cast<double>(vp.clock.Now() - before) / platform::kTimerCountsPerSecond;
}

void Paced(benchmark::State& state, const Routine& routine) {
  const double nominal = NominalSeconds(routine);
  platform::virt::VirtualPlatform vp;
  platform::terminal::TerminalClock clock;
  platform::Platform real{vp.keyboard, vp.console, clock, vp.speaker, vp.mouse, *vp.files, vp.runner, vp.process};
  platform::Platform* previous = platform::Install(&real);
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    routine();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  platform::Install(previous);
  state.counters["nominal_ms"] = nominal * 1e3;
  state.counters["ratio"] = total / static_cast<double>(state.iterations()) / nominal;
}

BENCHMARK_CAPTURE(Paced, Fills100x768, Fills)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(Paced, RisingSweep, screen::RisingSweep)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(Paced, FallingSweep, screen::FallingSweep)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(Paced, ErrorBox, ErrorBox)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
