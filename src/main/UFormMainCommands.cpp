// The commands of the main window: their keys and captions, the pop-up menu, the
// clickable labels and the two enabling rules.
#include "UFormMain.h"

#include "DisplayColours.h"
#include "PlayRules.h"
#include "ZKTrackBar.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

void TFormMain::CreateActions()
{
    auto command = [this](const char* caption, QKeySequence key, void (TFormMain::*handler)()) {
        auto* action = new QAction(QString::fromLatin1(caption), this);
        if (!key.isEmpty())
            action->setShortcut(key);
        if (handler)
            connect(action, &QAction::triggered, this,
                [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
        // Shortcuts work while the window or any of its controls has the focus.
        addAction(action);
        return action;
    };
    auto option = [&](const char* caption, QKeySequence key, bool checked) {
        QAction* action = command(caption, key, nullptr);
        action->setCheckable(true);
        action->setChecked(checked);
        return action;
    };

    ActAbout = command("About", Qt::Key_F1, &TFormMain::ActAboutExecute);
    // Play is the one command whose rule runs again right before it: the rule that
    // enabled it may be a moment old.
    ActPlay = command("Play", Qt::Key_F2, nullptr);
    connect(ActPlay, &QAction::triggered, this, [this] {
        Guarded([this] {
            ActPlayUpdate();
            if (ActPlay->isEnabled())
                ActPlayExecute();
        });
    });
    ActPause = command("Pause", Qt::Key_F3, &TFormMain::ActPauseExecute);
    ActStop = command("Stop", Qt::Key_F4, &TFormMain::ActStopExecute);
    ActLoad = command("Load", Qt::Key_F5, &TFormMain::ActLoadExecute);
    ActClearList = command("Clear List", {}, &TFormMain::ActClearListExecute);
    ActPrevAlbum = command("Previous Album", Qt::CTRL | Qt::Key_F6, &TFormMain::ActPrevAlbumExecute);
    ActPrevSong = command("Previous Song", Qt::Key_F6, &TFormMain::ActPrevSongExecute);
    ActRewind = command("Rewind", Qt::Key_F7, &TFormMain::ActRewindExecute);
    ActFastForward = command("Fast Forward", Qt::Key_F8, &TFormMain::ActFastForwardExecute);
    ActNextSong = command("Next Song", Qt::Key_F9, &TFormMain::ActNextSongExecute);
    ActNextAlbum = command("Next Album", Qt::CTRL | Qt::Key_F9, &TFormMain::ActNextAlbumExecute);
    for (QAction* action : { ActPlay, ActPause, ActStop, ActLoad, ActPrevSong, ActRewind, ActFastForward, ActNextSong })
        action->setToolTip(action->text());

    ActMute = option("Mute", Qt::Key_F10, false);
    ActLoop = option("Loop", {}, false);
    ActShuffle = option("Shuffle", {}, false);
    ActAutoPlay = option("Auto Play", {}, false);
    ActInclSubFolders = option("Include Sub Folders", {}, true);
    ActMinimizeToTray = option("Minimize to Tray", {}, true);
    ActCompact = option("Compact", Qt::Key_F11, false);
    ActInvElasped = option("Inverted Elasped", Qt::Key_F12, false);

    // A key or a menu item inverts a toggle through Qt before reporting the trigger,
    // a label through the command's handler; either way the checked state changes
    // once, and what follows from it runs here.
    connect(ActMute, &QAction::toggled, this, [this](bool on) { Guarded([this, on] { MuteChanged(on); }); });
    for (QAction* action : { ActLoop, ActAutoPlay, ActInclSubFolders, ActCompact })
        connect(action, &QAction::toggled, this, [this] { Guarded([this] { ActLoopUpdate(); }); });
    connect(ActShuffle, &QAction::toggled, this, [this](bool on) { Guarded([this, on] { ShuffleChanged(on); }); });
    connect(ActInvElasped, &QAction::toggled, this, [this] { Guarded([this] { InvElaspedChanged(); }); });
}

void TFormMain::CreateMenu()
{
    PUMain = new QMenu(this);
    PUMain->addAction(ActAbout);
    PUMain->addSeparator();
    PUMain->addActions({ ActPlay, ActPause, ActStop, ActLoad });
    PUMain->addSeparator();
    PUMain->addAction(ActClearList);
    PUMain->addSeparator();
    PUMain->addActions({ ActPrevAlbum, ActPrevSong, ActRewind, ActFastForward, ActNextSong, ActNextAlbum });
    PUMain->addSeparator();
    PUMain->addAction(ActMute);
    MnOptions = PUMain->addMenu(QStringLiteral("Options"));
    MnOptions->addActions({ ActLoop, ActShuffle, ActAutoPlay, ActInclSubFolders, ActMinimizeToTray });
    MnOptions->addSeparator();
    MnOptions->addActions({ ActCompact, ActInvElasped });
    connect(PUMain, &QMenu::aboutToShow, this, [this] { Guarded([this] { ActPlayUpdate(); }); });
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
        if (handler && static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint())) {
            Guarded([this, handler] { (this->*handler)(); });
            return true;
        }
        break;
    }
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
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
    Guarded([this] { ActPlayUpdate(); });
}

void TFormMain::ActPlayUpdate()
{
    TPlayState state;
    state.EngineStarted = EngineStarted;
    state.FileCount = static_cast<std::int64_t>(PlayList.SongFileList.size());
    state.Playing = Playing;
    state.Loop = ActLoop->isChecked();
    state.Shuffle = ActShuffle->isChecked();
    state.AlbumCount = PlayList.AlbumList.Count();
    state.AlbumIndex = PlayList.AlbumList.ItemIndex;
    state.SongCount = PlayList.SongList.Count();
    state.SongIndex = PlayList.SongList.ItemIndex;
    state.HistoryCount = static_cast<std::int64_t>(PlayList.ShuffleHistory.Count());
    state.TrackPosition = ZKTrackBar1->Position();
    state.TrackMax = ZKTrackBar1->Max();
    state.Muted = ActMute->isChecked();

    const TPlayEnabled enabled = ActPlayRule(state);
    ActPlay->setEnabled(enabled.Play);
    ActPause->setEnabled(enabled.Pause);
    ActStop->setEnabled(enabled.Stop);
    ActLoad->setEnabled(enabled.Load);
    ActClearList->setEnabled(enabled.ClearList);
    ActRewind->setEnabled(enabled.Rewind);
    ActFastForward->setEnabled(enabled.FastForward);
    ActPrevAlbum->setEnabled(enabled.PrevAlbum);
    ActPrevSong->setEnabled(enabled.PrevSong);
    ActNextSong->setEnabled(enabled.NextSong);
    ActNextAlbum->setEnabled(enabled.NextAlbum);
    ActMute->setEnabled(enabled.Mute);
    SetFontColor(txtMute, enabled.MuteLabelLit ? kLime : kGreen);
    ZKTrackBar1->setEnabled(enabled.TrackBar);
}

void TFormMain::ActLoopUpdate()
{
    for (QAction* action :
        { ActLoop, ActShuffle, ActAutoPlay, ActInclSubFolders, ActMinimizeToTray, ActCompact, ActInvElasped })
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

void TFormMain::ActCompactExecute()
{
    ActCompact->toggle();
}

void TFormMain::ActInvElaspedExecute()
{
    ActInvElasped->toggle();
}
