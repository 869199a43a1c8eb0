// What every benchmark reports: the median of its rounds with the smallest and
// the largest, and the way to start a round from a cold disk.
#pragma once

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace bench {

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Stats {
    double median, min, max;
};

inline Stats stats(const std::vector<double>& v)
{
    return {bench::median(v), *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end())};
}

// Empties the page cache (needs root); false where it cannot.
inline bool dropCaches()
{
    ::sync();
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, "3", 1) == 1;
    ::close(fd);
    return ok;
}

} // namespace bench
