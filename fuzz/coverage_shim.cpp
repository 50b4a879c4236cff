// libFuzzer's coverage feedback for code compiled by g++ (the code base is C++23 with
// std::expected, which Debian's clang 14 cannot compile against libstdc++ 12). g++ instruments
// every edge with a call to __sanitizer_cov_trace_pc; each call bumps one of 64 Ki counters,
// picked by the caller's address, and libFuzzer reads those counters as its coverage map.
// (g++'s trace-cmp calls go to libFuzzer directly.) Linked ahead of libFuzzer, whose own
// __sanitizer_cov_trace_pc only reports that it is unsupported.

#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);

namespace {

constexpr std::size_t counter_count = std::size_t{1} << 16;
alignas(64) std::uint8_t counters[counter_count];

struct Register {
  Register() { __sanitizer_cov_8bit_counters_init(counters, counters + counter_count); }
} register_counters;

}  // namespace

extern "C" __attribute__((no_sanitize_address)) void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  ++counters[(pc ^ (pc >> 13)) & (counter_count - 1)];
}

// g++ also reports floating-point comparisons, which libFuzzer has no use for.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
