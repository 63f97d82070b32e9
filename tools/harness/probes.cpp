/*
 * Reads the calling thread's processor clock through CLOCK_THREAD_CPUTIME_ID, and the process's
 * memory from /proc/self/status and glibc's mallinfo2.
 */
#include "tools/harness/probes.h"

#include <malloc.h>
#include <time.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace harness {

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

std::chrono::nanoseconds threadCpuClock() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

memoryUse memoryNow() {
  const struct mallinfo2 heap = mallinfo2();
  std::ifstream status("/proc/self/status");
  std::string line;
  memoryUse m;
  while (std::getline(status, line)) {
    // A line reads "VmRSS:   1234 kB"; atol skips the spaces after the prefix and stops at " kB".
    if (line.rfind("VmRSS:", 0) == 0) m.rssKiB = std::atol(line.c_str() + 6);
    if (line.rfind("VmHWM:", 0) == 0) m.peakKiB = std::atol(line.c_str() + 6);
    if (line.rfind("RssAnon:", 0) == 0) m.anonKiB = std::atol(line.c_str() + 8);
  }
  // In use is the allocated ordinary blocks plus the mmapped ones; held adds the mmapped blocks to
  // the arena.
  m.heapKiB = long((heap.uordblks + heap.hblkhd) / 1024);
  m.mallocKiB = long((heap.arena + heap.hblkhd) / 1024);
  return m;
}

}  // namespace harness
