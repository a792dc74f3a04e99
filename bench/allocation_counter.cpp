/*
 * Replaces the global operator new and operator delete with malloc and free versions that count
 * each allocation, so a benchmark can read allocations() before and after its loop and take the
 * difference.
 */
#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> allocation_count{0};
}

namespace focus::bench {
std::size_t allocations() {
  return allocation_count.load(std::memory_order_relaxed);
}
}  // namespace focus::bench

void* operator new(std::size_t size) {
  allocation_count.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would be taken as failure, so a zero-byte request asks for
  // one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
