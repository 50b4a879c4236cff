// The coverage hooks that g++'s -fsanitize-coverage=trace-pc,trace-cmp calls and the
// sanitizer runtime does not define, as no-ops: the tests and programs of the fuzzing build
// run the instrumented libraries without libFuzzer. Weak, so that a harness linking
// coverage_shim.cpp gets the shim's counting versions instead.

extern "C" {
__attribute__((weak)) void __sanitizer_cov_trace_pc() {}
__attribute__((weak)) void __sanitizer_cov_trace_cmpf(float, float) {}
__attribute__((weak)) void __sanitizer_cov_trace_cmpd(double, double) {}
}
