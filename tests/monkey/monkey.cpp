// The monkey: the real main window, driven by seeded random steps the way a
// restless user would drive it, for a given time.
//
// A library of short songs in a few albums is made in a scratch folder (with a
// folder name that is not valid UTF-8, a garbage file, an empty file, an empty
// folder and a folder without audio). Each step is one of: a command's key sent
// to the window or one of its lists, a command from the pop-up menu or the tool
// bar, a click on a clickable label, a double click on the window, a pick in one
// of the two lists (through the open drop-down, the keyboard or the list's
// activation), a drag on the position bar, a folder load (also of an empty or a
// missing folder), a path handed over from the desktop, a song file that
// disappears or comes back, the whole library folder gone (renamed away, as a drive
// that is unmounted, an empty mount point left or not) with the program restarted
// while it is gone, and the library back, the window minimised and restored from the task bar,
// Find (by its key or its menu item), the mouse wheel over the display panel or the
// level meter, a pause, a shutdown signal in a random state of the window (also with a dialog
// open or hidden as in the notification area), the sound server stopped for a moment or
// killed and started again (with --sound-server), or a restart: the window is closed
// (by the user or by the signal), which saves, the settings file is
// read back with the program's own reader and must hold the window's play list,
// selection and options, and a new window starts from it: with the saved files
// that are there, or with the whole saved list when none of them is.
//
// Every modal window the program opens is answered: the play list editor selects
// random rows, removes them and ends with OK or Cancel; the Find box is given a
// few letters of a name (every match shown must hold every word typed), moved
// through with the arrow keys and closed with Enter, Shift+Enter, a double click
// or Escape; Clear List's question is
// answered Yes or No; the folder dialog picks a folder of the library or is
// cancelled; About and the error boxes are closed. An error box with a text the
// program does not give for a user's mistake (an exception that escaped) fails
// the run.
//
// After every step the window must answer within a second: an event posted then
// must run within that time. A step that does not end at all is caught by a
// watchdog thread. On any failure the seed, the step number and the last steps
// are printed, with the command that replays the run.
//
//   zkamp_monkey [--seed N] [--seconds S] [--steps N] [--answer-ms MS] [--step-limit S] [--sound-server] [--verbose]
//     --seed        the run's seed (default: a fresh one, printed at the start)
//     --seconds     how long to run (default 60)
//     --steps       stop after this many steps (a replay stops at the failing one)
//     --answer-ms   how soon the window must answer after each step (default 1000)
//     --step-limit  seconds one step may take before the window counts as hung
//                   (default 30)
//     --sound-server  play through a PulseAudio server of the run's own, as on a desktop,
//                   which the steps stop and kill (without it, or without pulseaudio,
//                   through SDL_AUDIODRIVER, by default SDL's dummy driver)
//     --verbose     print every step as it runs
#include "QtWait.h"
#include "TempDir.h"

#include "FindIndex.h"
#include "Gauges.h"
#include "PathRules.h"
#include "ProgramEnd.h"
#include "ShutdownSignals.h"
#include "SoundServer.h"
#include "PrivateProfile.h"
#include "SettingsKeys.h"
#include "SettingsStore.h"
#include "UDlgAbout.h"
#include "UDlgEditPlayList.h"
#include "UDlgFind.h"
#include "UFormMain.h"
#include "UZKApps.h"
#include "ZKApplication.h"
#include "ZKTrackBar.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFrame>
#include <QEventLoop>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Rng = std::mt19937_64;

struct Options {
    std::uint64_t seed = 0;
    double seconds = 60;
    long long steps = -1; // no limit
    int answerMs = 1000;
    // A step that has not ended after this long hangs.
    int stepLimitMs = 30000;
    bool soundServer = false;
    bool verbose = false;
};

// ---- the run's record ------------------------------------------------------

// What happened, step by step; the last entries are printed when the run fails.
// The watchdog thread reads it too, hence the lock.
class StepLog {
public:
    void add(std::string line)
    {
        const std::lock_guard lock(m_mutex);
        if (m_verbose)
            std::fprintf(stderr, "%s\n", line.c_str());
        m_lines.push_back(std::move(line));
        while (m_lines.size() > 80)
            m_lines.pop_front();
    }
    void print()
    {
        const std::lock_guard lock(m_mutex);
        std::fprintf(stderr, "monkey: the last steps:\n");
        for (const std::string& line : m_lines)
            std::fprintf(stderr, "  %s\n", line.c_str());
    }
    void setVerbose(bool on) { m_verbose = on; }

private:
    std::mutex m_mutex;
    std::deque<std::string> m_lines;
    bool m_verbose = false;
};

StepLog g_log;
Options g_options;
std::atomic<long long> g_step { 0 };
std::string g_scratch; // removed on a failure too

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

std::string replayCommand(long long lastStep)
{
    return format("zkamp_monkey --seed %llu --steps %lld", static_cast<unsigned long long>(g_options.seed), lastStep);
}

[[noreturn]] void fail(const std::string& why)
{
    static std::atomic<bool> failing { false };
    if (failing.exchange(true))
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    const long long step = g_step.load();
    g_log.print();
    std::fprintf(stderr, "monkey: FAILED at step %lld (seed %llu): %s\n", step,
        static_cast<unsigned long long>(g_options.seed), why.c_str());
    std::fprintf(stderr, "monkey: replay with: %s\n", replayCommand(step).c_str());
    std::fflush(stderr);
    std::error_code ec;
    if (!g_scratch.empty())
        std::filesystem::remove_all(g_scratch, ec);
    std::_Exit(1);
}

void check(bool ok, const std::string& what)
{
    if (!ok)
        fail(what);
}

// ---- the event loop ----------------------------------------------------------

// Runs the event loop until pred holds or limitMs have passed; true if it held.
bool waitUntil(const std::function<bool()>& pred, int limitMs)
{
    return waitUntilHolds(pred, limitMs);
}

// A user who does nothing for a while: the timers run, songs play on and end.
void dwell(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// ---- the library -----------------------------------------------------------

std::string readFixture(const std::string& name)
{
    const std::string bytes = readFile(std::string(ZK_TEST_DATA_DIR) + "/audio/" + name);
    if (bytes.empty()) {
        std::fprintf(stderr, "monkey: cannot read the fixture %s\n", name.c_str());
        std::exit(2);
    }
    return bytes;
}

// The albums of the run, below a scratch folder of their own.
class Library {
public:
    explicit Library(const TempDir& scratch)
        : m_root(scratch.mkdir("Library"))
    {
        struct Song {
            const char* rel;
            const char* fixture; // nullptr: bytes below
        };
        const Song songs[] = {
            { "Blue/01_morning.mp3", "tone44s_cbr128.mp3" },
            { "Blue/02_noon.mp3", "tone22m_vbr.mp3" },
            { "Blue/03_night.mp2", "tone44s_layer2.mp2" },
            { "Red Hot/01 Intro.mp3", "tone44s_noinfo.mp3" },
            { "Red Hot/02 broken.mp3", nullptr },
            { "Red Hot/03 empty.mp3", nullptr },
            { "Red Hot/Live/01 Encore.MP3", "tone8m_mpeg25.mp3" },
            { "Caf\xE9/01 cr\xE8me.mp3", "tone22m_vbr.mp3" },
            { "Caf\xE9/02 \xFF\xFE.mp3", "tone44s_cbr128.mp3" },
            { "deep/deeper/deepest/01 low.mp3", "tone44s_noinfo.mp3" },
            { "loose song.mp3", "tone8m_mpeg25.mp3" },
        };
        for (const Song& song : songs) {
            std::string bytes;
            if (song.fixture) {
                bytes = readFixture(song.fixture);
            } else if (std::strstr(song.rel, "broken")) {
                // Not an MPEG stream at all: text, then noise.
                bytes = "This is no MPEG audio file.\n";
                Rng noise(7);
                for (int i = 0; i < 4000; ++i)
                    bytes += static_cast<char>(noise() & 0xFF);
            }
            m_files.push_back({ write(song.rel, bytes), bytes });
        }
        write("Notes/readme.txt", "not a song\n");
        ::mkdir((m_root + "/Empty").c_str(), 0755);
        m_folders = { m_root, m_root + "/Blue", m_root + "/Red Hot", m_root + "/Red Hot/Live", m_root + "/Caf\xE9",
            m_root + "/deep", m_root + "/Empty", m_root + "/Notes", m_root + "/Gone" };
    }

    const std::string& root() const { return m_root; }
    // Folders to load: the root, each album, one that holds albums only further
    // down, an empty one, one without audio and one that does not exist.
    const std::vector<std::string>& folders() const { return m_folders; }
    std::size_t fileCount() const { return m_files.size(); }
    const std::string& file(std::size_t i) const { return m_files[i].path; }
    bool present(std::size_t i) const { return ::access(m_files[i].path.c_str(), F_OK) == 0; }
    void remove(std::size_t i) const { ::unlink(m_files[i].path.c_str()); }
    void restore(std::size_t i) const { writeBytes(m_files[i].path, m_files[i].bytes); }
    // The whole library goes, as a drive that is unmounted: its folder is renamed
    // away, and an empty folder may stand in its place as the mount point; then it
    // comes back.
    bool away() const { return m_away; }
    void goAway(bool mountPoint)
    {
        if (m_away || std::rename(m_root.c_str(), awayPath().c_str()) != 0)
            return;
        m_away = true;
        if (mountPoint)
            ::mkdir(m_root.c_str(), 0755);
    }
    void comeBack()
    {
        if (!m_away)
            return;
        ::rmdir(m_root.c_str());
        if (std::rename(awayPath().c_str(), m_root.c_str()) != 0) {
            std::fprintf(stderr, "monkey: cannot bring the library back to %s\n", m_root.c_str());
            std::exit(2);
        }
        m_away = false;
    }

private:
    struct File {
        std::string path;
        std::string bytes;
    };
    std::string write(const std::string& rel, const std::string& bytes) const
    {
        const std::string path = m_root + "/" + rel;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        writeBytes(path, bytes);
        return path;
    }
    static void writeBytes(const std::string& path, const std::string& bytes)
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
            std::fprintf(stderr, "monkey: cannot write %s\n", path.c_str());
            std::exit(2);
        }
        std::fclose(f);
    }

    std::string awayPath() const { return m_root + " (unmounted)"; }

    std::string m_root;
    std::vector<File> m_files;
    std::vector<std::string> m_folders;
    bool m_away = false;
};

// ---- addresses the program opens -------------------------------------------

// Takes the addresses the program hands to the desktop (Web Site, the notice
// line's mail, the About dialog's links), so that no browser or mail program starts.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    int opened = 0;
public slots:
    void open(const QUrl& url)
    {
        ++opened;
        g_log.add("    the desktop would open " + url.toString().toStdString());
    }
};

// ---- the monkey ------------------------------------------------------------

const char* const kNoFilesPrefix = "Folder '";
const char* const kNoFilesSuffix = "' doesn't contained any MPEG audio files.";
const char* const kMissingSuffix = "\" doesn't exist.";
const char* const kCannotStart = "Cannot start the sound output.\n";

class Monkey {
public:
    Monkey(Library& library, Rng::result_type seed, SoundServer* server)
        : m_library(library)
        , m_rng(seed)
        , m_server(server)
    {
        // Every modal window is answered from here, also those that open in the
        // middle of a step or of a pause.
        m_answerer.setInterval(10);
        QObject::connect(&m_answerer, &QTimer::timeout, [this] { answerModal(); });
        m_answerer.start();
    }

    void start()
    {
        m_form = std::make_unique<TFormMain>();
        // The countdown between songs holds the window still; a short one keeps the
        // window answering within the limit, as it does between songs anyway.
        m_form->Player.CountdownStepMs = 20;
        m_closed = false;
        m_closeWatch = std::make_unique<CloseWatch>(this);
        m_form->installEventFilter(m_closeWatch.get());
        for (QAction* action : m_form->ActionList1)
            QObject::connect(action, &QAction::triggered, m_form.get(), [this, action] { ++m_triggered[action]; });
        m_form->show();
        check(m_form->Player.EngineStarted(), "the engine did not start");
        activate();
    }

    // Closes the window as the user ends the program; then checks the save.
    void finish()
    {
        if (!m_closed)
            m_form->close();
        checkSaved();
        m_form.reset();
    }

    void step(long long number)
    {
        // Exactly two draws per step from the run's generator, whatever the state:
        // the same seed gives the same steps even where timing differs.
        const std::uint64_t kindDraw = m_rng();
        m_local.seed(m_rng());
        m_current = number;
        closePopups();
        const int kind = static_cast<int>(kindDraw % kTotalWeight);
        runStep(kind);
        if (m_closed)
            restart();
        checkAnswers();
        checkState();
    }

    void printStats(long long steps, double seconds) const
    {
        std::fprintf(stderr, "monkey: %lld steps in %.0f s, %d restarts, max answer %lld ms\n", steps, seconds,
            m_restarts, static_cast<long long>(m_maxAnswerMs));
        std::string commands;
        for (const auto& [name, count] : m_commandsRun)
            commands += format(" %s=%d", name.c_str(), count);
        std::fprintf(stderr, "monkey: commands run:%s\n", commands.c_str());
        std::string dialogs;
        for (const auto& [name, count] : m_dialogs)
            dialogs += format(" %s=%d", name.c_str(), count);
        std::fprintf(stderr, "monkey: dialogs answered:%s\n", dialogs.c_str());
    }

private:
    // The step kinds and their weights.
    enum Kind {
        Key,
        Menu,
        ToolButton,
        LabelClick,
        DoubleClick,
        ListPick,
        ListKey,
        TrackBarDrag,
        LoadFolder,
        OpenPath,
        EditPlayList,
        Find,
        ClearList,
        Restart,
        MinimizeRestore,
        FileGone,
        FilesBack,
        Pause,
        Signal,
        Wheel,
        LibraryAway,
        LibraryBack,
        ServerComesAndGoes,
        KindCount
    };
    static constexpr int kWeights[KindCount] = { 22, 14, 6, 8, 2, 8, 6, 6, 5, 2, 4, 2, 2, 2, 2, 1, 1, 9, 2, 3, 1, 1, 2 };
    static constexpr int kTotalWeight = [] {
        int total = 0;
        for (int w : kWeights)
            total += w;
        return total;
    }();

    struct CloseWatch : QObject {
        Monkey* monkey;
        explicit CloseWatch(Monkey* m)
            : monkey(m)
        { }
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Close)
                monkey->m_closed = true;
            return false;
        }
    };

    int pick(int n) { return n <= 0 ? 0 : static_cast<int>(m_local() % static_cast<std::uint64_t>(n)); }
    bool chance(int percent) { return pick(100) < percent; }
    void log(const std::string& text) { g_log.add(format("#%lld ", m_current) + text); }
    TFormMain& form() { return *m_form; }

    void runStep(int draw)
    {
        int kind = 0;
        while (draw >= kWeights[kind])
            draw -= kWeights[kind++];
        switch (static_cast<Kind>(kind)) {
        case Key:
            keyStep();
            break;
        case Menu:
            menuStep();
            break;
        case ToolButton:
            toolButtonStep();
            break;
        case LabelClick:
            labelStep();
            break;
        case DoubleClick:
            doubleClickStep();
            break;
        case ListPick:
            listPickStep();
            break;
        case ListKey:
            listKeyStep();
            break;
        case TrackBarDrag:
            trackBarStep();
            break;
        case LoadFolder:
            loadFolderStep();
            break;
        case OpenPath:
            openPathStep();
            break;
        case EditPlayList:
            sendCommandKey(form().ActEditPlayList);
            break;
        case Find:
            if (chance(50))
                sendCommandKey(form().ActFind);
            else
                triggerFromMenu(form().ActFind);
            break;
        case ClearList:
            triggerFromMenu(form().ActClearList);
            break;
        case Restart:
            if (chance(50)) {
                log("close the window from its title bar");
                form().close();
            } else {
                triggerFromMenu(form().ActExit);
            }
            if (!m_closed)
                log("    the window did not close");
            break;
        case Signal:
            signalStep();
            break;
        case Wheel:
            wheelStep();
            break;
        case ServerComesAndGoes:
            serverStep();
            break;
        case MinimizeRestore:
            minimizeRestoreStep();
            break;
        case FileGone: {
            const std::size_t i = static_cast<std::size_t>(pick(static_cast<int>(m_library.fileCount())));
            log("the file " + m_library.file(i) + " disappears");
            m_library.remove(i);
            break;
        }
        case FilesBack:
            if (m_library.away()) {
                log("the files that disappeared would come back: the library is away");
                break;
            }
            log("the files that disappeared come back");
            for (std::size_t i = 0; i < m_library.fileCount(); ++i)
                if (!m_library.present(i))
                    m_library.restore(i);
            break;
        case LibraryAway: {
            // The drive is unmounted and the program starts again meanwhile, as at
            // the next log-in: the saved list must come back whole.
            const bool mountPoint = chance(70);
            log(std::string("the library folder goes away") + (mountPoint ? ", an empty mount point left" : "")
                + ", and the program restarts");
            m_library.goAway(mountPoint);
            form().close();
            break;
        }
        case LibraryBack:
            log(m_library.away() ? "the library folder comes back" : "the library folder is there");
            m_library.comeBack();
            break;
        case Pause: {
            const int ms = 50 + pick(1500);
            log(format("wait %d ms", ms));
            dwell(ms);
            break;
        }
        case KindCount:
            break;
        }
    }

    // ---- the steps ---------------------------------------------------------

    // The sound server: stopped for a moment (its socket there, nothing answering) while the
    // user plays, pauses or stops, then running again; or killed, to stay away until a later
    // step of this kind starts it again. Without a server of the run's own, a pause.
    void serverStep()
    {
        if (!m_server) {
            dwell(50 + pick(500));
            return;
        }
        if (!m_server->ok()) {
            log("the sound server starts again");
            check(m_server->start(), "the sound server did not start again: " + m_server->failure());
            m_serverAway = false;
            return;
        }
        if (chance(30)) {
            log("the sound server is killed");
            m_server->kill();
            m_serverAway = true;
            return;
        }
        log("the sound server stops for a moment");
        m_server->pause();
        m_serverAway = true;
        QAction* commands[] = { form().ActPlay, form().ActPause, form().ActStop, form().ActNextSong };
        for (int n = pick(3); n > 0; --n)
            sendCommandKey(commands[pick(static_cast<int>(std::size(commands)))]);
        dwell(pick(500));
        log("the sound server runs again");
        m_server->resume();
        m_serverAway = false;
    }

    // The widget the keyboard would be on: the window or one of its lists.
    QWidget* keyTarget()
    {
        switch (pick(3)) {
        case 0:
            return form().edAlbum;
        case 1:
            return form().edSong;
        default:
            return &form();
        }
    }

    static QString name(QAction* action) { return action->text().remove(QLatin1Char('&')); }

    void activate()
    {
        if (m_closed || !form().isVisible() || QApplication::activeWindow() == &form())
            return;
        form().activateWindow();
        waitUntil([this] { return QApplication::activeWindow() == &form(); }, 2000);
    }

    // Sends the command's key and checks that a disabled command did not run.
    void sendCommandKey(QAction* action)
    {
        const QKeySequence key = action->shortcut();
        if (key.isEmpty())
            return;
        activate();
        const QKeyCombination combination = key[0];
        QWidget* target = keyTarget();
        const bool enabled = action->isEnabled();
        const int before = m_triggered[action];
        log(format("key %s on %s (%s, %s)", key.toString().toStdString().c_str(),
            target == &form() ? "the window" : (target == form().edAlbum ? "edAlbum" : "edSong"),
            name(action).toStdString().c_str(), enabled ? "enabled" : "disabled"));
        QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
        if (m_closed)
            return;
        const int runs = m_triggered[action] - before;
        check(enabled || runs == 0, "the key of the disabled command " + name(action).toStdString() + " ran it");
        if (runs > 0)
            ++m_commandsRun["key " + name(action).toStdString()];
    }

    // The desktop's end of the program (SIGTERM at log-out, Ctrl+C, SIGHUP), wired
    // as the program wires it, in a state of the window drawn at random: as it is,
    // minimised, hidden as in the notification area, or with a dialog or a question
    // open. The window must close, which saves; the run then restarts from the file.
    void signalStep()
    {
        static const int signals_[] = { SIGTERM, SIGINT, SIGHUP };
        const int signal = signals_[pick(3)];
        TShutdownSignals shutdown;
        EndProgramOnRequest(shutdown, form());
        shutdown.Watch();
        const int state = pick(6);
        const char* const states[]
            = { "as it is", "minimised", "hidden", "with About open", "with the editor open", "with Load's dialog open" };
        log(format("signal %s, the window %s", strsignal(signal), states[state]));
        switch (state) {
        case 1:
            form().ActMinimizeExecute();
            break;
        case 2:
            form().ActMinimizeExecute();
            form().hide();
            break;
        default:
            break;
        }
        if (state >= 3) {
            // Raised from the dialog's own loop, before anyone answers it.
            QTimer::singleShot(0, [signal] { ::raise(signal); });
            if (state == 3)
                form().ActAboutExecute();
            else if (state == 4)
                form().ActEditPlayListExecute();
            else
                form().ActLoadExecute();
        } else {
            ::raise(signal);
        }
        check(waitUntilHolds([&] { return m_closed; }, 10000), "the window did not close at the signal");
        check(QApplication::activeModalWidget() == nullptr, "a dialog stayed open after the signal");
    }

    void keyStep()
    {
        std::vector<QAction*> keyed;
        for (QAction* action : form().ActionList1)
            if (!action->shortcut().isEmpty())
                keyed.push_back(action);
        sendCommandKey(keyed[static_cast<std::size_t>(pick(static_cast<int>(keyed.size())))]);
    }

    // The pop-up menu opens (which runs the rules), the user picks the item and the
    // menu closes, and then the command runs, as a click on the item does it.
    void triggerFromMenu(QAction* action)
    {
        const bool option = form().MnOptions->actions().contains(action);
        QMenu* menu = option ? form().MnOptions : form().PUMain;
        if (form().isVisible()) {
            const QPoint at = form().mapToGlobal(QPoint(20 + pick(150), 20 + pick(150)));
            menu->popup(at);
            waitUntil([menu] { return menu->isVisible(); }, 1000);
        } else {
            // Hidden in the notification area, the menu comes from the icon; the rules
            // run as it opens all the same.
            emit menu->aboutToShow();
        }
        const bool enabled = action->isEnabled();
        menu->hide();
        log(format("menu %s (%s)", name(action).toStdString().c_str(), enabled ? "enabled" : "disabled"));
        const int before = m_triggered[action];
        action->trigger();
        if (m_triggered[action] > before)
            ++m_commandsRun["menu " + name(action).toStdString()];
    }

    void menuStep()
    {
        const QList<QAction*>& all = form().ActionList1;
        triggerFromMenu(all[pick(static_cast<int>(all.size()))]);
    }

    void toolButtonStep()
    {
        const QList<QAction*> actions = form().ToolBar1->actions();
        std::vector<QWidget*> buttons;
        std::vector<QAction*> owners;
        for (QAction* action : actions)
            if (QWidget* w = form().ToolBar1->widgetForAction(action); w && form().ActionList1.contains(action)) {
                buttons.push_back(w);
                owners.push_back(action);
            }
        if (buttons.empty())
            return;
        const std::size_t i = static_cast<std::size_t>(pick(static_cast<int>(buttons.size())));
        QAction* action = owners[i];
        log(format("tool button %s (%s)", name(action).toStdString().c_str(),
            action->isEnabled() ? "enabled" : "disabled"));
        const int before = m_triggered[action];
        QTest::mouseClick(buttons[i], Qt::LeftButton);
        if (!m_closed && m_triggered[action] > before)
            ++m_commandsRun["button " + name(action).toStdString()];
    }

    void labelStep()
    {
        struct Label {
            QLabel* label;
            QAction* action; // nullptr: the notice line
            const char* name;
        };
        const Label labels[] = {
            { form().txtElasped, form().ActInvElasped, "txtElasped" },
            { form().txtMute, form().ActMute, "txtMute" },
            { form().txtLoop, form().ActLoop, "txtLoop" },
            { form().txtShuffle, form().ActShuffle, "txtShuffle" },
            { form().txtAutoPlay, form().ActAutoPlay, "txtAutoPlay" },
            { form().txtCopyright, nullptr, "txtCopyright" },
        };
        const Label& l = labels[pick(static_cast<int>(std::size(labels)))];
        if (!l.label->isVisible()) {
            log(format("click %s: not visible", l.name));
            return;
        }
        log(format("click %s", l.name));
        const bool before = l.action && l.action->isChecked();
        const int opened = m_urls.opened;
        QTest::mouseClick(l.label, Qt::LeftButton, {}, l.label->rect().center());
        if (l.action) {
            // A label runs its command whether or not the command is enabled.
            check(l.action->isChecked() != before,
                format("a click on %s did not switch %s", l.name, name(l.action).toStdString().c_str()));
            ++m_commandsRun[std::string("label ") + l.name];
        } else {
            check(m_urls.opened == opened + 1, "a click on the notice line opened no mail");
        }
    }

    void wheelStep()
    {
        QWidget* const targets[] = { form().PnlDisplay, form().txtElasped, form().txtMode, form().txtMute,
            form().txtAutoPlay, form().Gauge1, form().Gauge2 };
        QWidget* target = targets[pick(static_cast<int>(std::size(targets)))];
        // Whole notches and the finer turns of a touchpad, either way.
        const int angles[] = { 120, -120, 240, -360, 40, -30, 15 };
        const int angle = angles[pick(static_cast<int>(std::size(angles)))];
        if (!target->isVisible()) {
            log(format("wheel %d over %s: not visible", angle, target->metaObject()->className()));
            return;
        }
        const int before = form().Player.Volume();
        const QPointF at = target->rect().center();
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
        const int after = form().Player.Volume();
        log(format("wheel %d over %s: volume %d -> %d", angle, target->metaObject()->className(), before, after));
        check(after >= 0 && after <= 100, format("the volume went to %d", after));
        check(angle > 0 ? after >= before : after <= before,
            format("the wheel turned %d and the volume went from %d to %d", angle, before, after));
        if (after != before)
            ++m_commandsRun["wheel volume"];
    }

    void doubleClickStep()
    {
        // The bare background of the window, between its controls.
        std::vector<QPoint> bare;
        for (int y = 0; y < form().height(); y += 3)
            for (int x = 0; x < form().width(); x += 3)
                if (!form().childAt(QPoint(x, y)))
                    bare.emplace_back(x, y);
        if (bare.empty() || !form().isVisible()) {
            log("double click: no bare background");
            return;
        }
        const QPoint at = bare[static_cast<std::size_t>(pick(static_cast<int>(bare.size())))];
        const bool before = form().ActCompact->isChecked();
        log(format("double click on the window at %d,%d", at.x(), at.y()));
        QTest::mouseDClick(&form(), Qt::LeftButton, {}, at);
        check(form().ActCompact->isChecked() != before, "a double click on the window did not switch Compact");
    }

    TNameComboBox* anyList() { return pick(2) == 0 ? form().edAlbum : form().edSong; }
    const char* listName(QComboBox* box) { return box == form().edAlbum ? "edAlbum" : "edSong"; }

    void listPickStep()
    {
        TNameComboBox* box = anyList();
        const int count = box->count();
        if (count == 0 || !box->isVisible() || !box->isEnabled()) {
            log(format("pick in %s: nothing to pick", listName(box)));
            return;
        }
        const int index = pick(count);
        if (chance(60)) {
            // Opens the drop-down, moves to the entry and takes it with Enter.
            log(format("pick entry %d of %d in the open %s", index, count, listName(box)));
            box->showPopup();
            QAbstractItemView* view = box->view();
            if (waitUntil([view] { return view->isVisible(); }, 1000)) {
                view->setCurrentIndex(box->model()->index(index, box->modelColumn()));
                QTest::keyClick(view, Qt::Key_Return);
            } else {
                log("    the drop-down did not open");
                box->hidePopup();
            }
        } else {
            // The activation a pick delivers, without the drop-down.
            log(format("activate entry %d of %d in %s", index, count, listName(box)));
            box->setCurrentIndex(index);
            emit box->activated(index);
        }
        ++m_commandsRun[std::string("pick ") + listName(box)];
    }

    void listKeyStep()
    {
        TNameComboBox* box = anyList();
        static const Qt::Key keys[] = { Qt::Key_Up, Qt::Key_Down, Qt::Key_Home, Qt::Key_End, Qt::Key_PageUp,
            Qt::Key_PageDown, Qt::Key_B, Qt::Key_C, Qt::Key_0, Qt::Key_Escape, Qt::Key_Return };
        const Qt::Key key = keys[pick(static_cast<int>(std::size(keys)))];
        activate();
        box->setFocus();
        log(format("key %s on %s", QKeySequence(key).toString().toStdString().c_str(), listName(box)));
        QTest::keyClick(box, key);
    }

    void trackBarStep()
    {
        TZKTrackBar* bar = form().ZKTrackBar1;
        if (!bar->isVisible()) {
            log("drag the position bar: not visible");
            return;
        }
        const int y = bar->height() / 2;
        const int x0 = pick(bar->width());
        const int moves = pick(4);
        log(format("drag the position bar from %d (%s, %d moves)", x0, bar->isEnabled() ? "enabled" : "disabled",
            moves));
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(x0, y));
        for (int i = 0; i < moves; ++i) {
            QTest::mouseMove(bar, QPoint(pick(bar->width() + 20) - 10, y));
            dwell(pick(400));
        }
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(pick(bar->width()), y));
        if (!m_closed)
            check(!form().ThumbHeld, "the thumb is still held after the button was released");
        ++m_commandsRun["drag position bar"];
    }

    void loadFolderStep()
    {
        const auto& folders = m_library.folders();
        const std::string& folder = folders[static_cast<std::size_t>(pick(static_cast<int>(folders.size())))];
        form().ActPlayUpdate();
        if (!form().ActLoad->isEnabled()) {
            log("load " + folder + ": Load is disabled");
            return;
        }
        log("load " + folder);
        form().LoadFolder(folder);
        ++m_commandsRun["load folder"];
    }

    void openPathStep()
    {
        std::string path;
        if (chance(50)) {
            const auto& folders = m_library.folders();
            path = folders[static_cast<std::size_t>(pick(static_cast<int>(folders.size())))];
        } else {
            path = m_library.file(static_cast<std::size_t>(pick(static_cast<int>(m_library.fileCount()))));
        }
        log("the desktop hands over " + path);
        form().OpenPath(path);
    }

    void minimizeRestoreStep()
    {
        if (form().isMinimized() || form().isHidden()) {
            log("restore from the task bar");
            form().showNormal();
        } else {
            log("minimise from the title bar");
            form().showMinimized();
        }
    }

    // ---- modal windows -----------------------------------------------------

    void answerModal()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) {
            m_modal.clear();
            return;
        }
        // Each modal window waits a moment before it is answered, as it would for a
        // user; meanwhile the timers run behind it.
        if (m_modal != w) {
            m_modal = w;
            m_modalClock.start();
            m_modalDelay = pick(250);
            return;
        }
        if (m_modalClock.elapsed() < m_modalDelay)
            return;
        m_modal.clear();
        if (std::find(m_answering.begin(), m_answering.end(), w) != m_answering.end())
            return;
        // The answer runs from an event of its own, not from this tick: an answer may
        // open another modal window (a button's own message box), which this timer
        // must then be free to answer.
        m_answering.emplace_back(w);
        QTimer::singleShot(0, w, [this, w] {
            answer(w);
            std::erase_if(m_answering, [w](const QPointer<QWidget>& p) { return p.isNull() || p == w; });
        });
    }

    void answer(QWidget* w)
    {
        if (auto* editor = qobject_cast<TDlgEditPlayList*>(w))
            answerEditor(editor);
        else if (auto* find = qobject_cast<TDlgFind*>(w))
            answerFind(find);
        else if (auto* files = qobject_cast<QFileDialog*>(w))
            answerFolderDialog(files);
        else if (auto* box = qobject_cast<QMessageBox*>(w))
            answerBox(box);
        else if (qobject_cast<TDlgAbout*>(w))
            answerAbout(w);
        else {
            ++m_dialogs["other"];
            log("    closed an unknown modal window \"" + w->windowTitle().toStdString() + "\"");
            w->close();
        }
    }

    void answerEditor(TDlgEditPlayList* dlg)
    {
        ++m_dialogs["editor"];
        check(dlg->WorkingList() == form().PlayList.SongFileList,
            "the play list editor does not show the play list");
        const int rows = dlg->ListBox1->model()->rowCount();
        const int rounds = pick(3);
        for (int round = 0; round < rounds && rows > 0; ++round) {
            QItemSelectionModel* selection = dlg->ListBox1->selectionModel();
            QAbstractItemModel* model = dlg->ListBox1->model();
            const int n = model->rowCount();
            if (chance(10)) {
                selection->select(QItemSelection(model->index(0, 0), model->index(n - 1, 0)),
                    QItemSelectionModel::Select);
            } else {
                for (int k = pick(4); k >= 0; --k)
                    selection->select(model->index(pick(n), 0), QItemSelectionModel::Toggle);
            }
            const int before = n;
            const bool removable = dlg->Button1->isEnabled();
            QTest::mouseClick(dlg->Button1, Qt::LeftButton);
            const int after = model->rowCount();
            log(format("    editor: %d of %d rows selected, Remove %s, %d left",
                static_cast<int>(selection->selectedRows().size()), before, removable ? "enabled" : "disabled",
                after));
            check(after >= 1, "the play list editor removed every entry");
            check(removable || after == before, "the disabled Remove removed entries");
        }
        switch (pick(4)) {
        case 0:
        case 1:
            m_expectList = dlg->WorkingList();
            log(format("    editor: OK with %zu entries", m_expectList->size()));
            dlg->OKBtn->click();
            break;
        case 2:
            m_expectList = form().PlayList.SongFileList;
            log("    editor: Cancel");
            dlg->CancelBtn->click();
            break;
        default:
            m_expectList = form().PlayList.SongFileList;
            log("    editor: Esc");
            QTest::keyClick(dlg, Qt::Key_Escape);
            break;
        }
    }

    // A few letters of a name of the play list (or of nothing), typed key by key;
    // sometimes a second word.
    QString findQuery()
    {
        const TPlayList& p = form().PlayList;
        const std::vector<std::string>& names = chance(50) ? p.AlbumList.Items : p.SongList.Items;
        QString query;
        for (int word = chance(25) ? 2 : 1; word > 0; --word) {
            const QString name = names.empty() || chance(10)
                ? QStringLiteral("qxz")
                : QString::fromStdString(names[static_cast<std::size_t>(pick(static_cast<int>(names.size())))]);
            const int length = std::min(static_cast<int>(name.size()), 1 + pick(4));
            if (!query.isEmpty())
                query += QLatin1Char(' ');
            query += name.mid(pick(static_cast<int>(name.size()) - length + 1), length);
        }
        return query;
    }

    void answerFind(TDlgFind* dlg)
    {
        ++m_dialogs["find"];
        // Find never changes the play list.
        m_expectList = form().PlayList.SongFileList;
        check(dlg->edFind->text().isEmpty() && dlg->ListMatches->model()->rowCount() == 0,
            "the Find box opened with a query");
        const QString query = findQuery();
        for (const QChar c : query) {
            if (c.unicode() < 0x80)
                QTest::keyClicks(dlg->edFind, QString(c));
            else
                dlg->edFind->insert(QString(c));
        }
        // Every match shown holds every word, folded as Find folds them.
        const QAbstractItemModel* model = dlg->ListMatches->model();
        const std::vector<std::string> words = FindQueryWords(query.toStdString());
        std::vector<int> matches;
        for (int row = 0; row < model->rowCount(); ++row) {
            if (!model->flags(model->index(row, 0)).testFlag(Qt::ItemIsSelectable))
                continue;
            matches.push_back(row);
            const std::string text = FoldForFind(model->data(model->index(row, 0)).toString().toStdString());
            for (const std::string& word : words)
                check(text.find(word) != std::string::npos,
                    "Find shows \"" + model->data(model->index(row, 0)).toString().toStdString()
                        + "\" for \"" + query.toStdString() + "\"");
        }
        check(matches.size() <= 2 * TFindIndex::ShownLimit, "Find shows more matches than its limit");
        check(matches.empty() == (dlg->CurrentRow() < 0), "Find has no current match although it shows some");
        for (int moves = pick(4); moves > 0; --moves)
            QTest::keyClick(dlg->edFind, chance(70) ? Qt::Key_Down : (chance(50) ? Qt::Key_Up : Qt::Key_PageDown));
        const int row = dlg->CurrentRow();
        const std::string shown = row < 0 ? std::string() : model->data(model->index(row, 0)).toString().toStdString();
        log(format("    Find \"%s\": %zu matches, current %d \"%s\"", query.toStdString().c_str(), matches.size(),
            row, shown.c_str()));
        switch (pick(6)) {
        case 0:
        case 1:
            log("    Find: Enter");
            QTest::keyClick(dlg->edFind, Qt::Key_Return);
            break;
        case 2:
            log("    Find: Shift+Enter");
            QTest::keyClick(dlg->edFind, Qt::Key_Return, Qt::ShiftModifier);
            break;
        case 3:
            if (row >= 0) {
                // The current match: the list keeps it in view.
                const QPoint at = dlg->ListMatches->visualRect(model->index(row, 0)).center();
                log(format("    Find: double click on row %d", row));
                QTest::mouseClick(dlg->ListMatches->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseDClick(dlg->ListMatches->viewport(), Qt::LeftButton, {}, at);
                break;
            }
            [[fallthrough]];
        default:
            log("    Find: Escape");
            QTest::keyClick(dlg->edFind, Qt::Key_Escape);
            break;
        }
        // Enter without a match leaves the box open; then it is closed.
        if (dlg->isVisible()) {
            check(matches.empty(), "the Find box stayed open after its choice");
            log("    Find: closed");
            dlg->close();
        }
    }

    void answerFolderDialog(QFileDialog* dlg)
    {
        ++m_dialogs["folder"];
        const auto& folders = m_library.folders();
        if (chance(30)) {
            log("    folder dialog: Cancel");
            dlg->reject();
            return;
        }
        const std::string& folder = folders[static_cast<std::size_t>(pick(static_cast<int>(folders.size()) - 1))];
        log("    folder dialog at " + dlg->directory().absolutePath().toStdString() + ": " + folder);
        dlg->setDirectory(QFile::decodeName(QByteArray::fromStdString(folder)));
        static_cast<QDialog*>(dlg)->accept();
        if (dlg->isVisible())
            dlg->reject();
    }

    void answerBox(QMessageBox* box)
    {
        const QString title = box->windowTitle();
        const QString text = box->text();
        if (title == QLatin1String("Confirm") && box->button(QMessageBox::Yes)) {
            ++m_dialogs["confirm"];
            const bool yes = chance(50);
            log(std::string("    Confirm \"") + text.toStdString() + "\": " + (yes ? "Yes" : "No"));
            m_expectList = yes ? std::vector<std::string>() : form().PlayList.SongFileList;
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
            return;
        }
        if (qobject_cast<QFileDialog*>(box->parentWidget())) {
            // The folder dialog's own warning (a folder name it cannot find).
            ++m_dialogs["folder dialog warning"];
            log("    the folder dialog warns: \"" + text.toStdString() + "\"");
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->close();
            return;
        }
        ++m_dialogs["error"];
        log("    " + title.toStdString() + " box: \"" + text.toStdString() + "\"");
        const bool known = title == QLatin1String("Error")
            && ((text.startsWith(QLatin1String(kNoFilesPrefix)) && text.contains(QLatin1String(kNoFilesSuffix)))
                || (text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1String(kMissingSuffix)))
                || (m_serverAway && text.startsWith(QLatin1String(kCannotStart))));
        check(known, "an unexpected message box: " + title.toStdString() + ": " + text.toStdString());
        if (chance(50) && box->button(QMessageBox::Ok))
            box->button(QMessageBox::Ok)->click();
        else
            QTest::keyClick(box, chance(50) ? Qt::Key_Escape : Qt::Key_Return);
    }

    void answerAbout(QWidget* w)
    {
        ++m_dialogs["about"];
        log("    About: closed");
        if (chance(50))
            QTest::keyClick(w, Qt::Key_Escape);
        else
            w->close();
    }

    void closePopups()
    {
        while (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
            if (QApplication::activePopupWidget() == popup)
                break;
        }
    }

    // ---- checks ------------------------------------------------------------

    // The window answers: an event posted now runs within the limit.
    void checkAnswers()
    {
        QElapsedTimer clock;
        clock.start();
        qint64 ranAt = -1;
        QObject context;
        QTimer::singleShot(0, &context, [&] { ranAt = clock.elapsed(); });
        waitUntil([&] { return ranAt >= 0; }, g_options.answerMs + 5000);
        const qint64 took = ranAt >= 0 ? ranAt : clock.elapsed();
        m_maxAnswerMs = std::max(m_maxAnswerMs, took);
        check(ranAt >= 0 && ranAt <= g_options.answerMs,
            format("the window took %lld ms to answer (limit %d ms)", static_cast<long long>(took), g_options.answerMs));
    }

    void checkList(QComboBox* box, const TPickList& list, const char* what)
    {
        check(box->count() == list.Count(),
            format("%s shows %d entries, the play list has %d", what, box->count(), list.Count()));
        check(box->currentIndex() == list.ItemIndex,
            format("%s shows entry %d, the play list selects %d", what, box->currentIndex(), list.ItemIndex));
    }

    void checkState()
    {
        check(QApplication::activeModalWidget() == nullptr, "a modal window is still open after the step");
        TFormMain& f = form();
        const TPlayList& p = f.PlayList;
        if (m_expectList) {
            check(p.SongFileList == *m_expectList,
                format("the play list has %zu entries, the answer left %zu", p.SongFileList.size(),
                    m_expectList->size()));
            m_expectList.reset();
        }
        checkList(f.edAlbum, p.AlbumList, "edAlbum");
        checkList(f.edSong, p.SongList, "edSong");
        for (std::size_t i = 1; i < p.SongFileList.size(); ++i)
            check(ComparePaths(p.SongFileList[i - 1], p.SongFileList[i]) <= 0,
                format("the play list is out of order at entry %zu", i));
        check(p.AlbumStartList.size() == static_cast<std::size_t>(p.AlbumList.Count()),
            "the album starts and the album names differ in number");
        for (std::size_t k = 0; k < p.AlbumStartList.size(); ++k)
            check(p.AlbumStartList[k] < p.SongFileList.size() && (k == 0 || p.AlbumStartList[k - 1] < p.AlbumStartList[k]),
                format("album %zu starts at file %zu of %zu", k, p.AlbumStartList[k], p.SongFileList.size()));
        if (p.AlbumList.ItemIndex >= 0)
            check(p.SongList.Count() == p.AlbumSongCount(p.AlbumList.ItemIndex),
                "the song list does not hold the selected album's songs");
        check(f.Player.Playing() == 0 || f.Player.Playing() == 1, format("Playing is %d", f.Player.Playing()));
        check(!f.Player.Paused() || f.Player.Playing() == 1, "paused while not playing");
        check(f.ZKTrackBar1->Position() >= 0 && f.ZKTrackBar1->Position() <= f.ZKTrackBar1->Max(),
            "the position bar stands outside the song");
    }

    // After the window closed: the settings file holds what the window had.
    void checkSaved()
    {
        TFormMain& f = form();
        const TPrivateProfile profile(SettingsFileName);
        const TSettingsSections sections(SectionPrefix(f.AppTitle));
        const std::vector<std::string> saved = ReadPlayListSection(profile, sections.SongFileList);
        check(saved == f.PlayList.SongFileList,
            format("the settings file holds %zu files, the window had %zu", saved.size(),
                f.PlayList.SongFileList.size()));
        check(profile.ReadInteger(sections.SongFileList, KeyPosAlbum, -2) == f.PlayList.AlbumList.ItemIndex
                && profile.ReadInteger(sections.SongFileList, KeyPosSong, -2) == f.PlayList.SongList.ItemIndex,
            "the settings file does not hold the selected album and song");
        const std::pair<std::string_view, QAction*> options[] = {
            { KeyLoop, f.ActLoop },
            { KeyShuffle, f.ActShuffle },
            { KeyAutoPlay, f.ActAutoPlay },
            { KeyInclSubFolders, f.ActInclSubFolders },
            { KeyMinimizeToTray, f.ActMinimizeToTray },
            { KeyCompact, f.ActCompact },
            { KeyInvElasped, f.ActInvElasped },
        };
        for (const auto& [key, action] : options)
            check(profile.ReadBool(sections.Options, key, !action->isChecked()) == action->isChecked(),
                "the settings file does not hold the option " + std::string(key));
        check(ReadVolume(profile, sections.Options) == f.Player.Volume(),
            format("the settings file holds the volume %d, the player had %d", ReadVolume(profile, sections.Options),
                f.Player.Volume()));
        m_savedVolume = f.Player.Volume();
        m_saved = saved;
        m_savedOptions.clear();
        for (const auto& [key, action] : options)
            m_savedOptions.push_back(action->isChecked());
    }

    void restart()
    {
        ++m_restarts;
        log("    restart on the saved settings");
        checkSaved();
        m_form.reset();
        start();
        // The new window starts with the saved files that are still there, or with
        // the whole saved list when none is (the library away).
        std::vector<std::string> expected;
        for (const std::string& file : m_saved)
            if (::access(file.c_str(), F_OK) == 0)
                expected.push_back(file);
        if (expected.empty())
            expected = m_saved;
        check(form().PlayList.SongFileList == expected,
            format("after the restart the play list has %zu files, %zu were saved and %zu of them should be there",
                form().PlayList.SongFileList.size(), m_saved.size(), expected.size()));
        const QAction* options[] = { form().ActLoop, form().ActShuffle, form().ActAutoPlay, form().ActInclSubFolders,
            form().ActMinimizeToTray, form().ActCompact, form().ActInvElasped };
        for (std::size_t i = 0; i < std::size(options); ++i)
            check(options[i]->isChecked() == m_savedOptions[i],
                "after the restart the option " + name(const_cast<QAction*>(options[i])).toStdString()
                    + " is not as saved");
        check(form().Player.Volume() == m_savedVolume,
            format("after the restart the volume is %d, %d was saved", form().Player.Volume(), m_savedVolume));
    }

    Library& m_library;
    Rng m_rng;
    // The run's own sound server, null without one; away while it is stopped or killed.
    SoundServer* m_server;
    bool m_serverAway = false;
    Rng m_local;
    long long m_current = 0;
    std::unique_ptr<TFormMain> m_form;
    std::unique_ptr<CloseWatch> m_closeWatch;
    bool m_closed = false;
    QTimer m_answerer;
    QPointer<QWidget> m_modal;
    // The modal windows whose answer is on its way.
    std::vector<QPointer<QWidget>> m_answering;
    QElapsedTimer m_modalClock;
    int m_modalDelay = 0;
    UrlCatcher m_urls;
    // The play list the last answer leaves, checked after the step.
    std::optional<std::vector<std::string>> m_expectList;
    std::vector<std::string> m_saved;
    std::vector<bool> m_savedOptions;
    int m_savedVolume = 100;
    std::map<QAction*, int> m_triggered;
    std::map<std::string, int> m_commandsRun;
    std::map<std::string, int> m_dialogs;
    int m_restarts = 0;
    qint64 m_maxAnswerMs = 0;

public:
    void catchUrls()
    {
        for (const char* scheme : { "http", "https", "mailto", "file" })
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_urls, "open");
    }
    void releaseUrls()
    {
        for (const char* scheme : { "http", "https", "mailto", "file" })
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
};

// ---- the watchdog ----------------------------------------------------------

// Fails the run when one step takes far longer than any step should: the
// window hangs where no event can reach it.
class Watchdog {
public:
    Watchdog()
        : m_thread([this] { watch(); })
    { }
    ~Watchdog()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void beat()
    {
        m_lastBeat.store(std::chrono::steady_clock::now().time_since_epoch().count());
    }

private:
    void watch()
    {
        beat();
        std::unique_lock lock(m_mutex);
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(500), [this] { return m_stop; })) {
            const auto last = std::chrono::steady_clock::time_point(
                std::chrono::steady_clock::duration(m_lastBeat.load()));
            const auto idle = std::chrono::steady_clock::now() - last;
            if (idle > std::chrono::milliseconds(g_options.stepLimitMs))
                fail(format("the step has not ended after %.1f s: the window hangs", g_options.stepLimitMs / 1000.0));
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::atomic<std::chrono::steady_clock::rep> m_lastBeat { 0 };
    std::thread m_thread;
};

// Qt's messages go to stderr as usual, except the offscreen platform's notes
// that it cannot raise a window or grab the keyboard, which say nothing here.
void messageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (message.startsWith(QLatin1String("This plugin does not support")))
        return;
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    if (type == QtFatalMsg)
        std::abort();
}

bool parseOptions(int argc, char** argv)
{
    std::random_device device;
    g_options.seed = (static_cast<std::uint64_t>(device()) << 32 | device()) % 1000000000000ULL;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--verbose") {
            g_options.verbose = true;
            continue;
        }
        if (arg == "--sound-server") {
            g_options.soundServer = true;
            continue;
        }
        if (!value) {
            std::fprintf(stderr, "usage: zkamp_monkey [--seed N] [--seconds S] [--steps N] [--answer-ms MS] [--step-limit S] [--sound-server] [--verbose]\n");
            return false;
        }
        ++i;
        if (arg == "--seed")
            g_options.seed = std::strtoull(value, nullptr, 10);
        else if (arg == "--seconds")
            g_options.seconds = std::strtod(value, nullptr);
        else if (arg == "--steps")
            g_options.steps = std::strtoll(value, nullptr, 10);
        else if (arg == "--answer-ms")
            g_options.answerMs = std::atoi(value);
        else if (arg == "--step-limit")
            g_options.stepLimitMs = static_cast<int>(std::strtod(value, nullptr) * 1000);
        else {
            std::fprintf(stderr, "zkamp_monkey: unknown option %s\n", arg.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (!parseOptions(argc, argv))
        return 2;
    g_log.setVerbose(g_options.verbose);

    // Nothing the run does may reach the user's files or a player the user runs:
    // home, the settings folder, caches and the single-instance lock files all
    // point into a scratch folder, removed at the end.
    int status = 0;
    {
        TempDir scratch;
        g_scratch = scratch.path();
        const std::string config = scratch.mkdir(".config");
        setenv("HOME", scratch.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("XDG_DATA_HOME", scratch.mkdir(".local/share").c_str(), 1);
        setenv("XDG_CACHE_HOME", scratch.mkdir(".cache").c_str(), 1);
        setenv("windir", config.c_str(), 1);
        const std::string runtime = scratch.mkdir("runtime");
        ::chmod(runtime.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        if (!std::getenv("QT_QPA_PLATFORM") || !*std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The desktop's way to sound: a server of the run's own, with SDL_AUDIODRIVER unset.
        std::unique_ptr<SoundServer> server;
        if (g_options.soundServer && onPath("pulseaudio")) {
            server = std::make_unique<SoundServer>();
            if (!server->ok()) {
                std::fprintf(stderr, "monkey: the sound server did not start: %s\n", server->failure().c_str());
                return 1;
            }
            setenv("PULSE_SERVER", server->address().c_str(), 1);
            unsetenv("SDL_AUDIODRIVER");
        } else if (g_options.soundServer) {
            std::fprintf(stderr, "monkey: pulseaudio is not installed: no sound server steps\n");
        }
        if (!server && (!std::getenv("SDL_AUDIODRIVER") || !*std::getenv("SDL_AUDIODRIVER")))
            setenv("SDL_AUDIODRIVER", "dummy", 1);
        InitializeZKApps();

        Library library(scratch);
        qInstallMessageHandler(messageHandler);
        TZKApplication app(argc, argv);
        std::fprintf(stderr, "monkey: seed %llu, %.0f s%s\n", static_cast<unsigned long long>(g_options.seed),
            g_options.seconds, g_options.steps >= 0 ? format(", at most %lld steps", g_options.steps).c_str() : "");

        Monkey monkey(library, g_options.seed, server.get());
        monkey.catchUrls();
        QElapsedTimer clock;
        clock.start();
        long long steps = 0;
        {
            Watchdog watchdog;
            monkey.start();
            while (clock.elapsed() < static_cast<qint64>(g_options.seconds * 1000)
                && (g_options.steps < 0 || steps < g_options.steps)) {
                g_step = ++steps;
                watchdog.beat();
                monkey.step(steps);
                watchdog.beat();
            }
            monkey.finish();
        }
        monkey.releaseUrls();
        monkey.printStats(steps, static_cast<double>(clock.elapsed()) / 1000.0);
        std::fprintf(stderr, "monkey: passed (seed %llu)\n", static_cast<unsigned long long>(g_options.seed));
        g_scratch.clear();
    }
    return status;
}

#include "monkey.moc"
