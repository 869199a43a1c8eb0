#include "ScanWalkers.h"

#include <algorithm>
#include <sched.h>

namespace {

// The most threads a walk starts with on a tree in memory.
constexpr unsigned kMaxStartWalkers = 2;

// The cores the calling thread may run on.
unsigned callerCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

} // namespace

ScanWalkers MachineScanWalkers()
{
    ScanWalkers walkers;
    walkers.start = std::min(kMaxStartWalkers, callerCores());
    return walkers;
}
