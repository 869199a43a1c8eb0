// The player core without a window: the real engine on SDL's dummy driver plays albums
// built in code while the core's own timers, the engine's decoder and output threads and
// the worker thread that opens Gapless's next song all run. The views' part is played
// by the test: it ticks the core as the window's timers do and records its signals.
#include "AudioTestKit.h"
#include "Bass.h"
#include "PlayerCore.h"
#include "QtWait.h"
#include "TempDir.h"

#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A song of `frames` silent MPEG frames lasts frames * 24 ms.
constexpr int kSongFrames = 40;

class PlayerCoreTest : public ::testing::Test {
protected:
    TempDir dir;
    TPlayList list;
    TPlayerCore core { list };
    std::vector<std::string> files;
    // What the views heard: the file of each song opened, each countdown step shown,
    // each jump of the position, each state change as (playing, paused), each save.
    std::vector<std::string> opened;
    std::vector<int> dots;
    std::vector<std::int64_t> jumps;
    std::vector<std::pair<int, bool>> states;
    int saves = 0;
    // The window's two timers, faster than the window's caption tick so that a song's
    // end is noticed soon; the level tick at the window's own 10 ms.
    QTimer caption;
    QTimer level;

    void SetUp() override
    {
        list.OpenSong = [this] { core.OpenSong(); };
        core.CountdownStepMs = 20;
        core.SaveSettings = [this] { ++saves; };
        QObject::connect(&core, &TPlayerCore::SongOpened, [this] { opened.push_back(core.OpenFile()); });
        QObject::connect(&core, &TPlayerCore::CountdownShown, [this](int n) { dots.push_back(n); });
        QObject::connect(&core, &TPlayerCore::PositionJumped, [this](std::int64_t at) { jumps.push_back(at); });
        QObject::connect(&core, &TPlayerCore::StateChanged,
            [this] { states.emplace_back(core.Playing(), core.Paused()); });
        QObject::connect(&caption, &QTimer::timeout, [this] { core.Tick(); });
        QObject::connect(&level, &QTimer::timeout, [this] { core.LevelTick(); });
        core.StartEngine();
        ASSERT_TRUE(core.EngineStarted());
    }
    void TearDown() override
    {
        caption.stop();
        level.stop();
        core.EndEngine();
    }
    // One album of `count` songs, loaded as Load does; its first song is open.
    void album(int count, int frames = kSongFrames)
    {
        const std::string song = silentLayer3(frames);
        for (int i = 1; i <= count; ++i)
            files.push_back(dir.write("Music/A/0" + std::to_string(i) + ".mp3", song));
        list.SongFileList = files;
        list.RebuildAlbums();
        ASSERT_TRUE(core.StreamOpen());
        opened.clear();
        states.clear();
    }
    void startTicks()
    {
        caption.start(50);
        level.start(10);
    }
    bool waitFor(const std::function<bool()>& pred) { return waitUntilHolds(pred, 30000); }
};

// Without Gapless each song's end takes the countdown, saves, and plays the next; the
// last song's end stops the player at the start of that song.
TEST_F(PlayerCoreTest, AnAlbumPlaysThroughWithTheCountdownBetweenSongs)
{
    core.Options.AutoPlay = true;
    album(3);
    core.Play();
    ASSERT_EQ(core.Playing(), 1);
    startTicks();
    ASSERT_TRUE(waitFor([&] { return opened.size() == 2 && core.Playing() == 0 && core.CountdownLeft() == 0; }))
        << "opened " << opened.size() << ", playing " << core.Playing();
    EXPECT_EQ(opened, (std::vector<std::string> { files[1], files[2] }));
    EXPECT_EQ(list.SongList.ItemIndex, 2);
    EXPECT_EQ(saves, 2);
    // Three dots, two, one before each of the two songs.
    EXPECT_EQ(dots, (std::vector<int> { 3, 2, 1, 3, 2, 1 }));
    EXPECT_EQ(core.ShownPosition(), 0);
    EXPECT_EQ(BASS_ChannelGetPosition(core.StreamHandle()), 0u);
}

// With Gapless the next song is opened on a worker thread while the current one plays,
// and the output runs into it: no countdown, no stop between songs, and the core makes
// it current when the engine says it is heard.
TEST_F(PlayerCoreTest, GaplessHandsOverToTheSongOpenedOnTheWorkerThread)
{
    core.Options.AutoPlay = true;
    core.Options.Gapless = true;
    album(3);
    core.Play();
    startTicks();
    ASSERT_TRUE(waitFor([&] { return core.NextHandle() != 0; }));
    EXPECT_EQ(core.NextFile(), files[1]);
    EXPECT_EQ(BASS_ChannelGetNext(core.StreamHandle()), core.NextHandle());
    ASSERT_TRUE(waitFor([&] { return list.SongList.ItemIndex == 2 && core.NextHandle() == 0; }));
    EXPECT_EQ(opened, (std::vector<std::string> { files[1], files[2] }));
    EXPECT_EQ(core.Playing(), 1);
    EXPECT_TRUE(dots.empty()) << "a countdown ran between gapless songs";
    EXPECT_EQ(states, (std::vector<std::pair<int, bool>> { { 1, false } })) << "the player stopped between gapless songs";
    EXPECT_EQ(saves, 2);
    // The last song has no next one and ends as songs do.
    ASSERT_TRUE(waitFor([&] { return core.Playing() == 0; }));
    EXPECT_TRUE(dots.empty());
    EXPECT_EQ(core.ShownPosition(), 0);
}

// A command that changes what plays while the next song is still being opened: the
// stream that arrives afterwards is not wanted, is freed (its file closed) and never
// queued.
TEST_F(PlayerCoreTest, AChangeWhileTheNextSongOpensFreesItsStream)
{
    struct Case {
        const char* name;
        std::function<void(TPlayerCore&)> change;
    };
    const std::vector<Case> cases = {
        { "Stop", [](TPlayerCore& c) { c.Stop(); } },
        { "Pause", [](TPlayerCore& c) { c.Pause(); } },
        { "a pick of another song", [](TPlayerCore& c) { c.PickSong(2); } },
        { "the program's end", [](TPlayerCore& c) { c.EndEngine(); } },
    };
    core.Options.AutoPlay = true;
    core.Options.Gapless = true;
    album(3, 400);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!core.EngineStarted()) {
            core.StartEngine();
            ASSERT_TRUE(core.EngineStarted());
        }
        list.SongList.ItemIndex = 0;
        list.edSongChange();
        ASSERT_EQ(core.OpenFile(), files[0]);
        core.Play();
        ASSERT_EQ(core.Playing(), 1);
        core.Tick();
        // Nothing has run the event loop since: the worker's stream cannot have been
        // taken yet, whether or not the worker has finished.
        ASSERT_TRUE(core.NextSongPending());
        c.change(core);
        ASSERT_TRUE(waitFor([&] { return !core.NextSongPending(); }));
        // The result comes back through the event loop; let it arrive.
        ASSERT_TRUE(waitFor([&] { return openDescriptors(files[1]) == 0; }))
            << "the unwanted stream of the next song still holds its file";
        EXPECT_EQ(core.NextHandle(), 0u);
        EXPECT_EQ(BASS_ChannelGetNext(core.StreamHandle()), 0u);
        if (core.EngineStarted())
            core.Stop();
    }
}

// Jumps of the position that are not playback are told as jumps, and the engine plays on
// from the place the core reports.
TEST_F(PlayerCoreTest, SeeksMoveThePlayingSongAndAreToldAsJumps)
{
    album(1, 1000);
    core.Play();
    const std::int64_t length = core.Length();
    ASSERT_GT(length, 0);
    core.SeekTo(length / 2);
    ASSERT_EQ(jumps.size(), 1u);
    EXPECT_GE(jumps.back(), length / 2 - kSilentFramePcmBytes);
    EXPECT_LE(jumps.back(), length / 2 + kSilentFramePcmBytes);
    core.Rewind();
    ASSERT_EQ(jumps.size(), 2u);
    EXPECT_LT(jumps.back(), jumps[0]);
    core.FastForward();
    ASSERT_EQ(jumps.size(), 3u);
    EXPECT_GT(jumps.back(), jumps[1]);
    // Playback goes on from there.
    const std::int64_t from = jumps.back();
    ASSERT_TRUE(waitFor([&] { return static_cast<std::int64_t>(BASS_ChannelGetPosition(core.StreamHandle())) > from; }));
    // Pause holds the place and a second Pause goes on from it; Play starts the song
    // again, which is a jump to 0.
    core.Pause();
    ASSERT_TRUE(core.Paused());
    const auto paused = static_cast<std::int64_t>(BASS_ChannelGetPosition(core.StreamHandle()));
    EXPECT_GE(paused, from);
    core.Pause();
    EXPECT_FALSE(core.Paused());
    ASSERT_TRUE(waitFor([&] { return static_cast<std::int64_t>(BASS_ChannelGetPosition(core.StreamHandle())) > paused; }));
    EXPECT_EQ(jumps.size(), 3u) << "Pause and its resume are no jumps";
    core.Play();
    EXPECT_EQ(core.Playing(), 1);
    ASSERT_EQ(jumps.size(), 4u);
    EXPECT_EQ(jumps.back(), 0);
}

} // namespace
