// The output device's life under the streams: a pause or a stop keeps it running, so nothing
// handed to it is lost, until it has been quiet long enough to close; a device that cannot
// be opened fails the play with SDL's own reason and changes nothing; a device that goes away
// while a stream plays pauses that stream where it was, and the next play opens one again.
// Checked through SDL's disk driver (what the device was handed, byte for byte) and its dummy
// driver.
#include "AudioTestKit.h"
#include "Bass.h"
#include "BassDiagnostics.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

const char* const kTone = "tone44s_cbr128.mp3"; // 2 s, 44.1 kHz stereo
constexpr size_t kFrame = 4;
constexpr size_t kRate = 44100;

uint32_t openTone()
{
    return BASS_StreamCreateFile(false, fixturePath(kTone).c_str(), 0, 0, 0);
}

uint64_t fileSize(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

bool waitPast(uint32_t h, uint64_t pos)
{
    return waitUntil([&] { return BASS_ChannelGetPosition(h) >= pos; }, 20s);
}

// Waits until the engine has closed its device, calling the engine the way the player's
// caption tick does (the engine looks after its device inside its calls).
bool waitForDeviceClosed(uint32_t h)
{
    return waitUntil(
        [&] {
            BASS_ChannelIsActive(h);
            return BassDiagnosticOpenDevice() == 0;
        },
        60s);
}

// Pauses while playing. The output goes to a plain file, which the disk driver starts over
// whenever the device opens: the file ends up holding the whole song only if the device
// stayed open through every pause and resume, as a real device must for nothing it holds to
// be dropped.
struct PauseRhythm {
    const char* name;
    int pauses;
    bool waitWhilePaused; // until the device has written silence for a while
    bool waitWhilePlaying; // until the position has moved on
};

std::ostream& operator<<(std::ostream& os, const PauseRhythm& r)
{
    return os << r.name;
}

class PauseKeepsTheDevice : public ::testing::TestWithParam<PauseRhythm> { };

TEST_P(PauseKeepsTheDevice, AndResumeGoesOnWithTheFirstSampleNotHandedOut)
{
    const PauseRhythm& r = GetParam();
    const RefPcm ref = referenceDecode(fixturePath(kTone));
    const size_t len = ref.pcm.size();
    // Near real time, so that the idle close stays seconds away while the test looks.
    DiskEngine engine(10, DiskSink::File);
    ASSERT_TRUE(engine.ok()) << BASS_ErrorText();
    const uint32_t h = openTone();
    ASSERT_NE(h, 0u) << BASS_ErrorText();
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    const uint32_t device = BassDiagnosticOpenDevice();
    ASSERT_NE(device, 0u);
    ASSERT_TRUE(waitPast(h, len / 4));

    std::vector<uint64_t> pausedAt;
    for (int i = 0; i < r.pauses; ++i) {
        SCOPED_TRACE(i);
        if (!BASS_ChannelPause(h)) {
            // Only a stream that has played out may refuse; it is still playing at its end.
            EXPECT_EQ(BASS_ChannelGetPosition(h), len);
            break;
        }
        const uint64_t p = BASS_ChannelGetPosition(h);
        pausedAt.push_back(p);
        EXPECT_EQ(p % kFrame, 0u);
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PAUSED);
        EXPECT_EQ(BASS_ChannelGetLevel(h), 0u);
        EXPECT_EQ(BassDiagnosticOpenDevice(), device) << "the device stays open through a pause";
        if (r.waitWhilePaused) {
            const uint64_t written = fileSize(engine.outputPath());
            EXPECT_TRUE(waitUntil([&] { return fileSize(engine.outputPath()) >= written + 64 * 1024; }, 20s))
                << "the device goes on writing (silence) while the stream is paused";
            EXPECT_EQ(BASS_ChannelGetPosition(h), p) << "a paused stream keeps its position";
        }
        ASSERT_TRUE(BASS_ChannelResume(h)) << BASS_ErrorText();
        EXPECT_EQ(BassDiagnosticOpenDevice(), device) << "the device stays open through a resume";
        if (r.waitWhilePlaying) {
            EXPECT_TRUE(waitPast(h, std::min<uint64_t>(p + 8 * 512 * kFrame, len)));
        }
    }
    ASSERT_TRUE(waitForEnd(h));
    EXPECT_EQ(BassDiagnosticOpenDevice(), device);

    // The whole song, each sample once, with only silence between.
    std::vector<Piece> pieces;
    if (pausedAt.size() == 1)
        pieces = { { 0, pausedAt[0] }, { pausedAt[0], len } };
    else
        pieces = { { 0, len } };
    EXPECT_TRUE(outputIsPieces(engine.finish(), ref.pcm, kFrame, pieces));
}

INSTANTIATE_TEST_SUITE_P(Rhythms, PauseKeepsTheDevice,
    ::testing::Values(PauseRhythm { "OnePause", 1, true, false }, PauseRhythm { "QuickSuccession", 30, false, false },
        PauseRhythm { "QuickSuccessionWithSoundBetween", 12, false, true }),
    [](const auto& info) { return std::string(info.param.name); });

// Quiet output (a paused or stopped stream, or all output held) keeps the device open until
// it has been handed kBassIdleCloseSeconds of silence, and then closes it; the stream goes on
// from where it was when it is heard again, on a device opened anew. The pipe keeps what
// every device wrote.
struct QuietSpell {
    const char* name;
    int (*quiet)(uint32_t);
    int (*again)(uint32_t);
    uint32_t activeWhileQuiet;
};

std::ostream& operator<<(std::ostream& os, const QuietSpell& q)
{
    return os << q.name;
}

class QuietOutput : public ::testing::TestWithParam<QuietSpell> { };

TEST_P(QuietOutput, ClosesTheDeviceOnlyOnceIdleAndTheSongGoesOnAfter)
{
    const QuietSpell& q = GetParam();
    const RefPcm ref = referenceDecode(fixturePath(kTone));
    const size_t len = ref.pcm.size();
    // A block of 11.6 ms every 8 ms, not much faster than real time: the quiet spell
    // must begin before the song has played out also when a loaded machine keeps this
    // thread waiting for a while (the tone holds no silence of its own, so the silence
    // counted below is the spell's alone).
    DiskEngine engine(8);
    ASSERT_TRUE(engine.ok()) << BASS_ErrorText();
    const uint32_t h = openTone();
    ASSERT_NE(h, 0u) << BASS_ErrorText();
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    ASSERT_TRUE(waitPast(h, len / 8));
    ASSERT_TRUE(q.quiet(h));
    const uint64_t p = BASS_ChannelGetPosition(h);
    ASSERT_LT(p, len);
    EXPECT_NE(BassDiagnosticOpenDevice(), 0u) << "the device stays open at first";
    ASSERT_TRUE(waitForDeviceClosed(h)) << "an idle device closes";
    EXPECT_EQ(BASS_ChannelGetPosition(h), p);
    EXPECT_EQ(BASS_ChannelIsActive(h), q.activeWhileQuiet);

    ASSERT_TRUE(q.again(h)) << BASS_ErrorText();
    EXPECT_NE(BassDiagnosticOpenDevice(), 0u);
    ASSERT_TRUE(waitForEnd(h));
    const std::string out = engine.finish();
    EXPECT_TRUE(outputIsPieces(out, ref.pcm, kFrame, { { 0, p }, { p, len } }));
    // The device closed only after it had been handed the idle time's worth of silence.
    const size_t silent = silenceBefore(out, ref.pcm, p, kFrame);
    ASSERT_NE(silent, std::string::npos);
    EXPECT_GE(silent, kBassIdleCloseSeconds * kRate);
}

INSTANTIATE_TEST_SUITE_P(Ways, QuietOutput,
    ::testing::Values(QuietSpell { "PauseThenResume", BASS_ChannelPause, BASS_ChannelResume, BASS_ACTIVE_PAUSED },
        QuietSpell { "StopThenPlay", BASS_ChannelStop, [](uint32_t h) { return BASS_StreamPlay(h, 0, 0); },
            BASS_ACTIVE_STOPPED },
        QuietSpell { "HoldAllOutputThenLetItRun", [](uint32_t) { return BASS_Stop(); },
            [](uint32_t) { return BASS_Start(); }, BASS_ACTIVE_PLAYING }),
    [](const auto& info) { return std::string(info.param.name); });

// A device that cannot be opened when a stream is to be heard (busy, absent, the sound server
// down; here the disk driver's file in a folder that does not exist): the call fails with
// SDL's reason as it stands, no device is left open, and the stream stays as it was, stopped
// or paused at its position. Once the device can be opened the same call plays on from there.
struct CannotOpen {
    const char* name;
    bool paused; // paused (and the device closed once idle) rather than stopped
    int (*play)(uint32_t);
};

std::ostream& operator<<(std::ostream& os, const CannotOpen& c)
{
    return os << c.name;
}

class DeviceCannotOpen : public ::testing::TestWithParam<CannotOpen> { };

TEST_P(DeviceCannotOpen, ThePlayFailsWithSdlsReasonAndLeavesTheStreamWhereItWas)
{
    const CannotOpen& c = GetParam();
    const RefPcm ref = referenceDecode(fixturePath(kTone));
    const size_t len = ref.pcm.size();
    TempDir dir;
    DiskEngine engine;
    ASSERT_TRUE(engine.ok()) << BASS_ErrorText();
    const uint32_t h = openTone();
    ASSERT_NE(h, 0u) << BASS_ErrorText();
    std::vector<Piece> pieces;
    if (c.paused) {
        ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
        ASSERT_TRUE(waitPast(h, len / 3));
        ASSERT_TRUE(BASS_ChannelPause(h));
        ASSERT_TRUE(waitForDeviceClosed(h));
        pieces.push_back({ 0, BASS_ChannelGetPosition(h) });
    } else {
        ASSERT_TRUE(BASS_ChannelSetPosition(h, 30001 * kFrame));
    }
    const uint64_t p = BASS_ChannelGetPosition(h);
    const uint32_t state = BASS_ChannelIsActive(h);
    EXPECT_EQ(state, c.paused ? BASS_ACTIVE_PAUSED : BASS_ACTIVE_STOPPED);
    ASSERT_EQ(BassDiagnosticOpenDevice(), 0u);
    {
        ScopedEnv unwritable("SDL_DISKAUDIOFILE", dir.at("missing/out.raw"));
        for (int attempt = 0; attempt < 2; ++attempt) {
            SCOPED_TRACE(attempt);
            EXPECT_FALSE(c.play(h));
            const std::string sdlSays = SDL_GetError();
            EXPECT_NE(sdlSays, "");
            EXPECT_EQ(BASS_ErrorText(), sdlSays) << "the reason is SDL's own words";
            EXPECT_EQ(BassDiagnosticOpenDevice(), 0u) << "nothing is left open";
            EXPECT_EQ(BASS_ChannelIsActive(h), state);
            EXPECT_EQ(BASS_ChannelGetPosition(h), p);
            EXPECT_EQ(BASS_ChannelGetLevel(h), 0u);
        }
    }
    ASSERT_TRUE(c.play(h)) << BASS_ErrorText();
    EXPECT_NE(BassDiagnosticOpenDevice(), 0u);
    ASSERT_TRUE(waitForEnd(h));
    pieces.push_back({ p, len });
    EXPECT_TRUE(outputIsPieces(engine.finish(), ref.pcm, kFrame, pieces));
}

INSTANTIATE_TEST_SUITE_P(States, DeviceCannotOpen,
    ::testing::Values(CannotOpen { "PlayFromStopped", false, [](uint32_t h) { return BASS_StreamPlay(h, 0, 0); } },
        CannotOpen { "ResumeFromPaused", true, BASS_ChannelResume },
        CannotOpen { "PlayFromPaused", true, [](uint32_t h) { return BASS_StreamPlay(h, 0, 0); } }),
    [](const auto& info) { return std::string(info.param.name); });

// Output held (BASS_Stop) while a stream plays, long enough for the device to close; when
// output is let run again and the device cannot be opened, BASS_Start says so with SDL's
// reason and the stream waits paused at its position, for a resume once the device opens.
TEST(DeviceCannotOpen, LettingOutputRunPausesTheStreamThatCannotBeHeard)
{
    const RefPcm ref = referenceDecode(fixturePath(kTone));
    const size_t len = ref.pcm.size();
    TempDir dir;
    DiskEngine engine;
    ASSERT_TRUE(engine.ok()) << BASS_ErrorText();
    const uint32_t h = openTone();
    ASSERT_NE(h, 0u) << BASS_ErrorText();
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    ASSERT_TRUE(waitPast(h, len / 3));
    ASSERT_TRUE(BASS_Stop());
    const uint64_t p = BASS_ChannelGetPosition(h);
    ASSERT_TRUE(waitForDeviceClosed(h));
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING) << "held, still playing";
    {
        ScopedEnv unwritable("SDL_DISKAUDIOFILE", dir.at("missing/out.raw"));
        EXPECT_FALSE(BASS_Start());
        const std::string sdlSays = SDL_GetError();
        EXPECT_NE(sdlSays, "");
        EXPECT_EQ(BASS_ErrorText(), sdlSays);
        EXPECT_EQ(BassDiagnosticOpenDevice(), 0u);
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PAUSED);
        EXPECT_EQ(BASS_ChannelGetPosition(h), p);
        EXPECT_FALSE(BASS_ChannelResume(h)) << "still no device";
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PAUSED);
    }
    ASSERT_TRUE(BASS_ChannelResume(h)) << BASS_ErrorText();
    ASSERT_TRUE(waitForEnd(h));
    EXPECT_TRUE(outputIsPieces(engine.finish(), ref.pcm, kFrame, { { 0, p }, { p, len } }));
}

// The output device goes away while a stream plays: SDL queues a device-removed event for it
// and reports it as no longer playing, and calls the output callback on as if it played. The
// engine notices inside the calls the player makes on its caption tick, pauses the stream
// where the output left it and closes the device; the next resume or play opens the default
// device again and goes on from that position, nothing lost or repeated of what the output
// was handed.
enum class Loss {
    EventPushed, // the device-removed event alone, as SDL sends it
    WritesFail, // the disk driver cannot write (/dev/full): SDL's own removal, event and state
    WritesFailEventsIgnored, // the same with the event switched off: SDL's state alone tells
};

struct LostDevice {
    const char* name;
    const char* driver;
    Loss loss;
    bool pollPosition; // notice through BASS_ChannelGetPosition rather than BASS_ChannelIsActive
    bool resumeWithPlay;
};

std::ostream& operator<<(std::ostream& os, const LostDevice& c)
{
    return os << c.name;
}

// Switches SDL's device-removed event off for one scope.
class RemovedEventsIgnored {
public:
    RemovedEventsIgnored() { SDL_EventState(SDL_AUDIODEVICEREMOVED, SDL_IGNORE); }
    ~RemovedEventsIgnored() { SDL_EventState(SDL_AUDIODEVICEREMOVED, SDL_ENABLE); }
    RemovedEventsIgnored(const RemovedEventsIgnored&) = delete;
    RemovedEventsIgnored& operator=(const RemovedEventsIgnored&) = delete;
};

class DeviceGoesAway : public ::testing::TestWithParam<LostDevice> { };

TEST_P(DeviceGoesAway, ThePlayingStreamPausesWhereItWasAndPlaysOnAfter)
{
    const LostDevice& c = GetParam();
    const bool disk = std::string(c.driver) == "disk";
    const RefPcm ref = referenceDecode(fixturePath(kTone));
    const size_t len = ref.pcm.size();
    std::unique_ptr<DiskEngine> diskEngine;
    std::unique_ptr<DummyEngine> dummyEngine;
    if (disk) {
        diskEngine = std::make_unique<DiskEngine>(4);
        ASSERT_TRUE(diskEngine->ok()) << BASS_ErrorText();
    } else {
        dummyEngine = std::make_unique<DummyEngine>();
        ASSERT_TRUE(dummyEngine->ok()) << BASS_ErrorText();
    }
    const uint32_t h = openTone();
    ASSERT_NE(h, 0u) << BASS_ErrorText();

    std::unique_ptr<RemovedEventsIgnored> ignored;
    if (c.loss == Loss::WritesFailEventsIgnored)
        ignored = std::make_unique<RemovedEventsIgnored>();
    if (c.loss == Loss::EventPushed) {
        ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
        ASSERT_TRUE(waitPast(h, len / 4));
        SDL_Event ev {};
        ev.adevice.type = SDL_AUDIODEVICEREMOVED;
        ev.adevice.which = BassDiagnosticOpenDevice();
        ev.adevice.iscapture = 0;
        ASSERT_NE(ev.adevice.which, 0u);
        ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError();
    } else {
        // The driver opens its file when the device opens.
        ScopedEnv full("SDL_DISKAUDIOFILE", "/dev/full");
        ASSERT_TRUE(BASS_StreamPlay(h, 0, 0)) << BASS_ErrorText();
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            if (c.pollPosition) {
                BASS_ChannelGetPosition(h);
                return BassDiagnosticOpenDevice() == 0;
            }
            return BASS_ChannelIsActive(h) == BASS_ACTIVE_PAUSED;
        },
        20s));
    ignored.reset();
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PAUSED);
    EXPECT_EQ(BassDiagnosticOpenDevice(), 0u) << "the lost device is closed";
    const uint64_t p = BASS_ChannelGetPosition(h);
    EXPECT_EQ(p % kFrame, 0u);
    EXPECT_LE(p, len);
    EXPECT_EQ(BASS_ChannelGetLevel(h), 0u);
    // Nothing can move it now: no device, no output thread.
    EXPECT_EQ(BASS_ChannelGetPosition(h), p);

    ASSERT_TRUE(c.resumeWithPlay ? BASS_StreamPlay(h, 0, 0) : BASS_ChannelResume(h)) << BASS_ErrorText();
    EXPECT_NE(BassDiagnosticOpenDevice(), 0u) << "a device is opened anew";
    ASSERT_TRUE(waitForEnd(h));
    EXPECT_GE(BASS_ChannelGetPosition(h), p);
    if (!disk)
        return;
    // What the pipe got: the sound before the event (the device was not really gone), or
    // nothing of what went to /dev/full; then the rest of the song from the kept position.
    std::vector<Piece> pieces;
    if (c.loss == Loss::EventPushed)
        pieces.push_back({ 0, p });
    pieces.push_back({ p, len });
    EXPECT_TRUE(outputIsPieces(diskEngine->finish(), ref.pcm, kFrame, pieces));
}

INSTANTIATE_TEST_SUITE_P(Ways, DeviceGoesAway,
    ::testing::Values(LostDevice { "EventOnDummy", "dummy", Loss::EventPushed, false, false },
        LostDevice { "EventOnDummyNoticedByPosition", "dummy", Loss::EventPushed, true, true },
        LostDevice { "EventOnDisk", "disk", Loss::EventPushed, false, false },
        LostDevice { "EventOnDiskNoticedByPositionPlayedOn", "disk", Loss::EventPushed, true, true },
        LostDevice { "DiskWritesFail", "disk", Loss::WritesFail, false, false },
        LostDevice { "DiskWritesFailWithoutEvent", "disk", Loss::WritesFailEventsIgnored, false, true }),
    [](const auto& info) { return std::string(info.param.name); });

// A removal of another device, or of a capture device with the same id, leaves the output alone.
TEST(DeviceGoesAway, OtherDevicesEventsChangeNothing)
{
    DummyEngine engine;
    ASSERT_TRUE(engine.ok()) << BASS_ErrorText();
    const uint32_t h = openTone();
    ASSERT_NE(h, 0u) << BASS_ErrorText();
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    const uint32_t device = BassDiagnosticOpenDevice();
    ASSERT_NE(device, 0u);
    const SDL_AudioDeviceEvent events[] = {
        { SDL_AUDIODEVICEREMOVED, 0, device + 1, 0, 0, 0, 0 },
        { SDL_AUDIODEVICEREMOVED, 0, device, 1, 0, 0, 0 },
        { SDL_AUDIODEVICEADDED, 0, 0, 0, 0, 0, 0 },
    };
    for (const SDL_AudioDeviceEvent& e : events) {
        SDL_Event ev {};
        ev.adevice = e;
        ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError();
    }
    // A user event behind them, which the engine must leave on the queue.
    SDL_Event user {};
    user.type = SDL_USEREVENT;
    ASSERT_EQ(SDL_PushEvent(&user), 1);
    const uint64_t before = BASS_ChannelGetPosition(h);
    ASSERT_TRUE(waitPast(h, before + 4 * 512 * kFrame)) << "still playing";
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
    EXPECT_EQ(BassDiagnosticOpenDevice(), device);
    SDL_Event queued[8];
    EXPECT_EQ(SDL_PeepEvents(queued, 8, SDL_PEEKEVENT, SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEREMOVED), 0)
        << "the engine took the audio-device events";
    SDL_Event left {};
    EXPECT_EQ(SDL_PeepEvents(&left, 1, SDL_GETEVENT, SDL_USEREVENT, SDL_USEREVENT), 1) << "and left the others";
}

} // namespace
