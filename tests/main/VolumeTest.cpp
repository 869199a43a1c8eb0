// The player's own volume in the window: the mouse wheel over the display panel and
// the level meter, the mode label that shows it for a second, Mute on top of it in
// what the output hands out, and its key in the settings file.
#include "PlayerKit.h"

#include "AudioTestKit.h"
#include "Bass.h"
#include "Gauges.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>
#include <cstring>

namespace {

// Turns the wheel over widget by angle eighths of a degree (120 a notch; away from
// the user is positive), as the window system delivers it to the widget under the
// mouse.
void wheel(QWidget* widget, int angle, bool inverted = false)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, inverted);
    QApplication::sendEvent(widget, &event);
}

class Volume : public PlayerTest {
protected:
    // The engine's output volume as per cent.
    static int engineVolume() { return static_cast<int>(std::lround(BASS_GetVolume() * 100)); }
};

TEST_F(Volume, TheWheelOverThePanelOrTheMeterStepsTheVolumeByFivePerCent)
{
    const struct {
        const char* name;
        QWidget* widget;
        int from;
        std::vector<int> angles; // one turn of the wheel each
        int to;
        bool inverted = false;
        bool shown = true; // the mode label shows the volume
    } cases[] = {
        { "a notch towards the user over the elapsed time", form->txtElasped, 100, { -120 }, 95 },
        { "a notch away over the mode label", form->txtMode, 95, { 120 }, 100 },
        { "over the Mute label", form->txtMute, 50, { -120, -120 }, 40 },
        { "over the panel's bare background", form->PnlDisplay, 50, { 240 }, 60 },
        { "over the left gauge", form->Gauge1, 70, { -360 }, 55 },
        { "over the right gauge", form->Gauge2, 70, { 120 }, 75 },
        { "no further than 100", form->Gauge2, 100, { 120 }, 100 },
        { "no further than 0", form->txtDuration, 5, { -360 }, 0 },
        { "between steps, up to the next multiple", form->txtAutoPlay, 33, { 120 }, 35 },
        { "between steps, down to the next multiple", form->txtLoop, 33, { -120 }, 30 },
        { "a fine wheel's parts make a notch", form->txtShuffle, 50, { 40, 40, 30, 10 }, 55 },
        { "half a notch and back does nothing", form->txtShuffle, 50, { 60, -60 }, 50, false, false },
        { "turning back forgets the part turned the other way", form->txtShuffle, 50, { 60, -120 }, 45 },
        { "a wheel set to scroll the other way", form->txtElasped, 50, { 120 }, 45, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form->Player.SetVolume(c.from);
        ASSERT_EQ(form->Player.Volume(), c.from);
        form->txtMode->clear();
        for (const int angle : c.angles)
            wheel(c.widget, angle, c.inverted);
        EXPECT_EQ(form->Player.Volume(), c.to);
        EXPECT_EQ(engineVolume(), c.to);
        // Every step shows where the volume stands, also at either end, within the
        // label's fixed width.
        EXPECT_EQ(form->txtMode->text(), c.shown ? QStringLiteral("Volume %1%").arg(c.to) : QString());
        EXPECT_LE(form->txtMode->fontMetrics().horizontalAdvance(form->txtMode->text()), form->txtMode->width());
    }

    // Elsewhere the wheel does what it always did.
    form->Player.SetVolume(50);
    for (QWidget* elsewhere : { static_cast<QWidget*>(form.get()), static_cast<QWidget*>(form->txtCopyright) })
        wheel(elsewhere, -120);
    EXPECT_EQ(form->Player.Volume(), 50);
}

TEST_F(Volume, TheModeLabelShowsTheVolumeForASecondThenWhatItShowedBefore)
{
    addFiles({ { "Music/A/01.mp3", "tone44s_cbr128.mp3" }, { "Music/A/02.mp3", "tone22m_vbr.mp3" } });
    load();
    // Stopped, the label is empty, and empty again after the second.
    ASSERT_EQ(form->txtMode->text(), "");
    wheel(form->txtElasped, -120);
    EXPECT_EQ(form->txtMode->text(), "Volume 95%");
    QElapsedTimer shown;
    shown.start();
    ASSERT_TRUE(waitFor([&] { return form->txtMode->text().isEmpty(); }));
    EXPECT_GE(shown.elapsed(), 900);

    // Playing, the channel mode; a second turn within the second shows the new
    // volume for a second from then, and then the mode, not the first volume.
    run(form->ActPlay);
    ASSERT_EQ(form->txtMode->text(), "Joint Stereo");
    wheel(form->Gauge1, -120);
    EXPECT_EQ(form->txtMode->text(), "Volume 90%");
    wheel(form->Gauge2, -120);
    EXPECT_EQ(form->txtMode->text(), "Volume 85%");
    shown.restart();
    ASSERT_TRUE(waitFor([&] { return form->txtMode->text() == "Joint Stereo"; }));
    EXPECT_GE(shown.elapsed(), 900);

    // The song changes within the second: the new song's mode shows at once and
    // stays, the old one never comes back.
    wheel(form->txtMode, 120);
    ASSERT_EQ(form->txtMode->text(), "Volume 90%");
    run(form->ActNextSong);
    ASSERT_EQ(form->Player.Playing(), 1);
    ASSERT_EQ(selected(), std::make_pair(0, 1));
    EXPECT_EQ(form->txtMode->text(), "Mono");
    EXPECT_FALSE(form->TmrVolume->isActive()) << "nothing is left to show again";

    // The song is closed within the second: the label stays empty.
    wheel(form->txtMode, 120);
    ASSERT_EQ(form->txtMode->text(), "Volume 95%");
    form->Player.CloseSong();
    EXPECT_EQ(form->txtMode->text(), "");
    EXPECT_FALSE(form->TmrVolume->isActive());
}

// Mute is the stream's volume and SavedVolume as designed, on top of the player's
// volume: the tone played at 50 % comes out at half on a desktop mixer's scale (an
// eighth of its samples), muted it is silent, and after Mute it is at 50 % again, not
// at full.
class VolumeOutput : public Volume {
protected:
    DiskOutput output { 2 };
    void SetUp() override
    {
        ASSERT_TRUE(output.ok());
        Volume::SetUp();
    }
};

TEST_F(VolumeOutput, MuteWorksOnTopOfTheVolume)
{
    addFiles({ { "Music/A/01.mp3", "tone44s_cbr128.mp3" } });
    load();
    for (int notch = 0; notch < 10; ++notch)
        wheel(form->txtElasped, -120);
    ASSERT_EQ(form->Player.Volume(), 50);

    const auto playThrough = [&] {
        run(form->ActPlay);
        ASSERT_EQ(form->Player.Playing(), 1);
        ASSERT_TRUE(waitFor([&] { return form->Player.Playing() == 0; })) << "the song ends";
    };
    playThrough();
    run(form->ActMute);
    ASSERT_TRUE(form->ActMute->isChecked());
    int streamVolume = -1;
    ASSERT_TRUE(BASS_ChannelGetAttributes(form->Player.StreamHandle(), nullptr, &streamVolume, nullptr));
    EXPECT_EQ(streamVolume, 0);
    EXPECT_EQ(form->Player.SavedVolume(), 100);
    // The volume itself stays, in the core and in the engine, and moves while muted.
    EXPECT_EQ(form->Player.Volume(), 50);
    EXPECT_EQ(engineVolume(), 50);
    wheel(form->Gauge1, 120);
    wheel(form->Gauge1, -120);
    playThrough();
    run(form->ActMute);
    ASSERT_FALSE(form->ActMute->isChecked());
    ASSERT_TRUE(BASS_ChannelGetAttributes(form->Player.StreamHandle(), nullptr, &streamVolume, nullptr));
    EXPECT_EQ(streamVolume, 100);
    playThrough();
    form->close();
    form.reset();

    const RefPcm ref = referenceDecode(fixturePath("tone44s_cbr128.mp3"));
    std::string half = ref.pcm; // at 50 %
    for (size_t i = 0; i + 1 < half.size(); i += 2) {
        int16_t v;
        std::memcpy(&v, &half[i], 2);
        v = static_cast<int16_t>(v / 8);
        std::memcpy(&half[i], &v, 2);
    }
    // Silence between and around the two halves: the muted play.
    EXPECT_TRUE(outputIsPieces(output.finish(), half, ref.frameBytes(), { { 0, half.size() }, { 0, half.size() } }));
}

// The volume is kept as Volume= in the options only while it is not 100; at 100 the
// file is what it always was, byte for byte. Start-up takes it back without showing it.
class VolumeSettings : public StartupTest { };

TEST_F(VolumeSettings, TheVolumeIsSavedOnlyWhileNotFullAndReadBackAtStartUp)
{
    dir.write("Music/A/01.mp3", silentLayer3(100));
    start();
    form->LoadFolder(dir.at("Music"));
    form->SaveSettings();
    const std::string full = settings.read();
    ASSERT_EQ(full.find("Volume"), std::string::npos) << full;

    form->Player.SetVolume(75);
    form->close();
    const std::string saved = settings.read();
    EXPECT_EQ(settings.value("ZK AMP Options", "Volume"), "75");
    // The options' last key, before the play list's section.
    EXPECT_LT(saved.find("InvElasped="), saved.find("Volume=75\r\n"));
    EXPECT_LT(saved.find("Volume=75\r\n"), saved.find("[ZK AMP SongFileList]"));
    EXPECT_EQ(saved.size(), full.size() + std::string("Volume=75\r\n").size());

    start();
    EXPECT_EQ(form->Player.Volume(), 75);
    EXPECT_EQ(static_cast<int>(std::lround(BASS_GetVolume() * 100)), 75);
    EXPECT_EQ(form->txtMode->text(), "") << "the start-up's volume is not news";
    EXPECT_FALSE(form->TmrVolume->isActive());

    // Back at 100, the key is gone and the file is the one saved before.
    form->Player.SetVolume(100);
    form->close();
    EXPECT_EQ(settings.read(), full);
}

} // namespace
