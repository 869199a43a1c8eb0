// The window's modes: the compact layout and back, the double click that switches
// it, minimising to the task bar or the notification area and restoring, keeping
// the window on the screen, Exit, Web Site and the notice line's mail, and the
// lists' long names.
#include "PlayerKit.h"

#include "Gauges.h"
#include "RXShell.h"

#include "IcoList.h"
#include "WindowModes.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

namespace {

QRect screenRect()
{
    return QGuiApplication::primaryScreen()->geometry();
}

// A desktop with a notification area, for the window's icon: the offscreen
// platform has none.
class TrayWithArea : public TRxTrayIcon {
public:
    using TRxTrayIcon::TRxTrayIcon;

protected:
    bool NotificationAreaAvailable() const override { return true; }
};

class WindowModes : public PlayerTest {
protected:
    void withNotificationArea() { form->UseTrayIcon(new TrayWithArea(form.get())); }
};

TEST(CompactPlace, TakesTheBandFromThePositionBarDownToTheNoticeLine)
{
    const struct {
        int height, noticeTop, trackBarTop;
        TCompactPlace expected;
    } cases[] = {
        { 212, 187, 102, { 127, 102 } }, // the design layout: 85 pixels shorter
        { 240, 187, 102, { 155, 102 } }, // an outer height with a title bar
        { 212, 102, 102, { 212, 102 } }, // already compact: nothing to take
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompactPlace(c.height, c.noticeTop, c.trackBarTop), c.expected) << c.height;
}

TEST(Hints, TheShortPartIsBeforeTheFirstBarTheLongPartAfterIt)
{
    const struct {
        const char *hint, *shortPart, *longPart;
    } cases[] = {
        { "Exit|Quits the application", "Exit", "Quits the application" },
        { "Play", "Play", "Play" },
        { "a|b|c", "a", "b|c" },
        { "|long", "", "long" },
        { "", "", "" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShortHint(QString::fromLatin1(c.hint)), c.shortPart) << c.hint;
        EXPECT_EQ(LongHint(QString::fromLatin1(c.hint)), c.longPart) << c.hint;
    }
}

TEST_F(WindowModes, CompactOnAndOffPutsBackTheExactHeightAndNoticeTop)
{
    EXPECT_EQ(form->size(), QSize(212, 212));
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(form->txtCopyright->geometry(), QRect(15, 187, 182, 13));
    EXPECT_FALSE(form->txtCopyright->text().isEmpty());
    EXPECT_EQ(form->txtCopyright->cursor().shape(), Qt::PointingHandCursor);

    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 20000));
    QTest::keyClick(form->edSong, Qt::Key_F11);
    ASSERT_TRUE(form->ActCompact->isChecked());
    EXPECT_EQ(form->size(), QSize(212, 127));
    EXPECT_EQ(form->txtCopyright->y(), 102);
    EXPECT_TRUE(form->PnlTrackBar->isHidden());
    // The lists keep the tool bar's visibility: shown, below the window's edge.
    EXPECT_FALSE(form->edAlbum->isHidden());
    EXPECT_FALSE(form->edSong->isHidden());
    EXPECT_GE(form->edAlbum->y(), form->height());

    QTest::keyClick(form->edSong, Qt::Key_F11);
    ASSERT_FALSE(form->ActCompact->isChecked());
    EXPECT_EQ(form->size(), QSize(212, 212));
    EXPECT_EQ(form->txtCopyright->y(), 187);
    EXPECT_FALSE(form->PnlTrackBar->isHidden());
}

TEST_F(WindowModes, CompactNearTheBottomIsFittedAndGrowsPastTheEdgeWhenSwitchedOff)
{
    const QRect screen = screenRect();
    // Compact, the window would still reach 27 pixels past the lower edge.
    const int top = screen.height() - 100;
    form->move(40, top);
    ASSERT_TRUE(waitFor([&] { return form->frameGeometry().top() == top; }));
    form->ActCompactExecute();
    EXPECT_EQ(form->frameGeometry().bottom() + 1, screen.height());
    const int compactTop = form->frameGeometry().top();
    EXPECT_EQ(form->height(), 127);
    form->ActCompactExecute();
    // Not fitted in this direction: the window grows downwards past the edge.
    EXPECT_EQ(form->frameGeometry().top(), compactTop);
    EXPECT_EQ(form->height(), 212);
    EXPECT_GT(form->frameGeometry().bottom() + 1, screen.height());
}

TEST_F(WindowModes, ADoubleClickOnTheBareBackgroundSwitchesCompactAndOnAControlDoesNot)
{
    // Control points: the panel's bare part, the mode label, a gauge, a list, the
    // tool bar's gap and the notice line.
    const QPoint onControls[] = { { 100, 46 }, { 100, 20 }, { 30, 57 }, { 100, 145 }, { 8 + 4 * 23 + 4, 80 },
        { 100, 192 } };
    for (const QPoint& p : onControls) {
        SCOPED_TRACE(p.x() * 1000 + p.y());
        ASSERT_NE(form->childAt(p), nullptr);
        QWidget* target = form->childAt(p);
        QTest::mouseDClick(target, Qt::LeftButton, {}, target->mapFrom(form.get(), p));
        EXPECT_FALSE(form->ActCompact->isChecked());
    }
    const QPoint bare(3, 100);
    ASSERT_EQ(form->childAt(bare), nullptr);
    QTest::mouseDClick(form.get(), Qt::LeftButton, {}, bare);
    EXPECT_TRUE(form->ActCompact->isChecked());
    EXPECT_EQ(form->height(), 127);
}

TEST_F(WindowModes, MinimisedToTheTaskBarTheWindowKeepsMinimizeAndSetsMinimised)
{
    form->ActMinimizeToTrayExecute();
    ASSERT_FALSE(form->ActMinimizeToTray->isChecked());
    form->ActMinimize->trigger();
    ASSERT_TRUE(form->isMinimized());
    EXPECT_TRUE(form->Minimised);
    form->ActMinimizeUpdate();
    EXPECT_FALSE(form->RxTrayIcon1->Active());
    EXPECT_TRUE(form->ActMinimize->isEnabled());
    EXPECT_FALSE(form->ActRestore->isEnabled());
    EXPECT_EQ(form->PUMain->defaultAction(), nullptr);
    EXPECT_TRUE(form->isVisible());

    // A second minimise changes nothing; the title bar's restore clears Minimised.
    form->ActMinimizeExecute();
    EXPECT_TRUE(form->Minimised);
    form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
    EXPECT_FALSE(form->Minimised);
    EXPECT_FALSE(form->isMinimized());
}

// The level tick feeds a meter nobody sees while the window is minimised or hidden in
// the notification area: it stops then, whatever state the player moves through
// meanwhile, and runs again, filling the meter, once the window is back.
TEST_F(WindowModes, TheLevelTickRunsOnlyWhileTheMeterCanBeSeen)
{
    withNotificationArea();
    addFiles({ { "Music/A/01.mp3", "tone44s_cbr128.mp3" } });
    load();
    form->ActPlayExecute();
    ASSERT_TRUE(form->TmrVU->isActive());
    struct Case {
        const char* name;
        bool toTray;
    } cases[] = { { "minimised to the task bar", false }, { "hidden in the notification area", true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (form->ActMinimizeToTray->isChecked() != c.toTray)
            form->ActMinimizeToTrayExecute();
        form->ActMinimizeExecute();
        ASSERT_TRUE(form->isMinimized());
        if (c.toTray) {
            ASSERT_TRUE(waitFor([&] { return form->isHidden(); }));
        }
        EXPECT_FALSE(form->TmrVU->isActive());
        // Pause and its resume out of sight leave it stopped; the caption tick runs on.
        form->ActPauseExecute();
        form->ActPauseExecute();
        ASSERT_EQ(form->Player.Playing(), 1);
        ASSERT_FALSE(form->Player.Paused());
        EXPECT_FALSE(form->TmrVU->isActive());
        EXPECT_TRUE(form->TmrCaption->isActive());
        // So does a restart.
        form->ActPlayExecute();
        EXPECT_FALSE(form->TmrVU->isActive());

        form->Gauge2->SetProgress(0);
        if (c.toTray)
            form->ActRestore->trigger();
        else
            form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
        ASSERT_FALSE(form->isMinimized());
        ASSERT_TRUE(form->isVisible());
        EXPECT_TRUE(form->TmrVU->isActive());
        EXPECT_TRUE(waitFor([&] { return form->Gauge2->Progress() > 0; })) << "the meter is not fed again";
    }
    // Stopped out of sight, the meter is emptied and stays stopped after the restore.
    form->ActMinimizeExecute();
    ASSERT_TRUE(waitFor([&] { return form->isHidden(); }));
    form->ActStopExecute();
    form->ActRestore->trigger();
    EXPECT_FALSE(form->TmrVU->isActive());
    EXPECT_EQ(form->Gauge2->Progress(), 0);
}

// What a window manager reports on a busy machine: while it maps a window that is being
// minimised it may report a restore and then the minimise again, and as it takes a hidden
// window off the screen it may report a restore. The window ends hidden in the
// notification area all the same, and only Restore brings it back.
TEST_F(WindowModes, StrayReportsOfTheWindowManagerLeaveTheWindowInTheNotificationArea)
{
    withNotificationArea();
    const auto report = [&](bool minimised) {
        form->setWindowState(minimised ? form->windowState() | Qt::WindowMinimized
                                       : form->windowState() & ~Qt::WindowMinimized);
    };
    // A restore and a minimise reported before the window had hidden itself.
    form->ActMinimizeExecute();
    report(false);
    report(true);
    ASSERT_TRUE(waitFor([&] { return form->isHidden(); }));
    EXPECT_TRUE(form->isMinimized());
    EXPECT_TRUE(form->RxTrayIcon1->Active());
    EXPECT_TRUE(form->RxTrayIcon1->Added());
    // A restore reported for the hidden window.
    report(false);
    EXPECT_TRUE(form->isHidden());
    EXPECT_TRUE(form->isMinimized());
    EXPECT_TRUE(form->Minimised);
    EXPECT_TRUE(form->RxTrayIcon1->Active());
    form->ActMinimizeUpdate();
    EXPECT_TRUE(form->ActRestore->isEnabled());
    // Restore brings it back, and a later minimise goes to the notification area again.
    form->ActRestore->trigger();
    EXPECT_FALSE(form->isHidden());
    EXPECT_FALSE(form->isMinimized());
    EXPECT_FALSE(form->RxTrayIcon1->Active());
    form->ActMinimizeExecute();
    EXPECT_TRUE(waitFor([&] { return form->isHidden(); }));
    EXPECT_TRUE(form->RxTrayIcon1->Active());
    form->ActRestore->trigger();
    EXPECT_FALSE(form->isHidden());
}

TEST_F(WindowModes, MinimisedToTheTrayRestoreBecomesTheDefaultAndTheIconAnimatesOnlyWhilePlaying)
{
    withNotificationArea();
    addFiles({ { "Music/A/01.mp3", "tone44s_cbr128.mp3" } });
    load();
    struct Case {
        const char* name;
        int playing; // 0 stopped, 1 playing, 2 paused
        bool animated;
    } cases[] = { { "stopped", 0, false }, { "playing", 1, true }, { "paused", 2, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->ActStopExecute();
        if (c.playing >= 1)
            form->ActPlayExecute();
        if (c.playing == 2)
            form->ActPauseExecute();
        form->ActMinimizeExecute();
        ASSERT_TRUE(form->isMinimized());
        EXPECT_TRUE(form->Minimised);
        EXPECT_TRUE(form->RxTrayIcon1->Active());
        EXPECT_TRUE(form->RxTrayIcon1->Added());
        EXPECT_EQ(form->RxTrayIcon1->Animated(), c.animated);
        // The window leaves the task bar once the minimise is through.
        ASSERT_TRUE(waitFor([&] { return form->isHidden(); }));
        form->ActMinimizeUpdate();
        EXPECT_FALSE(form->ActMinimize->isEnabled());
        EXPECT_TRUE(form->ActRestore->isEnabled());
        EXPECT_EQ(form->PUMain->defaultAction(), form->MnRestore);

        // Unchecking the option meanwhile changes nothing until the next minimise.
        form->ActMinimizeToTrayExecute();
        form->ActMinimizeUpdate();
        EXPECT_TRUE(form->RxTrayIcon1->Active());
        form->ActMinimizeToTrayExecute();

        form->ActRestore->trigger();
        EXPECT_FALSE(form->isMinimized());
        EXPECT_FALSE(form->isHidden());
        EXPECT_FALSE(form->Minimised);
        EXPECT_FALSE(form->RxTrayIcon1->Active());
        EXPECT_FALSE(form->RxTrayIcon1->Animated());
        form->ActMinimizeUpdate();
        EXPECT_TRUE(form->ActMinimize->isEnabled());
        EXPECT_FALSE(form->ActRestore->isEnabled());
        EXPECT_EQ(form->PUMain->defaultAction(), nullptr);
    }

    // Stop, pause or a song change in the tray end the animation; starting to play
    // again does not bring it back.
    form->ActStopExecute();
    form->ActPlayExecute();
    form->ActMinimizeExecute();
    ASSERT_TRUE(form->RxTrayIcon1->Animated());
    form->ActPauseExecute();
    EXPECT_FALSE(form->RxTrayIcon1->Animated());
    form->ActPauseExecute();
    EXPECT_EQ(form->Player.Playing(), 1);
    EXPECT_FALSE(form->RxTrayIcon1->Animated());
    form->ActRestoreExecute();

    // Restoring a shown window does nothing.
    form->ActRestoreExecute();
    EXPECT_FALSE(form->Minimised);
    EXPECT_FALSE(form->isMinimized());
}

TEST_F(WindowModes, TheTrayIconShowsTheCaptionAndADoubleClickOnItRestoresTheWindow)
{
    withNotificationArea();
    addFiles({ { "Music/A/01 A Song.mp3", "tone44s_cbr128.mp3" } });
    load();
    // The tooltip is the caption OpenSong set, not the scrolling one.
    EXPECT_EQ(form->RxTrayIcon1->Hint(), form->AppTitle + " - [01 A Song ]");
    EXPECT_EQ(form->RxTrayIcon1->PopupMenu(), form->PUMain);
    EXPECT_EQ(form->RxTrayIcon1->Icons().Count(), 3);
    EXPECT_FALSE(form->RxTrayIcon1->Icon().isNull());
    form->ActPlayExecute();
    form->ActMinimizeExecute();
    ASSERT_TRUE(form->RxTrayIcon1->Active());
    EXPECT_TRUE(form->RxTrayIcon1->Animated());
    EXPECT_EQ(form->RxTrayIcon1->Interval(), 150);
    ASSERT_TRUE(waitFor([&] { return form->isHidden(); }));

    QSystemTrayIcon* tray = form->RxTrayIcon1->TrayIcon();
    ASSERT_NE(tray, nullptr);
    // A left click does nothing; a double click runs Restore, the menu's default.
    emit tray->activated(QSystemTrayIcon::Trigger);
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->isMinimized());
    EXPECT_TRUE(form->isHidden());
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    ASSERT_TRUE(waitFor([&] { return !form->isMinimized() && !form->isHidden(); }));
    EXPECT_FALSE(form->Minimised);
    EXPECT_FALSE(form->RxTrayIcon1->Active());
    EXPECT_FALSE(form->RxTrayIcon1->Animated());
    EXPECT_EQ(form->Player.Playing(), 1);
}

TEST_F(WindowModes, WithoutANotificationAreaTheWindowStaysReachableOnTheTaskBar)
{
    // The offscreen platform has no notification area, as some desktops have none.
    ASSERT_TRUE(form->ActMinimizeToTray->isChecked());
    addFiles({ { "Music/A/01.mp3", "tone44s_cbr128.mp3" } });
    load();
    form->ActPlayExecute();
    form->ActMinimizeExecute();
    ASSERT_TRUE(form->isMinimized());
    EXPECT_TRUE(form->Minimised);
    EXPECT_FALSE(form->RxTrayIcon1->Active());
    EXPECT_FALSE(form->RxTrayIcon1->Added());
    EXPECT_FALSE(form->RxTrayIcon1->Animated());
    form->ActMinimizeUpdate();
    EXPECT_TRUE(form->ActMinimize->isEnabled());
    EXPECT_FALSE(form->ActRestore->isEnabled());
    // Never hidden, not even a moment later.
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isHidden());
    form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
    EXPECT_FALSE(form->Minimised);
}

TEST_F(WindowModes, ARestoreFitsTheWindowToTheScreen)
{
    const QRect screen = screenRect();
    form->ActMinimizeExecute();
    form->move(screen.width() - 50, -30);
    form->ActRestoreExecute();
    EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(screen.width() - form->frameGeometry().width(), 0));
}

// Catches the addresses the program hands to the desktop instead of opening them.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    explicit UrlCatcher(const QStringList& schemes)
        : m_schemes(schemes)
    {
        for (const QString& scheme : m_schemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlCatcher() override
    {
        for (const QString& scheme : m_schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }

private:
    QStringList m_schemes;
};

TEST_F(WindowModes, WebSiteOpensTheSiteAndTheNoticeLineAMailToTheDevelopers)
{
    UrlCatcher catcher({ QStringLiteral("https"), QStringLiteral("mailto") });
    form->ActWebSite->trigger();
    QTest::mouseClick(form->txtCopyright, Qt::LeftButton);
    ASSERT_EQ(catcher.opened.size(), 2);
    EXPECT_EQ(catcher.opened[0].scheme(), "https");
    EXPECT_EQ(catcher.opened[0], form->ActWebSite->data().toUrl());
    EXPECT_EQ(catcher.opened[1].scheme(), "mailto");
    EXPECT_FALSE(catcher.opened[1].path().isEmpty());
}

TEST_F(WindowModes, ExitClosesTheWindowWhichSavesTheSettings)
{
    form->ActCompactExecute();
    form->ActExit->trigger();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(settings.value("ZK AMP Options", "Compact"), "1");
}

TEST_F(WindowModes, LongNamesAreElidedClosedAndReadWholeOpen)
{
    const std::string longName(120, 'W');
    addFiles({ { "Music/" + longName + "/01 short.mp3", "tone44s_cbr128.mp3" },
        { "Music/" + longName + "/02 " + longName + ".mp3", "tone44s_cbr128.mp3" } });
    load();
    TNameComboBox* songs = form->edSong;
    const QFontMetrics metrics = songs->fontMetrics();
    // Short: whole.
    EXPECT_EQ(songs->ShownText(), songs->currentText());
    // Long: elided at the right with an ellipsis, within the room, never cut
    // through a letter: what stands before the ellipsis is the name's beginning.
    form->edSongPicked(1);
    const QString shown = songs->ShownText();
    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(songs->currentText().startsWith(shown.chopped(1)));
    EXPECT_LE(metrics.horizontalAdvance(shown), songs->TextRoom());
    EXPECT_GT(songs->TextRoom(), 100);
    // The open list is as wide as its widest name, up to the screen's width.
    const int widest = metrics.horizontalAdvance(songs->itemText(1));
    const int screenWidth = songs->screen()->availableGeometry().width();
    EXPECT_GE(songs->PopupListWidth(), std::min(widest + 2 * songs->view()->frameWidth(), screenWidth));
    EXPECT_LE(songs->PopupListWidth(), screenWidth);
    songs->showPopup();
    // The list has all the room the screen leaves beside the drop-down's frame.
    const int frame = songs->view()->window()->width() - songs->view()->width();
    EXPECT_GE(songs->view()->width(), std::min(widest, screenWidth - frame));
    EXPECT_LE(songs->view()->window()->width(), screenWidth);
    songs->hidePopup();
}

// The row of the list's entry `row` as the open drop-down paints it, as far as the
// list shows it.
QImage PaintedRow(const TNameComboBox* box, int row)
{
    QAbstractItemView* list = box->view();
    const QRect place = list->visualRect(box->model()->index(row, box->modelColumn())) & list->viewport()->rect();
    return list->viewport()->grab(place).toImage();
}

TEST_F(WindowModes, TheWidestNameOfAnOpenListThatFitsTheScreenIsShownWhole)
{
    // Many albums, one with a long name, none of them the one selected: the open list
    // is as wide as that name needs, with the room the row keeps beside its text.
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 23; ++i)
        files.push_back({ "Music/Pink Example/Album " + std::to_string(i) + "/01.mp3", "tone44s_cbr128.mp3" });
    files.push_back({ "Music/Pink Example/Wheels Of A Distant Summer Disc/01.mp3", "tone44s_cbr128.mp3" });
    addFiles(files);
    load();
    TNameComboBox* albums = form->edAlbum;
    const int row = albums->findText(QStringLiteral("Wheels Of A Distant Summer Disc"));
    ASSERT_GE(row, 0);
    ASSERT_NE(albums->currentIndex(), row);
    const int screenWidth = albums->screen()->availableGeometry().width();
    ASSERT_LT(albums->view()->fontMetrics().horizontalAdvance(albums->itemText(row)) * 2, screenWidth);

    albums->showPopup();
    QWidget* popup = albums->view()->window();
    ASSERT_NE(popup, form.get());
    const QImage shown = PaintedRow(albums, row);
    // The same row with room to spare: where the name was cut, its letters stand
    // elsewhere, or an ellipsis stands in their place.
    popup->setGeometry(popup->geometry().adjusted(0, 0, 200, 0));
    if (popup->layout())
        popup->layout()->activate();
    const QImage roomy = PaintedRow(albums, row);
    albums->hidePopup();
    ASSERT_GT(roomy.width(), shown.width());
    EXPECT_TRUE(shown == roomy.copy(0, 0, shown.width(), shown.height()))
        << "the name is cut in a list " << albums->view()->viewport()->width() << " pixels wide";
}

TEST_F(WindowModes, TheOpenListIsAsWideAsTheNamesItShowsNow)
{
    // A long list first, then an album of two short names: the open list must
    // shrink back, never keep the width of an earlier list.
    const std::string longName(120, 'W');
    addFiles({ { "Music/A " + longName + "/01 " + longName + ".mp3", "tone44s_cbr128.mp3" },
        { "Music/A " + longName + "/02 " + longName + ".mp3", "tone44s_cbr128.mp3" },
        { "Music/B/01 Sun.mp3", "tone44s_cbr128.mp3" }, { "Music/B/02 Rain.mp3", "tone44s_cbr128.mp3" } });
    load();
    TNameComboBox* songs = form->edSong;
    const int screenWidth = songs->screen()->availableGeometry().width();
    songs->showPopup();
    QWidget* popup = songs->view()->window();
    ASSERT_NE(popup, form.get());
    const int longWidth = popup->width();
    songs->hidePopup();
    EXPECT_GT(longWidth, songs->width());
    EXPECT_LE(longWidth, screenWidth);

    form->edAlbumPicked(1);
    ASSERT_EQ(songs->count(), 2);
    const int widest = std::max(songs->fontMetrics().horizontalAdvance(songs->itemText(0)),
        songs->fontMetrics().horizontalAdvance(songs->itemText(1)));
    ASSERT_LT(widest, songs->width());
    songs->showPopup();
    // As wide as the closed box: the names fit in it.
    EXPECT_EQ(popup->width(), songs->width());
    songs->hidePopup();

    // And wide again for a long list.
    form->edAlbumPicked(0);
    songs->showPopup();
    EXPECT_EQ(popup->width(), longWidth);
    songs->hidePopup();
}

} // namespace

#include "WindowModesTest.moc"
