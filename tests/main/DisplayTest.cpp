// The display panel, the caption, the times and the window's controls, keys and
// labels; the engine's start and release with the window.
#include "PlayerKit.h"

#include "Bass.h"
#include "Gauges.h"
#include "ModalHelper.h"
#include "UDlgAbout.h"
#include "ZKTrackBar.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstring>

namespace {

// Lime shows an option that is on, green one that is off, and red is the mode text.
const QColor kLime(0, 255, 0), kGreen(0, 128, 0), kRed(255, 0, 0);

// The colour that a label draws its text in, read from its palette.
QColor textColor(const QLabel* label)
{
    return label->palette().color(QPalette::WindowText);
}

// Window fixture whose helper loads a two-song album and keeps the paths for tests that change
// files on disk.
class Display : public PlayerTest {
protected:
    std::vector<std::string> files;

    void loadTwoSongs()
    {
        files = addFiles(
            { { "Music/A/01_one.mp3", "tone44s_cbr128.mp3" }, { "Music/A/02_two.mp3", "tone44s_noinfo.mp3" } });
        load();
        // load() is expected to open the first song without playing it.
        ASSERT_TRUE(form->Player.StreamOpen());
    }
};

TEST_F(Display, ThePanelTheMeterAndThePositionBarStandAtTheirDesignPlaces)
{
    // Sizes and places are in pixels, relative to the parent; the labels below are placed relative
    // to this 196 by 44 panel.
    EXPECT_EQ(form->PnlDisplay->geometry(), QRect(8, 8, 196, 44));
    EXPECT_EQ(form->PnlDisplay->palette().color(QPalette::Window), QColor(0, 0, 0));
    const struct {
        const QLabel* label;
        QPoint place;
        int pixelSize;
        bool bold;
        QColor color;
        Qt::Alignment align;
        const char* text;
    } labels[] = {
        { form->txtElasped, { 5, 4 }, 16, true, kLime, Qt::AlignLeft, "00:00" },
        { form->txtDuration, { 145, 4 }, 16, true, kLime, Qt::AlignRight, "00:00" },
        { form->txtMode, { 53, 8 }, 11, true, kRed, Qt::AlignHCenter, "" },
        { form->txtMute, { 5, 27 }, 11, false, kGreen, Qt::AlignLeft, "Mute" },
        { form->txtLoop, { 52, 27 }, 11, false, kGreen, Qt::AlignLeft, "Loop" },
        { form->txtShuffle, { 93, 27 }, 11, false, kGreen, Qt::AlignLeft, "Shuffle" },
        { form->txtAutoPlay, { 144, 27 }, 11, false, kGreen, Qt::AlignRight, "Auto Play" },
    };
    // Each label is checked for its parent, font, colour, alignment, text and fit.
    for (const auto& l : labels) {
        SCOPED_TRACE(l.text);
        EXPECT_EQ(l.label->parentWidget(), form->PnlDisplay);
        EXPECT_EQ(l.label->font().pixelSize(), l.pixelSize);
        EXPECT_EQ(l.label->font().bold(), l.bold);
        EXPECT_EQ(textColor(l.label), l.color);
        EXPECT_TRUE(l.label->alignment() & l.align);
        EXPECT_EQ(l.label->text(), l.text);
        // Text is never cut: a label is at least as wide as its text and lies inside the panel.
        EXPECT_GE(l.label->width(), l.label->fontMetrics().horizontalAdvance(l.label->text()));
        // Panel-local rectangle: no label may stick out of the black panel.
        EXPECT_TRUE(QRect(0, 0, 196, 44).contains(l.label->geometry()));
        // Right-aligned labels are checked by their right edge. QRect::right() is left plus width
        // minus 1, so place.x()+45 means a 46-pixel box: txtDuration at 145 ends at 190.
        if (l.align & Qt::AlignRight)
            EXPECT_EQ(l.label->geometry().right(), l.place.x() + 45);
        else
            EXPECT_EQ(l.label->pos(), l.place);
    }
    EXPECT_EQ(form->txtMode->size(), QSize(88, 13));
    // These labels react to clicks, so they show the pointing-hand cursor.
    for (const QLabel* clickable : { form->txtElasped, form->txtMute, form->txtLoop, form->txtAutoPlay })
        EXPECT_EQ(clickable->cursor().shape(), Qt::PointingHandCursor);

    const QColor highlight = form->palette().color(QPalette::Highlight);
    const QColor face = form->palette().color(QPalette::Button);
    EXPECT_EQ(form->Gauge1->geometry(), QRect(8, 53, 96, 9));
    EXPECT_EQ(form->Gauge2->geometry(), QRect(108, 53, 96, 9));
    // Both gauges run from 0 to 128 and draw no text.
    for (const TGauge* g : { form->Gauge1, form->Gauge2 }) {
        EXPECT_EQ(g->MinValue(), 0);
        EXPECT_EQ(g->MaxValue(), 128);
        EXPECT_FALSE(g->ShowText());
    }
    // The gauges swap their back and fore colours; with Gauge1 at 128 and Gauge2 at 0 below, both
    // show only the button face at start-up.
    EXPECT_EQ(form->Gauge1->BackColor(), highlight);
    EXPECT_EQ(form->Gauge1->ForeColor(), face);
    EXPECT_EQ(form->Gauge2->BackColor(), face);
    EXPECT_EQ(form->Gauge2->ForeColor(), highlight);
    // Empty at start-up.
    EXPECT_EQ(form->Gauge1->Progress(), 128);
    EXPECT_EQ(form->Gauge2->Progress(), 0);

    EXPECT_EQ(form->PnlTrackBar->geometry(), QRect(8, 102, 196, 26));
    EXPECT_EQ(form->ZKTrackBar1->parentWidget(), form->PnlTrackBar);
    // Inset by 2 pixels on each side of its 196 by 26 panel.
    EXPECT_EQ(form->ZKTrackBar1->geometry(), QRect(2, 2, 192, 22));
    EXPECT_EQ(form->ZKTrackBar1->focusPolicy(), Qt::NoFocus);
    // Nothing to play: the bar takes no mouse.
    EXPECT_FALSE(form->ZKTrackBar1->isEnabled());
    // The caption tick runs every 500 ms from start-up, even with nothing loaded; the VU timer is
    // checked only for its 10 ms interval.
    EXPECT_TRUE(form->TmrCaption->isActive());
    EXPECT_EQ(form->TmrCaption->interval(), 500);
    EXPECT_EQ(form->TmrVU->interval(), 10);
}

TEST_F(Display, CommandsHaveTheirCaptionsKeysAndMenuPlaces)
{
    // An image of -1 means no icon; an empty tool tip means only the status tip is checked, and it
    // must be empty.
    const struct {
        QAction* action;
        const char* caption;
        QKeySequence key;
        const char* category;
        int image;
        const char* toolTip;
        const char* statusTip;
    } commands[] = {
        { form->ActAbout, "About", Qt::Key_F1, "", 0, "", "" },
        { form->ActPlay, "Play", Qt::Key_F2, "Play", 1, "Play", "Play" },
        { form->ActPause, "Pause", Qt::Key_F3, "Play", 3, "Pause", "Pause" },
        { form->ActStop, "Stop", Qt::Key_F4, "Play", 5, "Stop", "Stop" },
        { form->ActLoad, "Load", Qt::Key_F5, "Play", 6, "Load", "Load" },
        { form->ActEditPlayList, "Edit Play List", Qt::CTRL | Qt::Key_E, "Play", -1, "", "" },
        { form->ActClearList, "Clear List", {}, "Play", -1, "", "" },
        { form->ActPrevAlbum, "Previous Album", Qt::CTRL | Qt::Key_F6, "Play", -1, "", "" },
        { form->ActPrevSong, "Previous Song", Qt::Key_F6, "Play", 7, "Previous Song", "Previous Song" },
        { form->ActRewind, "Rewind", Qt::Key_F7, "Play", 8, "Rewind", "Rewind" },
        { form->ActFastForward, "Fast Forward", Qt::Key_F8, "Play", 9, "Fast Forward", "Fast Forward" },
        { form->ActNextSong, "Next Song", Qt::Key_F9, "Play", 10, "Next Song", "Next Song" },
        { form->ActNextAlbum, "Next Album", Qt::CTRL | Qt::Key_F9, "Play", -1, "", "" },
        { form->ActMute, "Mute", Qt::Key_F10, "Play", -1, "", "" },
        { form->ActLoop, "Loop", {}, "Options", -1, "", "" },
        { form->ActShuffle, "Shuffle", {}, "Options", -1, "", "" },
        { form->ActAutoPlay, "Auto Play", {}, "Options", -1, "", "" },
        { form->ActInclSubFolders, "Include Sub Folders", {}, "Options", -1, "", "" },
        { form->ActMinimizeToTray, "Minimize to Tray", {}, "Options", -1, "", "" },
        { form->ActCompact, "Compact", Qt::Key_F11, "Options", -1, "", "" },
        { form->ActInvElasped, "Inverted Elasped", Qt::Key_F12, "Options", -1, "", "" },
        { form->ActMinimize, "Minimize", {}, "Form", 12, "", "" },
        { form->ActRestore, "Restore", {}, "Form", 13, "", "" },
        { form->ActExit, "E&xit", {}, "Form", 14, "Exit", "Quits the application" },
        { form->ActWebSite, "Web Site", {}, "", 15, "Web Site", "Browse to this application web site" },
        { form->ActResumePosition, "Resume Position", {}, "Options", -1, "", "" },
        { form->ActGapless, "Gapless", {}, "Options", -1, "", "" },
        { form->ActAllFormats, "All Audio Formats", {}, "Options", -1, "", "" },
        { form->ActFind, "Find...", Qt::CTRL | Qt::Key_F, "Play", -1, "", "" },
    };
    // The action list holds the commands in the table's order.
    ASSERT_EQ(form->ActionList1.size(), static_cast<qsizetype>(std::size(commands)));
    for (std::size_t i = 0; i < std::size(commands); ++i) {
        const auto& c = commands[i];
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(form->ActionList1[static_cast<qsizetype>(i)], c.action);
        EXPECT_EQ(c.action->text(), c.caption);
        EXPECT_EQ(c.action->shortcut(), c.key);
        // WindowShortcut makes the keys work while any child of the window has focus, such as the
        // two lists.
        EXPECT_EQ(c.action->shortcutContext(), Qt::WindowShortcut);
        EXPECT_TRUE(form->actions().contains(c.action));
        EXPECT_EQ(TFormMain::Category(c.action), c.category);
        EXPECT_EQ(TFormMain::ImageIndex(c.action), c.image);
        // Compared by cacheKey, so the action must carry the very icon held in ilMenu, not just a
        // picture that looks the same.
        if (c.image >= 0)
            EXPECT_EQ(c.action->icon().cacheKey(), form->ilMenu[c.image].cacheKey());
        else
            EXPECT_TRUE(c.action->icon().isNull());
        // QAction makes up a tool tip from its text when none is set, so the tool tip is compared
        // only where the table gives one.
        if (*c.toolTip) {
            EXPECT_EQ(c.action->toolTip(), c.toolTip);
            EXPECT_EQ(c.action->statusTip(), c.statusTip);
        } else {
            EXPECT_TRUE(c.action->statusTip().isEmpty());
        }
    }
    // The Options submenu shows image 11.
    EXPECT_EQ(form->MnOptions->icon().cacheKey(), form->ilMenu[11].cacheKey());
    // Sixteen images, each drawn at 16 pixels and at 32 for dense screens.
    ASSERT_EQ(form->ilMenu.size(), 16);
    // A device pixel ratio of 2 must give a real 32-pixel image, not a blown-up 16-pixel one.
    for (const QIcon& icon : form->ilMenu) {
        EXPECT_EQ(icon.pixmap(QSize(16, 16), 1.0).size(), QSize(16, 16));
        EXPECT_EQ(icon.pixmap(QSize(16, 16), 2.0).size(), QSize(32, 32));
    }
    const QList<QAction*> menu = form->PUMain->actions();
    for (QAction* a : { form->ActPlay, form->ActPause, form->ActStop, form->ActPrevAlbum, form->ActPrevSong,
             form->ActRewind, form->ActFastForward, form->ActNextSong, form->ActNextAlbum, form->ActMute })
        EXPECT_TRUE(menu.contains(a)) << a->text().toStdString();
    // Only order pairs are checked, so other entries and separators may lie between them.
    EXPECT_LT(menu.indexOf(form->ActPlay), menu.indexOf(form->ActLoad));
    EXPECT_LT(menu.indexOf(form->ActPrevAlbum), menu.indexOf(form->ActNextAlbum));
    // The Options submenu: the seven options, with Compact and Inverted Elasped
    // after a separator; Include Sub Folders and Minimize to Tray start checked.
    QList<QAction*> options = form->MnOptions->actions();
    // Ten options and two separators. The separator at 8 is removed before the one at 5, so index
    // 5 still points at the right entry.
    ASSERT_EQ(options.size(), 12);
    EXPECT_TRUE(options[5]->isSeparator());
    EXPECT_TRUE(options[8]->isSeparator());
    options.removeAt(8);
    options.removeAt(5);
    // So the separators follow Minimize to Tray and Inverted Elasped.
    EXPECT_EQ(options,
        (QList<QAction*> { form->ActLoop, form->ActShuffle, form->ActAutoPlay, form->ActInclSubFolders,
            form->ActMinimizeToTray, form->ActCompact, form->ActInvElasped, form->ActResumePosition,
            form->ActGapless, form->ActAllFormats }));
    for (QAction* a : options) {
        SCOPED_TRACE(a->text().toStdString());
        EXPECT_TRUE(a->isCheckable());
        EXPECT_EQ(a->isChecked(), a == form->ActInclSubFolders || a == form->ActMinimizeToTray);
    }

    // The pop-up menu runs the playback rule as it opens.
    form->ActPlay->setEnabled(true);
    // Sending aboutToShow runs the rule without showing the menu; with nothing loaded it turns
    // Play off again.
    emit form->PUMain->aboutToShow();
    EXPECT_FALSE(form->ActPlay->isEnabled());
}

TEST_F(Display, TheRulesRunWhenTheProgramFallsIdle)
{
    loadTwoSongs();
    // Right after load() the rules have not run yet; they run only once the event loop falls idle.
    EXPECT_FALSE(form->ActPlay->isEnabled()); // as the rules last left it: no files
    ASSERT_TRUE(waitFor([&] { return form->ActPlay->isEnabled(); }));
    EXPECT_TRUE(form->ActNextSong->isEnabled());
    EXPECT_TRUE(form->ZKTrackBar1->isEnabled());
    // The first song of the first album has nothing before it.
    EXPECT_FALSE(form->ActPrevSong->isEnabled());
}

TEST_F(Display, TheCaptionScrollsWhilePlayingOrPausedAndRestsWhenStopped)
{
    loadTwoSongs();
    // The song part is the name plus a space, "01 One ", inside the brackets.
    EXPECT_EQ(form->windowTitle(), "ZK AMP 3.7 - [01 One ]");
    run(form->ActPlay);
    // Each 500 ms tick moves the first character to the end: "01 One " becomes "1 One 0", then "
    // One 01".
    ASSERT_TRUE(waitFor([&] { return form->windowTitle() == "ZK AMP 3.7 - [1 One 0]"; }));
    ASSERT_TRUE(waitFor([&] { return form->windowTitle() == "ZK AMP 3.7 - [ One 01]"; }));
    run(form->ActPause);
    // Paused, it keeps scrolling one more step to "One 01 ".
    ASSERT_TRUE(waitFor([&] { return form->windowTitle() == "ZK AMP 3.7 - [One 01 ]"; }));
    run(form->ActStop);
    // Stop puts the name back at its start.
    ASSERT_TRUE(waitFor([&] { return form->windowTitle() == "ZK AMP 3.7 - [01 One ]"; }));
}

TEST_F(Display, AOneCharacterNameScrollsInPlace)
{
    addFiles({ { "Music/Solo/x.mp3", "tone44s_cbr128.mp3" } });
    load();
    EXPECT_EQ(form->windowTitle(), "ZK AMP 3.7 - [X ]");
    run(form->ActPlay);
    // "X " turns into " X" and back, so a one-letter name swaps with its space on each tick.
    ASSERT_TRUE(waitFor([&] { return form->windowTitle() == "ZK AMP 3.7 - [ X]"; }));
    ASSERT_TRUE(waitFor([&] { return form->windowTitle() == "ZK AMP 3.7 - [X ]"; }));
    ASSERT_TRUE(waitFor([&] { return form->windowTitle() == "ZK AMP 3.7 - [ X]"; }));
    run(form->ActStop);
}

TEST_F(Display, ElapsedAndInvertedTimes)
{
    loadTwoSongs();
    // The two-second song: its length and position in whole seconds.
    EXPECT_EQ(form->txtDuration->text(), "00:02");
    EXPECT_EQ(form->txtElasped->text(), "00:00");
    // Inverted Elasped shows the remaining time at once; a click on the time switches it.
    QTest::mouseClick(form->txtElasped, Qt::LeftButton);
    EXPECT_TRUE(form->ActInvElasped->isChecked());
    // 2 seconds remain, shown as 00:02.
    EXPECT_EQ(form->txtElasped->text(), "00:02");
    // Fast forward moves on 0.2 s; 1.8 s remain, which rounds to 00:02.
    form->ActFastForwardExecute(); // 0.2 s: 1.8 s remain
    EXPECT_EQ(form->txtElasped->text(), "00:02");
    // The move is wrapped in the bar's MouseDown and MouseUp signals, as a drag by the user would
    // be.
    emit form->ZKTrackBar1->MouseDown(Qt::LeftButton, {}, {});
    form->ZKTrackBar1->SetPosition(form->ZKTrackBar1->Max() * 3 / 4); // 0.5 s remain: rounds to 0
    emit form->ZKTrackBar1->MouseUp(Qt::LeftButton, {}, {});
    EXPECT_EQ(form->txtElasped->text(), "00:00");
    form->ActInvElaspedExecute();
    EXPECT_FALSE(form->ActInvElasped->isChecked());
    EXPECT_EQ(form->txtElasped->text(), "00:02"); // 1.5 s elapsed: rounds to 2
}

TEST_F(Display, TheOptionLabelsSwitchTheirOptionsAndShowThemInColour)
{
    const struct {
        QLabel* label;
        QAction* option;
    } labels[] = { { form->txtLoop, form->ActLoop }, { form->txtShuffle, form->ActShuffle },
        { form->txtAutoPlay, form->ActAutoPlay }, { form->txtMute, form->ActMute } };
    // Each label is clicked twice, and the option and its colour must follow each click.
    for (const auto& l : labels) {
        SCOPED_TRACE(l.option->text().toStdString());
        // Labels run the handler whether or not the command is enabled.
        l.option->setEnabled(false);
        QTest::mouseClick(l.label, Qt::LeftButton);
        EXPECT_TRUE(l.option->isChecked());
        EXPECT_EQ(textColor(l.label), kLime);
        QTest::mouseClick(l.label, Qt::LeftButton);
        EXPECT_FALSE(l.option->isChecked());
        EXPECT_EQ(textColor(l.label), kGreen);
    }
}

TEST_F(Display, FunctionKeysWorkFromTheListsWhichNeverDropDownOnF4)
{
    loadTwoSongs();
    form->activateWindow();
    // Window shortcuts fire only in the active window, so the test waits for that first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 5000));
    form->edSong->setFocus();
    // ActPlayUpdate is called before each key, because the rules otherwise run only when idle and
    // the keys of disabled commands do nothing.
    form->ActPlayUpdate();
    // Stopped, so Stop is off; F4 must then neither stop playback nor open either list.
    ASSERT_FALSE(form->ActStop->isEnabled());
    QTest::keyClick(form->edSong, Qt::Key_F4);
    EXPECT_FALSE(form->edSong->view()->isVisible());
    QTest::keyClick(form->edAlbum, Qt::Key_F4);
    EXPECT_FALSE(form->edAlbum->view()->isVisible());

    form->ActPlayUpdate();
    QTest::keyClick(form->edSong, Qt::Key_F2);
    // Playing() gives an int, which is 1 while playing here.
    EXPECT_EQ(form->Player.Playing(), 1);
    form->ActPlayUpdate();
    QTest::keyClick(form->edSong, Qt::Key_F3);
    EXPECT_TRUE(form->Player.Paused());
    form->ActPlayUpdate();
    QTest::keyClick(form->edAlbum, Qt::Key_F4);
    // With Stop now enabled, F4 stops playback and still leaves the list closed.
    EXPECT_EQ(form->Player.Playing(), 0);
    EXPECT_FALSE(form->edAlbum->view()->isVisible());
    QTest::keyClick(form->edSong, Qt::Key_F10);
    EXPECT_TRUE(form->ActMute->isChecked());
    QTest::keyClick(form->edSong, Qt::Key_F12);
    EXPECT_TRUE(form->ActInvElasped->isChecked());

    // A disabled command's key does nothing: no Pause while stopped.
    form->ActPlayUpdate();
    // Stopped, the rules turn Pause off, so F3 changes nothing.
    QTest::keyClick(form->edSong, Qt::Key_F3);
    EXPECT_FALSE(form->Player.Paused());
}

// What the caught message box showed, kept for checks once the box is closed.
struct BoxSeen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Holds seen by reference, so the ModalAnswer it returns must be destroyed before seen; it closes
// any modal it meets.
std::unique_ptr<ModalAnswer> answerBox(BoxSeen& seen)
{
    return std::make_unique<ModalAnswer>([&seen](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
        }
        w->close();
    });
}

TEST_F(Display, AMissingFileIsReportedAndLeavesThePlayerStoppedAndUsable)
{
    loadTwoSongs();
    run(form->ActPlay);
    ASSERT_TRUE(std::remove(files[1].c_str()) == 0);
    BoxSeen seen;
    {
        auto answer = answerBox(seen);
        // The second song's file has just been deleted, so picking it must bring up the error box.
        form->edSongPicked(1);
        ASSERT_TRUE(answer->answered());
    }
    EXPECT_EQ(seen.title, "Error");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.text, "\"" + QString::fromStdString(files[1]) + "\" doesn't exist.");
    EXPECT_FALSE(form->Player.StreamOpen());
    EXPECT_EQ(form->Player.Playing(), 0);
    EXPECT_EQ(form->txtElasped->text(), "00:00");
    EXPECT_EQ(form->txtDuration->text(), "00:00");
    // The selection stays on album 0, song 1, the pick that failed.
    EXPECT_EQ(selected(), std::make_pair(0, 1));
    // Stopped, the caption tick shows the song's name.
    ASSERT_TRUE(waitFor([&] { return form->windowTitle() == "ZK AMP 3.7 - [02 Two ]"; }));

    // A file that is there but holds no audio: no message, no stream.
    dir.write("Music/A/02_two.mp3", "not audio at all");
    // Song 0 is picked first, so song 1 is then opened again from its new bytes.
    form->edSongPicked(0);
    {
        auto answer = std::make_unique<ModalAnswer>([](QWidget* w) { w->close(); }, 300);
        form->edSongPicked(1);
        // No modal box of any kind appears for a file that exists but holds no audio.
        EXPECT_FALSE(answer->answered());
    }
    EXPECT_FALSE(form->Player.StreamOpen());
    // The song information still names the file, though no stream is open.
    EXPECT_EQ(SongInfo.FileName, files[1]);

    // The first song still plays.
    form->edSongPicked(0);
    run(form->ActPlay);
    EXPECT_TRUE(form->Player.StreamOpen());
    // Playback of the first song goes on: the position moves past 0.
    ASSERT_TRUE(waitFor([&] { return position() > 0; }));
}

TEST(Engine, AFailedStartIsReportedAndLeavesPlayAndLoadDisabled)
{
    const SettingsFolder settings;
    // Another user of the engine holds it: the window cannot initialise it.
    ASSERT_NE(BASS_Init(-1, 44100, 0, nullptr), 0);
    BoxSeen seen;
    {
        TFormMain form;
        {
            auto answer = answerBox(seen);
            form.show();
            ASSERT_TRUE(answer->answered());
        }
        EXPECT_EQ(seen.title, "Error");
        EXPECT_TRUE(seen.text.startsWith("Cannot initialize the sound output.\n")) << seen.text.toStdString();
        // More text follows the fixed first line.
        EXPECT_GT(seen.text.size(), qsizetype(std::strlen("Cannot initialize the sound output.\n")));
        EXPECT_FALSE(form.Player.EngineStarted());
        // After a failed start, the caption tick never starts.
        EXPECT_FALSE(form.TmrCaption->isActive());
        form.ActPlayUpdate();
        EXPECT_FALSE(form.ActLoad->isEnabled());
        EXPECT_FALSE(form.ActPlay->isEnabled());
        form.close();
    }
    // Neither the close nor the window's end freed the engine it did not start.
    EXPECT_EQ(BASS_Init(-1, 44100, 0, nullptr), 0);
    BASS_Free();
}

TEST(Engine, TheWindowGivesTheEngineBackWhenClosedOrDestroyed)
{
    const SettingsFolder settings;
    // Once the window is closed and then destroyed, and once only destroyed: in both cases the
    // engine must be free again.
    for (bool close : { true, false }) {
        {
            TFormMain form;
            form.show();
            ASSERT_TRUE(form.Player.EngineStarted());
            if (close) {
                form.close();
                EXPECT_FALSE(form.TmrCaption->isActive());
            }
        }
        // A start that succeeds here shows that the window freed the engine; BASS_Free releases
        // this start before the next round.
        ASSERT_NE(BASS_Init(-1, 44100, 0, nullptr), 0) << (close ? "closed" : "destroyed");
        BASS_Free();
    }
}

} // namespace
