#pragma once
// How many threads walk a folder tree. On a tree whose folders are in memory the
// walk is the processor's work, and threads beyond the free cores only hand folders
// over; on a tree the disk still has to give, many requests in flight are what make
// it fast. So a walk starts with a thread for each free core, one or two, and takes
// the whole pool once its reads are seen to wait for the disk.
#include "WorkPool.h"

#include <cstddef>
#include <string_view>

struct ScanWalkers {
    // Threads from the start, the calling thread among them.
    unsigned start = 1;
    // Threads once the walk has widened.
    unsigned widened = WorkPoolWidth;
    // Folder reads that waited for the disk before the walk widens; 0: never.
    unsigned waitsToWiden = 4;
    // Folders read before the walk widens whatever they cost; 0: no such count.
    std::size_t foldersToWiden = 0;
};

// Cores free for a walk: the cores the caller may run on, less the threads that run
// or wait to run besides it (the first number of the fourth field of /proc/loadavg,
// which counts the caller itself). At least 1.
unsigned FreeCores(unsigned cores, std::string_view loadavg);

// The walkers for this machine now: FreeCores of the calling thread's cores and the
// kernel's run queue, one or two threads at the start, the pool's width once the
// reads wait for the disk.
ScanWalkers MachineScanWalkers();
