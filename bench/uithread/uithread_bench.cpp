// The UI thread's longest busy stretch while an album plays through with Gapless on.
//   bench_uithread FOLDER RUNS
// FOLDER holds one album (run.sh mounts it on a slow disk). Each run makes the real main
// window (offscreen, SDL's dummy driver: real-time output that goes nowhere) with a
// settings file of its own in a scratch folder, switches Gapless and Auto Play on, loads
// FOLDER (its first song opens, not measured) and plays; from Play until the album's last
// song has played out it measures how long the UI thread is busy in one go with a
// watchdog: a 1 ms precise timer on the UI thread, and the longest gap between two of its
// firings. Whatever keeps the UI thread from its event loop (a slow call, a read that
// waits for the disk, many events in a row) delays the next firing by its whole length,
// so the gap is that length plus at most the 1 ms interval. On a machine whose cores are
// taken by other work the thread also waits for a core now and then, which says nothing
// about the program; the kernel counts that wait (the second field of the thread's
// /proc schedstat), and the busy stretch is the gap less the wait for a core within it.
// Both are reported: "busy" (the gap less the wait for a core) and "wall" (the raw gap).
// Every busy stretch of 20 ms or more is listed with the song playing when it ended, the
// time since that song became current, and what the thread waited for meanwhile: how often
// it blocked (voluntary context switches: a read, a lock) and how many of its page faults
// had to read from the disk (getrusage of the thread). A run in which the window took a song by the
// countdown instead of the gapless hand-over counts its countdown steps.
#include "Bass.h"
#include "BenchStats.h"
#include "UFormMain.h"
#include "UZKApps.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

struct Stretch {
    double endMs; // since Play
    double ms; // busy
    double wallMs;
    int song; // index in the album when it ended
    double intoSongMs; // since that song became current
    long blocked; // voluntary context switches within it
    long majorFaults;
};

struct RunResult {
    double longestBusyMs = 0;
    double longestGapMs = 0;
    int songsTaken = 0; // song changes by the gapless hand-over
    int countdowns = 0; // countdown steps shown
    double albumMs = 0;
    bool completed = false;
    std::vector<Stretch> slow;
};

// The calling thread's time spent waiting for a core, in milliseconds; fd is its
// /proc/thread-self/schedstat. 0 where the kernel does not count it.
double coreWaitMs(int fd)
{
    char buf[128];
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0)
        return 0;
    buf[n] = '\0';
    unsigned long long running = 0, waiting = 0;
    if (std::sscanf(buf, "%llu %llu", &running, &waiting) != 2)
        return 0;
    return double(waiting) / 1e6;
}

void switchOn(QAction* option)
{
    if (!option->isChecked())
        option->trigger();
}

RunResult runOnce(const std::string& folder, int songs, int limitMs)
{
    RunResult r;
    TFormMain form;
    form.show();
    QApplication::processEvents();
    if (!form.Player.EngineStarted()) {
        std::fprintf(stderr, "the engine did not start\n");
        std::exit(1);
    }
    switchOn(form.ActGapless);
    switchOn(form.ActAutoPlay);
    form.LoadFolder(folder); // opens the first song: not measured
    if (!form.Player.StreamOpen() || static_cast<int>(form.PlayList.SongFileList.size()) != songs) {
        std::fprintf(stderr, "%s: expected %d songs, found %zu\n", folder.c_str(), songs,
            form.PlayList.SongFileList.size());
        std::exit(1);
    }

    QElapsedTimer clock;
    bool measuring = false;
    double lastFire = 0;
    double lastWait = 0;
    int song = 0;
    double songSince = 0;
    const int schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    rusage lastUse {};

    QTimer watchdog;
    watchdog.setTimerType(Qt::PreciseTimer);
    watchdog.setInterval(1);
    QObject::connect(&watchdog, &QTimer::timeout, &form, [&] {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        const double wait = coreWaitMs(schedstat);
        const double gap = now - lastFire;
        const double busy = std::max(0.0, gap - (wait - lastWait));
        rusage use {};
        getrusage(RUSAGE_THREAD, &use);
        r.longestGapMs = std::max(r.longestGapMs, gap);
        r.longestBusyMs = std::max(r.longestBusyMs, busy);
        if (busy >= 20.0)
            r.slow.push_back({ now, busy, gap, song, now - songSince, use.ru_nvcsw - lastUse.ru_nvcsw,
                use.ru_majflt - lastUse.ru_majflt });
        lastFire = now;
        lastWait = wait;
        lastUse = use;
    });
    QObject::connect(&form.Player, &TPlayerCore::SongOpened, &form, [&] {
        if (!measuring)
            return;
        ++r.songsTaken;
        song = form.PlayList.SongList.ItemIndex;
        songSince = double(clock.nsecsElapsed()) / 1e6;
    });
    QObject::connect(&form.Player, &TPlayerCore::CountdownShown, &form, [&](int dots) {
        if (measuring && dots > 0)
            ++r.countdowns;
    });
    QTimer done;
    done.setInterval(20);
    QObject::connect(&done, &QTimer::timeout, &form, [&] {
        const bool last = form.PlayList.SongList.ItemIndex == songs - 1;
        if ((last && form.Player.Playing() == 0) || clock.elapsed() > limitMs) {
            r.completed = last && form.Player.Playing() == 0;
            r.albumMs = double(clock.nsecsElapsed()) / 1e6;
            measuring = false;
            watchdog.stop();
            QApplication::exit(0);
        }
    });

    QTimer::singleShot(0, &form, [&] {
        clock.start();
        measuring = true;
        lastFire = 0;
        lastWait = coreWaitMs(schedstat);
        getrusage(RUSAGE_THREAD, &lastUse);
        watchdog.start();
        done.start();
        form.ActPlayExecute();
    });
    QApplication::exec();
    if (schedstat >= 0)
        ::close(schedstat);
    form.close();
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FOLDER SONGS RUNS [SECONDS_LIMIT]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const int songs = std::max(1, std::atoi(argv[2]));
    const int runs = std::max(1, std::atoi(argv[3]));
    const int limitMs = (argc > 4 ? std::atoi(argv[4]) : 300) * 1000;

    // A settings file of the benchmark's own, on the ordinary disk.
    namespace fs = std::filesystem;
    const fs::path work = fs::temp_directory_path() / ("zkamp-uithread-" + std::to_string(getpid()));
    fs::create_directories(work);
    setenv("windir", work.c_str(), 1);
    InitializeZKApps();
    QApplication app(argc, argv);

    std::vector<double> busy, gaps;
    bool allCompleted = true;
    for (int i = 0; i < runs; ++i) {
        fs::remove(work / "ZKApps.ini");
        const RunResult r = runOnce(folder, songs, limitMs);
        busy.push_back(r.longestBusyMs);
        gaps.push_back(r.longestGapMs);
        allCompleted = allCompleted && r.completed;
        std::printf("run %d: longest busy stretch %.1f ms (wall %.1f ms); %d song changes, %d countdown steps, "
                    "album %.1f s%s\n",
            i + 1, r.longestBusyMs, r.longestGapMs, r.songsTaken, r.countdowns, r.albumMs / 1000.0,
            r.completed ? "" : ", DID NOT PLAY THROUGH");
        for (const Stretch& s : r.slow)
            std::printf("  busy %.1f ms (wall %.1f ms), ended at %.2f s: song %d, %.2f s after it became current; "
                        "blocked %ld times, %ld page faults read from disk\n",
                s.ms, s.wallMs, s.endMs / 1000.0, s.song + 1, s.intoSongMs / 1000.0, s.blocked, s.majorFaults);
        std::fflush(stdout);
    }
    fs::remove_all(work);
    const bench::Stats b = bench::stats(busy), g = bench::stats(gaps);
    std::printf("longest busy stretch of the UI thread: %.1f ms (%.1f-%.1f), median of %d runs\n", b.median, b.min,
        b.max, runs);
    std::printf("longest gap of the 1 ms watchdog, wall time: %.1f ms (%.1f-%.1f)\n", g.median, g.min, g.max);
    return allCompleted ? 0 : 1;
}
