// The commands on the window: the playback rule as the window applies it, the Play
// and Pause images, keys and buttons of disabled commands, the tool bar and the
// pop-up menu.
#include "PlayerKit.h"

#include "ZKTrackBar.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace {

// The enabled state of every command the playback rule sets, and of the track bar.
struct Enabled {
    bool play, pause, stop, load, edit, clear, rewind, fastForward, prevAlbum, prevSong, nextSong, nextAlbum, mute,
        trackBar;
    bool operator==(const Enabled&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Enabled& e)
{
    return out << "play " << e.play << " pause " << e.pause << " stop " << e.stop << " load " << e.load << " edit "
               << e.edit << " clear " << e.clear << " rewind " << e.rewind << " ff " << e.fastForward
               << " prevAlbum " << e.prevAlbum << " prevSong " << e.prevSong << " nextSong " << e.nextSong
               << " nextAlbum " << e.nextAlbum << " mute " << e.mute << " trackBar " << e.trackBar;
}

class Commands : public PlayerTest {
protected:
    // Album A of two songs, album B of one.
    void loadLibrary()
    {
        addFiles({ { "Music/A/01.mp3", "tone44s_cbr128.mp3" }, { "Music/A/02.mp3", "tone44s_cbr128.mp3" },
            { "Music/B/01.mp3", "tone44s_cbr128.mp3" } });
        load();
        ASSERT_TRUE(form->Player.StreamOpen());
    }
    Enabled enabled()
    {
        form->ActPlayUpdate();
        return { form->ActPlay->isEnabled(), form->ActPause->isEnabled(), form->ActStop->isEnabled(),
            form->ActLoad->isEnabled(), form->ActEditPlayList->isEnabled(), form->ActClearList->isEnabled(),
            form->ActRewind->isEnabled(), form->ActFastForward->isEnabled(), form->ActPrevAlbum->isEnabled(),
            form->ActPrevSong->isEnabled(), form->ActNextSong->isEnabled(), form->ActNextAlbum->isEnabled(),
            form->ActMute->isEnabled(), form->ZKTrackBar1->isEnabled() };
    }
    void select(int album, int song)
    {
        form->edAlbumPicked(album);
        form->edSongPicked(song);
        ASSERT_EQ(selected(), std::make_pair(album, song));
    }
};

TEST_F(Commands, ThePlaybackRuleEnablesEachCommandFromTheStateOfTheWindow)
{
    //                                      play   pause  stop   load  edit   clear  rew    ff     pAlb   pSong  nSong  nAlb   mute  bar
    // No files: only Load and Mute, and Next Song with Loop on (where it does nothing).
    EXPECT_EQ(enabled(), (Enabled { false, false, false, true, false, false, false, false, false, false, false, false, true, false }));
    form->ActLoopExecute();
    EXPECT_EQ(enabled(), (Enabled { false, false, false, true, false, false, false, false, false, false, true, false, true, false }));
    form->ActNextSongExecute();
    EXPECT_EQ(selected(), std::make_pair(-1, -1));
    form->ActLoopExecute();

    loadLibrary();
    // The first song of the first album, stopped at its start, Loop off.
    EXPECT_EQ(enabled(), (Enabled { true, false, false, true, true, true, false, true, false, false, true, true, true, true }));
    // Loop on: the moves back wrap around.
    form->ActLoopExecute();
    EXPECT_EQ(enabled(), (Enabled { true, false, false, true, true, true, false, true, true, true, true, true, true, true }));
    form->ActLoopExecute();

    // The last song of the last album, playing past its start.
    select(1, 0);
    form->ActPlayExecute();
    ASSERT_TRUE(waitFor([&] {
        form->TmrCaptionTimer();
        return form->ZKTrackBar1->Position() > 0;
    }));
    form->ActPauseExecute();
    EXPECT_EQ(enabled(), (Enabled { true, true, true, true, true, true, true, true, true, false, false, false, true, true }));
    // Loop on: Next Song and Next Album lead round to the first album.
    form->ActLoopExecute();
    EXPECT_EQ(enabled(), (Enabled { true, true, true, true, true, true, true, true, true, true, true, true, true, true }));
    form->ActLoopExecute();

    // Shuffle on: the moves through the order are off; Next Song stays on until
    // every file has had its turn.
    form->ActShuffleExecute();
    EXPECT_EQ(enabled(), (Enabled { true, true, true, true, true, true, true, true, false, false, true, false, true, true }));
    form->PlayList.ShuffleHistory.Add(0, 0);
    EXPECT_TRUE(enabled().nextSong);
    form->PlayList.ShuffleHistory.Add(0, 1);
    EXPECT_FALSE(enabled().nextSong);
    form->ActLoopExecute();
    EXPECT_TRUE(enabled().nextSong);
}

TEST_F(Commands, PlayAndPauseShowTheImageOfTheirState)
{
    addFiles({ { "Music/A/01.mp3", "tone44s_cbr128.mp3" } });
    load();
    auto images = [&] {
        form->ActPlayUpdate();
        return std::make_pair(TFormMain::ImageIndex(form->ActPlay), TFormMain::ImageIndex(form->ActPause));
    };
    EXPECT_EQ(images(), std::make_pair(1, 3));
    form->ActPlayExecute();
    EXPECT_EQ(images(), std::make_pair(2, 3));
    form->ActPauseExecute();
    EXPECT_EQ(images(), std::make_pair(2, 4));
    EXPECT_EQ(form->ActPause->icon().cacheKey(), form->ilMenu[4].cacheKey());
    form->ActStopExecute();
    EXPECT_EQ(images(), std::make_pair(1, 3));
    EXPECT_EQ(form->ActPlay->icon().cacheKey(), form->ilMenu[1].cacheKey());
}

TEST_F(Commands, ADisabledCommandRunsFromNoKeyButtonOrMenuItem)
{
    addFiles({ { "Music/A/01.mp3", "tone44s_cbr128.mp3" } });
    load();
    form->activateWindow();
    // Keys reach the commands once the window is the active one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 5000));
    form->ActPlayUpdate();
    ASSERT_FALSE(form->ActPause->isEnabled());
    // F3 from the window, the tool bar's Pause button and the menu item.
    QTest::keyClick(form.get(), Qt::Key_F3);
    auto* pause = qobject_cast<QToolButton*>(form->ToolBar1->widgetForAction(form->ActPause));
    ASSERT_NE(pause, nullptr);
    QTest::mouseClick(pause, Qt::LeftButton);
    form->ActPause->trigger();
    EXPECT_EQ(form->Player.Playing(), 0);
    EXPECT_FALSE(form->Player.Paused());

    // Enabled, the same key and button work.
    form->ActPlayExecute();
    form->ActPlayUpdate();
    ASSERT_TRUE(form->ActPause->isEnabled());
    QTest::keyClick(form.get(), Qt::Key_F3);
    EXPECT_TRUE(form->Player.Paused());
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_FALSE(form->Player.Paused());
}

TEST_F(Commands, TheToolBarHoldsThePlaybackButtonsAGapAndTheMoves)
{
    EXPECT_EQ(form->ToolBar1->geometry(), QRect(8, 69, 196, 26));
    EXPECT_FALSE(form->ToolBar1->isMovable());
    const QList<QAction*> expected { form->ActPlay, form->ActPause, form->ActStop, form->ActLoad, nullptr,
        form->ActPrevSong, form->ActRewind, form->ActFastForward, form->ActNextSong };
    const QList<QAction*> actions = form->ToolBar1->actions();
    ASSERT_EQ(actions.size(), expected.size());
    int right = 0;
    for (qsizetype i = 0; i < actions.size(); ++i) {
        QWidget* widget = form->ToolBar1->widgetForAction(actions[i]);
        ASSERT_NE(widget, nullptr);
        // Left to right, without overlap, inside the bar.
        EXPECT_GE(widget->x(), right);
        right = widget->geometry().right() + 1;
        EXPECT_LE(right, form->ToolBar1->width());
        if (!expected[i]) {
            EXPECT_EQ(widget->width(), 8); // the gap
            continue;
        }
        SCOPED_TRACE(expected[i]->text().toStdString());
        EXPECT_EQ(actions[i], expected[i]);
        auto* button = qobject_cast<QToolButton*>(widget);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->autoRaise());
        EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(button->toolTip(), expected[i]->text());
    }
}

// The menu's entries, a separator as "-" and a submenu as ">" and its title.
QStringList entries(const QMenu* menu)
{
    QStringList out;
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator())
            out << QStringLiteral("-");
        else if (a->menu())
            out << QStringLiteral(">") + a->text();
        else
            out << a->text() + (a->isChecked() ? QStringLiteral(" [x]") : QString());
    }
    return out;
}

TEST_F(Commands, ThePopUpMenuListsEveryCommandInItsOrderWithTheChecks)
{
    form->ActLoopExecute();
    form->ActMuteExecute();
    EXPECT_EQ(entries(form->PUMain),
        (QStringList { "About", "-", "Play", "Pause", "Stop", "Load", "-", "Edit Play List", "Find...", "Clear List", "-",
            "Previous Album", "Previous Song", "Rewind", "Fast Forward", "Next Song", "Next Album", "-", "Mute [x]",
            ">Options", "-", "Minimize", "Restore", "-", "Web Site", "-", "E&xit" }));
    EXPECT_EQ(entries(form->MnOptions),
        (QStringList { "Loop [x]", "Shuffle", "Auto Play", "Include Sub Folders [x]", "Minimize to Tray [x]", "-",
            "Compact", "Inverted Elasped", "-", "Resume Position", "Gapless", "All Audio Formats" }));
    EXPECT_EQ(form->MnRestore, form->ActRestore);
    // Shown, the window offers Minimize; Restore is neither enabled nor the default.
    emit form->PUMain->aboutToShow();
    EXPECT_TRUE(form->ActMinimize->isEnabled());
    EXPECT_FALSE(form->ActRestore->isEnabled());
    EXPECT_EQ(form->PUMain->defaultAction(), nullptr);
    EXPECT_TRUE(form->ActExit->isEnabled());
    EXPECT_TRUE(form->ActAbout->isEnabled());
}

} // namespace
