// The level tick as the window runs it: two calls of the engine's level, the left
// gauge fed from the first answer and the right one from the second, on a song whose
// two channels differ (the left at half of full scale, the right at a quarter).
//
// The suite is linked with --wrap for BASS_ChannelGetLevel (tests/main/CMakeLists.txt):
// every call the program's code makes reaches the wrapper below, which notes it and
// hands it on to the engine unchanged.
#include "PlayerKit.h"

#include "Bass.h"
#include "Gauges.h"

#include <QAction>
#include <QTimer>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace {

struct LevelCall {
    std::uint32_t handle;
    std::uint32_t level;
};

std::mutex g_callsLock;
std::vector<LevelCall> g_calls;

std::vector<LevelCall> TakeLevelCalls()
{
    const std::lock_guard<std::mutex> lock(g_callsLock);
    return std::exchange(g_calls, {});
}

} // namespace

// The engine's own function, and the one every call of the suite's code reaches (the
// name is the engine's C++ name, BASS_ChannelGetLevel(uint32_t)).
extern "C" std::uint32_t __real__Z20BASS_ChannelGetLevelj(std::uint32_t handle);
extern "C" std::uint32_t __wrap__Z20BASS_ChannelGetLevelj(std::uint32_t handle)
{
    const std::uint32_t level = __real__Z20BASS_ChannelGetLevelj(handle);
    const std::lock_guard<std::mutex> lock(g_callsLock);
    g_calls.push_back({ handle, level });
    return level;
}

namespace {

class LevelTick : public PlayerTest { };

TEST_F(LevelTick, AsksTheEngineTwiceAndFeedsTheLeftGaugeFromTheFirstAnswerAndTheRightFromTheSecond)
{
    addFiles({ { "Music/A/01.mp3", "tone44s_cbr128.mp3" } });
    load();
    run(form->ActPlay);
    ASSERT_EQ(form->Player.Playing(), 1);
    const std::uint32_t stream = form->Player.StreamHandle();
    // The sound is heard once the engine measures it; the timer's own ticks are not
    // looked at.
    ASSERT_TRUE(waitFor([&] { return BASS_ChannelGetLevel(stream) != 0; }));
    form->TmrVU->stop();

    for (int tick = 0; tick < 20; ++tick) {
        SCOPED_TRACE(tick);
        TakeLevelCalls();
        form->TmrVUTimer();
        const std::vector<LevelCall> calls = TakeLevelCalls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].handle, stream);
        EXPECT_EQ(calls[1].handle, stream);
        EXPECT_EQ(form->Gauge1->Progress(), 128 - static_cast<int>(calls[0].level & 0xFFFF));
        EXPECT_EQ(form->Gauge2->Progress(), static_cast<int>(calls[1].level >> 16));
        // The left channel is the louder one: its part of the meter is the wider.
        EXPECT_GT(128 - form->Gauge1->Progress(), form->Gauge2->Progress());
        EXPECT_GT(form->Gauge2->Progress(), 0);
        // The next tick measures a later moment of the song.
        const std::uint64_t at = BASS_ChannelGetPosition(stream);
        ASSERT_TRUE(waitFor([&] { return BASS_ChannelGetPosition(stream) > at; }));
    }
}

} // namespace
