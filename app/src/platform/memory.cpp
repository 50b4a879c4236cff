#include "platform/memory.hpp"

#include <malloc.h>

namespace orvane::app {

void tune_allocator() {
  // Blocks below 32 MiB (a whole snapshot body) come from the heap, not from mmap, and up to
  // 64 MiB of free heap top is kept for the next tick.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

}  // namespace orvane::app
