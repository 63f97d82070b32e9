#include "alloc_counter.h"

#include <atomic>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// These count and hand over to the C library's own allocator, so free stays the library's.
extern "C" void* __libc_malloc(std::size_t n);
extern "C" void* __libc_memalign(std::size_t align, std::size_t n);
namespace {
std::atomic<std::size_t> mallocs{0};
}  // namespace
extern "C" void* malloc(std::size_t n) {
  mallocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
extern "C" void* aligned_alloc(std::size_t align, std::size_t n) {
  mallocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_memalign(align, n);
}
std::size_t bench::Allocations() { return mallocs.load(std::memory_order_relaxed); }
#else
std::size_t bench::Allocations() { return 0; }
#endif
