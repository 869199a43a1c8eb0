#pragma once
// A few threads that the program's file-system walks share: the folder search and
// the check of a saved play list. A disk serves many requests at once, and a walk
// that waits for it one request at a time is what makes a first load slow.
#include <functional>

// How many threads a walk uses at most, the calling thread included.
inline constexpr unsigned WorkPoolWidth = 16;

// Runs task on the calling thread and, at the same time, on up to width - 1 threads
// of the pool. Every call runs the same task: the task shares its work out itself
// (from a stack under a lock, an atomic index ...) and returns when none is left
// for it; a pool thread that comes late may find nothing left and return at once.
// Returns once every call of the task that started has returned. The first
// exception a call throws is thrown here, after all of them have returned.
//
// The pool is made on first use and ends with the program: its threads wait idle
// between walks and are joined when the program's static objects are destroyed.
// Walks asked for from several threads at once take turns; a walk asked for from
// inside a task, or in a child process made by fork, runs on the calling thread only.
void RunOnWorkPool(const std::function<void()>& task, unsigned width = WorkPoolWidth);
