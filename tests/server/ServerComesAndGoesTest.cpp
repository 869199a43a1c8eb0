// The desktop's sound server comes and goes: the player starts before it is up, while it is
// stopped (its socket there, the process not answering), or after it was killed (its socket
// left behind). The start waits on none of them, the play that needs the server says why it
// cannot play, and a play once the server is up plays through it. And the desktop's mixer and
// the player share one volume: what the mixer sets for the player's stream (as pactl does) is
// the player's volume and mute at once, and what the player sets is what the mixer shows.
//
// Each test runs the player core on the real engine and a PulseAudio server of its own.
#include "AudioTestKit.h"
#include "Bass.h"
#include "BassDiagnostics.h"
#include "PcmPeak.h"
#include "PlayerCore.h"
#include "QtWait.h"
#include "ScopedEnv.h"
#include "SoundServer.h"
#include "TempDir.h"

#include <QString>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Far beyond any bounded wait of the engine, and far short of a wait without a limit.
constexpr auto kHangLimit = 20s;

// Calls `unstick` when the guarded part has not ended within kHangLimit, so that a start
// that waits on a stopped server without a limit comes back and the test can fail.
class Watchdog {
public:
    explicit Watchdog(std::function<void()> unstick)
        : m_thread([this, unstick] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_done.wait_for(lock, kHangLimit, [&] { return m_ended; })) {
                m_fired = true;
                unstick();
            }
        })
    {
    }
    ~Watchdog() { end(); }
    // The guarded part has ended; true when it did so by itself.
    bool end()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ended = true;
        }
        m_done.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return !m_fired;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_ended = false;
    bool m_fired = false;
    std::thread m_thread;
};

double secondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// pactl, the desktop's mixer on the command line, on the test's server.
::testing::AssertionResult pactl(const SoundServer& server, const std::vector<std::string>& args)
{
    std::vector<std::string> argv { "pactl", "-s", server.address() };
    argv.insert(argv.end(), args.begin(), args.end());
    const int rc = runProgram(argv, 30s);
    if (rc == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pactl " << args.front() << " ended with " << rc;
}

// The player core over a one-song list, with the window's caption tick, recording what it
// tells.
class CoreOnServer : public ::testing::Test {
protected:
    TempDir dir;
    TPlayList list;
    TPlayerCore core { list };
    QTimer caption;
    std::vector<QString> errors;
    std::vector<int> volumes;
    std::vector<bool> mutes;

    void SetUp() override
    {
        if (!onPath("pulseaudio") || !onPath("pactl"))
            GTEST_SKIP() << "pulseaudio is not installed (scripts/setup installs it)";
        list.OpenSong = [this] { core.OpenSong(); };
        core.SaveSettings = [] {};
        QObject::connect(&core, &TPlayerCore::ErrorRaised, [this](const QString& text) { errors.push_back(text); });
        QObject::connect(&core, &TPlayerCore::VolumeChanged, [this](int percent) { volumes.push_back(percent); });
        QObject::connect(&core, &TPlayerCore::MuteChanged, [this](bool on) { mutes.push_back(on); });
        QObject::connect(&caption, &QTimer::timeout, [this] { core.Tick(); });
    }
    void TearDown() override
    {
        caption.stop();
        core.EndEngine();
    }

    // A song of half a minute, opened as the start-up opens the saved one.
    void openSong()
    {
        list.SongFileList = { longToneFile(dir, 30) };
        list.RebuildAlbums();
    }

    // Plays until the position has moved a second on.
    ::testing::AssertionResult plays()
    {
        caption.start(100);
        const bool moved = waitUntilHolds([&] { return core.ShownPosition() > 44100 * 4; }, 30000);
        if (core.Playing() != 1 || !moved)
            return ::testing::AssertionFailure() << "playing " << core.Playing() << ", at " << core.ShownPosition();
        return ::testing::AssertionSuccess();
    }
};

// ---- a server that is not there when the player starts ----------------------------------

enum class Absence { NotUpYet, Stopped, Killed };

struct AbsenceCase {
    const char* name;
    Absence how;
    // SDL_AUDIODRIVER as the desktop has it: unset, or SDL's driver for the server named.
    std::optional<std::string> driver;
};

class AbsentServer : public CoreOnServer, public ::testing::WithParamInterface<AbsenceCase> { };

TEST_P(AbsentServer, TheStartWaitsOnNothingPlaySaysWhyAndPlaysOnceTheServerIsUp)
{
    const AbsenceCase& c = GetParam();
    SoundServer server(SoundServer::Starting::Later);
    if (c.how != Absence::NotUpYet) {
        ASSERT_TRUE(server.start()) << server.failure();
        if (c.how == Absence::Stopped)
            server.pause();
        else
            server.kill();
    }
    const ScopedEnv driver("SDL_AUDIODRIVER", c.driver);
    const ScopedEnv address("PULSE_SERVER", server.address());

    // The start and the plays while the server is away: each must come back by itself.
    std::string why;
    {
        Watchdog watchdog([&] { server.resume(); });
        const auto t0 = std::chrono::steady_clock::now();
        core.StartEngine();
        const double start = secondsSince(t0);
        openSong();
        const auto t1 = std::chrono::steady_clock::now();
        core.Play();
        const double play = secondsSince(t1);
        core.Play(); // every Play tries again
        ASSERT_TRUE(watchdog.end()) << "the start or a Play waited on the server without a limit";
        std::printf("  the start took %.3f s, a Play %.3f s\n", start, play);
    }
    EXPECT_TRUE(core.EngineStarted());
    EXPECT_TRUE(BassDiagnosticServerOutput()) << "SDL plays, not the desktop's server";
    EXPECT_TRUE(core.StreamOpen());
    EXPECT_TRUE(core.Rules().Play);
    EXPECT_EQ(core.Playing(), 0);
    ASSERT_EQ(errors.size(), 2u);
    for (const QString& text : errors) {
        const QStringList lines = text.split(QLatin1Char('\r'));
        ASSERT_EQ(lines.size(), 2) << text.toStdString();
        EXPECT_EQ(lines[0], TPlayerCore::CannotStartText);
        EXPECT_FALSE(lines[1].isEmpty());
    }

    // The server comes (back).
    if (c.how == Absence::Stopped)
        server.resume();
    else
        ASSERT_TRUE(server.start()) << server.failure();
    ASSERT_TRUE(pactl(server, { "info" }));
    MonitorRecorder rec(server);
    ASSERT_TRUE(rec.ok()) << rec.failure();
    errors.clear();
    core.Play();
    EXPECT_TRUE(errors.empty()) << errors.front().toStdString();
    ASSERT_TRUE(plays());
    ASSERT_TRUE(rec.waitSize(rec.size() + kSinkBytesPerSecond / 2)) << rec.failure();
    EXPECT_GT(pcmPeak(rec.finish()), 4000) << "nothing was heard";
}

const AbsenceCase kAbsences[] = {
    { "NotUpYet", Absence::NotUpYet, std::nullopt },
    { "Stopped", Absence::Stopped, std::nullopt },
    { "Killed", Absence::Killed, std::nullopt },
    { "NotUpYetSdlDriverNamed", Absence::NotUpYet, "pulseaudio" },
    { "StoppedSdlDriverNamed", Absence::Stopped, "pulseaudio" },
    { "KilledSdlDriverNamed", Absence::Killed, "pulseaudio" },
};

INSTANTIATE_TEST_SUITE_P(Absences, AbsentServer, ::testing::ValuesIn(kAbsences),
    [](const ::testing::TestParamInfo<AbsenceCase>& info) { return std::string(info.param.name); });

// A server stopped while the player waits between songs: a Play comes back, says why, and
// plays once the server runs again.
TEST_F(CoreOnServer, AServerStoppedAfterTheStartCostsAPlayABoundedWait)
{
    SoundServer server;
    ASSERT_TRUE(server.ok()) << server.failure();
    const ScopedEnv driver("SDL_AUDIODRIVER", std::nullopt);
    const ScopedEnv address("PULSE_SERVER", server.address());
    core.StartEngine();
    openSong();
    server.pause();
    {
        Watchdog watchdog([&] { server.resume(); });
        core.Play();
        ASSERT_TRUE(watchdog.end()) << "a Play waited on the server without a limit";
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].startsWith(QString::fromLatin1(TPlayerCore::CannotStartText) + QLatin1Char('\r')));
    server.resume();
    errors.clear();
    core.Play();
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(plays());
}

// ---- one volume with the desktop's mixer ------------------------------------------------

class MixerVolume : public CoreOnServer {
protected:
    std::unique_ptr<SoundServer> server;
    std::optional<ScopedEnv> driver, address;
    uint32_t stream = 0; // the player's stream in the server

    void SetUp() override
    {
        CoreOnServer::SetUp();
        if (IsSkipped())
            return;
        server = std::make_unique<SoundServer>();
        ASSERT_TRUE(server->ok()) << server->failure();
        driver.emplace("SDL_AUDIODRIVER", std::nullopt);
        address.emplace("PULSE_SERVER", server->address());
        core.StartEngine();
        ASSERT_TRUE(BassDiagnosticServerOutput());
        openSong();
        core.Play();
        ASSERT_TRUE(plays());
        std::optional<ServerStream> s = programStream(*server);
        ASSERT_TRUE(s) << "the player's stream is not in the server";
        stream = s->index;
        EXPECT_EQ(s->volume, 65536u) << "a player at 100 % is at 100 % in the mixer";
    }
    void TearDown() override
    {
        CoreOnServer::TearDown();
        address.reset();
        driver.reset();
        server.reset();
    }

    // What the mixer shows for the player's stream.
    ServerStream shown() { return programStream(*server).value_or(ServerStream {}); }
    ::testing::AssertionResult mixer(const std::vector<std::string>& args)
    {
        std::vector<std::string> all = args;
        all.insert(all.begin() + 1, std::to_string(stream));
        return pactl(*server, all);
    }
};

TEST_F(MixerVolume, TheMixersPercentageIsThePlayersBothWays)
{
    // The mixer sets the stream to 25 %: the player's volume is 25 at once, told once.
    ASSERT_TRUE(mixer({ "set-sink-input-volume", "25%" }));
    ASSERT_TRUE(waitUntilHolds([&] { return core.Volume() == 25; }, 20000)) << core.Volume();
    EXPECT_EQ(volumes, std::vector<int>({ 25 }));
    EXPECT_EQ(BASS_GetVolume(), 0.25f);
    // A step of the wheel down goes from what the mixer shows: 20 %, not up.
    core.StepVolume(-1);
    EXPECT_EQ(core.Volume(), 20);
    EXPECT_TRUE(waitUntilHolds([&] { return shown().volume == 13107; }, 20000)) << shown().volume;
    // The player's percentage is the mixer's: 45 % is 45 % there, not 77 %.
    core.SetVolume(45);
    EXPECT_TRUE(waitUntilHolds([&] { return shown().volume == 29491; }, 20000)) << shown().volume;
    // A change the mixer makes right after the player's own is not lost to it.
    core.SetVolume(60);
    ASSERT_TRUE(mixer({ "set-sink-input-volume", "30%" }));
    ASSERT_TRUE(waitUntilHolds([&] { return core.Volume() == 30; }, 20000)) << core.Volume();
    // Above 100 % the player shows 100, and leaves the mixer's amplification alone until
    // the player's volume is changed.
    volumes.clear();
    ASSERT_TRUE(mixer({ "set-sink-input-volume", "120%" }));
    ASSERT_TRUE(waitUntilHolds([&] { return core.Volume() == 100; }, 20000)) << core.Volume();
    EXPECT_EQ(volumes, std::vector<int>({ 100 }));
    EXPECT_GT(shown().volume, 65536u);
    core.SetVolume(100);
    EXPECT_TRUE(waitUntilHolds([&] { return shown().volume == 65536; }, 20000)) << shown().volume;
    // Nothing plays twice or goes missing meanwhile: the song still plays.
    EXPECT_EQ(core.Playing(), 1);
    EXPECT_TRUE(errors.empty());
}

TEST_F(MixerVolume, TheMixersMuteIsTheMuteOption)
{
    ASSERT_TRUE(mixer({ "set-sink-input-mute", "1" }));
    ASSERT_TRUE(waitUntilHolds([&] { return core.Muted(); }, 20000));
    EXPECT_EQ(mutes, std::vector<bool>({ true }));
    // The design's Mute: the stream's own volume is kept and set to 0.
    EXPECT_EQ(core.SavedVolume(), 100);
    int volume = -1;
    ASSERT_TRUE(BASS_ChannelGetAttributes(core.StreamHandle(), nullptr, &volume, nullptr));
    EXPECT_EQ(volume, 0);
    ASSERT_TRUE(mixer({ "set-sink-input-mute", "0" }));
    ASSERT_TRUE(waitUntilHolds([&] { return !core.Muted(); }, 20000));
    ASSERT_TRUE(BASS_ChannelGetAttributes(core.StreamHandle(), nullptr, &volume, nullptr));
    EXPECT_EQ(volume, 100);
    // The player's Mute is the mixer's.
    core.SetMute(true);
    EXPECT_TRUE(waitUntilHolds([&] { return shown().muted; }, 20000));
    core.SetMute(false);
    EXPECT_TRUE(waitUntilHolds([&] { return !shown().muted && shown().index == stream; }, 20000));
    EXPECT_EQ(mutes, std::vector<bool>({ true, false })) << "the player's own Mute is not news to it";
    EXPECT_EQ(core.Volume(), 100);
}

} // namespace
