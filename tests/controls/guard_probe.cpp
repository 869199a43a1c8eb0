// A stand-in for the player's start-up, run as a real process by the guard
// tests: it creates the application object, then a single-instance guard with
// the program's settings, and checks, as the main window does before anything
// else. What it does is printed line by line on stdout:
//   "checking"            the check is about to run;
//   "running"             the check returned: this copy holds a slot;
//   "child <pid>"         (--spawn-child) it started a child that lives on;
//   "refused waited=<ms>" the process ended inside the check (the normal exit
//                         of the program, from an exit handler), after waiting
//                         that long;
//   "ended"               the copy that ran has ended normally.
// What the guard itself tells the user (lines that start with "zkamp: ") goes
// to standard error.
// A copy that runs stays until its standard input reaches its end, then
// destroys its guard and returns 0.
//
// Usage: guard_probe NAME [--timeout MS] [--max N] [--wait-go] [--spawn-child]
//   NAME           the semaphore name;
//   --timeout MS   the check's time-out (default: the guard's own, 250 ms);
//   --max N        MaxInstance (default: the guard's own, 1);
//   --wait-go      before the check, print "ready" and wait for a line on
//                  stdin, so that several copies can be let go together;
//   --spawn-child  after the check, start a child (this program with --idle)
//                  that inherits everything it may and lives until killed.
// guard_probe --idle waits until it is killed.
#include "ZKMaxInstance.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <spawn.h>
#include <string>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

bool g_inCheck = false;
Clock::time_point g_checkStart;

void Say(const std::string& line)
{
    std::cout << line << '\n' << std::flush;
}

void AtExit()
{
    if (g_inCheck) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - g_checkStart).count();
        Say("refused waited=" + std::to_string(waited));
    } else {
        Say("ended");
    }
}

int Usage()
{
    std::cerr << "usage: guard_probe NAME [--timeout MS] [--max N] [--wait-go] [--spawn-child] | --idle\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--idle") == 0) {
        for (;;)
            pause();
    }
    if (argc < 2)
        return Usage();
    const std::string name = argv[1];
    int timeOut = -1;
    int maxInstance = -1;
    bool waitGo = false;
    bool spawnChild = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--timeout" && i + 1 < argc)
            timeOut = std::atoi(argv[++i]);
        else if (arg == "--max" && i + 1 < argc)
            maxInstance = std::atoi(argv[++i]);
        else if (arg == "--wait-go")
            waitGo = true;
        else if (arg == "--spawn-child")
            spawnChild = true;
        else
            return Usage();
    }

    QApplication app(argc, argv);
    TZKMaxInstance guard;
    guard.SetSemaphoreName(name);
    if (timeOut >= 0)
        guard.SetTimeOut(std::uint16_t(timeOut));
    if (maxInstance >= 0)
        guard.SetMaxInstance(maxInstance);

    if (waitGo) {
        Say("ready");
        std::string go;
        if (!std::getline(std::cin, go))
            return 3;
    }
    std::atexit(AtExit);
    Say("checking");
    g_checkStart = Clock::now();
    g_inCheck = true;
    guard.CheckInstance();
    g_inCheck = false;
    if (!guard.Acquired()) {
        // Only a failed check with AutoTerminate off comes here; the probe
        // keeps it on, so this is a fault of the guard.
        Say("returned without a slot, error " + std::to_string(guard.ErrorCode()));
        return 4;
    }
    Say("running");

    if (spawnChild) {
        char idle[] = "--idle";
        char* childArgs[] = { argv[0], idle, nullptr };
        // The child's standard streams go nowhere, so that the test's pipes
        // end with this process; every other descriptor it inherits as is.
        posix_spawn_file_actions_t streams;
        posix_spawn_file_actions_init(&streams);
        for (int fd : { 0, 1, 2 })
            posix_spawn_file_actions_addopen(&streams, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        pid_t child = 0;
        const int spawned = posix_spawn(&child, argv[0], &streams, nullptr, childArgs, environ);
        posix_spawn_file_actions_destroy(&streams);
        if (spawned != 0)
            return 5;
        Say("child " + std::to_string(child));
    }

    std::string line;
    while (std::getline(std::cin, line)) { }
    return 0;
}
