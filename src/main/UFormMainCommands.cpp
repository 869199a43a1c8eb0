// The commands of the main window: their images, captions, keys and tips, the tool
// bar, the pop-up menu, the clickable labels and the enabling rules.
#include "UFormMain.h"

#include "DisplayColours.h"
#include "Gauges.h"
#include "NameComboBox.h"
#include "PlayRules.h"
#include "UZKApps.h"
#include "ZKTrackBar.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>

namespace {

// The command's image index and category travel with the action itself.
const char* const kImageIndexProperty = "zkImageIndex";
const char* const kCategoryProperty = "zkCategory";

// The image files of ilMenu, in index order.
const char* const kMenuImages[] = {
    "00-about", "01-play", "02-playing", "03-pause", "04-paused", "05-stop", "06-load", "07-previous",
    "08-rewind", "09-fast-forward", "10-next", "11-options", "12-minimize", "13-restore", "14-exit",
    "15-web-site",
};

} // namespace

int TFormMain::ImageIndex(const QAction* action)
{
    const QVariant index = action->property(kImageIndexProperty);
    return index.isValid() ? index.toInt() : -1;
}

QString TFormMain::Category(const QAction* action)
{
    return action->property(kCategoryProperty).toString();
}

void TFormMain::CreateImages()
{
    // Each image comes at 16 pixels and, for dense screens, at 32 (its "@2x" file).
    // Both are added: QIcon looks for the larger one by itself only when the first
    // screen is dense, and the window may move to a dense screen later.
    for (const char* name : kMenuImages) {
        QIcon icon;
        icon.addFile(QStringLiteral(":/menu/%1.png").arg(QLatin1String(name)), QSize(16, 16));
        icon.addFile(QStringLiteral(":/menu/%1@2x.png").arg(QLatin1String(name)), QSize(32, 32));
        ilMenu.push_back(icon);
    }
}

void TFormMain::SetImageIndex(QAction* action, int index)
{
    if (ImageIndex(action) == index)
        return;
    action->setProperty(kImageIndexProperty, index);
    action->setIcon(index >= 0 && index < ilMenu.size() ? ilMenu[index] : QIcon());
}

void TFormMain::CreateActions()
{
    CreateImages();

    struct Design {
        QAction** action;
        const char* caption;
        const char* category;
        QKeySequence key;
        int image;
        // The hint: the short part before a '|' is the tool tip, the long part
        // after it the status tip.
        const char* hint;
        void (TFormMain::*handler)();
    };
    // The command table, in its order. The options' handlers only toggle; what
    // follows from a toggle is connected below.
    const Design table[] = {
        { &ActAbout, "About", "", Qt::Key_F1, 0, "", &TFormMain::ActAboutExecute },
        { &ActPlay, "Play", "Play", Qt::Key_F2, 1, "Play", nullptr },
        { &ActPause, "Pause", "Play", Qt::Key_F3, 3, "Pause", &TFormMain::ActPauseExecute },
        { &ActStop, "Stop", "Play", Qt::Key_F4, 5, "Stop", &TFormMain::ActStopExecute },
        { &ActLoad, "Load", "Play", Qt::Key_F5, 6, "Load", &TFormMain::ActLoadExecute },
        { &ActEditPlayList, "Edit Play List", "Play", Qt::CTRL | Qt::Key_E, -1, "",
            &TFormMain::ActEditPlayListExecute },
        { &ActClearList, "Clear List", "Play", {}, -1, "", &TFormMain::ActClearListExecute },
        { &ActPrevAlbum, "Previous Album", "Play", Qt::CTRL | Qt::Key_F6, -1, "", &TFormMain::ActPrevAlbumExecute },
        { &ActPrevSong, "Previous Song", "Play", Qt::Key_F6, 7, "Previous Song", &TFormMain::ActPrevSongExecute },
        { &ActRewind, "Rewind", "Play", Qt::Key_F7, 8, "Rewind", &TFormMain::ActRewindExecute },
        { &ActFastForward, "Fast Forward", "Play", Qt::Key_F8, 9, "Fast Forward", &TFormMain::ActFastForwardExecute },
        { &ActNextSong, "Next Song", "Play", Qt::Key_F9, 10, "Next Song", &TFormMain::ActNextSongExecute },
        { &ActNextAlbum, "Next Album", "Play", Qt::CTRL | Qt::Key_F9, -1, "", &TFormMain::ActNextAlbumExecute },
        { &ActMute, "Mute", "Play", Qt::Key_F10, -1, "", nullptr },
        { &ActLoop, "Loop", "Options", {}, -1, "", nullptr },
        { &ActShuffle, "Shuffle", "Options", {}, -1, "", nullptr },
        { &ActAutoPlay, "Auto Play", "Options", {}, -1, "", nullptr },
        { &ActInclSubFolders, "Include Sub Folders", "Options", {}, -1, "", nullptr },
        { &ActMinimizeToTray, "Minimize to Tray", "Options", {}, -1, "", nullptr },
        { &ActCompact, "Compact", "Options", Qt::Key_F11, -1, "", nullptr },
        { &ActInvElasped, "Inverted Elasped", "Options", Qt::Key_F12, -1, "", nullptr },
        { &ActMinimize, "Minimize", "Form", {}, 12, "", &TFormMain::ActMinimizeExecute },
        { &ActRestore, "Restore", "Form", {}, 13, "", &TFormMain::ActRestoreExecute },
        { &ActExit, "E&xit", "Form", {}, 14, "Exit|Quits the application", &TFormMain::ActExitExecute },
        { &ActWebSite, "Web Site", "", {}, 15, "Web Site|Browse to this application web site",
            &TFormMain::ActWebSiteExecute },
        // The options of long listening, after the rest.
        { &ActResumePosition, "Resume Position", "Options", {}, -1, "", nullptr },
        { &ActGapless, "Gapless", "Options", {}, -1, "", nullptr },
        // The formats beyond MPEG, an option of its own after those.
        { &ActAllFormats, "All Audio Formats", "Options", {}, -1, "", nullptr },
        // Find, beyond the classic commands too; its item follows Edit Play List.
        { &ActFind, "Find...", "Play", Qt::CTRL | Qt::Key_F, -1, "", &TFormMain::ActFindExecute },
    };
    for (const Design& d : table) {
        auto* action = new QAction(QString::fromLatin1(d.caption), this);
        action->setProperty(kCategoryProperty, QString::fromLatin1(d.category));
        if (!d.key.isEmpty())
            action->setShortcut(d.key);
        SetImageIndex(action, d.image);
        const QString hint = QString::fromLatin1(d.hint);
        if (!hint.isEmpty()) {
            action->setToolTip(ShortHint(hint));
            action->setStatusTip(LongHint(hint));
        }
        if (d.handler)
            connect(action, &QAction::triggered, this,
                [this, handler = d.handler] { Guarded([this, handler] { (this->*handler)(); }); });
        // Shortcuts work while the window or any of its controls has the focus.
        addAction(action);
        ActionList1.push_back(action);
        *d.action = action;
    }

    // Play is the one command whose rule runs again right before it: the rule that
    // enabled it may be a moment old.
    connect(ActPlay, &QAction::triggered, this, [this] {
        Guarded([this] {
            ActPlayUpdate();
            if (ActPlay->isEnabled())
                ActPlayExecute();
        });
    });

    // The toggles: Mute and the seven options. Include Sub Folders and Minimize to
    // Tray start checked, the others unchecked.
    for (QAction* action : { ActMute, ActLoop, ActShuffle, ActAutoPlay, ActInclSubFolders, ActMinimizeToTray,
             ActCompact, ActInvElasped, ActResumePosition, ActGapless, ActAllFormats }) {
        action->setCheckable(true);
        action->setChecked(action == ActInclSubFolders || action == ActMinimizeToTray);
    }
    // Restore applies only while the window is minimised.
    ActRestore->setEnabled(false);

    // A key or a menu item inverts a toggle through Qt before reporting the trigger,
    // a label through the command's handler; either way the checked state changes
    // once, and what follows from it runs here. The player core follows the options
    // it needs, handed over first, so that what follows a change finds them.
    for (QAction* action : { ActLoop, ActShuffle, ActAutoPlay, ActGapless })
        connect(action, &QAction::toggled, this, [this] { SyncPlayerOptions(); });
    connect(ActMute, &QAction::toggled, this, [this](bool on) { Guarded([this, on] { MuteChanged(on); }); });
    for (QAction* action : { ActLoop, ActAutoPlay, ActInclSubFolders })
        connect(action, &QAction::toggled, this, [this] { Guarded([this] { ActLoopUpdate(); }); });
    connect(ActShuffle, &QAction::toggled, this, [this](bool on) { Guarded([this, on] { ShuffleChanged(on); }); });
    connect(ActCompact, &QAction::toggled, this, [this](bool on) { Guarded([this, on] { CompactChanged(on); }); });
    connect(ActInvElasped, &QAction::toggled, this, [this] { Guarded([this] { InvElaspedChanged(); }); });
}

void TFormMain::CreateToolBar()
{
    ToolBar1 = new QToolBar(this);
    ToolBar1->setGeometry(8, 69, 196, 26);
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar1->setContentsMargins(0, 0, 0, 0);
    ToolBar1->layout()->setSpacing(0);
    ToolBar1->layout()->setContentsMargins(0, 2, 0, 2);
    ToolBar1->setStyleSheet(QStringLiteral("QToolBar { border: 0px; padding: 0px; spacing: 0px; }"));
    auto button = [this](QAction* action) {
        ToolBar1->addAction(action);
        QWidget* widget = ToolBar1->widgetForAction(action);
        // Flat buttons of the classic size that never take the focus from the lists.
        widget->setFixedSize(23, 22);
        widget->setFocusPolicy(Qt::NoFocus);
        widget->setCursor(Qt::PointingHandCursor);
        if (auto* tool = qobject_cast<QToolButton*>(widget))
            tool->setAutoRaise(true);
    };
    for (QAction* action : { ActPlay, ActPause, ActStop, ActLoad })
        button(action);
    // The gap between the playback buttons and the moves: 8 pixels of nothing.
    auto* gap = new QWidget(ToolBar1);
    gap->setFixedSize(8, 22);
    ToolBar1->addWidget(gap);
    for (QAction* action : { ActPrevSong, ActRewind, ActFastForward, ActNextSong })
        button(action);
}

void TFormMain::CreateMenu()
{
    PUMain = new QMenu(this);
    PUMain->addAction(ActAbout);
    PUMain->addSeparator();
    PUMain->addActions({ ActPlay, ActPause, ActStop, ActLoad });
    PUMain->addSeparator();
    PUMain->addActions({ ActEditPlayList, ActFind, ActClearList });
    PUMain->addSeparator();
    PUMain->addActions({ ActPrevAlbum, ActPrevSong, ActRewind, ActFastForward, ActNextSong, ActNextAlbum });
    PUMain->addSeparator();
    PUMain->addAction(ActMute);
    MnOptions = PUMain->addMenu(ilMenu[11], QStringLiteral("Options"));
    MnOptions->addActions({ ActLoop, ActShuffle, ActAutoPlay, ActInclSubFolders, ActMinimizeToTray });
    MnOptions->addSeparator();
    MnOptions->addActions({ ActCompact, ActInvElasped });
    MnOptions->addSeparator();
    MnOptions->addActions({ ActResumePosition, ActGapless, ActAllFormats });
    PUMain->addSeparator();
    PUMain->addAction(ActMinimize);
    PUMain->addAction(ActRestore);
    MnRestore = ActRestore;
    PUMain->addSeparator();
    PUMain->addAction(ActWebSite);
    PUMain->addSeparator();
    PUMain->addAction(ActExit);
    connect(PUMain, &QMenu::aboutToShow, this, [this] {
        Guarded([this] {
            ActPlayUpdate();
            ActMinimizeUpdate();
        });
    });
    connect(MnOptions, &QMenu::aboutToShow, this, [this] { Guarded([this] { ActLoopUpdate(); }); });
}

void TFormMain::contextMenuEvent(QContextMenuEvent* event)
{
    PUMain->exec(event->globalPos());
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        m_rulesDirty = true;
        // F4 is Stop; the lists never open their drop-down on it, also not while Stop
        // is disabled and the key reaches them.
        if ((watched == edAlbum || watched == edSong) && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F4)
            return true;
        break;
    case QEvent::MouseButtonRelease: {
        m_rulesDirty = true;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        // The clickable labels run their handler directly, whether or not the
        // command is enabled.
        void (TFormMain::*handler)() = nullptr;
        if (watched == txtElasped)
            handler = &TFormMain::ActInvElaspedExecute;
        else if (watched == txtMute)
            handler = &TFormMain::ActMuteExecute;
        else if (watched == txtLoop)
            handler = &TFormMain::ActLoopExecute;
        else if (watched == txtShuffle)
            handler = &TFormMain::ActShuffleExecute;
        else if (watched == txtAutoPlay)
            handler = &TFormMain::ActAutoPlayExecute;
        else if (watched == txtCopyright)
            handler = &TFormMain::txtCopyrightClick;
        if (handler && static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint())) {
            Guarded([this, handler] { (this->*handler)(); });
            return true;
        }
        break;
    }
    case QEvent::Wheel: {
        m_rulesDirty = true;
        // The wheel over the display panel (any of its labels) or the level meter
        // sets the volume; elsewhere it does what it always did.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget
            && (widget == Gauge1 || widget == Gauge2 || widget == PnlDisplay || PnlDisplay->isAncestorOf(widget))) {
            Guarded([this, event] { DisplayWheel(*static_cast<QWheelEvent*>(event)); });
            return true;
        }
        break;
    }
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        m_rulesDirty = true;
        break;
    case QEvent::Timer:
        // The level tick changes nothing the rules read; a hundred runs a second would
        // only cost. Every other timer, the caption tick first, counts.
        if (watched != static_cast<QObject*>(TmrVU))
            m_rulesDirty = true;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TFormMain::ApplicationIdle()
{
    if (!m_rulesDirty)
        return;
    m_rulesDirty = false;
    Guarded([this] {
        ActPlayUpdate();
        ActMinimizeUpdate();
    });
}

void TFormMain::ActPlayUpdate()
{
    // The rule over the player core's state: the same that the desktop's media
    // interface reads. While the thumb is held the place is the one it shows.
    if (ThumbHeld)
        Player.MoveThumb(ZKTrackBar1->Position());
    const TPlayEnabled enabled = Player.Rules();
    ActPlay->setEnabled(enabled.Play);
    ActPause->setEnabled(enabled.Pause);
    ActStop->setEnabled(enabled.Stop);
    ActLoad->setEnabled(enabled.Load);
    ActEditPlayList->setEnabled(enabled.EditPlayList);
    ActClearList->setEnabled(enabled.ClearList);
    ActFind->setEnabled(enabled.Find);
    ActRewind->setEnabled(enabled.Rewind);
    ActFastForward->setEnabled(enabled.FastForward);
    ActPrevAlbum->setEnabled(enabled.PrevAlbum);
    ActPrevSong->setEnabled(enabled.PrevSong);
    ActNextSong->setEnabled(enabled.NextSong);
    ActNextAlbum->setEnabled(enabled.NextAlbum);
    ActMute->setEnabled(enabled.Mute);
    SetImageIndex(ActPlay, Player.Playing() != 0 ? 2 : 1);
    SetImageIndex(ActPause, Player.Paused() ? 4 : 3);
    SetFontColor(txtMute, enabled.MuteLabelLit ? kLime : kGreen);
    ZKTrackBar1->setEnabled(enabled.TrackBar);
}

void TFormMain::ActLoopUpdate()
{
    for (QAction* action :
        { ActLoop, ActShuffle, ActAutoPlay, ActInclSubFolders, ActMinimizeToTray, ActCompact, ActInvElasped,
            ActResumePosition, ActGapless, ActAllFormats })
        action->setEnabled(true);
    SetFontColor(txtLoop, ActLoop->isChecked() ? kLime : kGreen);
    SetFontColor(txtShuffle, ActShuffle->isChecked() ? kLime : kGreen);
    SetFontColor(txtAutoPlay, ActAutoPlay->isChecked() ? kLime : kGreen);
}

// ---- toggles ---------------------------------------------------------------

void TFormMain::ActMuteExecute()
{
    ActMute->toggle();
}

void TFormMain::ActLoopExecute()
{
    ActLoop->toggle();
}

void TFormMain::SyncPlayerOptions()
{
    Player.Options.Loop = ActLoop->isChecked();
    Player.Options.Shuffle = ActShuffle->isChecked();
    Player.Options.AutoPlay = ActAutoPlay->isChecked();
    Player.Options.Gapless = ActGapless->isChecked();
}

void TFormMain::ActShuffleExecute()
{
    ActShuffle->toggle();
}

void TFormMain::ShuffleChanged(bool on)
{
    // The song now selected is not picked again in the new cycle. Switched off, the
    // history stays as it is, neither used nor saved.
    if (on) {
        PlayList.ShuffleHistory.Clear();
        PlayList.ShuffleHistory.Add(PlayList.AlbumList.ItemIndex, PlayList.SongList.ItemIndex);
    }
    ActLoopUpdate();
}

void TFormMain::ActAutoPlayExecute()
{
    ActAutoPlay->toggle();
}

void TFormMain::ActInclSubFoldersExecute()
{
    ActInclSubFolders->toggle();
}

// Takes effect at the next minimise.
void TFormMain::ActMinimizeToTrayExecute()
{
    ActMinimizeToTray->toggle();
}

// Also the window's own double-click handler.
void TFormMain::ActCompactExecute()
{
    ActCompact->toggle();
}

void TFormMain::ActInvElaspedExecute()
{
    ActInvElasped->toggle();
}

// Both take effect at the next save and the next end of a song.
void TFormMain::ActResumePositionExecute()
{
    ActResumePosition->toggle();
}

void TFormMain::ActGaplessExecute()
{
    ActGapless->toggle();
}

// Takes effect at the next load; songs in the list play whatever their format.
void TFormMain::ActAllFormatsExecute()
{
    ActAllFormats->toggle();
}
