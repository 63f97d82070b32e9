// What the run measures of itself: the main thread's processor time and the process's memory.
#pragma once

#include <chrono>

namespace harness {

// The calling thread's processor time (ms).
double threadCpuMs();

// The same as the app's stats clock: the main thread's processor time, the measure of `cpuMs`.
std::chrono::nanoseconds threadCpuClock();

// The process's resident memory now, its anonymous part and its peak (KiB), from /proc/self/status
// (-1 where it says nothing); the bytes the heap hands out and the bytes it holds from the system
// (KiB, all arenas). Resident memory that grows while the heap in use does not is kept by the
// allocator (held minus in use) or mapped outside it (resident minus held: the driver's own
// mappings, code, stacks), not a leak.
struct memoryUse {
  long rssKiB = -1, anonKiB = -1, peakKiB = -1;
  long heapKiB = 0, mallocKiB = 0;
};
memoryUse memoryNow();

}  // namespace harness
