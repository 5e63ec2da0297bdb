// The sanitizer options of every program of the test tree in the sanitizer build. The runtime
// reads them before main, so a test run by hand, by ctest or by scripts/test, and every child
// process a test starts, behaves the same. ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS in the
// environment still override single options.
#if defined(__SANITIZE_ADDRESS__)

#define MOX_SANITIZER_OPTIONS extern "C" __attribute__((visibility("default"), no_sanitize("address", "undefined")))

MOX_SANITIZER_OPTIONS const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=1"; }

// The driver's own blocks that it never frees (test/sanitizers/lsan.supp).
MOX_SANITIZER_OPTIONS const char* __lsan_default_options() { return "suppressions=" MOX_LSAN_SUPPRESSIONS; }

MOX_SANITIZER_OPTIONS const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

#endif
