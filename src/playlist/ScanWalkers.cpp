#include "ScanWalkers.h"

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

// The most threads a walk starts with on a tree in memory: past two, the threads
// meet in the kernel's locks of the tree and in the set of folders entered.
constexpr unsigned kMaxStartWalkers = 2;

unsigned callerCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

std::string_view readLoadAverage(char (&buffer)[128])
{
    const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return n > 0 ? std::string_view(buffer, static_cast<std::size_t>(n)) : std::string_view();
}

} // namespace

unsigned FreeCores(unsigned cores, std::string_view loadavg)
{
    cores = std::max(1u, cores);
    // "0.52 0.58 0.59 3/467 12345": the three averages, then running/all.
    for (int field = 0; field < 3; ++field) {
        const std::size_t blank = loadavg.find(' ');
        if (blank == std::string_view::npos)
            return cores;
        loadavg.remove_prefix(blank + 1);
    }
    unsigned running = 0;
    const auto [end, error] = std::from_chars(loadavg.data(), loadavg.data() + loadavg.size(), running);
    if (error != std::errc() || end == loadavg.data() || end == loadavg.data() + loadavg.size() || *end != '/')
        return cores;
    const unsigned others = running > 0 ? running - 1 : 0;
    return others >= cores ? 1 : cores - others;
}

ScanWalkers MachineScanWalkers()
{
    char buffer[128];
    ScanWalkers walkers;
    walkers.start = std::min(kMaxStartWalkers, FreeCores(callerCores(), readLoadAverage(buffer)));
    return walkers;
}
