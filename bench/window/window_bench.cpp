// The player's window under a real display server (Xvfb), measured from inside the process.
//   bench_window playing FOLDER SECONDS  CPU of the whole process while the folder's first
//                                        song plays, the level meter running
//   bench_window stopped FOLDER SECONDS  the same window with the song loaded, stopped
//   bench_window bare SECONDS            a bare Qt window that repaints two bars every 10 ms
//   bench_window latency FOLDER RUNS     milliseconds from Play to the first audio block
//                                        handed to the output, median of RUNS
//   bench_window firstpaint INI RUNS     milliseconds from starting the program to the main
//                                        window's first paint, a new process each run, in
//                                        turns: with the settings file INI (a copy of it), and
//                                        with no settings file at all (an empty play list)
// CPU is user plus system time of the process over SECONDS of wall time, after a second to
// settle, as a percentage of one core. The song must be longer than the measurement.
#include "Bass.h"
#include "UFormMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include "UZKApps.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for ms milliseconds.
void runFor(int ms)
{
    QTimer::singleShot(ms, qApp, [] { QApplication::exit(0); });
    QApplication::exec();
}

// Runs the event loop for a second to settle, then `seconds` more; the CPU share of those.
double cpuShare(double seconds)
{
    runFor(1000);
    const double before = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(static_cast<int>(seconds * 1000));
    return 100.0 * (cpuSeconds() - before) / (static_cast<double>(wall.nsecsElapsed()) / 1e9);
}

// The reference: a window of the player's size whose two bars change and repaint every
// 10 ms, as a level meter drawn without any care for what is visible.
class BareMeter : public QWidget {
public:
    BareMeter()
    {
        setFixedSize(212, 212);
        m_timer.setInterval(10);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_value = (m_value + 37) % 129;
            update(QRect(8, 53, 196, 9));
        });
        m_timer.start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(8, 53, 96, 9, palette().highlight());
        p.fillRect(8, 53, 96 - m_value * 96 / 128, 9, palette().button());
        p.fillRect(108, 53, 96, 9, palette().button());
        p.fillRect(108, 53, (128 - m_value) * 96 / 128, 9, palette().highlight());
    }

private:
    QTimer m_timer;
    int m_value = 0;
};

int usage(const char* self)
{
    std::fprintf(stderr,
        "usage: %s playing|stopped FOLDER SECONDS | bare SECONDS | latency FOLDER RUNS | firstpaint INI RUNS\n", self);
    return 2;
}

double monotonicMs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// Notes the first paint of the main window or any of its children, prints its
// CLOCK_MONOTONIC time and ends the process there, before any close could save.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* window) : m_window(window) {}

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && target->isWidgetType()
            && (target == m_window || m_window->isAncestorOf(static_cast<QWidget*>(target)))) {
            std::printf("%.3f %zu\n", monotonicMs(), static_cast<TFormMain*>(m_window)->PlayList.SongFileList.size());
            std::fflush(stdout);
            ::_exit(0);
        }
        return false;
    }

private:
    QWidget* m_window;
};

// One start of the program, as main makes it, up to the window's first paint.
int firstPaintOnce(int argc, char** argv)
{
    InitializeZKApps();
    QApplication app(argc, argv);
    TFormMain form;
    FirstPaint watch(&form);
    app.installEventFilter(&watch);
    form.show();
    QTimer::singleShot(60000, qApp, [] { QApplication::exit(1); });
    QApplication::exec();
    std::fprintf(stderr, "no paint within a minute\n");
    return 1;
}

// Starts this program in firstpaint-once mode with windir at folder; returns the
// milliseconds from the start to the first paint, and the play list's size.
std::pair<double, std::size_t> firstPaintRun(const char* self, const std::string& folder)
{
    setenv("windir", folder.c_str(), 1);
    const char* args[] = { self, "firstpaint-once", nullptr };
    int fds[2];
    if (pipe(fds) != 0)
        std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const double start = monotonicMs();
    pid_t pid = 0;
    if (posix_spawn(&pid, self, &actions, nullptr, const_cast<char**>(args), environ) != 0)
        std::exit(1);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    double painted = 0;
    std::size_t files = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::sscanf(out.c_str(), "%lf %zu", &painted, &files) != 2) {
        std::fprintf(stderr, "the start with windir=%s failed\n", folder.c_str());
        std::exit(1);
    }
    return { painted - start, files };
}

int firstPaint(const char* self, const std::string& ini, int runs)
{
    namespace fs = std::filesystem;
    const fs::path work = fs::temp_directory_path() / ("zkamp-firstpaint-" + std::to_string(getpid()));
    const fs::path withList = work / "list", empty = work / "empty";
    fs::create_directories(withList);
    fs::create_directories(empty);
    fs::copy_file(ini, withList / "ZKApps.ini", fs::copy_options::overwrite_existing);
    firstPaintRun(self, withList.string()); // once unmeasured, for warm caches
    firstPaintRun(self, empty.string());
    std::vector<double> list, none, extra;
    std::size_t files = 0;
    for (int i = 0; i < runs; ++i) {
        double a = 0, b = 0;
        for (int k = 0; k < 2; ++k) {
            if ((i + k) % 2 == 0)
                std::tie(a, files) = firstPaintRun(self, withList.string());
            else
                b = firstPaintRun(self, empty.string()).first;
        }
        list.push_back(a);
        none.push_back(b);
        extra.push_back(a - b);
    }
    fs::remove_all(work);
    const auto show = [](const char* what, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        std::printf("%s: %.1f ms (%.1f-%.1f)\n", what, v[v.size() / 2], v.front(), v.back());
    };
    std::printf("start to first paint, %d runs each, warm cache, %zu files in the saved list\n", runs, files);
    show("with the saved list", list);
    show("without a settings file", none);
    show("the saved list's share (paired differences)", extra);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || (argc < 3 && std::string(argv[1]) != "firstpaint-once"))
        return usage(argv[0]);
    const std::string mode = argv[1];
    if (mode == "firstpaint-once")
        return firstPaintOnce(argc, argv);
    if (mode == "firstpaint" && argc >= 4)
        return firstPaint(argv[0], argv[2], std::max(1, std::atoi(argv[3])));
    QApplication app(argc, argv);

    if (mode == "bare") {
        BareMeter window;
        window.show();
        std::printf("bare Qt window, two bars every 10 ms: %.2f %% of a core\n", cpuShare(std::atof(argv[2])));
        return 0;
    }
    if (argc < 4)
        return usage(argv[0]);

    TFormMain form;
    form.show();
    QApplication::processEvents();
    if (!form.Player.EngineStarted()) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    form.LoadFolder(argv[2]);
    if (!form.Player.StreamOpen()) {
        std::fprintf(stderr, "no song opened in %s\n", argv[2]);
        return 1;
    }

    if (mode == "playing" || mode == "stopped") {
        if (mode == "playing")
            form.ActPlayExecute();
        const double share = cpuShare(std::atof(argv[3]));
        std::printf("%s: %.2f %% of a core\n", mode.c_str(), share);
        return form.Player.Playing() == (mode == "playing" ? 1 : 0) ? 0 : 1;
    }
    if (mode == "latency") {
        std::vector<double> ms;
        const int runs = std::max(1, std::atoi(argv[3]));
        for (int i = 0; i < runs; ++i) {
            form.ActStopExecute();
            runFor(50);
            const auto start = std::chrono::steady_clock::now();
            form.ActPlayExecute();
            while (BASS_ChannelGetPosition(form.Player.StreamHandle()) == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(ms.begin(), ms.end());
        std::printf("play to first block: %.2f ms (median of %d, %.2f to %.2f)\n", ms[ms.size() / 2], runs, ms.front(),
            ms.back());
        return 0;
    }
    return usage(argv[0]);
}
