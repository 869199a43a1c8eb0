// Gapless: with the option and Auto Play on, the next song of the album is queued
// while the current one plays, the output runs from one into the other without a
// sample of silence, and the window follows the song change as at any advance.
#include "PlayerKit.h"

#include "AudioTestKit.h"
#include "Bass.h"
#include "ZKTrackBar.h"

#include <QAction>
#include <QLabel>
#include <chrono>

namespace {

constexpr std::size_t kFrame = 4; // 16-bit stereo

// The caption "title - [name ]" shows the song `name` (with its trailing blank),
// scrolled by any number of steps: the bracket holds a rotation of it.
bool captionShows(const QString& caption, const QString& name)
{
    const qsizetype open = caption.indexOf(QLatin1Char('['));
    const qsizetype close = caption.lastIndexOf(QLatin1Char(']'));
    if (open < 0 || close <= open)
        return false;
    const QString shown = caption.mid(open + 1, close - open - 1);
    return shown.size() == name.size() && (shown + shown).contains(name);
}

void switchOn(QAction* option)
{
    if (!option->isChecked())
        option->trigger();
    ASSERT_TRUE(option->isChecked()) << option->text().toStdString();
}

class Gapless : public PlayerTest {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        switchOn(form->ActGapless);
        switchOn(form->ActAutoPlay);
    }
    // The queue as the engine holds it: the stream set to follow the current one.
    std::uint32_t queued() const { return BASS_ChannelGetNext(form->Player.StreamHandle()); }
    // One caption tick, as the timer runs it.
    void tick() { form->TmrCaptionTimer(); }
};

// Album A: three silent songs of 12 s at 48 kHz.
class GaplessQueue : public Gapless {
protected:
    std::vector<std::string> files;
    void SetUp() override
    {
        Gapless::SetUp();
        const std::string song = silentLayer3(250);
        files = { dir.write("Music/A/01.mp3", song), dir.write("Music/A/02.mp3", song),
            dir.write("Music/A/03.mp3", song) };
        load();
        ASSERT_EQ(selected(), std::make_pair(0, 0));
        run(form->ActPlay);
        ASSERT_EQ(form->Player.Playing(), 1);
    }
};

TEST_F(GaplessQueue, PlayingQueuesTheAlbumsNextSongAndEveryChangeLetsGoOrQueuesAgain)
{
    // Playing: the second song is open and queued.
    ASSERT_NE(form->Player.NextHandle(), 0u);
    EXPECT_EQ(form->Player.NextFile(), files[1]);
    EXPECT_EQ(queued(), form->Player.NextHandle());

    // Pause drops the queue and lets go of the next song; Resume queues it again.
    run(form->ActPause);
    EXPECT_EQ(queued(), 0u);
    tick();
    EXPECT_EQ(form->Player.NextHandle(), 0u);
    run(form->ActPause);
    ASSERT_NE(form->Player.NextHandle(), 0u);
    EXPECT_EQ(queued(), form->Player.NextHandle());

    // A seek drops the queue in the engine; the tick that shows the new place
    // queues the same song again.
    const std::uint32_t next = form->Player.NextHandle();
    run(form->ActFastForward);
    EXPECT_EQ(form->Player.NextHandle(), next);
    EXPECT_EQ(queued(), next);

    // A user's pick opens that song and queues the one after it.
    form->edSongPicked(1);
    ASSERT_EQ(form->Player.OpenFile(), files[1]);
    EXPECT_EQ(form->Player.Playing(), 1);
    EXPECT_EQ(form->Player.NextFile(), files[2]);
    EXPECT_EQ(queued(), form->Player.NextHandle());

    // The album's last song has no next song in the album.
    form->edSongPicked(2);
    ASSERT_EQ(form->Player.OpenFile(), files[2]);
    EXPECT_EQ(form->Player.NextHandle(), 0u);
    EXPECT_EQ(queued(), 0u);

    // Stop, and options that rule gapless out, let go of the next song.
    form->edSongPicked(0);
    ASSERT_NE(form->Player.NextHandle(), 0u);
    run(form->ActStop);
    tick();
    EXPECT_EQ(form->Player.NextHandle(), 0u);
    for (QAction* option : { form->ActGapless, form->ActAutoPlay }) {
        run(form->ActPlay);
        ASSERT_NE(form->Player.NextHandle(), 0u) << option->text().toStdString();
        option->trigger();
        tick();
        EXPECT_EQ(form->Player.NextHandle(), 0u) << option->text().toStdString();
        EXPECT_EQ(queued(), 0u) << option->text().toStdString();
        option->trigger();
    }
    run(form->ActShuffle);
    tick();
    EXPECT_EQ(form->Player.NextHandle(), 0u);
}

TEST_F(GaplessQueue, MuteReachesTheQueuedSong)
{
    ASSERT_NE(form->Player.NextHandle(), 0u);
    int volume = -1;
    run(form->ActMute);
    ASSERT_TRUE(BASS_ChannelGetAttributes(form->Player.NextHandle(), nullptr, &volume, nullptr));
    EXPECT_EQ(volume, 0);
    run(form->ActMute);
    ASSERT_TRUE(BASS_ChannelGetAttributes(form->Player.NextHandle(), nullptr, &volume, nullptr));
    EXPECT_EQ(volume, 100);
}

// The seam right on the edge of an output block: for one block the next song plays at
// position 0. A caption tick, Stop or Pause in that moment must act on the song heard,
// the next one, which the window takes as current first; it must never free it.
TEST_F(GaplessQueue, AtASeamOnABlocksEdgeATickStopAndPauseActOnTheSongHeard)
{
    enum class Act { Tick, Stop, Pause };
    const std::uint64_t block = 512 * kFrame; // the output block at 48 kHz
    for (const Act act : { Act::Tick, Act::Stop, Act::Pause }) {
        SCOPED_TRACE(int(act));
        bool caught = false;
        for (int attempt = 0; attempt < 30 && !caught; ++attempt) {
            load();
            run(form->ActPlay);
            const std::uint32_t first = form->Player.StreamHandle();
            const std::uint32_t next = form->Player.NextHandle();
            ASSERT_NE(next, 0u);
            // Held while the seam is set up: a whole number of blocks before the end.
            ASSERT_TRUE(BASS_Stop());
            ASSERT_TRUE(BASS_ChannelSetPosition(first, BASS_StreamGetLength(first) - 8 * block));
            ASSERT_TRUE(BASS_ChannelSetNext(first, next)) << BASS_ErrorText();
            ASSERT_TRUE(BASS_Start());
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (BASS_ChannelGetPlaying() != next && std::chrono::steady_clock::now() < deadline) { }
            ASSERT_TRUE(BASS_Stop());
            ASSERT_EQ(BASS_ChannelGetPlaying(), next);
            caught = BASS_ChannelGetPosition(next) == 0;
            if (caught) {
                switch (act) {
                case Act::Tick:
                    tick();
                    break;
                case Act::Stop:
                    run(form->ActStop);
                    break;
                case Act::Pause:
                    run(form->ActPause);
                    break;
                }
                EXPECT_EQ(form->Player.StreamHandle(), next);
                EXPECT_TRUE(form->Player.StreamOpen());
                EXPECT_EQ(selected(), std::make_pair(0, 1));
                const std::uint32_t expected[] = { BASS_ACTIVE_PLAYING, BASS_ACTIVE_STOPPED, BASS_ACTIVE_PAUSED };
                EXPECT_EQ(BASS_ChannelIsActive(next), expected[int(act)]);
                EXPECT_EQ(form->Player.Playing(), act == Act::Stop ? 0 : 1);
                EXPECT_EQ(form->Player.Paused(), act == Act::Pause);
            }
            ASSERT_TRUE(BASS_Start());
        }
        EXPECT_TRUE(caught) << "no attempt caught the block after the seam";
    }
}

// The album of three parts cut from one tone, each encoded by LAME on its own, played
// through SDL's disk driver at well under real time, so that a loaded machine still
// queues each next part long before its seam.
class GaplessOutput : public Gapless {
protected:
    DiskOutput output { 30 };
    void SetUp() override
    {
        ASSERT_TRUE(output.ok());
        Gapless::SetUp();
    }
};

TEST_F(GaplessOutput, AnAlbumCutFromOneTonePlaysAsOneSignalAndTheWindowFollowsEachSong)
{
    const char* const parts[] = { "album44s_part1.mp3", "album44s_part2.mp3", "album44s_part3.mp3" };
    const std::vector<std::string> files = addFiles(
        { { "Music/Live/01.mp3", parts[0] }, { "Music/Live/02.mp3", parts[1] }, { "Music/Live/03.mp3", parts[2] } });
    std::string whole;
    std::vector<std::size_t> seams;
    for (const char* part : parts) {
        const RefPcm ref = referenceDecode(fixturePath(part));
        ASSERT_EQ(ref.channels, 2);
        if (!whole.empty())
            seams.push_back(whole.size());
        whole += ref.pcm;
    }

    load();
    ASSERT_EQ(form->Player.OpenFile(), files[0]);
    run(form->ActPlay);
    for (int song = 1; song < 3; ++song) {
        ASSERT_TRUE(waitFor([&] { return selected() == std::make_pair(0, song); })) << "song " << song;
        // The window moved on with the sound: the new song is open and playing from
        // its start, without a new open and without the countdown.
        EXPECT_EQ(form->Player.OpenFile(), files[static_cast<std::size_t>(song)]);
        EXPECT_EQ(form->Player.Playing(), 1);
        EXPECT_LT(position(), length() / 2);
        EXPECT_EQ(form->ZKTrackBar1->Max(), length());
        // The caption names the new song; a caption tick may have scrolled it since.
        EXPECT_TRUE(captionShows(form->windowTitle(), QStringLiteral("0%1 ").arg(song + 1)))
            << form->windowTitle().toStdString();
        EXPECT_EQ(form->txtMode->text().toStdString().find('.'), std::string::npos);
        // Saved at the advance, as the end of a song saves.
        EXPECT_EQ(settings.value("ZK AMP SongFileList", "PosSong"), std::to_string(song));
    }
    // The album's end stops as designed.
    ASSERT_TRUE(waitFor([&] { return form->Player.Playing() == 0; }));
    form->close();
    form.reset();

    const std::string out = output.finish();
    EXPECT_TRUE(outputIsPieces(out, whole, kFrame, { { 0, kOpenEnd } }));
    for (std::size_t seam : seams)
        EXPECT_EQ(silenceBefore(out, whole, seam, kFrame), 0u) << "silence at the seam at byte " << seam;
}

TEST_F(Gapless, ANextSongOfAnotherSampleRateTakesTheCountdown)
{
    // 44.1 kHz, then 48 kHz: the output would have to be opened again.
    const std::vector<std::string> files = addFiles({ { "Music/A/01.mp3", "album44s_part1.mp3" } });
    dir.write("Music/A/02.mp3", silentLayer3(40));
    load();
    PaintedTexts modes(form->txtMode);
    run(form->ActPlay);
    EXPECT_EQ(form->Player.NextHandle(), 0u);
    EXPECT_EQ(queued(), 0u);
    ASSERT_TRUE(waitFor([&] { return selected() == std::make_pair(0, 1) && form->Player.Playing() == 1; }));
    EXPECT_TRUE(modes.texts().contains("..."));
}

} // namespace
