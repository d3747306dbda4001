// Built into every executable of a sanitizer build (lanyu_sanitizer_defaults in cmake/Lanyu.cmake).
// Options given in the environment's ASAN_OPTIONS come after these and win.
//
// intercept_tls_get_addr=0: the runtime does not track the thread-local blocks of libraries loaded
// at run time (the audio/video libraries). With this C library, clang 14's runtime now and then
// records made-up bounds for such a block (0x150d to 0x100000260f), and the leak check at exit
// then scanned that range and crashed, in up to one exit in thirty of a test that had played a
// movie on a loaded machine. Untracked, those blocks are no roots of the leak check, which can
// only add leak reports, never hide one.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
