// Heap allocation counting for benchmarks: every malloc and aligned_alloc of the program (operator
// new and Bullet's allocator go through them) is counted, so a benchmark can report the allocations
// of its steady state per iteration. Sanitizer builds own malloc; there the count stays 0.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>

namespace bench {

// Allocations made by the whole program so far.
std::size_t Allocations();

// Sets the counter "allocs/iter": allocations since `before`, per iteration of `state`.
inline void ReportAllocations(benchmark::State& state, std::size_t before) {
  state.counters["allocs/iter"] = benchmark::Counter(static_cast<double>(Allocations() - before) /
                                                     static_cast<double>(state.iterations()));
}

}  // namespace bench
