// The engine on a real sound server: a PulseAudio server of the suite's own with one null
// sink, whose monitor is recorded and read against a direct libmpg123 decode of the song.
// The songs are noise encoded with LAME, so every few sample frames of them say where in
// the song they come from, and the recording is located in the song by exact matching.
//
// Beside the sound, the tests hold the engine's positions against the server's clock of the
// recording (which frame the sink played when). The engine reckons what the device still
// holds from SDL's block and the moments of its callbacks; on this server that reckoning and
// the sink's clock agree to within half a millisecond while the output runs steadily. On a
// loaded machine SDL's audio thread is sometimes held up and then hands over two blocks at
// once; for the next few blocks the server holds more than the engine reckons and the
// position runs ahead of the sound by part of a block (up to 15 ms seen). So every position
// must lie within one block of the sound, and the positions as a whole must follow it: their
// median distance from the sound within a quarter of a block either way. A position that
// counted the sound as heard once handed out, or a block too early or too late, fails.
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
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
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

// One look at the engine's position, with the moment the call had returned: the position
// it answered was the engine's at some moment before that.
struct Look {
    SteadyClock::time_point after;
    uint64_t pos;
};

// SDL's PulseAudio driver, pointed at the suite's server, for the lifetime of the object.
class OnServer {
public:
    explicit OnServer(const SoundServer& server)
        : m_driver("SDL_AUDIODRIVER", "pulseaudio")
        , m_server("PULSE_SERVER", server.address())
    {
    }

private:
    ScopedEnv m_driver;
    ScopedEnv m_server;
};

// The engine on the suite's server for the lifetime of the object.
class ServerEngine {
public:
    explicit ServerEngine(const SoundServer& server)
        : m_on(server)
    {
        m_ok = BASS_Init(-1, 44100, 32, nullptr) && BASS_Start();
    }
    ~ServerEngine()
    {
        if (m_ok)
            BASS_Free();
    }
    bool ok() const { return m_ok; }

private:
    OnServer m_on;
    bool m_ok = false;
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
        EXPECT_TRUE(more) << "the recording stopped: " << rec.failure();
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
    // of the look, and their median distance from it is within a quarter of a block.
    static ::testing::AssertionResult followsTheSound(const std::vector<Look>& looks, const MonitorRecorder& rec,
        const Alignment& a, const std::function<bool(size_t)>& counts = [](size_t) { return true; })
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
            const int64_t heard = a.refHeardAt(static_cast<size_t>(played) / kFrame);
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
        engine = std::make_unique<ServerEngine>(*server);
        ASSERT_TRUE(engine->ok()) << BASS_ErrorText();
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

// A song played to its end is heard whole, sample for sample, its last 100 ms too, and its
// position reaches its length only once the sink has played the last sample (as far as the
// two clocks agree, see the top of the file).
TEST_F(EngineOnServer, ASongPlayedToItsEndIsHeardWholeAndEndsWhenHeard)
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
// where the position stood while paused, nothing lost and nothing played twice; after the
// pause the sound ran on only with what the device and the server held.
TEST_F(EngineOnServer, PauseAndResumeLeaveAGapOfSilenceAndLoseNothing)
{
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0)) << BASS_ErrorText();
    ASSERT_TRUE(watch(h, looks, [&](uint64_t pos) { return pos >= len / 3; }));
    const SteadyClock::time_point pausedAt = SteadyClock::now();
    ASSERT_TRUE(BASS_ChannelPause(h));
    const uint64_t handed = BassDiagnosticHandedOut(h);
    ASSERT_TRUE(watch(h, looks, [&](uint64_t pos) { return pos == handed; }, 5s)) << BASS_ChannelGetPosition(h);
    // Paused for half a second of the sink's time.
    ASSERT_TRUE(rec->waitSize(rec->size() + kSinkBytesPerSecond / 2)) << rec->failure();
    EXPECT_EQ(BASS_ChannelGetPosition(h), handed);
    ASSERT_TRUE(BASS_ChannelResume(h));
    ASSERT_TRUE(watch(h, looks, [&](uint64_t pos) { return pos == len; }));
    const std::string recording = finishRecording(*rec);

    const Alignment a = alignRecording(recording, song.pcm);
    ASSERT_TRUE(wholeAndExact(a, len / kFrame));
    // One gap of at least 400 ms, the pause; any other is a moment the server ran dry.
    std::vector<size_t> long_;
    for (size_t i = 0; i + 1 < a.runs.size(); ++i)
        if (a.gapAfter(i) >= msFrames(400))
            long_.push_back(i);
    ASSERT_EQ(long_.size(), 1u) << a.describe();
    EXPECT_EQ(a.runs[long_[0]].refEnd(), handed / kFrame) << "the sound did not stop where the position stands";
    const int64_t playedAtPause = rec->playedAt(pausedAt);
    ASSERT_GE(playedAtPause, 0);
    const int64_t heardAtPause = a.refHeardAt(static_cast<size_t>(playedAtPause) / kFrame);
    ASSERT_GE(static_cast<int64_t>(handed / kFrame), heardAtPause);
    const auto after = static_cast<size_t>(static_cast<int64_t>(handed / kFrame) - heardAtPause);
    std::printf("  after the pause the sink played %.2f ms more\n", framesMs(double(after)));
    EXPECT_LE(after, 5 * blockFrames() / 2) << "more than the device and the server hold played after the pause";
    EXPECT_TRUE(followsTheSound(looks, *rec, a));
}

struct SeekCase {
    const char* name;
    double fromMs;
    double toMs;
};

class ServerSeek : public EngineOnServer, public ::testing::WithParamInterface<SeekCase> { };

// A seek is heard from its target: after what the device and the server held has played out,
// the recording goes on with the song's sample frames from the target frame to the end.
TEST_P(ServerSeek, IsHeardFromItsTarget)
{
    const SeekCase& c = GetParam();
    // A target off the MPEG frames' and the output blocks' boundaries.
    const uint64_t target = (msFrames(c.toMs) + 37) * kFrame;
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0)) << BASS_ErrorText();
    ASSERT_TRUE(watch(h, looks, [&](uint64_t pos) { return pos >= msFrames(c.fromMs) * kFrame; }));
    const size_t beforeSeek = looks.size();
    const SteadyClock::time_point seekAt = SteadyClock::now();
    ASSERT_TRUE(BASS_ChannelSetPosition(h, target));
    EXPECT_EQ(BASS_ChannelGetPosition(h), target) << "the position does not read the target at once";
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
    EXPECT_LE(after, 5 * blockFrames() / 2) << "more than the device and the server hold played after the seek";
    // Before the seek, and once the position has moved on from the target.
    EXPECT_TRUE(followsTheSound(looks, *rec, a, [&](size_t i) { return i < beforeSeek || looks[i].pos > target; }));
}

const SeekCase kSeeks[] = {
    { "Forward", 800, 2100 },
    { "Back", 2000, 600 },
};

INSTANTIATE_TEST_SUITE_P(Seeks, ServerSeek, ::testing::ValuesIn(kSeeks),
    [](const ::testing::TestParamInfo<SeekCase>& info) { return std::string(info.param.name); });

// Through the player core: an album of two songs with Gapless and Auto Play on plays as one
// sound on the server, the second song's first frame right after the first song's last, the
// seam inside one output block (the first song is not a whole number of blocks long), so no
// silence may come between them.
TEST_F(ServerPlayback, GaplessSongsRunIntoEachOtherThroughTheCore)
{
    ASSERT_NE(song.pcm.size() / kFrame % blockFrames(), 0u);
    OnServer on(*server);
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

    const std::string both = song.pcm + second.pcm;
    const Alignment a = alignRecording(recording, both);
    ASSERT_TRUE(wholeAndExact(a, both.size() / kFrame));
    const size_t seam = song.pcm.size() / kFrame;
    const bool inOneStretch
        = std::any_of(a.runs.begin(), a.runs.end(), [&](const Stretch& r) { return r.refAt < seam && seam < r.refEnd(); });
    EXPECT_TRUE(inOneStretch) << "silence between the songs\n" << a.describe();
}

} // namespace
