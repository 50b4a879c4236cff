#pragma once

namespace orvane::app {

// Keeps the multi-megabyte snapshot buffers in the heap between ticks instead of handing them
// back to the system and faulting fresh pages in for the next snapshot, which costs more than
// writing the JSON (bench/json_bench.cpp). Call once at process start.
void tune_allocator();

}  // namespace orvane::app
