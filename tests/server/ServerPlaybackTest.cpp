// The engine on a real sound server: a PulseAudio server of the suite's own with one null
// sink, whose monitor is recorded and read against a direct libmpg123 decode of the song.
// The songs are noise encoded with LAME, so every few sample frames of them say where in
// the song they come from, and the recording is located in the song by exact matching.
//
// The engine plays here through its own server output (PulseOutput), as it does on such a
// desktop; the tests marked SdlPulseDriver play through SDL's PulseAudio driver instead
// (BassDiagnosticUseSdlOutput), the output of every other desktop.
//
// Beside the sound, the tests hold the engine's positions against the server's clock of the
// recording (which frame the sink played when). The server output takes what is heard from the
// server's own timing of its stream; through SDL the engine reckons what the device still
// holds from SDL's block and the moments of its callbacks; on this server either agrees with
// the sink's clock to within half a millisecond while the output runs steadily. On a loaded
// machine SDL's audio thread is sometimes held up and then hands over two blocks at once; for
// the next few blocks the server holds more than the engine reckons and the position runs
// ahead of the sound by part of a block (up to 15 ms seen). So every position must lie within
// one block of the sound, and the positions as a whole must follow it: their median distance
// from the sound within a quarter of a block either way. A position that counted the sound as
// heard once handed out, or a block too early or too late, fails.
#include "AudioTestKit.h"
#include "Bass.h"
#include "BassDiagnostics.h"
#include "PlayerCore.h"
#include "QtWait.h"
#include "Recording.h"
#include "ScopedEnv.h"
#include "SoundServer.h"
#include "TempDir.h"

#include <QTimer>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr size_t kFrame = kSinkFrameBytes;

constexpr size_t msFrames(double ms)
{
    return static_cast<size_t>(ms * kSinkRate / 1000);
}

double framesMs(double frames)
{
    return frames * 1000.0 / kSinkRate;
}

// The engine's output block at the songs' rate, in sample frames.
size_t blockFrames()
{
    return static_cast<size_t>(BassDiagnosticBlockFrames(kSinkRate));
}

// The runs of the recording followed by at least `ms` of silence.
std::vector<size_t> gapsOfAtLeast(const Alignment& a, double ms)
{
    std::vector<size_t> runs;
    for (size_t i = 0; i + 1 < a.runs.size(); ++i)
        if (a.gapAfter(i) >= msFrames(ms))
            runs.push_back(i);
    return runs;
}

// One look at the engine's position, with the moment the call had returned: the position
// it answered was the engine's at some moment before that.
struct Look {
    SteadyClock::time_point after;
    uint64_t pos;
};

// How the engine reaches the server: its own output, or SDL's PulseAudio driver.
enum class Out { Server, SdlPulseDriver };

const char* nameOf(Out out)
{
    return out == Out::Server ? "ServerOutput" : "SdlPulseDriver";
}

// The suite's server as the desktop's sound server (SDL's driver for it named, as on a desktop
// whose sound goes through one), and the engine's output chosen, for the lifetime of the
// object: the engines started meanwhile play there.
class OnServer {
public:
    explicit OnServer(const SoundServer& server, Out out = Out::Server)
        : m_driver("SDL_AUDIODRIVER", "pulseaudio")
        , m_server("PULSE_SERVER", server.address())
    {
        BassDiagnosticUseSdlOutput(out == Out::SdlPulseDriver);
    }
    ~OnServer() { BassDiagnosticUseSdlOutput(false); }
    OnServer(const OnServer&) = delete;
    OnServer& operator=(const OnServer&) = delete;

private:
    ScopedEnv m_driver;
    ScopedEnv m_server;
};

// The engine on the suite's server for the lifetime of the object, through the output asked
// for (ok() is false when it plays through another).
class ServerEngine {
public:
    explicit ServerEngine(const SoundServer& server, Out out = Out::Server)
        : m_on(server, out)
    {
        m_ok = BASS_Init(-1, 44100, 32, nullptr) && BASS_Start();
        m_right = BassDiagnosticServerOutput() == (out == Out::Server);
    }
    ~ServerEngine()
    {
        if (m_ok)
            BASS_Free();
    }
    bool ok() const { return m_ok && m_right; }
    std::string why() const { return m_ok ? "the engine plays through the other output" : BASS_ErrorText(); }

private:
    OnServer m_on;
    bool m_ok = false;
    bool m_right = false;
};

// A song of noise: its file and the PCM a direct decode of it gives.
struct NoiseSong {
    std::string raw; // the PCM it was encoded from, as a file
    std::string path;
    std::string pcm;
};

class ServerPlayback : public ::testing::Test {
protected:
    static std::unique_ptr<SoundServer> server;
    static std::unique_ptr<TempDir> songDir;
    static std::string noise; // the PCM the first song was encoded from
    static NoiseSong song; // 3 s
    static NoiseSong second; // 2 s of other noise, the song after it in the album
    static std::string songProblem;

    static void SetUpTestSuite()
    {
        if (!onPath("pulseaudio"))
            return;
        server = std::make_unique<SoundServer>();
        songDir = std::make_unique<TempDir>();
        noise = noisePcm(msFrames(3000), 20240601);
        song = encode("Music/Album/01 Noise.mp3", noise);
        second = encode("Music/Album/02 More Noise.mp3", noisePcm(msFrames(2000), 77));
    }
    static void TearDownTestSuite()
    {
        server.reset();
        songDir.reset();
    }

    // Encodes the PCM with LAME (16-bit stereo at 44.1 kHz, 192 kbit/s) and decodes the file
    // with libmpg123, as the engine's own tests take their references.
    static NoiseSong encode(const std::string& name, const std::string& pcm)
    {
        NoiseSong s;
        s.raw = songDir->write(name + ".raw", pcm);
        s.path = songDir->at(name);
        const int rc = runProgram({ "lame", "--quiet", "-r", "-s", "44.1", "--bitwidth", "16", "--signed",
            "--little-endian", "-m", "s", "-b", "192", "--cbr", s.raw, s.path });
        if (rc != 0) {
            songProblem = "lame could not encode a song (exit code " + std::to_string(rc) + "; scripts/setup installs it)";
            return s;
        }
        const RefPcm ref = referenceDecode(s.path);
        if (ref.rate != kSinkRate || ref.channels != kSinkChannels || ref.pcm.empty())
            songProblem = "the encoded song does not decode to 16-bit stereo at 44.1 kHz";
        s.pcm = ref.pcm;
        return s;
    }

    void SetUp() override
    {
        if (!server)
            GTEST_SKIP() << "pulseaudio is not installed (scripts/setup installs it)";
        ASSERT_TRUE(server->ok()) << server->failure();
        ASSERT_TRUE(songProblem.empty()) << songProblem;
    }

    // Waits for a fifth of a second of the sink's time, so that the recording starts with
    // silence and the sound's first frame is seen whole.
    static ::testing::AssertionResult recordSilenceFirst(const MonitorRecorder& rec)
    {
        if (!rec.ok())
            return ::testing::AssertionFailure() << rec.failure();
        if (!rec.waitSize(rec.size() + kSinkBytesPerSecond / 5))
            return ::testing::AssertionFailure() << "the recording does not run: " << rec.failure();
        return ::testing::AssertionSuccess();
    }

    // Records half a second more of the sink's time (more than the sink and the recording
    // hold), then ends the recording.
    static std::string finishRecording(MonitorRecorder& rec)
    {
        const bool more = rec.waitSize(rec.size() + kSinkBytesPerSecond / 2);
        std::string recording = rec.finish();
        EXPECT_TRUE(more) << "the recording stopped: " << rec.failure() << "\nthe server's log:\n" << server->log();
        EXPECT_TRUE(rec.failure().empty()) << rec.failure();
        return recording;
    }

    // Looks at the position every millisecond until pred holds for it; false when it did not
    // within the limit.
    static bool watch(uint32_t h, std::vector<Look>& looks, const std::function<bool(uint64_t)>& pred,
        std::chrono::milliseconds limit = 30s)
    {
        const auto until = SteadyClock::now() + limit;
        for (;;) {
            Look look;
            look.pos = BASS_ChannelGetPosition(h);
            look.after = SteadyClock::now();
            looks.push_back(look);
            if (pred(look.pos))
                return true;
            if (look.after >= until)
                return false;
            std::this_thread::sleep_for(1ms);
        }
    }

    // The positions follow the sound (see the top of the file): each of the looks for which
    // `counts` holds lies at most one block ahead of the frame the sink had played by the end
    // of the look, and their median distance from it is within a quarter of a block. The
    // frame of the song heard at a frame of the recording is the alignment's, or heardAt's
    // where one is given.
    static ::testing::AssertionResult followsTheSound(const std::vector<Look>& looks, const MonitorRecorder& rec,
        const Alignment& a, const std::function<bool(size_t)>& counts = [](size_t) { return true; },
        const std::function<int64_t(size_t)>& heardAt = nullptr)
    {
        std::vector<int64_t> ahead; // frames
        int64_t worst = INT64_MIN;
        size_t worstAt = 0;
        for (size_t i = 0; i < looks.size(); ++i) {
            if (!counts(i))
                continue;
            const int64_t played = rec.playedAt(looks[i].after);
            if (played < 0)
                return ::testing::AssertionFailure() << "the server's clock of the recording is not known";
            const size_t recFrame = static_cast<size_t>(played) / kFrame;
            const int64_t heard = heardAt ? heardAt(recFrame) : a.refHeardAt(recFrame);
            ahead.push_back(static_cast<int64_t>(looks[i].pos / kFrame) - heard);
            if (ahead.back() > worst) {
                worst = ahead.back();
                worstAt = i;
            }
        }
        if (ahead.empty())
            return ::testing::AssertionFailure() << "no position was looked at";
        std::nth_element(ahead.begin(), ahead.begin() + static_cast<std::ptrdiff_t>(ahead.size() / 2), ahead.end());
        const int64_t median = ahead[ahead.size() / 2];
        std::printf("  positions against the sound: median %+.2f ms, at most %.2f ms ahead (%zu looks); sink latency %.2f ms\n",
            framesMs(double(median)), framesMs(double(worst)), ahead.size(), rec.sinkLatencyMs());
        const auto block = static_cast<int64_t>(blockFrames());
        if (worst > block)
            return ::testing::AssertionFailure() << "the position " << looks[worstAt].pos << " (look " << worstAt << ") ran "
                                                 << framesMs(double(worst)) << " ms ahead of what the sink had played";
        if (std::abs(median) > block / 4)
            return ::testing::AssertionFailure()
                << "the positions lie " << framesMs(double(median)) << " ms from the sound, as the median";
        return ::testing::AssertionSuccess();
    }

    // The recording is the reference from its first frame to its last, with no frame lost,
    // none repeated and none changed, only silence between the stretches.
    static ::testing::AssertionResult wholeAndExact(const Alignment& a, size_t refFrames)
    {
        if (!a.problem.empty())
            return ::testing::AssertionFailure() << a.describe();
        if (a.runs.empty())
            return ::testing::AssertionFailure() << "nothing of the song was recorded";
        if (a.runs.front().refAt != 0)
            return ::testing::AssertionFailure() << "the song's start is missing\n" << a.describe();
        if (a.runs.back().refEnd() != refFrames)
            return ::testing::AssertionFailure() << "the song's end is missing\n" << a.describe();
        if (!a.continuous(0, a.runs.size() - 1))
            return ::testing::AssertionFailure() << "frames were lost or repeated\n" << a.describe();
        for (const Stretch& r : a.runs)
            if (r.inexact != 0)
                return ::testing::AssertionFailure() << "frames were changed\n" << a.describe();
        return ::testing::AssertionSuccess();
    }

    // The recording is the first song and then the second, whole and exact, with no silence
    // between them (the seam inside one stretch of sound).
    static ::testing::AssertionResult bothSongsWithoutAGap(const std::string& recording)
    {
        const std::string both = song.pcm + second.pcm;
        const Alignment a = alignRecording(recording, both);
        if (::testing::AssertionResult whole = wholeAndExact(a, both.size() / kFrame); !whole)
            return whole;
        const size_t seam = song.pcm.size() / kFrame;
        if (std::none_of(a.runs.begin(), a.runs.end(), [&](const Stretch& r) { return r.refAt < seam && seam < r.refEnd(); }))
            return ::testing::AssertionFailure() << "silence between the songs\n" << a.describe();
        return ::testing::AssertionSuccess();
    }
};

std::unique_ptr<SoundServer> ServerPlayback::server;
std::unique_ptr<TempDir> ServerPlayback::songDir;
std::string ServerPlayback::noise;
NoiseSong ServerPlayback::song;
NoiseSong ServerPlayback::second;
std::string ServerPlayback::songProblem;

uint32_t openSong(const std::string& path)
{
    return BASS_StreamCreateFile(false, path.c_str(), 0, 0, 0);
}

// The engine on the suite's server with the first song open, and the sink's monitor
// recording from a fifth of a second before anything plays.
class EngineOnServer : public ServerPlayback {
protected:
    virtual Out output() const { return Out::Server; }

    std::unique_ptr<ServerEngine> engine;
    std::unique_ptr<MonitorRecorder> rec;
    uint32_t h = 0;
    uint64_t len = 0;
    std::vector<Look> looks;

    void SetUp() override
    {
        ServerPlayback::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        engine = std::make_unique<ServerEngine>(*server, output());
        ASSERT_TRUE(engine->ok()) << engine->why();
        rec = std::make_unique<MonitorRecorder>(*server);
        ASSERT_TRUE(recordSilenceFirst(*rec));
        h = openSong(song.path);
        ASSERT_NE(h, 0u) << BASS_ErrorText();
        len = BASS_StreamGetLength(h);
        ASSERT_EQ(len, song.pcm.size());
    }
    void TearDown() override
    {
        rec.reset();
        engine.reset();
    }

    // Watches the position until it has moved on by `ms` of the song from where it stands.
    bool playOn(double ms)
    {
        const uint64_t to = BASS_ChannelGetPosition(h) + msFrames(ms) * kFrame;
        return watch(h, looks, [&](uint64_t pos) { return pos >= to; });
    }

    // Makes an engine call that changes what is heard and returns the moment it returned, from
    // which its effect is timed: the server output's calls that take back what the server holds
    // wait for the server's answer, so the server has taken the change by then. A loaded machine
    // may hold the test's thread up before or inside the call, which says nothing about the
    // sound; how long the call took is printed.
    template <typename Call> static SteadyClock::time_point returnOf(Call call)
    {
        const auto t0 = SteadyClock::now();
        call();
        const auto t1 = SteadyClock::now();
        const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        std::printf("  the call took %.2f ms\n", ms);
        EXPECT_LT(ms, 2000.0) << "the call waited too long";
        return t1;
    }

    // What the output holds of the stream: handed out and not yet heard.
    uint64_t heldBytes() const { return BassDiagnosticHandedOut(h) - BASS_ChannelGetPosition(h); }

    // The frame of the recording that the sink played at a moment.
    size_t recordedAt(SteadyClock::time_point at) const
    {
        const int64_t played = rec->playedAt(at);
        EXPECT_GE(played, 0) << "the server's clock of the recording is not known";
        return static_cast<size_t>(std::max<int64_t>(played, 0)) / kFrame;
    }
};

// What the tests stand on: the server plays a client's stream into the sink and its monitor
// bit for bit at the sink's full volume, with nothing converted or resampled.
TEST_F(ServerPlayback, TheServerPassesAStreamBitExact)
{
    MonitorRecorder rec(*server);
    ASSERT_TRUE(recordSilenceFirst(rec));
    const SinkState sink = rec.sink();
    ASSERT_TRUE(sink.found);
    EXPECT_EQ(sink.format, "s16le 2ch 44100Hz");
    EXPECT_EQ(sink.volume, 65536u) << "the sink is not at 100 %";
    EXPECT_FALSE(sink.muted);
    ASSERT_EQ(runProgram({ "pacat", "--raw", "--format=s16le", "--rate=44100", "--channels=2",
                  "--server=" + server->address(), std::string("--device=") + SoundServer::kSink,
                  song.raw }),
        0)
        << "pacat cannot play (scripts/setup installs pulseaudio-utils)";
    const std::string recording = finishRecording(rec);
    const Alignment a = alignRecording(recording, noise);
    EXPECT_TRUE(wholeAndExact(a, noise.size() / kFrame));
}

// The engine through either output.
class EngineOutputs : public EngineOnServer, public ::testing::WithParamInterface<Out> {
protected:
    Out output() const override { return GetParam(); }
};

// The engine through its own server output alone.
class ServerOutput : public EngineOnServer { };

// A song played to its end is heard whole, sample for sample, its last 100 ms too, and its
// position reaches its length only once the sink has played the last sample (as far as the
// two clocks agree, see the top of the file).
TEST_P(EngineOutputs, ASongPlayedToItsEndIsHeardWholeAndEndsWhenHeard)
{
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0)) << BASS_ErrorText();
    ASSERT_TRUE(watch(h, looks, [&](uint64_t pos) { return pos == len; })) << BASS_ChannelGetPosition(h);
    const std::string recording = finishRecording(*rec);

    const Alignment a = alignRecording(recording, song.pcm);
    ASSERT_TRUE(wholeAndExact(a, len / kFrame));
    EXPECT_TRUE(followsTheSound(looks, *rec, a));
    // The end: the length was read once the sink had played the last frame.
    const int64_t playedAtEnd = rec->playedAt(looks.back().after) / int64_t(kFrame);
    const double early = framesMs(double(a.runs.back().recEnd()) - double(playedAtEnd));
    std::printf("  the length was read %.2f ms after the sink played the last frame\n", -early);
    EXPECT_LE(early, framesMs(double(blockFrames()))) << "the song ended before its last frame was heard";
}

// Pause, then resume: the recording is the song with one long gap of silence, at the place
// where the position stood while paused, nothing lost and nothing played twice. Through SDL
// the sound runs on after the pause with what the device and the server held, and the
// position follows it to what was handed out; the server output stops the sound at once
// and keeps what the server holds for the resume.
TEST_P(EngineOutputs, PauseAndResumeLeaveAGapOfSilenceAndLoseNothing)
{
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0)) << BASS_ErrorText();
    ASSERT_TRUE(watch(h, looks, [&](uint64_t pos) { return pos >= len / 3; }));
    EXPECT_GT(BASS_ChannelGetLevel(h), 0u) << "the meter does not show the noise heard";
    const SteadyClock::time_point pausedAt = SteadyClock::now();
    ASSERT_TRUE(BASS_ChannelPause(h));
    const uint64_t handed = BassDiagnosticHandedOut(h);
    // A fifth of a second of the sink's time, more than the device and the server play on;
    // then the position stands still (on a loaded machine the server's timing after the pause
    // may come late, and the position follows the sound a moment later).
    ASSERT_TRUE(rec->waitSize(rec->size() + kSinkBytesPerSecond / 5)) << rec->failure();
    uint64_t stood = BASS_ChannelGetPosition(h);
    for (int look = 0;; ++look) {
        ASSERT_LT(look, 100) << "the position does not stand still";
        ASSERT_TRUE(rec->waitSize(rec->size() + kSinkBytesPerSecond / 20)) << rec->failure();
        const uint64_t now = BASS_ChannelGetPosition(h);
        if (now == stood)
            break;
        stood = now;
    }
    if (GetParam() == Out::SdlPulseDriver) {
        EXPECT_EQ(stood, handed) << "the position did not follow what the device held";
    } else {
        EXPECT_LE(stood, handed);
    }
    // Paused for half a second of the sink's time, the position still.
    ASSERT_TRUE(rec->waitSize(rec->size() + kSinkBytesPerSecond / 2)) << rec->failure();
    EXPECT_EQ(BASS_ChannelGetPosition(h), stood);
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PAUSED);
    EXPECT_EQ(BASS_ChannelGetLevel(h), 0u);
    ASSERT_TRUE(BASS_ChannelResume(h));
    ASSERT_TRUE(watch(h, looks, [&](uint64_t pos) { return pos == len; }));
    const std::string recording = finishRecording(*rec);

    const Alignment a = alignRecording(recording, song.pcm);
    ASSERT_TRUE(wholeAndExact(a, len / kFrame));
    // One gap of at least 400 ms, the pause; any other is a moment the server ran dry.
    const std::vector<size_t> long_ = gapsOfAtLeast(a, 400);
    ASSERT_EQ(long_.size(), 1u) << a.describe();
    EXPECT_EQ(a.runs[long_[0]].refEnd(), stood / kFrame) << "the sound did not stop where the position stands";
    const int64_t playedAtPause = rec->playedAt(pausedAt);
    ASSERT_GE(playedAtPause, 0);
    const int64_t heardAtPause = a.refHeardAt(static_cast<size_t>(playedAtPause) / kFrame);
    ASSERT_GE(static_cast<int64_t>(stood / kFrame), heardAtPause);
    const auto after = static_cast<size_t>(static_cast<int64_t>(stood / kFrame) - heardAtPause);
    std::printf("  after the pause the sink played %.2f ms more\n", framesMs(double(after)));
    EXPECT_LE(after, 5 * blockFrames() / 2) << "more than the device and the server hold played after the pause";
    EXPECT_TRUE(followsTheSound(looks, *rec, a));
}

// Paused and resumed many times at uneven moments: the recording is the whole song with a gap
// at every pause, nothing lost, repeated or changed, and the positions still follow the sound
// at the end as at the start: nothing drifts.
TEST_P(EngineOutputs, ManyPausesLoseNothingAndTheClockDoesNotDrift)
{
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0)) << BASS_ErrorText();
    const int pauses = 12;
    for (int i = 0; i < pauses; ++i) {
        ASSERT_TRUE(playOn(40 + (i * 37) % 90)) << "pause " << i;
        ASSERT_TRUE(BASS_ChannelPause(h)) << "pause " << i;
        ASSERT_TRUE(rec->waitSize(rec->size() + msFrames(30 + (i * 53) % 120) * kFrame)) << rec->failure();
        ASSERT_TRUE(BASS_ChannelResume(h)) << "pause " << i << ": " << BASS_ErrorText();
    }
    const size_t lastResume = looks.size();
    ASSERT_TRUE(watch(h, looks, [&](uint64_t pos) { return pos == len; }));
    const std::string recording = finishRecording(*rec);

    const Alignment a = alignRecording(recording, song.pcm);
    ASSERT_TRUE(wholeAndExact(a, len / kFrame));
    EXPECT_GE(a.runs.size(), size_t(pauses / 2)) << "the pauses were not heard\n" << a.describe();
    EXPECT_TRUE(followsTheSound(looks, *rec, a));
    EXPECT_TRUE(followsTheSound(looks, *rec, a, [&](size_t i) { return i >= lastResume; })) << "after the last resume";
}

struct SeekCase {
    const char* name;
    double fromMs;
    double toMs;
};

class ServerSeek : public EngineOnServer, public ::testing::WithParamInterface<std::tuple<Out, SeekCase>> {
protected:
    Out output() const override { return std::get<0>(GetParam()); }
};

// A seek is heard from its target: after what the device and the server held has played out,
// the recording goes on with the song's sample frames from the target frame to the end.
TEST_P(ServerSeek, IsHeardFromItsTarget)
{
    const SeekCase& c = std::get<1>(GetParam());
    const bool serverOutput = output() == Out::Server;
    // A target off the MPEG frames' and the output blocks' boundaries.
    const uint64_t target = (msFrames(c.toMs) + 37) * kFrame;
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0)) << BASS_ErrorText();
    ASSERT_TRUE(watch(h, looks, [&](uint64_t pos) { return pos >= msFrames(c.fromMs) * kFrame; }));
    const size_t beforeSeek = looks.size();
    // The server output has a few hundred milliseconds in the server, which the seek takes
    // back.
    const uint64_t held = BassDiagnosticHandedOut(h) - BASS_ChannelGetPosition(h);
    if (serverOutput) {
        EXPECT_GE(held, msFrames(200) * kFrame) << "the server held only " << framesMs(double(held / kFrame)) << " ms";
    }
    // The position reads the target at once: it moves on from there only as far as the sound
    // from there can have been heard since the call began (nothing, unless the machine held
    // the test up).
    const SteadyClock::time_point called = SteadyClock::now();
    uint64_t atOnce = 0;
    const SteadyClock::time_point seekAt = returnOf([&] {
        ASSERT_TRUE(BASS_ChannelSetPosition(h, target));
        atOnce = BASS_ChannelGetPosition(h);
    });
    const double sinceCall = std::chrono::duration<double, std::milli>(SteadyClock::now() - called).count();
    EXPECT_GE(atOnce, target) << "the position does not read the target at once";
    EXPECT_LE(atOnce - std::min(atOnce, target), msFrames(sinceCall) * kFrame) << "the position does not read the target at once";
    ASSERT_TRUE(watch(h, looks, [&](uint64_t pos) { return pos == len; }));
    const std::string recording = finishRecording(*rec);

    const Alignment a = alignRecording(recording, song.pcm);
    ASSERT_TRUE(a.problem.empty()) << a.describe();
    ASSERT_FALSE(a.runs.empty());
    // The one place where the sound leaves the song's order is the seek.
    std::vector<size_t> jumps;
    for (size_t i = 0; i + 1 < a.runs.size(); ++i)
        if (a.runs[i + 1].refAt != a.runs[i].refEnd())
            jumps.push_back(i);
    ASSERT_EQ(jumps.size(), 1u) << a.describe();
    const Stretch& last = a.runs[jumps[0]];
    const Stretch& first = a.runs[jumps[0] + 1];
    EXPECT_EQ(a.runs.front().refAt, 0u) << a.describe();
    EXPECT_EQ(first.refAt, target / kFrame) << "the sound after the seek does not start at the target\n" << a.describe();
    EXPECT_EQ(a.runs.back().refEnd(), len / kFrame) << a.describe();
    // Only the first MPEG frames after the target may be a step off (libmpg123 rebuilds its
    // state there); everything before the seek is exact.
    EXPECT_LE(first.inexact, 2 * size_t(1152)) << a.describe();
    for (size_t i = 0; i < a.runs.size(); ++i) {
        if (i != jumps[0] + 1) {
            EXPECT_EQ(a.runs[i].inexact, 0u) << a.describe();
        }
    }
    const int64_t playedAtSeek = rec->playedAt(seekAt);
    ASSERT_GE(playedAtSeek, 0);
    const int64_t heardAtSeek = a.refHeardAt(static_cast<size_t>(playedAtSeek) / kFrame);
    ASSERT_GE(static_cast<int64_t>(last.refEnd()), heardAtSeek);
    const auto after = static_cast<size_t>(static_cast<int64_t>(last.refEnd()) - heardAtSeek);
    std::printf("  after the seek the sink played %.2f ms of the place before\n", framesMs(double(after)));
    EXPECT_LE(after, serverOutput ? msFrames(50) : 5 * blockFrames() / 2)
        << "more than the device and the server hold played after the seek";
    // Before the seek against the sound; after it, once the position has moved on from the
    // target, against the sound from the target on the sink's clock: while the sink still
    // plays what it had mixed of the place before, the sound from the target is as many
    // frames short of its start, so a position that moves on early counts by how early, with
    // the margin every other look has (extrapolated from a timing taken a moment before, the
    // position may run a little ahead while the machine holds the server up). From the
    // target's first frame on, the alignment tells, silences of a starved device included.
    EXPECT_TRUE(followsTheSound(looks, *rec, a, [&](size_t i) { return i < beforeSeek; }));
    const auto fromTarget = [&](size_t recFrame) {
        if (recFrame >= first.recAt)
            return a.refHeardAt(recFrame);
        return static_cast<int64_t>(first.refAt) - static_cast<int64_t>(first.recAt - recFrame);
    };
    EXPECT_TRUE(followsTheSound(
        looks, *rec, a, [&](size_t i) { return i >= beforeSeek && looks[i].pos > target; }, fromTarget));
}

const SeekCase kSeeks[] = {
    { "Forward", 800, 2100 },
    { "Back", 2000, 600 },
};

INSTANTIATE_TEST_SUITE_P(Seeks, ServerSeek, ::testing::Combine(::testing::Values(Out::Server, Out::SdlPulseDriver), ::testing::ValuesIn(kSeeks)),
    [](const ::testing::TestParamInfo<std::tuple<Out, SeekCase>>& info) {
        return std::string(nameOf(std::get<0>(info.param))) + std::get<1>(info.param).name;
    });

// Through the player core: an album of two songs with Gapless and Auto Play on plays as one
// sound on the server, the second song's first frame right after the first song's last, the
// seam inside one output block (the first song is not a whole number of blocks long), so no
// silence may come between them.
class GaplessOnServer : public ServerPlayback, public ::testing::WithParamInterface<Out> { };

TEST_P(GaplessOnServer, SongsRunIntoEachOtherThroughTheCore)
{
    ASSERT_NE(song.pcm.size() / kFrame % blockFrames(), 0u);
    OnServer on(*server, GetParam());
    MonitorRecorder rec(*server);
    ASSERT_TRUE(recordSilenceFirst(rec));
    TPlayList list;
    TPlayerCore core { list };
    list.OpenSong = [&] { core.OpenSong(); };
    core.SaveSettings = [] {};
    core.Options.AutoPlay = true;
    core.Options.Gapless = true;
    core.StartEngine();
    ASSERT_TRUE(core.EngineStarted());
    ASSERT_EQ(BassDiagnosticServerOutput(), GetParam() == Out::Server);
    list.SongFileList = { song.path, second.path };
    list.RebuildAlbums();
    ASSERT_TRUE(core.StreamOpen());
    // The window's two ticks.
    QTimer caption, level;
    QObject::connect(&caption, &QTimer::timeout, [&] { core.Tick(); });
    QObject::connect(&level, &QTimer::timeout, [&] { core.LevelTick(); });
    core.Play();
    caption.start(500);
    level.start(10);
    const bool played = waitUntilHolds([&] { return list.SongList.ItemIndex == 1 && core.Playing() == 0; }, 30000);
    caption.stop();
    level.stop();
    const int countdown = core.CountdownLeft();
    core.EndEngine();
    ASSERT_TRUE(played) << "song " << list.SongList.ItemIndex << ", playing " << core.Playing();
    EXPECT_EQ(countdown, 0);
    const std::string recording = finishRecording(rec);

    EXPECT_TRUE(bothSongsWithoutAGap(recording));
}

INSTANTIATE_TEST_SUITE_P(Outputs, EngineOutputs, ::testing::Values(Out::Server, Out::SdlPulseDriver),
    [](const ::testing::TestParamInfo<Out>& info) { return std::string(nameOf(info.param)); });

INSTANTIATE_TEST_SUITE_P(Outputs, GaplessOnServer, ::testing::Values(Out::Server, Out::SdlPulseDriver),
    [](const ::testing::TestParamInfo<Out>& info) { return std::string(nameOf(info.param)); });

// A Stop takes back what the server holds, hundreds of milliseconds of it: the sound stops
// within 50 ms, the position stands where it stopped, and a play afterwards goes on from
// there, nothing lost and nothing played twice (the first MPEG frames after that place may be
// a step off, as after any seek).
TEST_F(ServerOutput, AStopIsHeardAtOnceAndPlayGoesOnFromWhereTheSoundStopped)
{
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0)) << BASS_ErrorText();
    ASSERT_TRUE(watch(h, looks, [&](uint64_t pos) { return pos >= len / 3; }));
    const uint64_t held = heldBytes();
    EXPECT_GE(held, msFrames(200) * kFrame) << "the server held only " << framesMs(double(held / kFrame)) << " ms";
    const SteadyClock::time_point stopAt = returnOf([&] { ASSERT_TRUE(BASS_ChannelStop(h)); });
    ASSERT_TRUE(rec->waitSize(rec->size() + kSinkBytesPerSecond / 2)) << rec->failure();
    const uint64_t stood = BASS_ChannelGetPosition(h);
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(BASS_ChannelGetLevel(h), 0u);
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0)) << BASS_ErrorText();
    ASSERT_TRUE(watch(h, looks, [&](uint64_t pos) { return pos == len; }));
    const std::string recording = finishRecording(*rec);

    const Alignment a = alignRecording(recording, song.pcm);
    ASSERT_TRUE(a.problem.empty()) << a.describe();
    const std::vector<size_t> long_ = gapsOfAtLeast(a, 400);
    ASSERT_EQ(long_.size(), 1u) << a.describe();
    const size_t gap = long_[0];
    EXPECT_EQ(a.runs[gap].refEnd(), stood / kFrame) << "the sound did not stop where the position stands\n" << a.describe();
    EXPECT_TRUE(a.continuous(0, a.runs.size() - 1)) << "frames were lost or repeated\n" << a.describe();
    EXPECT_EQ(a.runs.front().refAt, 0u) << a.describe();
    EXPECT_EQ(a.runs.back().refEnd(), len / kFrame) << a.describe();
    for (size_t i = 0; i < a.runs.size(); ++i)
        EXPECT_LE(a.runs[i].inexact, i == gap + 1 ? 2 * size_t(1152) : 0) << a.describe();
    const auto heardAtStop = a.refHeardAt(recordedAt(stopAt));
    ASSERT_GE(static_cast<int64_t>(a.runs[gap].refEnd()), heardAtStop);
    const auto after = static_cast<size_t>(static_cast<int64_t>(a.runs[gap].refEnd()) - heardAtStop);
    std::printf("  the server held %.2f ms; after the stop the sink played %.2f ms\n", framesMs(double(held / kFrame)),
        framesMs(double(after)));
    EXPECT_LE(after, msFrames(50)) << "the stop was heard late";
}

// The next song queued once the first has been handed out to its end, while the server still
// holds hundreds of milliseconds of it unheard: the queue is taken, and the second song runs on
// from the first one's last sample without a silent frame.
TEST_F(ServerOutput, ANextSongQueuedWhileTheEndIsStillHeldFollowsWithoutAGap)
{
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0)) << BASS_ErrorText();
    ASSERT_TRUE(waitUntilHolds([&] { return BassDiagnosticHandedOut(h) == len; }, 10000));
    const uint64_t unheard = len - BASS_ChannelGetPosition(h);
    ASSERT_GE(unheard, msFrames(100) * kFrame) << "the server held only " << framesMs(double(unheard / kFrame)) << " ms";
    const uint32_t h2 = openSong(second.path);
    ASSERT_NE(h2, 0u) << BASS_ErrorText();
    const uint64_t len2 = BASS_StreamGetLength(h2);
    ASSERT_TRUE(BASS_ChannelSetNext(h, h2)) << BASS_ErrorText();
    EXPECT_EQ(BASS_ChannelGetNext(h), h2);
    ASSERT_TRUE(waitUntilHolds([&] { return BASS_ChannelGetPlaying() == h2 && BASS_ChannelGetPosition(h2) == len2; }, 10000));
    EXPECT_EQ(BASS_ChannelGetPosition(h), len);
    const std::string recording = finishRecording(*rec);

    EXPECT_TRUE(bothSongsWithoutAGap(recording));
}

// The second song queued, and the output past the seam while the server still holds the end of
// the first unheard: the first song is still the one heard, and a pause or a seek of it acts on
// it. Returns the second song's handle.
class UnheardSeam : public ServerOutput {
protected:
    uint32_t h2 = 0;
    uint64_t len2 = 0;

    void reachTheSeam()
    {
        h2 = openSong(second.path);
        ASSERT_NE(h2, 0u) << BASS_ErrorText();
        len2 = BASS_StreamGetLength(h2);
        ASSERT_TRUE(BASS_ChannelSetPosition(h, len - msFrames(1500) * kFrame));
        ASSERT_TRUE(BASS_StreamPlay(h, 0, 0)) << BASS_ErrorText();
        ASSERT_TRUE(BASS_ChannelSetNext(h, h2)) << BASS_ErrorText();
        ASSERT_TRUE(waitUntilHolds([&] { return BassDiagnosticHandedOut(h2) > 0; }, 10000));
        ASSERT_LT(BASS_ChannelGetPosition(h), len - msFrames(50) * kFrame) << "the seam was heard too soon for the test";
        ASSERT_EQ(BASS_ChannelGetPlaying(), h);
    }
};

TEST_F(UnheardSeam, APauseStopsTheFirstSongAndTheResumePlaysItsEndAndTheNext)
{
    reachTheSeam();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(BASS_ChannelPause(h)) << BASS_ErrorText();
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PAUSED);
    EXPECT_EQ(BASS_ChannelGetPlaying(), h);
    ASSERT_TRUE(rec->waitSize(rec->size() + kSinkBytesPerSecond / 2)) << rec->failure();
    const uint64_t stood = BASS_ChannelGetPosition(h);
    EXPECT_LT(stood, len);
    EXPECT_EQ(BASS_ChannelGetPosition(h2), 0u);
    ASSERT_TRUE(BASS_ChannelResume(h)) << BASS_ErrorText();
    // The pause dropped the queue, as a pause does: the core queues the next song again.
    ASSERT_TRUE(BASS_ChannelSetNext(h, h2)) << BASS_ErrorText();
    ASSERT_TRUE(waitUntilHolds([&] { return BASS_ChannelGetPlaying() == h2 && BASS_ChannelGetPosition(h2) == len2; }, 10000));
    const std::string recording = finishRecording(*rec);

    const std::string both = song.pcm.substr(len - msFrames(1500) * kFrame) + second.pcm;
    const Alignment a = alignRecording(recording, both);
    ASSERT_TRUE(wholeAndExact(a, both.size() / kFrame));
    const std::vector<size_t> long_ = gapsOfAtLeast(a, 400);
    ASSERT_EQ(long_.size(), 1u) << a.describe();
    EXPECT_EQ(a.runs[long_[0]].refEnd(), (stood - (len - msFrames(1500) * kFrame)) / kFrame)
        << "the sound did not stop where the position stands\n" << a.describe();
}

TEST_F(UnheardSeam, ASeekBackInTheFirstSongIsHeardFromItsTarget)
{
    reachTheSeam();
    if (HasFatalFailure())
        return;
    const uint64_t target = len - msFrames(1000) * kFrame;
    ASSERT_TRUE(BASS_ChannelSetPosition(h, target)) << BASS_ErrorText();
    EXPECT_EQ(BASS_ChannelGetPlaying(), h);
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
    ASSERT_TRUE(waitUntilHolds([&] { return BASS_ChannelGetPosition(h) == len; }, 10000));
    const std::string recording = finishRecording(*rec);

    // From the target the first song plays to its end; the seek dropped the queue.
    const Alignment a = alignRecording(recording, song.pcm);
    ASSERT_TRUE(a.problem.empty()) << a.describe();
    ASSERT_GE(a.runs.size(), 2u) << a.describe();
    EXPECT_EQ(a.runs.back().refEnd(), len / kFrame) << a.describe();
    const bool heardFromTarget = std::any_of(a.runs.begin(), a.runs.end(), [&](const Stretch& r) { return r.refAt == target / kFrame; });
    EXPECT_TRUE(heardFromTarget) << "the sound after the seek does not start at the target\n" << a.describe();
    EXPECT_EQ(BASS_ChannelGetPosition(h2), 0u);
}

// The volume, quiet and back, while the server holds hundreds of milliseconds: each change is
// heard within 100 ms, and the song runs on meanwhile, nothing lost or played twice.
struct QuietCase {
    const char* name;
    void (*set)(uint32_t h, bool quiet);
    size_t inexactAfter; // frames the sound after the quiet may be a step off
    bool meterWhileQuiet; // the meter shows the song while it is quiet
};

class ServerVolume : public ServerOutput, public ::testing::WithParamInterface<QuietCase> { };

TEST_P(ServerVolume, IsHeardWithin100Ms)
{
    const QuietCase& c = GetParam();
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0)) << BASS_ErrorText();
    ASSERT_TRUE(watch(h, looks, [&](uint64_t pos) { return pos >= len / 4; }));
    EXPECT_GE(heldBytes(), msFrames(200) * kFrame);
    const SteadyClock::time_point quietAt = returnOf([&] { c.set(h, true); });
    ASSERT_TRUE(rec->waitSize(rec->size() + kSinkBytesPerSecond * 2 / 5)) << rec->failure();
    EXPECT_GE(heldBytes(), msFrames(200) * kFrame);
    // The level is measured after the stream's volume and before the output volume.
    if (c.meterWhileQuiet) {
        EXPECT_GT(BASS_ChannelGetLevel(h), 0u);
    } else {
        EXPECT_EQ(BASS_ChannelGetLevel(h), 0u) << "the meter shows what the server held, not what is heard";
    }
    const SteadyClock::time_point loudAt = returnOf([&] { c.set(h, false); });
    ASSERT_TRUE(watch(h, looks, [&](uint64_t pos) { return pos == len; }));
    const std::string recording = finishRecording(*rec);

    const Alignment a = alignRecording(recording, song.pcm);
    ASSERT_TRUE(a.problem.empty()) << a.describe();
    // The quiet: the silence the moment of the second change falls in. (A loaded machine may
    // leave the server without sound for a moment elsewhere too: silence that loses nothing.)
    const size_t loudCalled = recordedAt(loudAt);
    size_t quiet = a.runs.size();
    for (size_t i = 0; i + 1 < a.runs.size(); ++i)
        if (a.runs[i].recEnd() <= loudCalled && loudCalled < a.runs[i + 1].recAt)
            quiet = i;
    ASSERT_LT(quiet, a.runs.size()) << "no quiet where the volume came back\n" << a.describe();
    EXPECT_GE(a.gapAfter(quiet), msFrames(200)) << a.describe();
    const Stretch& before = a.runs[quiet];
    const Stretch& after = a.runs[quiet + 1];
    EXPECT_EQ(a.runs.front().refAt, 0u) << a.describe();
    EXPECT_EQ(a.runs.back().refEnd(), len / kFrame) << a.describe();
    EXPECT_TRUE(a.continuous(0, quiet)) << "frames were lost or repeated before the quiet\n" << a.describe();
    EXPECT_TRUE(a.continuous(quiet + 1, a.runs.size() - 1)) << "frames were lost or repeated after it\n" << a.describe();
    // The song ran on through the quiet: the sound after it is the place that came in time, less
    // the moments that the server waited for a stream that was made again (a few milliseconds
    // each, more on a loaded machine).
    ASSERT_GE(after.refAt, before.refEnd()) << a.describe();
    const size_t songMoved = after.refAt - before.refEnd();
    const size_t silence = a.gapAfter(quiet);
    EXPECT_LE(songMoved, silence) << "frames were lost\n" << a.describe();
    EXPECT_LE(silence - songMoved, msFrames(150)) << "the song did not run on through the quiet\n" << a.describe();
    for (size_t i = 0; i < a.runs.size(); ++i)
        EXPECT_LE(a.runs[i].inexact, i == quiet + 1 ? c.inexactAfter : 0) << a.describe();
    const size_t quietHeardAfter = before.recEnd() - std::min(before.recEnd(), recordedAt(quietAt));
    const size_t loudHeardAfter = after.recAt - std::min(after.recAt, loudCalled);
    std::printf("  quiet heard after %.2f ms, loud again after %.2f ms\n", framesMs(double(quietHeardAfter)),
        framesMs(double(loudHeardAfter)));
    EXPECT_LE(quietHeardAfter, msFrames(100));
    EXPECT_LE(loudHeardAfter, msFrames(100));
}

const QuietCase kQuiet[] = {
    // BASS_SetVolume: the server's volume of the stream.
    { "OutputVolume", [](uint32_t, bool quiet) { ASSERT_TRUE(BASS_SetVolume(quiet ? 0.0f : 1.0f)); }, 0, true },
    // Mute: the stream's own volume, 0 and back; what the server held is made again.
    { "StreamVolume", [](uint32_t h, bool quiet) { ASSERT_TRUE(BASS_ChannelSetAttributes(h, -1, quiet ? 0 : 100, -1)); },
        2 * size_t(1152), false },
};

INSTANTIATE_TEST_SUITE_P(Changes, ServerVolume, ::testing::ValuesIn(kQuiet),
    [](const ::testing::TestParamInfo<QuietCase>& info) { return std::string(info.param.name); });

// A server that takes the connection and never answers (stuck, or a socket left by another
// program) is given up after half a second where SDL_AUDIODRIVER names drivers after the
// server's: the engine starts on those, kept from the server, and does not hang the player's
// start.
TEST(ServerOutputStart, AServerThatNeverAnswersIsGivenUpAndSdlPlays)
{
    TempDir dir;
    const std::string path = dir.at("native");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    {
        // SDL's PipeWire driver finds no PipeWire here and SDL goes on to its dummy driver.
        const ScopedEnv driver("SDL_AUDIODRIVER", "pipewire,dummy");
        const ScopedEnv server("PULSE_SERVER", "unix:" + path);
        const auto t0 = SteadyClock::now();
        const bool started = BASS_Init(-1, 44100, 32, nullptr) != 0;
        const double seconds = std::chrono::duration<double>(SteadyClock::now() - t0).count();
        EXPECT_TRUE(started) << BASS_ErrorText();
        EXPECT_FALSE(BassDiagnosticServerOutput());
        EXPECT_LT(seconds, 20.0) << "the start waited on the server too long";
        if (started)
            BASS_Free();
    }
    ::close(listener);
}

// The server ends while a song plays: the engine notices at its next calls without hanging,
// pauses the song where the sound stopped and closes its output, as for any device that goes
// away; a resume fails with libpulse's reason while no server answers; the engine ends as
// usual.
TEST_F(ServerPlayback, TheServerGoingAwayPausesTheSongAndNothingHangs)
{
    auto own = std::make_unique<SoundServer>();
    ASSERT_TRUE(own->ok()) << own->failure();
    ServerEngine engine(*own, Out::Server);
    ASSERT_TRUE(engine.ok()) << engine.why();
    const uint32_t h = openSong(song.path);
    ASSERT_NE(h, 0u) << BASS_ErrorText();
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0)) << BASS_ErrorText();
    ASSERT_TRUE(waitUntilHolds([&] { return BASS_ChannelGetPosition(h) >= msFrames(300) * kFrame; }, 30000));
    const uint64_t handed = BassDiagnosticHandedOut(h);
    own.reset(); // the server ends
    ASSERT_TRUE(waitUntilHolds([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_PAUSED; }, 30000))
        << BASS_ChannelIsActive(h);
    EXPECT_EQ(BassDiagnosticOpenDevice(), 0u);
    const uint64_t stood = BASS_ChannelGetPosition(h);
    EXPECT_GE(stood, msFrames(300) * kFrame);
    EXPECT_LE(stood, handed);
    EXPECT_EQ(BassDiagnosticHandedOut(h), stood) << "the stream does not go on from where the sound stopped";
    EXPECT_EQ(BASS_ChannelResume(h), 0);
    EXPECT_STRNE(BASS_ErrorText(), "");
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PAUSED);
    EXPECT_EQ(BASS_ChannelGetPosition(h), stood);
}

} // namespace
