// What is heard against what was handed out: the position, the end of a song, a pause, the
// level and the hand-over to a queued song follow what the device has played, not what the
// output callback handed it. On SDL's dummy driver, which plays each block in its own time
// after the callback, as a real device does with what it holds.
//
// The dummy driver calls back a block's duration after the last call (rounded down to whole
// milliseconds), never sooner, so the engine can never have heard more than the time since the
// sound began: the waits below are bounded from that side, and a loaded machine only makes
// everything later.
#include "AudioTestKit.h"
#include "Bass.h"
#include "BassDiagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

const char* const kTone = "tone44s_cbr128.mp3"; // 2 s, 44.1 kHz stereo
constexpr uint64_t kFrame = 4;
constexpr double kBytesPerSecond = 44100.0 * 4;

uint32_t openFile(const std::string& path)
{
    return BASS_StreamCreateFile(false, path.c_str(), 0, 0, 0);
}

uint64_t blockBytes()
{
    return static_cast<uint64_t>(BassDiagnosticBlockFrames(44100)) * kFrame;
}

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// The song's last blocks, played from a stop: the position never goes back, never passes what
// was handed out, and reaches the length only once the last block has been played, not when it
// was handed over; until then the stream plays.
TEST(EngineHeard, ASongEndsOnlyOnceItsLastBlockHasBeenHeard)
{
    DummyEngine engine;
    ASSERT_TRUE(engine.ok()) << BASS_ErrorText();
    const uint32_t h = openFile(fixturePath(kTone));
    ASSERT_NE(h, 0u) << BASS_ErrorText();
    const uint64_t len = BASS_StreamGetLength(h);
    const uint64_t from = len - 4 * blockBytes();
    ASSERT_TRUE(BASS_ChannelSetPosition(h, from));
    // Whatever the decoder thread takes to get there only makes the sound come later.
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    uint64_t last = from;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Each answer read before the one it is checked against, which only moves on.
            const uint32_t active = BASS_ChannelIsActive(h);
            const uint64_t pos = BASS_ChannelGetPosition(h);
            const uint64_t handed = BassDiagnosticHandedOut(h);
            EXPECT_GE(pos, last) << "the position went back";
            EXPECT_LE(pos, handed) << "the position passed what was handed out";
            EXPECT_EQ(pos % kFrame, 0u);
            last = pos;
            if (pos < len) {
                EXPECT_EQ(active, BASS_ACTIVE_PLAYING) << "at " << pos;
            }
            return pos == len;
        },
        20s));
    const double took = secondsSince(start);
    const double sound = double(len - from) / kBytesPerSecond;
    EXPECT_GE(took, 0.9 * sound) << "the end came before the last block could be heard";
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(BassDiagnosticHandedOut(h), len);
    // Once heard to the end it stays there.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(BASS_ChannelGetPosition(h), len);
}

// A pause: the device plays out what it holds (at most what the dummy driver holds, one block)
// and the position goes with it to the place where the sound stops, then stays; a resume goes
// on from there, handing out nothing twice and skipping nothing.
TEST(EngineHeard, APauseStopsWhereTheDeviceRunsOutAndResumeGoesOnFromThere)
{
    DummyEngine engine;
    ASSERT_TRUE(engine.ok()) << BASS_ErrorText();
    const uint32_t h = openFile(fixturePath(kTone));
    ASSERT_NE(h, 0u) << BASS_ErrorText();
    const uint64_t len = BASS_StreamGetLength(h);
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(waitUntil([&] { return BASS_ChannelGetPosition(h) >= len * uint64_t(round + 1) / 5; }, 20s));
        ASSERT_TRUE(BASS_ChannelPause(h));
        const uint64_t atPause = BASS_ChannelGetPosition(h);
        const uint64_t handed = BassDiagnosticHandedOut(h);
        EXPECT_LE(atPause, handed);
        EXPECT_LE(handed - atPause, blockBytes()) << "the device held more than one block";
        EXPECT_EQ(BASS_ChannelGetLevel(h), 0u);
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PAUSED);
        // The sound stops where the output stopped handing out.
        ASSERT_TRUE(waitUntil([&] { return BASS_ChannelGetPosition(h) == handed; }, 5s))
            << BASS_ChannelGetPosition(h) << " of " << handed;
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(BASS_ChannelGetPosition(h), handed);
        EXPECT_EQ(BassDiagnosticHandedOut(h), handed) << "nothing more is handed out while paused";
        ASSERT_TRUE(BASS_ChannelResume(h));
        // The first sound after the resume is the frame after the last one handed out.
        ASSERT_TRUE(waitUntil([&] { return BassDiagnosticHandedOut(h) > handed; }, 5s));
        EXPECT_GE(BASS_ChannelGetPosition(h), handed);
    }
    ASSERT_TRUE(waitForEnd(h));
}

// A file of sounding and silent stretches: the level read at any moment is that of the part
// of the block heard at that moment. The position is read before and after the level, and the
// level is checked where the reference decode says what the answer must be: 0 where every
// sample near the heard place is silent, sounding where every part-sized stretch near it
// sounds. Right before a sounding stretch, the block handed out last already sounds while the
// one heard is silent: the level of the block handed out would be wrong there.
TEST(EngineHeard, TheLevelIsThatOfTheBlockHeard)
{
    TempDir dir;
    std::vector<bool> frames;
    for (int stretch = 0; stretch < 12; ++stretch)
        for (int f = 0; f < 10; ++f)
            frames.push_back(stretch % 2 == 0);
    const std::string path = dir.write("stretches.mp1", layer1Pattern(frames, 44100, true));
    const RefPcm ref = referenceDecode(path);
    ASSERT_EQ(ref.rate, 44100);
    ASSERT_EQ(ref.channels, 2);
    const size_t total = ref.pcm.size() / kFrame;
    // The peak of the left channel of each sample frame, 0..128 as the engine scales it.
    std::vector<int> peak(total);
    for (size_t f = 0; f < total; ++f) {
        int16_t v;
        std::memcpy(&v, &ref.pcm[f * kFrame], 2);
        peak[f] = std::min(128, std::abs(int(v)) * 128 / 32767);
    }
    const size_t part = static_cast<size_t>(BassDiagnosticBlockFrames(44100)) / 4;
    auto maxIn = [&](size_t a, size_t b) {
        int m = 0;
        for (size_t f = a; f < std::min(b, total); ++f)
            m = std::max(m, peak[f]);
        return m;
    };
    // The smallest peak of any part-sized stretch inside [a, b).
    auto minPartPeak = [&](size_t a, size_t b) {
        int m = 128;
        for (size_t s = a; s + part <= std::min(b, total); s += part / 4)
            m = std::min(m, maxIn(s, s + part));
        return m;
    };

    DummyEngine engine;
    ASSERT_TRUE(engine.ok()) << BASS_ErrorText();
    const uint32_t h = openFile(path);
    ASSERT_NE(h, 0u) << BASS_ErrorText();
    const uint64_t len = BASS_StreamGetLength(h);
    ASSERT_EQ(len, ref.pcm.size());
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    int silentLooks = 0, soundingLooks = 0, aheadSounding = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            const uint64_t before = BASS_ChannelGetPosition(h);
            const int level = int(BASS_ChannelGetLevel(h) & 0xFFFF);
            const uint64_t after = BASS_ChannelGetPosition(h);
            const uint64_t handed = BassDiagnosticHandedOut(h);
            if (after >= len)
                return true;
            if (before == 0)
                return false; // nothing heard yet: the meter rests
            const size_t a = size_t(before / kFrame), b = size_t(after / kFrame);
            // The part heard lies within one part of the heard place.
            const size_t lo = a > part ? a - part : 0, hi = b + part + 1;
            if (maxIn(lo, hi) == 0) {
                ++silentLooks;
                EXPECT_EQ(level, 0) << "silence heard at " << a;
                if (maxIn(size_t(handed / kFrame) - std::min<size_t>(size_t(handed / kFrame), part), size_t(handed / kFrame)) > 0)
                    ++aheadSounding;
            } else if (minPartPeak(lo, hi) >= 8) {
                ++soundingLooks;
                EXPECT_GE(level, minPartPeak(lo, hi) - 1) << "sound heard at " << a;
            }
            std::this_thread::sleep_for(1ms);
            return false;
        },
        20s));
    EXPECT_GT(silentLooks, 0);
    EXPECT_GT(soundingLooks, 0);
    // The looks that tell the block heard from the block handed out.
    EXPECT_GT(aheadSounding, 0);
}

// Two parts queued one after the other, the seam four blocks after the start: the engine names
// the queued part as the one playing, and the first part's position reaches its length, once
// the seam has been heard, not when it was handed out; until then the queue still stands for
// the caller. A call that changes what plays in between takes the seam as heard.
const char* const kParts[] = { "album44s_part2.mp3", "album44s_part3.mp3" };

TEST(EngineHeard, TheHandOverIsReportedWhenTheSeamIsHeard)
{
    DummyEngine engine;
    ASSERT_TRUE(engine.ok()) << BASS_ErrorText();
    const uint32_t a = openFile(fixturePath(kParts[0]));
    const uint32_t b = openFile(fixturePath(kParts[1]));
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    const uint64_t lenA = BASS_StreamGetLength(a);
    const uint64_t from = lenA - 4 * blockBytes();
    ASSERT_TRUE(BASS_ChannelSetPosition(a, from));
    ASSERT_TRUE(BASS_Stop());
    ASSERT_TRUE(BASS_StreamPlay(a, 0, 0));
    ASSERT_TRUE(BASS_ChannelSetNext(a, b)) << BASS_ErrorText();
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(BASS_Start());
    ASSERT_TRUE(waitUntil(
        [&] {
            // Read in the order in which each answer can only move on after the next one.
            const uint32_t next = BASS_ChannelGetNext(a);
            const uint64_t posB = BASS_ChannelGetPosition(b);
            const uint32_t playing = BASS_ChannelGetPlaying();
            const uint64_t posA = BASS_ChannelGetPosition(a);
            if (playing == a) {
                EXPECT_EQ(next, b) << "the queue stands until the seam is heard";
                EXPECT_EQ(posB, 0u);
                EXPECT_LT(posA, lenA);
                return false;
            }
            EXPECT_EQ(playing, b);
            EXPECT_EQ(posA, lenA) << "the seam heard, the first part has played to its end";
            return true;
        },
        20s));
    EXPECT_GE(secondsSince(start), 0.9 * double(lenA - from) / kBytesPerSecond)
        << "the hand-over was reported before the seam could be heard";
    EXPECT_EQ(BASS_ChannelGetNext(a), 0u);
    EXPECT_EQ(BASS_ChannelIsActive(a), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(BASS_ChannelIsActive(b), BASS_ACTIVE_PLAYING);
    ASSERT_TRUE(waitForEnd(b));
}

TEST(EngineHeard, ACallBetweenTheSeamHandedOutAndHeardTakesItAsHeard)
{
    DummyEngine engine;
    ASSERT_TRUE(engine.ok()) << BASS_ErrorText();
    int caught = 0;
    for (int attempt = 0; attempt < 20 && caught < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        const uint32_t a = openFile(fixturePath(kParts[0]));
        const uint32_t b = openFile(fixturePath(kParts[1]));
        ASSERT_NE(a, 0u);
        ASSERT_NE(b, 0u);
        const uint64_t lenA = BASS_StreamGetLength(a);
        ASSERT_TRUE(BASS_ChannelSetPosition(a, lenA - 3 * blockBytes() - 40 * kFrame));
        ASSERT_TRUE(BASS_Stop());
        ASSERT_TRUE(BASS_StreamPlay(a, 0, 0));
        ASSERT_TRUE(BASS_ChannelSetNext(a, b)) << BASS_ErrorText();
        ASSERT_TRUE(BASS_Start());
        // Asked without a pause between the asks: the moment lasts less than a block.
        const auto deadline = Clock::now() + 20s;
        while (BassDiagnosticHandedOut(b) == 0 && Clock::now() < deadline) { }
        ASSERT_GT(BassDiagnosticHandedOut(b), 0u);
        const bool beforeHeard = BASS_ChannelGetPlaying() == a;
        // What a player does first when a command comes: empty the queue, then look.
        ASSERT_TRUE(BASS_ChannelSetNext(a, 0));
        EXPECT_EQ(BASS_ChannelGetPlaying(), b) << "the output has moved on: the queued part plays";
        EXPECT_EQ(BASS_ChannelGetPosition(a), lenA);
        EXPECT_EQ(BASS_ChannelIsActive(a), BASS_ACTIVE_STOPPED);
        EXPECT_FALSE(BASS_ChannelPause(a)) << "the first part has played out";
        // The command meets the part that plays: paused where it is, and it goes on from there.
        ASSERT_TRUE(BASS_ChannelPause(b));
        const uint64_t handed = BassDiagnosticHandedOut(b);
        EXPECT_TRUE(waitUntil([&] { return BASS_ChannelGetPosition(b) == handed; }, 5s));
        ASSERT_TRUE(BASS_ChannelResume(b));
        if (beforeHeard)
            ++caught;
        EXPECT_TRUE(BASS_StreamFree(a));
        EXPECT_TRUE(BASS_StreamFree(b));
    }
    EXPECT_GE(caught, 1) << "no attempt caught the moment between the seam handed out and heard";
}

} // namespace
