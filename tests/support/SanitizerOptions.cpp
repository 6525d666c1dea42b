// Built into every test program of the sanitizer builds: the runtimes' defaults for our tests, so
// that a plain ctest run stops at the first report with a usable stack and fails. Variables such
// as ASAN_OPTIONS set by hand still override these.

#define QUOREL_SANITIZER_DEFAULT extern "C" __attribute__ ((used, visibility ("default"))) const char*

QUOREL_SANITIZER_DEFAULT __asan_default_options()
{
    return "detect_leaks=1:halt_on_error=1:check_initialization_order=1:strict_init_order=1";
}

QUOREL_SANITIZER_DEFAULT __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}

QUOREL_SANITIZER_DEFAULT __tsan_default_options()
{
    return "halt_on_error=1:exitcode=66:second_deadlock_stack=1";
}
