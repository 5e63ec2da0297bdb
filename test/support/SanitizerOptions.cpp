// The sanitizer options of every program of the test tree in the sanitizer build. The runtime
// reads them before main, so a test run by hand, by ctest or by scripts/test, and every child
// process a test starts, behaves the same. ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS in the
// environment still override single options.
#if defined(__SANITIZE_ADDRESS__)

#define MOX_SANITIZER_OPTIONS extern "C" __attribute__((visibility("default"), no_sanitize("address", "undefined")))

// intercept_tls_get_addr=0: the runtime otherwise takes a dynamic-TLS block that happens to start
// 16 bytes into a page for one with an older C library's header and reads its bounds from the
// bytes before it; with the driver's dynamic TLS that walk reads a bogus range and the leak
// check crashes at exit, in whichever program the heap layout puts such a block. Our own TLS is
// static (linked, not loaded), so the leak check still sees every pointer it holds.
MOX_SANITIZER_OPTIONS const char* __asan_default_options() {
  return "detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0";
}

// The driver's own blocks that it never frees (test/sanitizers/lsan.supp).
MOX_SANITIZER_OPTIONS const char* __lsan_default_options() { return "suppressions=" MOX_LSAN_SUPPRESSIONS; }

MOX_SANITIZER_OPTIONS const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

#endif
