// Gapless: with the option and Auto Play on, the next song of the album is opened on a
// worker thread and queued while the current one plays, the output runs from one into
// the other without a sample of silence, and the window follows the song change as at
// any advance. A next song that is not open in time takes the countdown, and one that
// arrives when it is no longer wanted is freed.
#include "PlayerKit.h"

#include "AudioTestKit.h"
#include "Bass.h"
#include "BassDiagnostics.h"
#include "UDlgAbout.h"
#include "ZKTrackBar.h"

#include <QAction>
#include <QLabel>
#include <chrono>
#include <sstream>
#include <thread>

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
    // Waits, running the event loop, until the next song's open on its worker thread
    // has come back and the song is queued; true if it did.
    bool nextQueued()
    {
        return waitFor([this] { return form->Player.NextHandle() != 0 && queued() == form->Player.NextHandle(); });
    }
    // Waits until no open of a next song is under way.
    bool noOpenPending()
    {
        return waitFor([this] { return !form->Player.NextSongPending(); });
    }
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
    // Playing: the second song is opened and queued.
    ASSERT_TRUE(nextQueued());
    EXPECT_EQ(form->Player.NextFile(), files[1]);
    EXPECT_FALSE(form->Player.NextSongPending());

    // Pause drops the queue and lets go of the next song; Resume queues it again.
    run(form->ActPause);
    EXPECT_EQ(queued(), 0u);
    tick();
    EXPECT_EQ(form->Player.NextHandle(), 0u);
    run(form->ActPause);
    ASSERT_TRUE(nextQueued());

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
    ASSERT_TRUE(nextQueued());
    EXPECT_EQ(form->Player.NextFile(), files[2]);

    // The album's last song has no next song in the album.
    form->edSongPicked(2);
    ASSERT_EQ(form->Player.OpenFile(), files[2]);
    EXPECT_FALSE(form->Player.NextSongPending());
    EXPECT_EQ(form->Player.NextHandle(), 0u);
    EXPECT_EQ(queued(), 0u);

    // Stop, and options that rule gapless out, let go of the next song.
    form->edSongPicked(0);
    ASSERT_TRUE(nextQueued());
    run(form->ActStop);
    tick();
    EXPECT_EQ(form->Player.NextHandle(), 0u);
    for (QAction* option : { form->ActGapless, form->ActAutoPlay }) {
        run(form->ActPlay);
        ASSERT_TRUE(nextQueued()) << option->text().toStdString();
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
    ASSERT_TRUE(nextQueued());
    int volume = -1;
    run(form->ActMute);
    ASSERT_TRUE(BASS_ChannelGetAttributes(form->Player.NextHandle(), nullptr, &volume, nullptr));
    EXPECT_EQ(volume, 0);
    run(form->ActMute);
    ASSERT_TRUE(BASS_ChannelGetAttributes(form->Player.NextHandle(), nullptr, &volume, nullptr));
    EXPECT_EQ(volume, 100);
}

// The seam right on the edge of an output block: in the first block after it the next
// song is heard at a position still near 0. A caption tick, Stop or Pause in that moment
// must act on the song heard, the next one, which the window takes as current first; it
// must never free it.
TEST_F(GaplessQueue, AtASeamOnABlocksEdgeATickStopAndPauseActOnTheSongHeard)
{
    enum class Act { Tick, Stop, Pause };
    const auto block = static_cast<std::uint64_t>(BassDiagnosticBlockFrames(48000)) * kFrame; // the output block
    for (const Act act : { Act::Tick, Act::Stop, Act::Pause }) {
        SCOPED_TRACE(int(act));
        bool caught = false;
        for (int attempt = 0; attempt < 30 && !caught; ++attempt) {
            load();
            run(form->ActPlay);
            ASSERT_TRUE(nextQueued());
            const std::uint32_t first = form->Player.StreamHandle();
            const std::uint32_t next = form->Player.NextHandle();
            // Held while the seam is set up: a whole number of blocks before the end.
            ASSERT_TRUE(BASS_Stop());
            ASSERT_TRUE(BASS_ChannelSetPosition(first, BASS_StreamGetLength(first) - 8 * block));
            ASSERT_TRUE(BASS_ChannelSetNext(first, next)) << BASS_ErrorText();
            ASSERT_TRUE(BASS_Start());
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (BASS_ChannelGetPlaying() != next && std::chrono::steady_clock::now() < deadline) { }
            ASSERT_TRUE(BASS_Stop());
            ASSERT_EQ(BASS_ChannelGetPlaying(), next);
            caught = BASS_ChannelGetPosition(next) < block;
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
    // Which threads the engine reads the next songs on: never this one, the UI thread.
    FileReadWatch reads;
    reads.watch(files[1]);
    reads.watch(files[2]);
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
        // The song information was read ahead with the stream.
        EXPECT_EQ(SongInfo.FileName, files[static_cast<std::size_t>(song)]);
        // Saved at the advance, as the end of a song saves.
        form->FinishSettingsWrites();
        EXPECT_EQ(settings.value("ZK AMP SongFileList", "PosSong"), std::to_string(song));
    }
    // The album's end stops as designed.
    ASSERT_TRUE(waitFor([&] { return form->Player.Playing() == 0; }));
    form->close();
    form.reset();
    for (int song = 1; song < 3; ++song) {
        const std::string& file = files[static_cast<std::size_t>(song)];
        EXPECT_TRUE(reads.readElsewhere(file)) << file;
        EXPECT_FALSE(reads.readOn(file, std::this_thread::get_id())) << file << " was read on the UI thread";
    }

    const std::string out = output.finish();
    EXPECT_TRUE(outputIsPieces(out, whole, kFrame, { { 0, kOpenEnd } }));
    for (std::size_t seam : seams)
        EXPECT_EQ(silenceBefore(out, whole, seam, kFrame), 0u) << "silence at the seam at byte " << seam;
}

// Album A of three silent songs; the worker thread's open of the second song waits for
// the disk (its first read is held) from the moment Play starts it.
class GaplessPendingOpen : public Gapless {
protected:
    std::vector<std::string> files;
    FileReadWatch reads;
    // Frames of each song: 24 ms each.
    virtual std::vector<int> songFrames() const { return { 500, 500, 500 }; }
    void SetUp() override
    {
        Gapless::SetUp();
        const std::vector<int> frames = songFrames();
        for (std::size_t k = 0; k < frames.size(); ++k)
            files.push_back(dir.write("Music/A/0" + std::to_string(k + 1) + ".mp3", silentLayer3(frames[k])));
        reads.holdNext(files[1]);
        load();
        run(form->ActPlay);
        ASSERT_TRUE(reads.waitHeld()) << "the next song's open did not read it";
        ASSERT_NE(reads.heldThread(), std::this_thread::get_id()) << "the next song was opened on the UI thread";
        ASSERT_TRUE(form->Player.NextSongPending());
        EXPECT_EQ(form->Player.NextHandle(), 0u);
    }
    void TearDown() override
    {
        // The core waits for its worker threads when it goes.
        reads.release();
        Gapless::TearDown();
    }
};

// What changes while the open is under way, each of which makes its stream unwanted.
enum class PendingChange { PickTheLastSong, PickTheSecondSong, Stop, Pause, GaplessSwitchedOff, WindowClosed };

std::ostream& operator<<(std::ostream& os, PendingChange c)
{
    const char* const names[] = { "PickTheLastSong", "PickTheSecondSong", "Stop", "Pause", "GaplessSwitchedOff",
        "WindowClosed" };
    return os << names[int(c)];
}

class PendingOpenChange : public GaplessPendingOpen, public ::testing::WithParamInterface<PendingChange> { };

TEST_P(PendingOpenChange, TheStreamThatArrivesLateIsFreedNeverQueued)
{
    const PendingChange change = GetParam();
    switch (change) {
    case PendingChange::PickTheLastSong:
        form->edSongPicked(2);
        break;
    case PendingChange::PickTheSecondSong:
        form->edSongPicked(1);
        break;
    case PendingChange::Stop:
        run(form->ActStop);
        tick();
        break;
    case PendingChange::Pause:
        run(form->ActPause);
        tick();
        break;
    case PendingChange::GaplessSwitchedOff:
        form->ActGapless->trigger();
        tick();
        break;
    case PendingChange::WindowClosed:
        form->close();
        break;
    }
    // Let go; after a pick of the second song the open of the third is under way.
    EXPECT_EQ(form->Player.NextSongPending(), change == PendingChange::PickTheSecondSong);
    EXPECT_TRUE(reads.holding()) << "the change waited for the open";
    reads.release();
    EXPECT_FALSE(reads.releasedByDeadline());
    // Picking the second song opens it on the UI thread: that stream, the current one,
    // stays. Otherwise no stream of it is left.
    const int stays = change == PendingChange::PickTheSecondSong ? 1 : 0;
    EXPECT_TRUE(waitFor([&] { return openDescriptors(files[1]) == stays; }))
        << openDescriptors(files[1]) << " streams of the second song open";
    if (change == PendingChange::WindowClosed)
        return;
    if (stays == 1) {
        // The song after the picked one is opened and queued anew.
        ASSERT_TRUE(nextQueued());
        EXPECT_EQ(form->Player.NextFile(), files[2]);
    } else {
        EXPECT_EQ(form->Player.NextHandle(), 0u);
        EXPECT_EQ(queued(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PendingOpenChange,
    ::testing::Values(PendingChange::PickTheLastSong, PendingChange::PickTheSecondSong, PendingChange::Stop,
        PendingChange::Pause, PendingChange::GaplessSwitchedOff, PendingChange::WindowClosed),
    [](const auto& info) {
        std::ostringstream name;
        name << info.param;
        return name.str();
    });

TEST_F(GaplessPendingOpen, MuteSwitchedOnMeanwhileReachesTheStreamWhenItArrives)
{
    run(form->ActMute);
    reads.release();
    ASSERT_TRUE(nextQueued());
    int volume = -1;
    ASSERT_TRUE(BASS_ChannelGetAttributes(form->Player.NextHandle(), nullptr, &volume, nullptr));
    EXPECT_EQ(volume, 0);
}

// The first song lasts about a second, far less than its next song's open takes here.
class GaplessOpenTooLate : public GaplessPendingOpen {
protected:
    std::vector<int> songFrames() const override { return { 40, 500, 500 }; }
};

TEST_F(GaplessOpenTooLate, TheSongEndTakesTheCountdownAndTheLateStreamIsFreed)
{
    PaintedTexts modes(form->txtMode);
    ASSERT_TRUE(waitFor([&] {
        return selected() == std::make_pair(0, 1) && form->Player.Playing() == 1 && form->Player.OpenFile() == files[1];
    }));
    EXPECT_TRUE(modes.texts().contains("...")) << "the countdown ran";
    EXPECT_TRUE(reads.holding()) << "the song end waited for the open";
    EXPECT_EQ(openDescriptors(files[1]), 2) << "the song opened by the song end, and the late one";
    reads.release();
    EXPECT_FALSE(reads.releasedByDeadline());
    EXPECT_TRUE(waitFor([&] { return openDescriptors(files[1]) == 1; })) << "the late stream was not freed";
    EXPECT_EQ(form->Player.OpenFile(), files[1]);
    // The song after it is opened and queued as usual.
    ASSERT_TRUE(nextQueued());
    EXPECT_EQ(form->Player.NextFile(), files[2]);
}

TEST_F(Gapless, ANextSongOfAnotherSampleRateTakesTheCountdown)
{
    // 44.1 kHz, then 48 kHz: the output would have to be opened again.
    const std::vector<std::string> files = addFiles({ { "Music/A/01.mp3", "album44s_part1.mp3" } });
    dir.write("Music/A/02.mp3", silentLayer3(40));
    load();
    PaintedTexts modes(form->txtMode);
    run(form->ActPlay);
    // Opened, refused by the engine and freed.
    ASSERT_TRUE(noOpenPending());
    EXPECT_EQ(form->Player.NextHandle(), 0u);
    EXPECT_EQ(queued(), 0u);
    ASSERT_TRUE(waitFor([&] { return selected() == std::make_pair(0, 1) && form->Player.Playing() == 1; }));
    EXPECT_TRUE(modes.texts().contains("..."));
}

} // namespace
