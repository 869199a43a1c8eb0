#pragma once
// How many threads walk a folder tree. On a tree whose folders are in memory the
// walk is the processor's work: a second thread takes a second core, or a share of
// one that other work keeps busy, and more only hand folders over and meet in the
// kernel's locks of the tree. On a tree the disk still has to give, many requests in
// flight are what make it fast. So a walk starts with two threads (one where the
// caller may run on one core only) and takes the whole pool once its reads are seen
// to wait for the disk.
#include "WorkPool.h"

#include <cstddef>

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

// The walkers for this machine: two at the start, one where the calling thread may
// run on one core only, the pool's width once the reads wait for the disk.
ScanWalkers MachineScanWalkers();
