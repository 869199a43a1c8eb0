// The moves through albums and songs by their keys, and what happens when a song
// plays to its end.
#include "PlayerKit.h"

#include "Bass.h"
#include "UDlgAbout.h"
#include "ZKTrackBar.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QTimer>

namespace {

// Fixture for moving between songs: its helpers put the window in a known state (active, Loop set,
// a place selected) before each key press or play-out, so a test does not depend on what an
// earlier step left behind.
class Navigation : public PlayerTest {
protected:
    // Paths returned by addFiles in the order given. The tables index into this list, so with
    // kThreeAlbums index 2 is B's first song and index 4 is C's only song.
    std::vector<std::string> files;

    void showActive()
    {
        // Key clicks only reach edSong while the window is active, so this waits up to 5000 ms for
        // activation.
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 5000));
    }
    // ActLoopExecute runs only when the checked state differs from the one asked for, so calling
    // this twice with the same value changes nothing.
    void setLoop(bool on)
    {
        if (form->ActLoop->isChecked() != on)
            form->ActLoopExecute();
    }
    // The album is picked first because the song index counts within the picked album's list.
    void goTo(int album, int song)
    {
        form->edAlbumPicked(album);
        form->edSongPicked(song);
        ASSERT_EQ(selected(), std::make_pair(album, song));
    }
    // Lets the song play out from its last tenth.
    void playToTheEnd()
    {
        run(form->ActPlay);
        // MouseDown first marks the thumb as held, so the new position is taken as a drag and
        // applied on MouseUp. For a length of 1000 bytes the thumb lands at 1000 - 100 = 900.
        emit form->ZKTrackBar1->MouseDown(Qt::LeftButton, {}, {});
        form->ZKTrackBar1->SetPosition(length() - length() / 10);
        emit form->ZKTrackBar1->MouseUp(Qt::LeftButton, {}, {});
    }
};

// Albums A (two songs), B (two songs) and C (one song).
const std::vector<std::pair<std::string, std::string>> kThreeAlbums = {
    { "Music/A/01_one.mp3", "tone44s_cbr128.mp3" },
    { "Music/A/02_two.mp3", "tone44s_noinfo.mp3" },
    { "Music/B/01_three.mp2", "tone44s_layer2.mp2" },
    { "Music/B/02_four.mp3", "tone22m_vbr.mp3" },
    { "Music/C/01_five.mp3", "tone8m_mpeg25.mp3" },
};

// The cases share one window and run in order. Each case sets Loop and its place itself, then
// checks the selection, the open file and both combo boxes.
TEST_F(Navigation, TheMoveKeysFollowTheWrapAroundTable)
{
    files = addFiles(kThreeAlbums);
    load();
    showActive();
    const struct {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        Qt::Key key;
        bool loop;
        // For "F9 from an album's last song", A/2 (0, 1) goes to B/1 (1, 0). That is file 2,
        // because A holds files 0 and 1.
        int album, song; // before
        int toAlbum, toSong;
        // In the cases marked disabled, the place and the file stay as they were.
        int file; // index of the file then open
    } cases[] = {
        { "F9 within an album", Qt::NoModifier, Qt::Key_F9, false, 0, 0, 0, 1, 1 },
        { "F9 from an album's last song", Qt::NoModifier, Qt::Key_F9, false, 0, 1, 1, 0, 2 },
        { "F9 at the very last song, Loop off: disabled", Qt::NoModifier, Qt::Key_F9, false, 2, 0, 2, 0, 4 },
        { "F9 at the very last song, Loop on", Qt::NoModifier, Qt::Key_F9, true, 2, 0, 0, 0, 0 },
        { "Ctrl+F9 at the last album, Loop off: disabled", Qt::ControlModifier, Qt::Key_F9, false, 2, 0, 2, 0, 4 },
        { "Ctrl+F9 opens the next album at its first song", Qt::ControlModifier, Qt::Key_F9, false, 0, 1, 1, 0, 2 },
        { "Ctrl+F9 at the last album, Loop on", Qt::ControlModifier, Qt::Key_F9, true, 2, 0, 0, 0, 0 },
        { "F6 within an album", Qt::NoModifier, Qt::Key_F6, false, 1, 1, 1, 0, 2 },
        { "F6 at an album's first song, Loop off: disabled", Qt::NoModifier, Qt::Key_F6, false, 1, 0, 1, 0, 2 },
        { "F6 at an album's first song, Loop on: the previous album's last song", Qt::NoModifier, Qt::Key_F6, true, 1,
            0, 0, 1, 1 },
        { "F6 at the very first song, Loop on: the last album's last song", Qt::NoModifier, Qt::Key_F6, true, 0, 0, 2,
            0, 4 },
        { "Ctrl+F6 opens the previous album at its first song", Qt::ControlModifier, Qt::Key_F6, false, 1, 1, 0, 0, 0 },
        { "Ctrl+F6 at the first album, Loop off: disabled", Qt::ControlModifier, Qt::Key_F6, false, 0, 1, 0, 1, 1 },
        { "Ctrl+F6 at the first album, Loop on", Qt::ControlModifier, Qt::Key_F6, true, 0, 1, 2, 0, 4 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setLoop(c.loop);
        goTo(c.album, c.song);
        // Action states are refreshed before the click, so a key whose action the rules disable
        // does nothing.
        form->ActPlayUpdate();
        QTest::keyClick(form->edSong, c.key, c.modifiers);
        EXPECT_EQ(selected(), std::make_pair(c.toAlbum, c.toSong));
        EXPECT_EQ(SongInfo.FileName, files[static_cast<std::size_t>(c.file)]);
        EXPECT_EQ(form->edAlbum->currentIndex(), c.toAlbum);
        EXPECT_EQ(form->edSong->currentIndex(), c.toSong);
    }
}

// With a single album, wrapping stays inside it: F9 at the last song goes to song 0, and F6 at
// song 0 goes back to song 1.
TEST_F(Navigation, OneAlbumWithLoopOnWrapsWithinTheAlbum)
{
    files = addFiles({ { "Solo/01_a.mp3", "tone44s_cbr128.mp3" }, { "Solo/02_b.mp3", "tone44s_noinfo.mp3" } });
    load("Solo");
    showActive();
    setLoop(true);
    goTo(0, 1);
    form->ActPlayUpdate();
    QTest::keyClick(form->edSong, Qt::Key_F9);
    EXPECT_EQ(selected(), std::make_pair(0, 0));
    EXPECT_EQ(SongInfo.FileName, files[0]);
    form->ActPlayUpdate();
    QTest::keyClick(form->edSong, Qt::Key_F6);
    EXPECT_EQ(selected(), std::make_pair(0, 1));
    EXPECT_EQ(SongInfo.FileName, files[1]);

    // The end of the last song goes on with the first, after the countdown.
    PaintedTexts modes(form->txtMode);
    // After the countdown, the end of song 1 with Loop on restarts from song 0. The "..." painted
    // into txtMode shows that the countdown ran.
    playToTheEnd();
    ASSERT_TRUE(waitFor([&] { return selected() == std::make_pair(0, 0) && form->Player.Playing() == 1; }));
    EXPECT_EQ(SongInfo.FileName, files[0]);
    EXPECT_TRUE(modes.texts().contains("..."));
    // A rising position shows that the new song really plays, not only that it is selected.
    ASSERT_TRUE(waitFor([&] { return position() > 0; }));
}

TEST_F(Navigation, AtTheEndOfASongTheNextOnePlaysAfterTheCountdown)
{
    files = addFiles(kThreeAlbums);
    load();
    goTo(0, 1);
    PaintedTexts modes(form->txtMode);
    // Fast Forward within the last tenth, here while paused: 16 bytes before the end;
    // the song then ends as soon as it plays on.
    run(form->ActPlay);
    ASSERT_TRUE(waitFor([&] { return position() > 0; }));
    run(form->ActPause);
    emit form->ZKTrackBar1->MouseDown(Qt::LeftButton, {}, {});
    // The thumb is placed at length minus a twentieth, inside the last tenth. From there Fast
    // Forward lands 16 bytes before the end instead of a full tenth further on.
    form->ZKTrackBar1->SetPosition(length() - length() / 20);
    emit form->ZKTrackBar1->MouseUp(Qt::LeftButton, {}, {});
    form->ActFastForwardExecute();
    EXPECT_EQ(position(), length() - 16);
    EXPECT_EQ(form->ZKTrackBar1->Position(), length() - 16);
    // The second Pause resumes play, so the song reaches its end almost at once.
    run(form->ActPause);

    // The next song, the first of the next album, is selected, counted down to and played.
    ASSERT_TRUE(waitFor([&] { return selected() == std::make_pair(1, 0) && form->Player.Playing() == 1; }));
    EXPECT_EQ(SongInfo.FileName, files[2]);
    // The advance saved the settings with the new place.
    form->FinishSettingsWrites();
    EXPECT_EQ(settings.value("ZK AMP SongFileList", "PosAlbum"), "1");
    EXPECT_EQ(settings.value("ZK AMP SongFileList", "PosSong"), "0");
    // Slot File5 holds files[4], the fifth file, so the saved list counts from 1.
    EXPECT_EQ(settings.value("ZK AMP SongFileList", "File5"), files[4]);
    EXPECT_TRUE(form->Player.StreamOpen());
    const QStringList& texts = modes.texts();
    // The countdown must paint three dots, then two, then one, so each later index must be greater
    // than the one before.
    const auto three = texts.indexOf("..."), two = texts.indexOf(".."), one = texts.indexOf(".");
    EXPECT_GE(three, 0);
    EXPECT_GT(two, three);
    EXPECT_GT(one, two);
    // Play shows the new song's channel mode.
    EXPECT_EQ(form->txtMode->text().toStdString(), SongInfo.ModeText);
    EXPECT_EQ(form->edAlbum->currentIndex(), 1);
    EXPECT_EQ(form->edSong->currentIndex(), 0);
    ASSERT_TRUE(waitFor([&] { return position() > 0; }));
}

TEST_F(Navigation, TheLastSongWithLoopOffStaysStoppedAtItsStartWithoutCountdown)
{
    files = addFiles(kThreeAlbums);
    load();
    goTo(2, 0);
    PaintedTexts modes(form->txtMode);
    playToTheEnd();
    ASSERT_TRUE(waitFor([&] { return form->Player.Playing() == 0; }));
    EXPECT_EQ(selected(), std::make_pair(2, 0));
    EXPECT_EQ(SongInfo.FileName, files[4]);
    EXPECT_TRUE(form->Player.StreamOpen());
    // At the end the engine and the bar both reset to 0, while the stream stays open on the same
    // song.
    EXPECT_EQ(position(), 0);
    EXPECT_EQ(form->ZKTrackBar1->Position(), 0);
    EXPECT_FALSE(form->TmrVU->isActive());
    EXPECT_FALSE(modes.texts().contains("."));
    // No advance, no save.
    EXPECT_EQ(settings.read(), "");
    // The next tick shows the song stopped at its start.
    ASSERT_TRUE(waitFor([&] { return form->windowTitle() == "ZK AMP 3.7 - [01 Five ]"; }));
    EXPECT_EQ(form->txtElasped->text(), "00:00");
}

// With Loop on, the end of C's only song crosses albums back to A's first song (0, 0), which is
// file 0.
TEST_F(Navigation, WithLoopOnTheLastSongLeadsToTheFirstSongOfTheFirstAlbum)
{
    files = addFiles(kThreeAlbums);
    load();
    setLoop(true);
    goTo(2, 0);
    playToTheEnd();
    ASSERT_TRUE(waitFor([&] { return selected() == std::make_pair(0, 0) && form->Player.Playing() == 1; }));
    EXPECT_EQ(SongInfo.FileName, files[0]);
}

} // namespace
