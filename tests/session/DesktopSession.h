#pragma once
// A desktop of the suite's own, as a user's session has one: an X server (Xvfb), a
// window manager (openbox), a notification area (trayer) and a session bus
// (dbus-daemon), started once before the first test and ended after the last. The
// real program runs on it; xdotool and xprop look at its windows and type at them.
#include "TempDir.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Runs the event loop until pred holds or limitMs have passed; true if it held.
bool waitFor(const std::function<bool()>& pred, int limitMs = 20000);

// Runs a command to its end; its standard output, trimmed (empty when it failed).
std::string runCommand(const QString& program, const QStringList& args, int* exitCode = nullptr);

// The bytes of a file of tests/data/audio.
std::string fixture(const std::string& name);
// The lines of a settings file, each ended with CR LF as the program writes them.
std::string crlf(std::initializer_list<std::string> lines);

// playerctl -p zkamp on the session's bus: its output, trimmed; empty when it failed.
std::string Playerctl(const QStringList& args, int* exitCode = nullptr);
// The session is up and playerctl can be run; why not otherwise.
::testing::AssertionResult PlayerctlReady();

class DesktopSession {
public:
    // The session, started at the first call. A part that cannot start fails the
    // calling test with the reason (scripts/setup installs every part).
    static DesktopSession& get();

    const QString& display() const { return m_display; }
    const std::string& busAddress() const { return m_bus; }

    // An X command (xdotool, xprop, import) on this display.
    std::string x(const QString& program, const QStringList& args, int* exitCode = nullptr) const;

    bool ready() const { return m_ready; }
    const std::string& failure() const { return m_failure; }

private:
    DesktopSession();
    // Starts one part of the desktop on its display; keepErrors keeps its standard error
    // readable (otherwise it is dropped).
    bool startPart(
        const QString& program, const QStringList& args, std::unique_ptr<QProcess>& process, bool keepErrors = false);
    // Starts a part and waits until isUp says it serves.
    bool bringUp(const QString& program, const QStringList& args, std::unique_ptr<QProcess>& process,
        const std::function<bool()>& isUp);

    QString m_display;
    std::string m_bus;
    bool m_ready = false;
    std::string m_failure;
    std::unique_ptr<QProcess> m_xvfb, m_wm, m_tray, m_busDaemon;
};

// The real program on the suite's desktop, with a home, settings and runtime folder
// of the caller's choosing (a second start uses the same ones). env sets variables for
// it; a null value removes one.
class Player {
public:
    struct Folders {
        std::string home;
        std::string windir;
        std::string runtime;
    };
    // Scratch folders for one user's files, the runtime folder the user's alone.
    static Folders NewFolders(const TempDir& dir);

    Player(
        const Folders& folders, const QStringList& args = {}, const std::vector<std::pair<QString, QString>>& env = {});
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    qint64 pid() const { return m_process.processId(); }
    // The ids of the program's windows whose title matches the regular expression:
    // those shown now, or all of them (minimised ones too).
    std::vector<std::string> windows(const QString& title, bool shownOnly = true) const;
    // The one shown window of that title; empty until there is one.
    std::string window(const QString& title) const;
    // Waits for that window; empty when it did not come.
    std::string waitWindow(const QString& title, int limitMs = 20000) const;
    // Brings the main window to the front and types the keys (xdotool's names).
    void keys(const QString& keys) const;
    // Sends a signal; true once the program has ended within a few seconds.
    bool endsOn(int signal, int limitMs = 10000);
    bool running() { return m_process.state() != QProcess::NotRunning; }
    int exitCode() const { return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1; }
    QByteArray errors() { return m_errors += m_process.readAllStandardError(); }

private:
    QProcess m_process;
    QByteArray m_errors;
};
