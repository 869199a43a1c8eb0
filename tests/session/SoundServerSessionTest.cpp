// The real program on the suite's desktop with a PulseAudio server of its own as the
// desktop's sound server, which comes and goes as a real one does: not up yet when the player
// starts (an autostart at log-in), or stopped (its socket there, the process not answering).
// The window comes at once and brings back the saved list, a Play meets the missing server
// with an error box, and the player plays through the server once it is up. And the
// server's mixer and the player share one volume: pactl sets the player's stream, and the
// desktop interface, the wheel and the settings file follow.
#include "DesktopSession.h"
#include "PcmPeak.h"
#include "SoundServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Answers the shown window of that title with a key until it has gone: a key sent in the
// moment the window maps, before it has the focus, can be lost.
bool answerWith(const Player& player, const QString& title, const QString& key)
{
    const DesktopSession& session = DesktopSession::get();
    return waitFor([&] {
        const std::string id = player.window(title);
        if (id.empty())
            return true;
        session.x(QStringLiteral("xdotool"), { "windowactivate", "--sync", QString::fromStdString(id) });
        session.x(QStringLiteral("xdotool"), { "key", key });
        return player.window(title).empty();
    });
}

double Volume()
{
    const std::string text = Playerctl({ QStringLiteral("volume") });
    return text.empty() ? -1.0 : std::strtod(text.c_str(), nullptr);
}

// A library of one long song, saved as the play list with Loop on, and the player on the
// desktop with the test's server as its sound server (SDL_AUDIODRIVER unset, as on a
// desktop).
class ServerSession : public ::testing::Test {
protected:
    TempDir dir;
    Player::Folders folders = Player::NewFolders(dir);
    std::string song;
    std::string settingsPath;

    void SetUp() override
    {
        ASSERT_TRUE(PlayerctlReady());
        if (!onPath("pulseaudio") || !onPath("pactl"))
            GTEST_SKIP() << "pulseaudio is not installed (scripts/setup installs it)";
        std::string bytes;
        for (int i = 0; i < 30; ++i)
            bytes += fixture("tone44s_noinfo.mp3");
        song = dir.write("Music/Tones/01 Tone.mp3", bytes);
        settingsPath = folders.windir + "/ZKApps.ini";
        dir.write("home/.config/ZKApps.ini",
            crlf({ "[ZK AMP Options]", "Loop=1", "[ZK AMP SongFileList]", "PosAlbum=0", "PosSong=0", "File1=" + song }));
    }

    std::unique_ptr<Player> start(const SoundServer& server)
    {
        return std::make_unique<Player>(folders, QStringList {},
            std::vector<std::pair<QString, QString>> {
                { "SDL_AUDIODRIVER", QString() }, { "PULSE_SERVER", QString::fromStdString(server.address()) } });
    }

    // Play (F2) while the server is away: an error box, and the player stays stopped.
    void playMeetsTheMissingServer(Player& player)
    {
        player.keys(QStringLiteral("F2"));
        ASSERT_FALSE(player.waitWindow(QStringLiteral("^Error$")).empty()) << "no error box";
        ASSERT_TRUE(answerWith(player, QStringLiteral("^Error$"), QStringLiteral("Return")));
        EXPECT_EQ(Playerctl({ QStringLiteral("status") }), "Stopped");
    }

    // Play (F2) once the server is up: the song is heard through it.
    void playIsHeard(Player& player, SoundServer& server)
    {
        MonitorRecorder rec(server);
        ASSERT_TRUE(rec.ok()) << rec.failure();
        player.keys(QStringLiteral("F2"));
        ASSERT_TRUE(waitFor([&] { return Playerctl({ QStringLiteral("status") }) == "Playing"; }))
            << player.errors().toStdString();
        EXPECT_TRUE(player.window(QStringLiteral("^Error$")).empty());
        EXPECT_TRUE(programStream(server)) << "the player's stream is not in the server";
        ASSERT_TRUE(rec.waitSize(rec.size() + kSinkBytesPerSecond)) << rec.failure();
        EXPECT_GT(pcmPeak(rec.finish()), 4000) << "nothing was heard";
    }

    // Ends the player; the saved play list is still the song.
    void endKeepsTheList(Player& player)
    {
        ASSERT_TRUE(player.endsOn(SIGTERM));
        const std::string saved = readFile(settingsPath);
        EXPECT_NE(saved.find("\r\nFile1=" + song + "\r\n"), std::string::npos) << saved;
        EXPECT_NE(saved.find("\r\nLoop=1\r\n"), std::string::npos) << saved;
    }
};

TEST_F(ServerSession, APlayerStartedBeforeTheServerPlaysOnceItIsUp)
{
    SoundServer server(SoundServer::Starting::Later);
    std::unique_ptr<Player> player = start(server);
    // The saved list and its song are back, and Load (F5) opens its folder dialog.
    const std::string main = player->waitWindow(QStringLiteral("^ZK AMP 3.7 - \\[01 Tone"));
    ASSERT_FALSE(main.empty()) << player->errors().toStdString();
    EXPECT_TRUE(player->window(QStringLiteral("^Error$")).empty()) << "the start said the sound output failed";
    player->keys(QStringLiteral("F5"));
    EXPECT_FALSE(player->waitWindow(QStringLiteral("^Select folder")).empty()) << "Load is not enabled";
    ASSERT_TRUE(answerWith(*player, QStringLiteral("^Select folder"), QStringLiteral("Escape")));
    playMeetsTheMissingServer(*player);

    ASSERT_TRUE(server.start()) << server.failure();
    playIsHeard(*player, server);
    endKeepsTheList(*player);
}

TEST_F(ServerSession, AStoppedServerDoesNotHoldTheWindowAndPlaysWhenItRunsAgain)
{
    SoundServer server;
    ASSERT_TRUE(server.ok()) << server.failure();
    // The window's time on a server that answers, and on the same server stopped.
    QElapsedTimer clock;
    clock.start();
    {
        std::unique_ptr<Player> player = start(server);
        ASSERT_FALSE(player->waitWindow(QStringLiteral("^ZK AMP 3.7 - \\[01 Tone")).empty());
        ASSERT_TRUE(player->endsOn(SIGTERM));
    }
    const qint64 answering = clock.elapsed();
    server.pause();
    clock.restart();
    std::unique_ptr<Player> player = start(server);
    // Far short of a wait without a limit, and of the seconds SDL's driver would take.
    const std::string main = player->waitWindow(QStringLiteral("^ZK AMP 3.7 - \\[01 Tone"), 60000);
    const qint64 stopped = clock.elapsed();
    if (main.empty())
        server.resume(); // so that the program can end
    ASSERT_FALSE(main.empty()) << "the window did not come while the server was stopped";
    std::printf("  the window came after %lld ms on the stopped server, %lld ms on the answering one\n",
        static_cast<long long>(stopped), static_cast<long long>(answering));
    playMeetsTheMissingServer(*player);

    server.resume();
    playIsHeard(*player, server);
    endKeepsTheList(*player);
}

// The mixer sets the player's stream to 25 %: the desktop interface says 0.25 (and tells
// it with PropertiesChanged) and the settings file keeps 25; a wheel step down goes from
// there, to 20 % in the mixer.
TEST_F(ServerSession, TheMixersVolumeIsThePlayersAndTheWheelGoesOnFromIt)
{
    SoundServer server;
    ASSERT_TRUE(server.ok()) << server.failure();
    std::unique_ptr<Player> player = start(server);
    const std::string main = player->waitWindow(QStringLiteral("^ZK AMP 3.7 - \\[01 Tone"));
    ASSERT_FALSE(main.empty());
    player->keys(QStringLiteral("F2"));
    ASSERT_TRUE(waitFor([&] { return Playerctl({ QStringLiteral("status") }) == "Playing"; }));
    const DesktopSession& session = DesktopSession::get();
    std::optional<ServerStream> stream;
    ASSERT_TRUE(waitFor([&] { return (stream = programStream(server)).has_value(); }));
    EXPECT_EQ(stream->volume, 65536u);

    // What the desktop hears of the player's properties from here on.
    QProcess monitor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(session.busAddress()));
    monitor.setProcessEnvironment(env);
    monitor.start(QStringLiteral("dbus-monitor"),
        { QStringLiteral("--session"),
            QStringLiteral("type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'") });
    ASSERT_TRUE(monitor.waitForStarted(20000));
    QByteArray told;
    // The monitor says so once it listens.
    ASSERT_TRUE(waitFor([&] { return !(told += monitor.readAllStandardOutput()).isEmpty(); }));

    ASSERT_EQ(runProgram({ "pactl", "-s", server.address(), "set-sink-input-volume", std::to_string(stream->index), "25%" }), 0);
    EXPECT_TRUE(waitFor([&] { return Volume() == 0.25; })) << Volume();
    EXPECT_TRUE(waitFor([&] {
        told += monitor.readAllStandardOutput();
        return told.contains("\"Volume\"") && told.contains("double 0.25");
    })) << told.toStdString();
    monitor.kill();
    monitor.waitForFinished(20000);

    session.x(QStringLiteral("xdotool"), { "windowactivate", "--sync", QString::fromStdString(main) });
    session.x(QStringLiteral("xdotool"), { "mousemove", "--window", QString::fromStdString(main), "100", "20" });
    session.x(QStringLiteral("xdotool"), { "click", "5" });
    EXPECT_TRUE(waitFor([&] { return Volume() == 0.2; })) << Volume();
    EXPECT_TRUE(waitFor([&] { return programStream(server).value_or(ServerStream {}).volume == 13107; }))
        << programStream(server).value_or(ServerStream {}).volume;

    ASSERT_TRUE(player->endsOn(SIGTERM));
    const std::string saved = readFile(settingsPath);
    EXPECT_NE(saved.find("\r\nVolume=20\r\n"), std::string::npos) << saved;
}

} // namespace
