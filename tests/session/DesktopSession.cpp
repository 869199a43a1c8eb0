/*
 * Starts and holds the suite's private desktop and runs programs on it. DesktopSession::get builds
 * the one session on its first call: Xvfb is started and its display number read from its output,
 * openbox and trayer are brought up one after the other, each polled with an X query until it
 * serves, and dbus-daemon is started last and its printed address kept. ready() turns true only
 * when every step succeeded; otherwise failure() holds the first reason. Player, x(), Playerctl
 * and the tests read the display and bus address from that session. Every part of the desktop and
 * the program itself get a parent-death signal, so none outlives the suite.
 */
#include "DesktopSession.h"

#include "ProgramLeaks.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>

namespace {

// How long a part of the desktop may take to come up on a busy machine.
constexpr int kPartLimitMs = 60000;

// Every part of the session ends with the suite, also when the suite dies.
void endWithParent(QProcess& process)
{
    // The modifier runs in the child before exec; PR_SET_PDEATHSIG has the kernel send it SIGKILL
    // once its parent ends.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

} // namespace

// pred is tried before any wait, so one that already holds returns at once. The deadline is
// checked only between tries, so a slow pred can run past limitMs by its own length.
bool waitFor(const std::function<bool()>& pred, int limitMs)
{
    // Most checks here start a command (xdotool, xprop): a tenth of a second apart.
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        if (clock.elapsed() > limitMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        // A nested event loop rather than a sleep, so QProcess output and other Qt events are
        // handled while waiting.
        loop.exec();
    }
    return true;
}

std::string runCommand(const QString& program, const QStringList& args, int* exitCode)
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, args);
    // A command that has not started in 20 s, or not ended 30 s after that, counts as failed:
    // empty output and exit code -1.
    const bool done = process.waitForStarted(20000) && process.waitForFinished(30000);
    if (exitCode)
        *exitCode = done && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Output is returned whatever the exit code; the caller checks exitCode when that matters.
    return done ? process.readAllStandardOutput().trimmed().toStdString() : std::string();
}

std::string crlf(std::initializer_list<std::string> lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

std::string fixture(const std::string& name)
{
    // A missing file gives an empty string, not an error, so a wrong name shows up only as a
    // failing comparison.
    std::ifstream in(std::string(ZK_TEST_DATA_DIR) + "/audio/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string Playerctl(const QStringList& args, int* exitCode)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points playerctl at the suite's bus, never at the user's.
    env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(DesktopSession::get().busAddress()));
    process.setProcessEnvironment(env);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral("playerctl"), QStringList { QStringLiteral("-p"), QStringLiteral("zkamp") } + args);
    const bool done = process.waitForStarted(20000) && process.waitForFinished(30000);
    if (exitCode)
        *exitCode = done && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Unlike runCommand, any non-zero exit gives empty output, so callers such as ArtPath see
    // "nothing yet" and keep waiting.
    return done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
        ? process.readAllStandardOutput().trimmed().toStdString()
        : std::string();
}

::testing::AssertionResult PlayerctlReady()
{
    // The first call builds the whole desktop, which can take minutes on a busy machine.
    if (!DesktopSession::get().ready())
        return ::testing::AssertionFailure() << DesktopSession::get().failure();
    int found = -1;
    // found stays -1 when playerctl cannot be started at all.
    runCommand(QStringLiteral("playerctl"), { QStringLiteral("--version") }, &found);
    if (found != 0)
        return ::testing::AssertionFailure() << "playerctl cannot be run (scripts/setup installs it)";
    return ::testing::AssertionSuccess();
}

DesktopSession& DesktopSession::get()
{
    // A function-local static: built once, on first use, and destroyed at exit, which ends the
    // parts through their QProcess owners.
    static DesktopSession session;
    return session;
}

bool DesktopSession::startPart(
    const QString& program, const QStringList& args, std::unique_ptr<QProcess>& process, bool keepErrors)
{
    // Replaces whatever the slot held; bringUp's retries rely on the old QProcess being destroyed
    // here.
    process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // For Xvfb itself m_display is still empty; only later parts get a real display.
    env.insert("DISPLAY", m_display);
    process->setProcessEnvironment(env);
    // Standard output stays readable either way: Xvfb and dbus-daemon report their display number
    // and address there.
    if (!keepErrors)
        process->setStandardErrorFile(QProcess::nullDevice());
    endWithParent(*process);
    process->start(program, args);
    if (!process->waitForStarted(20000)) {
        m_failure = program.toStdString() + " cannot be started (scripts/setup installs it)";
        return false;
    }
    return true;
}

bool DesktopSession::bringUp(const QString& program, const QStringList& args, std::unique_ptr<QProcess>& process,
    const std::function<bool()>& isUp)
{
    // On a busy machine a part may take many seconds to come up; one that ends before it
    // is up is started again, twice at most, and what it said is kept for the failure.
    for (int attempt = 1;; ++attempt) {
        if (!startPart(program, args, process, true))
            return false;
        // Either the part ended or it serves; each attempt waits up to kPartLimitMs.
        if (!waitFor([&] { return process->state() == QProcess::NotRunning || isUp(); }, kPartLimitMs)) {
            m_failure = program.toStdString() + " did not come up within a minute";
            return false;
        }
        // Asked again because the wait may have ended on the process's exit.
        if (isUp()) {
            // From here on what it says is dropped as it comes.
            process->closeReadChannel(QProcess::StandardError);
            return true;
        }
        const std::string said = process->readAllStandardError().trimmed().toStdString();
        std::fprintf(stderr, "desktop: %s ended before it came up (exit code %d): %s\n", program.toLocal8Bit().constData(),
            process->exitCode(), said.c_str());
        // attempt runs 1, 2, 3: three starts at most.
        if (attempt == 3) {
            m_failure = program.toStdString() + " ended before it came up three times, the last with exit code "
                + std::to_string(process->exitCode()) + ": " + said;
            return false;
        }
    }
}

DesktopSession::DesktopSession()
{
    // The X server picks a display number nobody uses and writes it out once it
    // takes clients: another suite starting its own desktop at the same moment
    // never gets the same one.
    if (!startPart(QStringLiteral("Xvfb"),
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") },
            m_xvfb))
        return;
    QByteArray number;
    // With -displayfd 1 Xvfb writes the number and a newline once it takes clients; reading stops
    // at the newline or after a minute with no data.
    while (!number.contains('\n') && m_xvfb->waitForReadyRead(kPartLimitMs))
        number += m_xvfb->readAllStandardOutput();
    bool isNumber = false;
    // The number is parsed only to check it: "99\n" passes and becomes ":99" below.
    number.trimmed().toInt(&isNumber);
    if (!isNumber) {
        m_failure = "Xvfb did not come up";
        return;
    }
    m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());

    // One part after the other, each up once it serves: the window manager once it owns
    // its selection, then the notification area, a panel along the top edge, once its
    // window is there.
    if (!bringUp(QStringLiteral("openbox"), {}, m_wm, [&] {
            // xprop prints "window id" only once the window manager has set this property on the
            // root window.
            return x(QStringLiteral("xprop"), { "-root", "_NET_SUPPORTING_WM_CHECK" }).find("window id")
                != std::string::npos;
        }))
        return;
    if (!bringUp(QStringLiteral("trayer"),
            { QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"),
                QStringLiteral("120"), QStringLiteral("--heighttype"), QStringLiteral("pixel"),
                QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--SetDockType"),
                QStringLiteral("false"), QStringLiteral("--SetPartialStrut"), QStringLiteral("false") },
            m_tray, [&] { return !x(QStringLiteral("xdotool"), { "search", "--class", "trayer" }).empty(); }))
        return;
    // No bringUp here: the address it prints is itself the sign that it serves.
    if (!startPart(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--session"), QStringLiteral("--print-address=1"), QStringLiteral("--nofork") },
            m_busDaemon))
        return;
    QByteArray out;
    while (!out.contains('\n') && m_busDaemon->waitForReadyRead(kPartLimitMs))
        out += m_busDaemon->readAllStandardOutput();
    m_bus = out.trimmed().toStdString();
    if (m_bus.empty()) {
        m_failure = "dbus-daemon gave no address";
        return;
    }
    // Every earlier return leaves m_ready false with m_failure set.
    m_ready = true;
}

std::string DesktopSession::x(const QString& program, const QStringList& args, int* exitCode) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    process.setProcessEnvironment(env);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, args);
    const bool done = process.waitForStarted(20000) && process.waitForFinished(30000);
    if (exitCode)
        *exitCode = done && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return done ? process.readAllStandardOutput().trimmed().toStdString() : std::string();
}

Player::Folders Player::NewFolders(const TempDir& dir)
{
    // windir is home/.config, so a test's home/.config/ZKApps.ini is the program's settings file.
    Folders f { dir.mkdir("home"), dir.mkdir("home/.config"), dir.mkdir("runtime") };
    ::chmod(f.runtime.c_str(), 0700);
    return f;
}

Player::Player(const Folders& folders, const QStringList& args, const std::vector<std::pair<QString, QString>>& env)
{
    const DesktopSession& session = DesktopSession::get();
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("DISPLAY", session.display());
    e.insert("QT_QPA_PLATFORM", "xcb");
    e.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(session.busAddress()));
    e.insert("HOME", QString::fromStdString(folders.home));
    e.insert("XDG_CONFIG_HOME", QString::fromStdString(folders.windir));
    e.insert("XDG_CACHE_HOME", QString::fromStdString(folders.home + "/.cache"));
    e.insert("windir", QString::fromStdString(folders.windir));
    e.insert("XDG_RUNTIME_DIR", QString::fromStdString(folders.runtime));
    // SDL plays to its dummy driver, which outputs no sound.
    e.insert("SDL_AUDIODRIVER", "dummy");
    e.insert("LSAN_OPTIONS", QString::fromStdString(ProgramLeakOptions()));
    // Applied last, so the caller's values override the ones above; a null QString unsets a name,
    // an empty non-null one sets it empty.
    for (const auto& [name, value] : env) {
        if (value.isNull())
            e.remove(name);
        else
            e.insert(name, value);
    }
    m_process.setProcessEnvironment(e);
    endWithParent(m_process);
    // Another build of the program may stand in, to compare with an earlier one.
    const QString program = qEnvironmentVariableIsSet("ZKAMP_TEST_PROGRAM") ? qEnvironmentVariable("ZKAMP_TEST_PROGRAM")
                                                                            : QStringLiteral(ZKAMP_PROGRAM);
    m_process.start(program, args);
    // EXPECT, not ASSERT: a program that does not start fails the test, and the constructor still
    // returns.
    EXPECT_TRUE(m_process.waitForStarted(20000));
}

Player::~Player()
{
    // Kills a program the test left running, so the next test's windows and bus name are not
    // shared with it.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(20000);
    }
}

std::vector<std::string> Player::windows(const QString& title, bool shownOnly) const
{
    // --all makes xdotool require both the pid and the name to match, not either one.
    QStringList args { "search", "--all", "--pid", QString::number(pid()), "--name", title };
    if (shownOnly)
        args.insert(1, "--onlyvisible");
    const std::string found = DesktopSession::get().x(QStringLiteral("xdotool"), args);
    std::vector<std::string> ids;
    std::istringstream lines(found);
    // xdotool prints one id per line; blank lines are skipped.
    for (std::string id; std::getline(lines, id);)
        if (!id.empty())
            ids.push_back(id);
    return ids;
}

std::string Player::window(const QString& title) const
{
    const std::vector<std::string> ids = windows(title);
    // Empty both when there is none and when there are several, so waitWindow also waits until a
    // duplicate is gone.
    return ids.size() == 1 ? ids.front() : std::string();
}

std::string Player::waitWindow(const QString& title, int limitMs) const
{
    std::string id;
    waitFor([&] { return !(id = window(title)).empty(); }, limitMs);
    return id;
}

void Player::keys(const QString& keys) const
{
    const DesktopSession& session = DesktopSession::get();
    const std::string main = window(QStringLiteral("^ZK AMP"));
    if (!main.empty())
        session.x(QStringLiteral("xdotool"), { "windowactivate", "--sync", QString::fromStdString(main) });
    // --clearmodifiers releases held modifiers while typing, so the keys arrive as named.
    session.x(QStringLiteral("xdotool"), { "key", "--clearmodifiers", keys });
}

bool Player::endsOn(int signal, int limitMs)
{
    // A signal that cannot be sent returns false at once, without waiting.
    if (::kill(static_cast<pid_t>(pid()), signal) != 0)
        return false;
    // True only when the program ended within limitMs.
    return m_process.waitForFinished(limitMs);
}
