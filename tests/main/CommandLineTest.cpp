// The command line: its reading as plain functions, and the real program started
// with it. The programs run on the suite's own session bus (see
// MprisServiceTest.cpp), with a settings folder and a runtime folder of their own.
#include "CommandLine.h"

#include "FileUri.h"
#include "MprisService.h"
#include "PlayerKit.h"
#include "PrivateProfile.h"
#include "ProgramLeaks.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

// One row for ParseCommandLine: the arguments, plus the action, path and message expected, with
// path and message left empty where they do not apply.
struct ParseCase {
    std::vector<std::string> args;
    TCommandAction action;
    std::string path;
    std::string message;
};

// One row for StartPath: the argument and the absolute path expected for it.
struct PathCase {
    std::string arg;
    std::string expected;
};

} // namespace

TEST(CommandLine, ReadsHelpVersionOneFolderAndReportsWhatItCannotRead)
{
    using A = TCommandAction;
    // The rows fix the precedence: any help option gives Help, otherwise any --version gives
    // Version, and only then is an Error reported; of several unknown options, the first one is
    // named.
    const ParseCase cases[] = {
        { {}, A::Run, "", "" },
        { { "/music" }, A::Run, "/music", "" },
        { { "Caf\xE9" }, A::Run, "Caf\xE9", "" },
        { { "--help" }, A::Help, "", "" },
        { { "-h" }, A::Help, "", "" },
        { { "--version" }, A::Version, "", "" },
        // Help wins over everything, the version over what is wrong.
        { { "/a", "--help" }, A::Help, "", "" },
        { { "--version", "-h" }, A::Help, "", "" },
        { { "--bogus", "--version" }, A::Version, "", "" },
        { { "a", "b", "--version" }, A::Version, "", "" },
        { { "--bogus" }, A::Error, "", "unknown option '--bogus'" },
        { { "-x", "-y" }, A::Error, "", "unknown option '-x'" },
        { { "-" }, A::Error, "", "unknown option '-'" },
        { { "-help" }, A::Error, "", "unknown option '-help'" },
        { { "a", "b" }, A::Error, "", "only one folder can be given" },
        { { "" }, A::Error, "", "the folder name is empty" },
        // After "--" everything is a path.
        { { "--", "-dash" }, A::Run, "-dash", "" },
        { { "--", "--help" }, A::Run, "--help", "" },
        { { "--", "a", "b" }, A::Error, "", "only one folder can be given" },
        { { "--", "" }, A::Error, "", "the folder name is empty" },
    };
    for (const ParseCase& c : cases) {
        // The brackets make empty arguments visible in the trace, so { "", "x" } shows as [][x].
        std::string shown;
        for (const std::string& a : c.args)
            shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        const TCommandLine got = ParseCommandLine(c.args);
        EXPECT_EQ(got.Action, c.action);
        EXPECT_EQ(got.Path, c.path);
        EXPECT_EQ(got.Message, c.message);
    }
}

TEST(CommandLine, StartPathIsAbsoluteAndPlainWithoutFollowingLinks)
{
    // Relative arguments are joined to this folder as text; for example, "./x/../y//z/." becomes
    // /home/u/y/z, and ".." at the root stays at "/".
    const std::string cwd = "/home/u";
    // File URIs are decoded too: %20 becomes a space, %E9 becomes the single byte 0xE9, and a
    // localhost host is dropped before the path is made plain.
    const PathCase cases[] = {
        { "", "" },
        { "music", "/home/u/music" },
        { "music/", "/home/u/music" },
        { "/a/b/", "/a/b" },
        { "/a//b///", "/a/b" },
        { "/", "/" },
        { "./x/../y//z/.", "/home/u/y/z" },
        { "../..", "/" },
        { "../../..", "/" },
        { "...", "/home/u/..." },
        { "/caf\xE9/", "/caf\xE9" },
        { "file:///a%20b/", "/a b" },
        { "file:///caf%E9", "/caf\xE9" },
        { "file://localhost/x/../y", "/y" },
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(StartPath(c.arg, cwd), c.expected);
    }
}

namespace {

// The real program, with a settings folder and a runtime folder (the
// single-instance guard's lock files) of the caller's choosing.
class Program {
public:
    // Starts the program at once, offscreen and with SDL's dummy audio driver, so it needs neither
    // a display nor a sound device; without busAddress it keeps the session bus it inherits.
    Program(const QStringList& args, const std::string& windir, const std::string& runtime,
        const std::string& workingFolder = {}, const std::optional<std::string>& busAddress = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The program keeps its settings file, ZKApps.ini, in this folder, which is where
        // SavedList and Saved read it.
        env.insert("windir", QString::fromStdString(windir));
        // The runtime folder holds the single-instance guard's lock files, so programs sharing one
        // see each other.
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SDL_AUDIODRIVER", "dummy");
        env.insert("LSAN_OPTIONS", QString::fromStdString(ProgramLeakOptions()));
        if (busAddress)
            env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(*busAddress));
        m_process.setProcessEnvironment(env);
        if (!workingFolder.empty())
            m_process.setWorkingDirectory(QString::fromStdString(workingFolder));
        m_process.start(QStringLiteral(ZKAMP_PROGRAM), args);
        // This only confirms the launch; tests poll holds or plays to know the program is ready.
        EXPECT_TRUE(m_process.waitForStarted(20000));
    }
    // A program still running when its test ends is killed, so a failed assertion never leaves a
    // child process behind.
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(20000);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    qint64 pid() const { return m_process.processId(); }
    // Polls through waitFor until the process has ended.
    bool finished() { return waitFor([&] { return m_process.state() == QProcess::NotRunning; }); }
    // A crash or kill reports -1, so it can never pass for a normal exit with code 0 or 2.
    int exitCode() const { return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1; }
    // Output accumulates: each call appends what arrived since the last call and returns the
    // whole, so repeated calls, such as in failure messages, lose nothing.
    QByteArray out() { return m_output += m_process.readAllStandardOutput(); }
    QByteArray err() { return m_errors += m_process.readAllStandardError(); }

    // True once the program holds the file open: the engine keeps the open song's
    // file open while its stream lives.
    bool holds(const std::string& file) const
    {
        // Each entry here is a link to whatever one descriptor refers to; a listing error ends the
        // loop at once and an unreadable link yields an empty path, and both read as not held.
        const std::string fds = "/proc/" + std::to_string(m_process.processId()) + "/fd";
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
            std::error_code linkError;
            if (std::filesystem::read_symlink(entry.path(), linkError).native() == file)
                return true;
        }
        return false;
    }

    // True while the program plays: SDL's output thread ("SDLAudioP" and a number)
    // exists only while a device is open, and nothing keeps one open but Play. (The
    // engine's start opens the device to try it, and lets it close on its own.)
    bool plays() const
    {
        // Every thread of the process has a folder here whose comm file holds its name.
        const std::string tasks = "/proc/" + std::to_string(m_process.processId()) + "/task";
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
            std::ifstream comm(entry.path() / "comm");
            std::string name;
            // rfind at position 0 tests for a prefix, matching any numbered SDL audio thread.
            if (std::getline(comm, name) && name.rfind("SDLAudioP", 0) == 0)
                return true;
        }
        return false;
    }

    // Ends the program as the desktop does at log-out, and waits for it.
    void terminate()
    {
        // After SIGTERM the exit code must be 0, showing that the program ends normally on the
        // signal; stderr is printed on failure.
        ASSERT_EQ(::kill(static_cast<pid_t>(pid()), SIGTERM), 0);
        ASSERT_TRUE(finished());
        EXPECT_EQ(exitCode(), 0) << err().toStdString();
    }

private:
    QProcess m_process;
    QByteArray m_output;
    QByteArray m_errors;
};

// A runtime folder as the desktop makes one: the user's alone.
std::string RuntimeFolder(const TempDir& dir)
{
    // Mode 0700 makes the folder private to the user.
    const std::string path = dir.mkdir("runtime");
    ::chmod(path.c_str(), 0700);
    return path;
}

// The play list the settings file keeps, File1 onwards.
std::vector<std::string> SavedList(const std::string& windir)
{
    // Reads File1, File2 and so on up to the first missing or empty key, so a gap ends the list.
    const TPrivateProfile saved(windir + "/ZKApps.ini");
    std::vector<std::string> files;
    for (int i = 1;; ++i) {
        const std::string file = saved.ReadString("ZK AMP SongFileList", "File" + std::to_string(i), "");
        if (file.empty())
            return files;
        files.push_back(file);
    }
}

std::string Saved(const std::string& windir, const std::string& section, const std::string& key)
{
    return TPrivateProfile(windir + "/ZKApps.ini").ReadString(section, key, "<none>");
}

} // namespace

TEST(CommandLineProgram, HelpAndVersionPrintAndEndWithoutADisplay)
{
    const TempDir dir;
    // Each option runs with no display variables, so it must print and end before anything would
    // need a display.
    for (const char* option : { "--help", "-h", "--version" }) {
        SCOPED_TRACE(option);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : { "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY" })
            env.remove(name);
        env.insert("windir", QString::fromStdString(dir.path()));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(ZKAMP_PROGRAM), { QString::fromLatin1(option) });
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        const QByteArray out = program.readAllStandardOutput();
        if (std::string(option) == "--version") {
            // Exactly one line: "ZK AMP", a dotted version of two or more numbers, and a newline.
            EXPECT_TRUE(QRegularExpression("^ZK AMP \\d+\\.\\d+(\\.\\d+)*\\n$").match(QString::fromUtf8(out)).hasMatch())
                << out.toStdString();
        } else {
            EXPECT_TRUE(out.startsWith("Usage: zkamp [FOLDER]\n")) << out.toStdString();
            EXPECT_TRUE(out.contains("--version")) << out.toStdString();
        }
        EXPECT_EQ(program.readAllStandardError().toStdString(), "");
    }
    // Nothing started, so nothing was saved.
    EXPECT_FALSE(std::filesystem::exists(dir.at("ZKApps.ini")));
}

TEST(CommandLineProgram, WhatCannotBeReadIsReportedWithCodeTwo)
{
    const TempDir dir;
    const std::string runtime = RuntimeFolder(dir);
    const std::pair<QStringList, const char*> cases[] = {
        { { "--bogus" }, "zkamp: unknown option '--bogus'\n" },
        { { "a", "b" }, "zkamp: only one folder can be given\n" },
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(message);
        Program program(args, dir.path(), runtime);
        // Both errors end the program by themselves with exit code 2.
        ASSERT_TRUE(program.finished());
        EXPECT_EQ(program.exitCode(), 2);
        // Only the start of stderr is pinned; more text may follow the message.
        EXPECT_TRUE(program.err().startsWith(message)) << program.err().toStdString();
        EXPECT_EQ(program.out().toStdString(), "");
    }
    // No case got far enough to save settings.
    EXPECT_FALSE(std::filesystem::exists(dir.at("ZKApps.ini")));
}

TEST(CommandLineProgram, AFolderOrASongGivenIsLoadedAfterTheSavedSettingsAndSaved)
{
    struct Case {
        const char* name;
        std::string arg;     // relative to the music folder's parent
        int selected;        // which new song ends up selected and open
        bool plays;          // a song given is a song to hear; a folder waits for Play
        std::optional<std::string> bus; // the bus to use; none: the suite's
    };
    // An empty arg stands for the music folder passed as a file URI built by FileUri, and the
    // third case's bus address points where no bus exists.
    const Case cases[] = {
        { "a relative folder", "Music", 0, false, std::nullopt },
        { "a song: its folder, the song selected and playing", "Music/A/02.mp3", 1, true, std::nullopt },
        { "a folder URI, with no session bus at all", "", 0, false, "unix:path=/nonexistent/zkamp-no-bus" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir windir;
        const TempDir music;
        // The saved list names only this song, which the command line's folder must replace.
        const std::string old = music.write("Old/01.mp3", fixtureBytes("tone44s_cbr128.mp3"));
        const std::vector<std::string> songs = { music.write("Music/A/01.mp3", fixtureBytes("tone44s_cbr128.mp3")),
            music.write("Music/A/02.mp3", fixtureBytes("tone44s_noinfo.mp3")) };
        // Saved: the old song, with Loop on, which the start-up must still apply.
        windir.write("ZKApps.ini",
            crlf({ "[ZK AMP Options]", "Loop=1", "[ZK AMP SongFileList]", "PosAlbum=0", "PosSong=0",
                "File1=" + old }));
        const std::string arg = c.arg.empty() ? FileUri(music.at("Music")) : c.arg;
        // The working folder is the music folder's parent, so "Music" resolves against it; each
        // case also gets its own runtime folder, so no other program's lock files are seen.
        Program program({ QString::fromStdString(arg) }, windir.path(), RuntimeFolder(windir), music.path(), c.bus);
        // An open file marks the selected song as loaded: for example, selected 1 waits for
        // Music/A/02.mp3.
        ASSERT_TRUE(waitFor([&] { return program.holds(songs[static_cast<std::size_t>(c.selected)]); }))
            << program.err().toStdString();
        if (c.plays)
            EXPECT_TRUE(waitFor([&] { return program.plays(); }));
        else
            EXPECT_TRUE(waitFor([&] { return !program.plays(); }));
        // Ending the program makes it write its settings, which the checks below read back.
        program.terminate();

        // The new songs replace the old list in order, while Loop=1 from the old settings survives
        // the load.
        EXPECT_EQ(SavedList(windir.path()), songs);
        // PosSong is written as the decimal index of the selected song.
        EXPECT_EQ(Saved(windir.path(), "ZK AMP SongFileList", "PosSong"), std::to_string(c.selected));
        EXPECT_EQ(Saved(windir.path(), "ZK AMP Options", "Loop"), "1");
        // Quietly: no word about a bus, or anything else.
        EXPECT_EQ(program.err().toStdString(), "");
        EXPECT_EQ(program.out().toStdString(), "");
    }
}

TEST(CommandLineProgram, ASecondStartHandsItsFolderToTheRunningPlayerAndSaysItEnds)
{
    const TempDir first;
    const TempDir second;
    const TempDir music;
    const std::string runtime = RuntimeFolder(first);
    const std::string old = music.write("Old/01.mp3", fixtureBytes("tone44s_cbr128.mp3"));
    const std::vector<std::string> songs = { music.write("New/A/01.mp3", fixtureBytes("tone44s_cbr128.mp3")),
        music.write("New/B/01.mp3", fixtureBytes("tone44s_noinfo.mp3")) };
    first.write("ZKApps.ini", crlf({ "[ZK AMP SongFileList]", "File1=" + old }));

    // A separate named connection of the test's own, used to see the player's MPRIS name and read
    // its metadata; it is dropped by name at the end.
    const QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("zk-test-handover"));
    ASSERT_TRUE(bus.isConnected());
    const QString name = QString::fromLatin1(MprisServiceName);
    {
        // Started with no folder, it loads the saved list, so holding the old song shows that it
        // is up.
        Program running({}, first.path(), runtime);
        // The second start is made only once the MPRIS name is registered, so it finds a running
        // player to hand its folder to.
        ASSERT_TRUE(waitFor([&] { return running.holds(old) && bus.interface()->isServiceRegistered(name).value(); }))
            << running.err().toStdString();

        // A different settings folder but the same runtime folder, so the guard sees the first
        // program.
        Program started({ QString::fromStdString(music.at("New")) }, second.path(), runtime);
        ASSERT_TRUE(started.finished());
        EXPECT_EQ(started.exitCode(), 0);
        EXPECT_EQ(started.out().toStdString(), "");
        EXPECT_EQ(started.err().toStdString(), "zkamp: another copy of ZK AMP is running; this one ends.\n");
        // It ended before its window started: nothing of it was saved.
        EXPECT_FALSE(std::filesystem::exists(second.at("ZKApps.ini")));

        // The running player loaded the folder, as Load would.
        EXPECT_TRUE(waitFor([&] { return running.holds(songs[0]); })) << running.err().toStdString();
        // Properties.Get on the player interface's Metadata: the reply's first argument is a
        // variant wrapping a D-Bus map, which qdbus_cast unpacks into a QVariantMap.
        const QDBusMessage get = bus.call(QDBusMessage::createMethodCall(name, QString::fromLatin1(MprisObjectPath),
                                              QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"))
            << QString::fromLatin1(MprisPlayerInterface) << QStringLiteral("Metadata"));
        const QVariantMap metadata
            = qdbus_cast<QVariantMap>(get.arguments().value(0).value<QDBusVariant>().variant().value<QDBusArgument>());
        // The current song's xesam:url must be the file URI of the first handed-over song.
        EXPECT_EQ(metadata.value("xesam:url").toString().toStdString(), FileUri(songs[0]));

        running.terminate();
        // The handed-over folder's songs from both A and B, in that order, replace the old list in
        // the first program's settings.
        EXPECT_EQ(SavedList(first.path()), songs);
    }
    // The block above has already ended both programs through their destructors.
    QDBusConnection::disconnectFromBus(QStringLiteral("zk-test-handover"));
}
