// What LeakSanitizer is not to report in this suite (built with ZKAMP_SANITIZE).
//
// SDL 2.26's PulseAudio driver runs a thread that follows the server's sinks and sources,
// and for every change it hears of (a sink going from idle to running and back, each time
// a device opens or closes) it asks libpulse for that sink's or source's information and
// never lets go of the request: a few small blocks per device opened, allocated by libpulse
// and found unreachable at the end. LeakSanitizer's stacks end at libpulse's allocator
// (libpulse has no frame pointers), so the allocator is what is named; the suite's own use
// of libpulse (the recorder) leaks nothing without the suppression.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:pa_xmalloc\n";
}
