// The player's window under a real display server (Xvfb), measured from inside the process.
//   bench_window playing FOLDER SECONDS  CPU of the whole process while the folder's first
//                                        song plays, the level meter running
//   bench_window stopped FOLDER SECONDS  the same window with the song loaded, stopped
//   bench_window bare SECONDS            a bare Qt window that repaints two bars every 10 ms
//   bench_window latency FOLDER RUNS     milliseconds from Play to the first audio block
//                                        handed to the output, median of RUNS
//   bench_window firstpaint INI RUNS     milliseconds from starting the program to the main
//                                        window's first paint, a new process each run, in
//                                        turns: with the settings file INI (a copy of it),
//                                        with no settings file at all (an empty play list),
//                                        the same without the font configuration read
//                                        ahead on a thread of its own, a bare Qt window of
//                                        the player's size, and the bare window with one
//                                        line of text; each to the first paint event and
//                                        to the end of that first frame
//   bench_window memory INI RUNS         the peak resident size of a process that starts,
//                                        paints and idles a second: the player with the list
//                                        of INI, against a bare Qt window holding a drop-down
//                                        list of the same songs' names; and the player
//                                        that saves its list at the end of the second
// CPU is user plus system time of the process over SECONDS of wall time, after a second to
// settle, as a percentage of one core. The song must be longer than the measurement.
#include "Bass.h"
#include "FontConfigWarmUp.h"
#include "PlayerProgram.h"
#include "UFormMain.h"
#include "ZKApplication.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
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
#include <fstream>
#include <functional>
#include <optional>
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
        "usage: %s playing|stopped FOLDER SECONDS | bare SECONDS | latency FOLDER RUNS | firstpaint INI RUNS | memory INI "
        "RUNS\n", self);
    return 2;
}

double monotonicMs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// Notes the first paint event of any widget (the process shows one window: the window's
// own comes first, before its children's), then the end of that first frame (the next
// turn of the event loop: every widget of the window has painted and the frame has gone
// to the display), prints both CLOCK_MONOTONIC times and the size of the list the window
// holds, and ends the process there, before any close could save.
class FirstPaint : public QObject {
public:
    std::function<std::size_t()> files = [] { return std::size_t(0); };

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && target->isWidgetType() && m_painted == 0) {
            m_painted = monotonicMs();
            QMetaObject::invokeMethod(
                qApp,
                [this] {
                    std::printf("%.3f %.3f %zu\n", m_painted, monotonicMs(), files());
                    std::fflush(stdout);
                    ::_exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    double m_painted = 0;
};

// The names of the songs of a saved list (the file names of the File keys), for the
// bare reference window's drop-down list.
QStringList savedSongNames(const std::string& ini)
{
    QStringList names;
    std::ifstream in(ini);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("File", 0) != 0)
            continue;
        const std::size_t eq = line.find('=');
        const std::size_t slash = line.find_last_of("/\\");
        if (eq == std::string::npos)
            continue;
        const std::size_t from = slash != std::string::npos && slash > eq ? slash + 1 : eq + 1;
        names.append(QString::fromLocal8Bit(line.substr(from)));
    }
    return names;
}

// The reference for the start-up: a bare Qt window of the player's size, and with a saved
// list, a drop-down list holding its songs' names; with text, one label in the desktop's
// font, as the player's elapsed time stands.
class BareWindow : public QWidget {
public:
    explicit BareWindow(const QStringList& names, bool text = false)
    {
        setFixedSize(212, 212);
        if (text)
            (new QLabel(QStringLiteral("00:00"), this))->setGeometry(5, 4, 46, 19);
        if (!names.isEmpty()) {
            auto* box = new QComboBox(this);
            box->setGeometry(8, 160, 196, 21);
            box->addItems(names);
        }
    }
};

// One start of the program as main makes it (the application object, the program's
// start as TPlayerProgram makes it, no command line), up to the end of the first frame; or
// of the bare window (windir's settings file then names its drop-down list's songs).
int firstPaintOnce(int argc, char** argv, bool bare, bool readFontsAhead, bool text = false)
{
    FirstPaint watch;
    if (bare) {
        QApplication app(argc, argv);
        const char* windir = std::getenv("windir");
        const QStringList names = savedSongNames(std::string(windir ? windir : ".") + "/ZKApps.ini");
        watch.files = [n = static_cast<std::size_t>(names.size())] { return n; };
        app.installEventFilter(&watch);
        BareWindow window(names, text);
        window.show();
        QTimer::singleShot(60000, qApp, [] { QApplication::exit(1); });
        QApplication::exec();
    } else {
        // As main starts the player: the font configuration read alongside.
        std::optional<TFontConfigWarmUp> fonts;
        if (readFontsAhead)
            fonts.emplace();
        InitializeZKApps();
        TZKApplication app(argc, argv);
        app.installEventFilter(&watch);
        TPlayerProgram program({});
        watch.files = [&program] { return program.Form().PlayList.SongFileList.size(); };
        QTimer::singleShot(60000, qApp, [] { QApplication::exit(1); });
        TZKApplication::exec();
    }
    std::fprintf(stderr, "no paint within a minute\n");
    return 1;
}

// What a settle run starts: the player, the bare window, or the player that saves
// its list at the end of the second, as it does at the close and at every advance
// to the next song.
enum class Settle { Player, Bare, PlayerThatSaves };

// One start that paints and then idles a second, for its peak resident size.
int settleOnce(int argc, char** argv, Settle kind)
{
    // Ends from inside the event loop: a quit would have the player save its list.
    const auto settled = [](const std::function<void()>& last) {
        QTimer::singleShot(1000, qApp, [last] {
            if (last)
                last();
            // What stays resident once the start-up is over, beside the peak the parent reads.
            long settledKiB = 0;
            std::ifstream status("/proc/self/status");
            for (std::string line; std::getline(status, line);)
                if (line.rfind("VmRSS:", 0) == 0)
                    settledKiB = std::atol(line.c_str() + 6);
            std::printf("0 0 0 %ld\n", settledKiB);
            std::fflush(stdout);
            ::_exit(0);
        });
        QApplication::exec();
    };
    if (kind == Settle::Bare) {
        QApplication app(argc, argv);
        const char* windir = std::getenv("windir");
        BareWindow window(savedSongNames(std::string(windir ? windir : ".") + "/ZKApps.ini"));
        window.show();
        settled({});
    }
    const TFontConfigWarmUp fonts;
    InitializeZKApps();
    TZKApplication app(argc, argv);
    TPlayerProgram program({});
    if (kind == Settle::PlayerThatSaves)
        settled([&program] { program.Form().SaveSettings(); });
    else
        settled({});
    return 1;
}

// What one start of a child process gave: milliseconds from the start to the first
// paint (for the settle runs, to the end), the list's size and the peak resident size.
struct ChildRun {
    double ms = 0;
    double frameMs = 0; // to the end of the first frame; the first paint runs only
    std::size_t files = 0;
    double peakMiB = 0;
    double settledMiB = 0; // the settle runs only
};

// Starts this program in one of its single-start modes with windir at folder.
ChildRun childRun(const char* self, const char* mode, const std::string& folder)
{
    setenv("windir", folder.c_str(), 1);
    const char* args[] = { self, mode, nullptr };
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
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    const double end = monotonicMs();
    double painted = 0;
    double framed = 0;
    std::size_t files = 0;
    long settledKiB = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0
        || std::sscanf(out.c_str(), "%lf %lf %zu %ld", &painted, &framed, &files, &settledKiB) < 3) {
        std::fprintf(stderr, "the start %s with windir=%s failed\n", mode, folder.c_str());
        std::exit(1);
    }
    return { painted > 0 ? painted - start : end - start, framed > 0 ? framed - start : 0, files,
        static_cast<double>(usage.ru_maxrss) / 1024.0, static_cast<double>(settledKiB) / 1024.0 };
}

void show(const char* what, std::vector<double> v, const char* unit)
{
    std::sort(v.begin(), v.end());
    if (*unit)
        std::printf("%s: %.1f %s (%.1f-%.1f)\n", what, v[v.size() / 2], unit, v.front(), v.back());
    else
        std::printf("%s: %.2f (%.2f-%.2f)\n", what, v[v.size() / 2], v.front(), v.back());
}

// A scratch folder with a copy of the settings file, and an empty one.
struct Folders {
    std::filesystem::path work, withList, empty;
    explicit Folders(const std::string& ini)
    {
        namespace fs = std::filesystem;
        work = fs::temp_directory_path() / ("zkamp-firstpaint-" + std::to_string(getpid()));
        withList = work / "list";
        empty = work / "empty";
        fs::create_directories(withList);
        fs::create_directories(empty);
        fs::copy_file(ini, withList / "ZKApps.ini", fs::copy_options::overwrite_existing);
    }
    ~Folders() { std::filesystem::remove_all(work); }
};

int firstPaint(const char* self, const std::string& ini, int runs)
{
    const Folders folders(ini);
    // The five kinds of start, each with the folder its windir names.
    const struct {
        const char* mode;
        const std::filesystem::path& folder;
    } kinds[] = {
        { "firstpaint-once", folders.withList },
        { "firstpaint-once", folders.empty },
        { "firstpaint-fonts-inline-once", folders.empty },
        { "firstpaint-bare-once", folders.empty },
        { "firstpaint-bare-text-once", folders.empty },
    };
    constexpr int kKinds = static_cast<int>(std::size(kinds));
    // Once unmeasured each, for warm caches.
    for (const auto& kind : kinds)
        childRun(self, kind.mode, kind.folder.string());
    std::vector<ChildRun> got[kKinds];
    for (int i = 0; i < runs; ++i) {
        // The kinds take turns, each run starting with another one.
        for (int k = 0; k < kKinds; ++k) {
            const int kind = (i + k) % kKinds;
            got[kind].push_back(childRun(self, kinds[kind].mode, kinds[kind].folder.string()));
        }
    }
    enum { List, None, Inline, Bare, BareText };
    const auto times = [&](int kind, bool frame) {
        std::vector<double> v;
        for (const ChildRun& r : got[kind])
            v.push_back(frame ? r.frameMs : r.ms);
        return v;
    };
    const auto paired = [&](int a, int b, bool frame, bool difference) {
        std::vector<double> v;
        for (int i = 0; i < runs; ++i) {
            const double x = frame ? got[a][i].frameMs : got[a][i].ms;
            const double y = frame ? got[b][i].frameMs : got[b][i].ms;
            v.push_back(difference ? x - y : x / y);
        }
        return v;
    };
    std::printf("start to first paint, %d runs each, warm cache, %zu files in the saved list\n", runs,
        got[List].front().files);
    show("with the saved list", times(List, false), "ms");
    show("without a settings file", times(None, false), "ms");
    show("without a settings file, the font configuration read where Qt first needs it", times(Inline, false), "ms");
    show("a bare Qt window of the same size", times(Bare, false), "ms");
    show("the saved list's share (paired differences)", paired(List, None, false, true), "ms");
    show("without a settings file against the bare window (paired ratios)", paired(None, Bare, false, false), "");
    show("the same, the font configuration read where Qt first needs it (paired ratios)",
        paired(Inline, Bare, false, false), "");
    std::printf("to the end of the first frame (every widget painted, the frame sent to the display)\n");
    show("without a settings file", times(None, true), "ms");
    show("a bare Qt window of the same size", times(Bare, true), "ms");
    show("the bare window with one line of text", times(BareText, true), "ms");
    show("without a settings file against the bare window (paired ratios)", paired(None, Bare, true, false), "");
    show("the bare window with one line of text against the bare window (paired ratios)",
        paired(BareText, Bare, true, false), "");
    show("without a settings file against the bare window with one line of text (paired ratios)",
        paired(None, BareText, true, false), "");
    return 0;
}

int memory(const char* self, const std::string& ini, int runs)
{
    const Folders folders(ini);
    std::vector<double> player, bare, ratio, playerSettled, bareSettled, ratioSettled, saving, ratioSaving;
    for (int i = 0; i < runs; ++i) {
        const ChildRun p = childRun(self, "settle-once", folders.withList.string());
        const ChildRun b = childRun(self, "settle-bare-once", folders.withList.string());
        const ChildRun s = childRun(self, "settle-save-once", folders.withList.string());
        player.push_back(p.peakMiB);
        bare.push_back(b.peakMiB);
        ratio.push_back(p.peakMiB / b.peakMiB);
        saving.push_back(s.peakMiB);
        ratioSaving.push_back(s.peakMiB / b.peakMiB);
        playerSettled.push_back(p.settledMiB);
        bareSettled.push_back(b.settledMiB);
        ratioSettled.push_back(p.settledMiB / b.settledMiB);
    }
    std::printf("resident size of a start that paints and idles a second, %d runs each\n", runs);
    show("peak, the player with the saved list", player, "MiB");
    show("peak, a bare Qt window with a drop-down list of the same names", bare, "MiB");
    show("peak, player against the bare window (paired ratios)", ratio, "");
    show("peak, the player that then saves its list (as at the close and each advance)", saving, "MiB");
    show("peak, the player that saves against the bare window (paired ratios)", ratioSaving, "");
    show("after the second, the player", playerSettled, "MiB");
    show("after the second, the bare window", bareSettled, "MiB");
    show("after the second, player against the bare window (paired ratios)", ratioSettled, "");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc >= 2 ? argv[1] : "";
    if (mode == "firstpaint-once" || mode == "firstpaint-bare-once" || mode == "firstpaint-fonts-inline-once"
        || mode == "firstpaint-bare-text-once") {
        const bool bare = mode == "firstpaint-bare-once" || mode == "firstpaint-bare-text-once";
        return firstPaintOnce(argc, argv, bare, mode != "firstpaint-fonts-inline-once", mode == "firstpaint-bare-text-once");
    }
    if (mode == "settle-once")
        return settleOnce(argc, argv, Settle::Player);
    if (mode == "settle-bare-once")
        return settleOnce(argc, argv, Settle::Bare);
    if (mode == "settle-save-once")
        return settleOnce(argc, argv, Settle::PlayerThatSaves);
    if (argc < 3)
        return usage(argv[0]);
    if (mode == "firstpaint" && argc >= 4)
        return firstPaint(argv[0], argv[2], std::max(1, std::atoi(argv[3])));
    if (mode == "memory" && argc >= 4)
        return memory(argv[0], argv[2], std::max(1, std::atoi(argv[3])));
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
