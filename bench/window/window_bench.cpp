// The player's window under a real display server (Xvfb), measured from inside the process.
//   bench_window playing FOLDER SECONDS  CPU of the whole process while the folder's first
//                                        song plays, the level meter running
//   bench_window stopped FOLDER SECONDS  the same window with the song loaded, stopped
//   bench_window bare SECONDS            a bare Qt window that repaints two bars every 10 ms
//   bench_window latency FOLDER RUNS     milliseconds from Play to the first audio block
//                                        handed to the output, median of RUNS
// CPU is user plus system time of the process over SECONDS of wall time, after a second to
// settle, as a percentage of one core. The song must be longer than the measurement.
#include "Bass.h"
#include "UFormMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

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
    std::fprintf(stderr, "usage: %s playing|stopped FOLDER SECONDS | bare SECONDS | latency FOLDER RUNS\n", self);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage(argv[0]);
    const std::string mode = argv[1];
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
    if (!form.EngineStarted) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    form.LoadFolder(argv[2]);
    if (!form.StreamOpen) {
        std::fprintf(stderr, "no song opened in %s\n", argv[2]);
        return 1;
    }

    if (mode == "playing" || mode == "stopped") {
        if (mode == "playing")
            form.ActPlayExecute();
        const double share = cpuShare(std::atof(argv[3]));
        std::printf("%s: %.2f %% of a core\n", mode.c_str(), share);
        return form.Playing == (mode == "playing" ? 1 : 0) ? 0 : 1;
    }
    if (mode == "latency") {
        std::vector<double> ms;
        const int runs = std::max(1, std::atoi(argv[3]));
        for (int i = 0; i < runs; ++i) {
            form.ActStopExecute();
            runFor(50);
            const auto start = std::chrono::steady_clock::now();
            form.ActPlayExecute();
            while (BASS_ChannelGetPosition(form.StreamHandle) == 0)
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
