// Play, Pause, Stop, Rewind, Fast Forward, seeking with the position bar and Mute, on
// the real window with the engine on SDL's dummy driver.
#include "PlayerKit.h"

#include "Bass.h"
#include "BassDiagnostics.h"
#include "Gauges.h"
#include "PlayDisplay.h"
#include "UDlgAbout.h"
#include "ZKTrackBar.h"

#include <QAction>
#include <QLabel>
#include <QTest>
#include <QTimer>

namespace {

// A 44.1 kHz stereo tone: one second of PCM is 176,400 bytes.
constexpr std::int64_t kSecond = 44100 * 4;

// A tone of about six seconds without an info frame: the one-second fixture six times.
std::string sixSecondTone()
{
    std::string tone;
    for (int i = 0; i < 6; ++i)
        tone += fixtureBytes("tone44s_noinfo.mp3");
    return tone;
}

class Playback : public PlayerTest {
protected:
    std::vector<std::string> files;

    void SetUp() override
    {
        PlayerTest::SetUp();
        files = addFiles(
            { { "Music/A/02_two.mp3", "tone44s_cbr128.mp3" }, { "Music/B/01_three.mp2", "tone44s_layer2.mp2" } });
        files.insert(files.begin(), dir.write("Music/A/01_one.mp3", sixSecondTone()));
        load();
        ASSERT_TRUE(form->Player.StreamOpen());
    }

    bool meterEmpty() const { return form->Gauge1->Progress() == 128 && form->Gauge2->Progress() == 0; }

    // Seeks with the position bar, as a drag of the thumb that is let go at `bytes`.
    void seekWithBar(std::int64_t bytes)
    {
        emit form->ZKTrackBar1->MouseDown(Qt::LeftButton, {}, {});
        form->ZKTrackBar1->SetPosition(bytes);
        emit form->ZKTrackBar1->MouseUp(Qt::LeftButton, {}, {});
    }
};

TEST_F(Playback, PlayPauseResumeAndStopDriveTheStreamAndTheLevelMeter)
{
    EXPECT_EQ(form->Player.Playing(), 0);
    EXPECT_TRUE(meterEmpty());
    run(form->ActPlay);
    EXPECT_EQ(form->Player.Playing(), 1);
    EXPECT_TRUE(form->TmrVU->isActive());
    EXPECT_FALSE(form->txtMode->text().isEmpty());
    EXPECT_EQ(form->txtMode->text().toStdString(), SongInfo.ModeText);
    // Both channels of the tone reach the meter: the left from the middle leftwards.
    ASSERT_TRUE(
        waitFor([&] { return position() > 0 && form->Gauge1->Progress() < 128 && form->Gauge2->Progress() > 0; }));

    run(form->ActPause);
    EXPECT_TRUE(form->Player.Paused());
    EXPECT_EQ(form->Player.Playing(), 1);
    EXPECT_FALSE(form->TmrVU->isActive());
    EXPECT_TRUE(meterEmpty());
    // What the output device still held plays out, and the position with it; then, while
    // paused, the caption scrolls on and the position stays where the sound stopped.
    const auto handedOut = [&] { return static_cast<std::int64_t>(BassDiagnosticHandedOut(form->Player.StreamHandle())); };
    EXPECT_LE(position(), handedOut());
    ASSERT_TRUE(waitFor([&] { return position() == handedOut(); }));
    const std::int64_t held = position();
    const QString caption = form->windowTitle();
    ASSERT_TRUE(waitFor([&] { return form->windowTitle() != caption; }));
    EXPECT_EQ(position(), held);
    EXPECT_TRUE(meterEmpty());

    run(form->ActPause);
    EXPECT_FALSE(form->Player.Paused());
    EXPECT_TRUE(form->TmrVU->isActive());
    ASSERT_TRUE(waitFor([&] { return position() > held; }));

    run(form->ActStop);
    EXPECT_EQ(form->Player.Playing(), 0);
    EXPECT_FALSE(form->Player.Paused());
    EXPECT_EQ(position(), 0);
    EXPECT_EQ(form->ZKTrackBar1->Position(), 0);
    EXPECT_FALSE(form->TmrVU->isActive());
    EXPECT_TRUE(meterEmpty());
    // Stop is disabled once stopped, Play stays enabled.
    form->ActPlayUpdate();
    EXPECT_FALSE(form->ActStop->isEnabled());
    EXPECT_FALSE(form->ActPause->isEnabled());
    EXPECT_TRUE(form->ActPlay->isEnabled());
}

TEST_F(Playback, PlayWhilePlayingOrPausedStartsTheSongAgain)
{
    for (bool paused : { false, true }) {
        SCOPED_TRACE(paused ? "paused" : "playing");
        run(form->ActStop);
        run(form->ActPlay);
        ASSERT_TRUE(waitFor([&] { return position() > kSecond; }));
        if (paused)
            run(form->ActPause);
        const std::int64_t before = position();
        run(form->ActPlay);
        EXPECT_LT(position(), before);
        EXPECT_EQ(form->Player.Playing(), 1);
        EXPECT_FALSE(form->Player.Paused());
        EXPECT_TRUE(form->TmrVU->isActive());
        ASSERT_TRUE(waitFor([&] { return position() > 0; }));
    }
}

TEST_F(Playback, ANewSongPickedWhilePausedPlays)
{
    run(form->ActPlay);
    ASSERT_TRUE(waitFor([&] { return position() > 0; }));
    run(form->ActPause);
    form->edSongPicked(1);
    EXPECT_EQ(SongInfo.FileName, files[1]);
    EXPECT_TRUE(form->Player.StreamOpen());
    EXPECT_EQ(form->Player.Playing(), 1);
    EXPECT_FALSE(form->Player.Paused());
    ASSERT_TRUE(waitFor([&] { return position() > 0; }));

    // A song picked while stopped opens stopped.
    run(form->ActStop);
    form->edSongPicked(0);
    EXPECT_EQ(SongInfo.FileName, files[0]);
    EXPECT_EQ(form->Player.Playing(), 0);
}

TEST_F(Playback, RewindAndFastForwardStepATenthAndStopAtBothEnds)
{
    const std::int64_t L = length();
    const std::int64_t step = L / 10;
    ASSERT_GT(L, 5 * kSecond);
    EXPECT_EQ(form->ZKTrackBar1->Max(), L);
    EXPECT_EQ(form->ZKTrackBar1->Frequency(), step);
    auto frame = [](std::int64_t bytes) { return bytes / 4 * 4; }; // whole stereo sample frames

    const struct {
        const char* name;
        std::int64_t from;
        bool forward;
        std::int64_t to;
    } cases[] = {
        { "forward from the start", 0, true, frame(step) },
        { "forward from the middle", L / 2, true, frame(frame(L / 2) + step) },
        { "back from the middle", L / 2, false, frame(frame(L / 2) - step) },
        { "back within the first tenth lands at the start", step / 2, false, 0 },
        { "forward within the last tenth lands 16 bytes before the end", L - step / 2, true, L - 16 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seekWithBar(c.from);
        EXPECT_EQ(position(), frame(c.from));
        if (c.forward)
            form->ActFastForwardExecute();
        else
            form->ActRewindExecute();
        // Stopped all the while; the bar and the elapsed time show the new place at once.
        EXPECT_EQ(form->Player.Playing(), 0);
        EXPECT_EQ(position(), c.to);
        EXPECT_EQ(form->ZKTrackBar1->Position(), c.to);
        EXPECT_EQ(form->txtElasped->text().toStdString(),
            TimeText(RoundSeconds(BASS_ChannelBytes2Seconds(form->Player.StreamHandle(), static_cast<std::uint64_t>(c.to)))));
    }

    // At the start Rewind is disabled, at the end Fast Forward.
    seekWithBar(0);
    form->ActPlayUpdate();
    EXPECT_FALSE(form->ActRewind->isEnabled());
    EXPECT_TRUE(form->ActFastForward->isEnabled());
    // The thumb held at the end: the rule reads the place the bar shows.
    emit form->ZKTrackBar1->MouseDown(Qt::LeftButton, {}, {});
    form->ZKTrackBar1->SetPosition(L);
    form->ActPlayUpdate();
    EXPECT_TRUE(form->ActRewind->isEnabled());
    EXPECT_FALSE(form->ActFastForward->isEnabled());
    form->ZKTrackBar1->SetPosition(0);
    emit form->ZKTrackBar1->MouseUp(Qt::LeftButton, {}, {});
}

TEST_F(Playback, ASeekWhileStoppedMovesTheShownPlaceAndPlayStartsThere)
{
    const std::int64_t L = length();
    // While the thumb is held the elapsed time follows it and the engine stays.
    emit form->ZKTrackBar1->MouseDown(Qt::LeftButton, {}, {});
    EXPECT_TRUE(form->ThumbHeld);
    form->ZKTrackBar1->SetPosition(L / 2);
    form->TmrCaptionTimer();
    EXPECT_EQ(position(), 0);
    EXPECT_EQ(form->txtElasped->text().toStdString(),
        TimeText(RoundSeconds(BASS_ChannelBytes2Seconds(form->Player.StreamHandle(), static_cast<std::uint64_t>(L / 2)))));
    emit form->ZKTrackBar1->MouseUp(Qt::LeftButton, {}, {});
    EXPECT_FALSE(form->ThumbHeld);
    EXPECT_EQ(position(), L / 2 / 4 * 4);

    // Other buttons do nothing.
    emit form->ZKTrackBar1->MouseDown(Qt::RightButton, {}, {});
    EXPECT_FALSE(form->ThumbHeld);
    form->ZKTrackBar1->SetPosition(L / 4);
    emit form->ZKTrackBar1->MouseUp(Qt::RightButton, {}, {});
    EXPECT_EQ(position(), L / 2 / 4 * 4);

    run(form->ActPlay);
    ASSERT_TRUE(waitFor([&] { return position() > L / 2; }));
    run(form->ActStop);
}

TEST_F(Playback, MuteSilencesTheStreamAndRestoresItsVolume)
{
    auto volume = [&] {
        int v = -1;
        BASS_ChannelGetAttributes(form->Player.StreamHandle(), nullptr, &v, nullptr);
        return v;
    };
    auto muteColor = [&] { return form->txtMute->palette().color(QPalette::WindowText); };
    const QColor lime(0, 255, 0), green(0, 128, 0);
    EXPECT_EQ(muteColor(), green);

    BASS_ChannelSetAttributes(form->Player.StreamHandle(), -1, 40, -1);
    run(form->ActMute);
    EXPECT_TRUE(form->ActMute->isChecked());
    EXPECT_EQ(form->Player.SavedVolume(), 40);
    EXPECT_EQ(volume(), 0);
    EXPECT_EQ(muteColor(), lime);

    // A song opened while Mute is on starts silent; switching Mute off gives it the
    // volume saved from the song before.
    form->edSongPicked(1);
    ASSERT_TRUE(form->Player.StreamOpen());
    EXPECT_EQ(volume(), 0);
    QTest::mouseClick(form->txtMute, Qt::LeftButton);
    EXPECT_FALSE(form->ActMute->isChecked());
    EXPECT_EQ(volume(), 40);
    EXPECT_EQ(muteColor(), green);
}

TEST_F(Playback, MuteWithNoSongOpenSavesFullVolume)
{
    form->Player.CloseSong();
    form->ActMuteExecute();
    EXPECT_TRUE(form->ActMute->isChecked());
    EXPECT_EQ(form->Player.SavedVolume(), 100);
    EXPECT_EQ(form->txtMute->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    form->edSongPicked(1);
    int v = -1;
    BASS_ChannelGetAttributes(form->Player.StreamHandle(), nullptr, &v, nullptr);
    EXPECT_EQ(v, 0);
    form->ActMuteExecute();
    BASS_ChannelGetAttributes(form->Player.StreamHandle(), nullptr, &v, nullptr);
    EXPECT_EQ(v, 100);
}

} // namespace
