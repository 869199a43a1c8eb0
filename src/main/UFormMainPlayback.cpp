// Playback in the window: the command handlers, each a call into the player core,
// and the display's answers to what the core tells.
#include "UFormMain.h"

#include "Bass.h"
#include "Gauges.h"
#include "PlayDisplay.h"
#include "RXShell.h"
#include "UDlgAbout.h"
#include "ZKTrackBar.h"

#include <QAction>
#include <QLabel>
#include <QSignalBlocker>
#include <QTimer>
#include <memory>

namespace {

// The mode label's word for a song that is there but cannot be played.
const char* const kCannotPlayText = "Cannot play this file.";

} // namespace

// ---- wiring ----------------------------------------------------------------

void TFormMain::ConnectPlayer()
{
    Player.LoadSongInfo = [](const std::string& path) { ::LoadSongInfo(path); };
    // Gapless's next song: read on the worker thread that opens it, shown when it
    // becomes current.
    Player.ReadSongInfo = [](const std::string& path) -> std::function<void()> {
        auto info = std::make_shared<const TSongInfo>(::ReadSongInfo(path));
        return [info] { SongInfo = *info; };
    };
    Player.ClearSongInfo = [] { ::ClearSongInfo(); };
    // The saves at the advances go to the writer thread; a failed one comes back to
    // the UI thread to be reported.
    Player.SaveSettings = [this] { SaveSettingsInBackground(); };
    SettingsWriter.SetFailureReport([this](std::uint64_t number, const std::string& text) {
        QMetaObject::invokeMethod(
            this,
            [this, number, message = QString::fromLocal8Bit(text.c_str())] { SettingsSaveFailed(number, message); },
            Qt::QueuedConnection);
    });
    PlayList.OpenSong = [this] { Player.OpenSong(); };
    connect(&Player, &TPlayerCore::SongOpened, this, [this] { ShowOpenedSong(); });
    connect(&Player, &TPlayerCore::SongClosed, this, [this] { ShowClosedSong(); });
    connect(&Player, &TPlayerCore::StateChanged, this, [this] { ShowPlayState(); });
    connect(&Player, &TPlayerCore::SelectionChanged, this, [this] { ShowPlayList(); });
    connect(&Player, &TPlayerCore::PositionShown, this, [this](std::int64_t position) { ShowPlace(position); });
    connect(&Player, &TPlayerCore::PlayStarted, this, [this] { ShowMode(QString::fromStdString(SongInfo.ModeText)); });
    // Until another song opens: the open's SongClosed empties the label.
    connect(&Player, &TPlayerCore::CannotPlay, this, [this] { ShowMode(QString::fromLatin1(kCannotPlayText)); });
    connect(&Player, &TPlayerCore::CountdownShown, this, [this](int dots) {
        ShowMode(QString(dots, QLatin1Char('.')));
        txtMode->repaint();
    });
    // The volume the start-up reads from the settings file is not news.
    connect(&Player, &TPlayerCore::VolumeChanged, this, [this](int percent) {
        if (!m_starting)
            ShowVolume(percent);
    });
    // The desktop's mixer switched the stream's mute: the option shows it, and its
    // command, which the core has run already, is not run again.
    connect(&Player, &TPlayerCore::MuteChanged, this, [this](bool on) {
        const QSignalBlocker quiet(ActMute);
        ActMute->setChecked(on);
        ActPlayUpdate();
    });
    connect(&Player, &TPlayerCore::ErrorRaised, this, [this](const QString& text) { ShowError(text); });
    // A change that came from the desktop rather than from input or a timer: the
    // rules run once the loop gets to it.
    for (auto changed : { &TPlayerCore::StateChanged, &TPlayerCore::SelectionChanged, &TPlayerCore::SongOpened,
             &TPlayerCore::SongClosed })
        connect(&Player, changed, this, [this] {
            if (m_rulesDirty)
                return;
            m_rulesDirty = true;
            // The loop may be about to wait with nothing else to do: this wakes it.
            QMetaObject::invokeMethod(this, [this] { ApplicationIdle(); }, Qt::QueuedConnection);
        });
}

// ---- what the core tells ---------------------------------------------------

void TFormMain::ShowOpenedSong()
{
    // The blank before the bracket parts the end of the scrolling name from its start.
    setWindowTitle(AppTitle + QStringLiteral(" - [") + SongText() + QStringLiteral(" ]"));
    RxTrayIcon1->SetHint(windowTitle());
    const std::int64_t length = Player.Length();
    ZKTrackBar1->SetMax(length);
    ZKTrackBar1->SetFrequency(Player.SeekStep());
    SetLabelText(txtDuration, QString::fromStdString(TimeText(Player.StreamSeconds(length))));
    txtDuration->repaint();
}

void TFormMain::ShowClosedSong()
{
    ZKTrackBar1->SetPosition(0);
    ShowMode(QString());
    SetLabelText(txtElasped, QStringLiteral("00:00"));
    SetLabelText(txtDuration, QStringLiteral("00:00"));
    setWindowTitle(AppTitle);
    RxTrayIcon1->SetHint(windowTitle());
    // The cleared display is painted at once, without running the event loop: no
    // signal, timer or bus call ever runs in the middle of an open.
    for (QLabel* label : { txtMode, txtElasped, txtDuration })
        label->repaint();
}

void TFormMain::ShowPlayState()
{
    // The level tick runs exactly while a song plays and is not paused, and only while
    // the meter can be seen.
    if (Player.Playing() == 1 && !Player.Paused()) {
        if (MeterSeen())
            TmrVU->start();
        else
            TmrVU->stop();
    } else {
        ResetMeter();
    }
    ZKTrackBar1->SetPosition(Player.ShownPosition());
}

bool TFormMain::MeterSeen() const
{
    return isVisible() && !isMinimized();
}

void TFormMain::FollowMeterSight()
{
    // Minimised or hidden in the notification area, nobody sees the meter: its hundred
    // ticks a second stop, and the first tick after a restore fills it again. The
    // caption tick takes a gapless hand-over meanwhile.
    if (Player.Playing() != 1 || Player.Paused())
        return;
    if (!MeterSeen())
        TmrVU->stop();
    else if (!TmrVU->isActive())
        TmrVU->start();
}

void TFormMain::ResetMeter()
{
    TmrVU->stop();
    Gauge1->SetProgress(Gauge1->MaxValue());
    Gauge2->SetProgress(0);
    RxTrayIcon1->SetAnimated(false);
}

// ---- playback commands -----------------------------------------------------

void TFormMain::ActPlayExecute()
{
    Player.Play();
}

void TFormMain::ActPauseExecute()
{
    Player.Pause();
}

void TFormMain::ActStopExecute()
{
    Player.Stop();
}

// Rewind and Fast Forward show the new place at once with one caption tick.
void TFormMain::ActRewindExecute()
{
    Player.Rewind();
    TmrCaptionTimer();
}

void TFormMain::ActFastForwardExecute()
{
    Player.FastForward();
    TmrCaptionTimer();
}

void TFormMain::MuteChanged(bool on)
{
    Player.SetMute(on);
    ActPlayUpdate();
}

void TFormMain::ZKTrackBar1MouseDown(Qt::MouseButton button)
{
    if (button != Qt::LeftButton)
        return;
    ThumbHeld = true;
    Player.HoldThumb();
}

void TFormMain::ZKTrackBar1MouseUp(Qt::MouseButton button)
{
    if (button != Qt::LeftButton)
        return;
    Player.SeekTo(ZKTrackBar1->Position());
    // The tick still sees the thumb held: it shows the thumb's place and does not
    // look for the end of the song before the next tick.
    TmrCaptionTimer();
    ThumbHeld = false;
    Player.ReleaseThumb();
}

// ---- moves -----------------------------------------------------------------

void TFormMain::ActPrevAlbumExecute()
{
    Player.PrevAlbum();
}

void TFormMain::ActPrevSongExecute()
{
    Player.PrevSong();
}

void TFormMain::ActNextSongExecute()
{
    Player.NextSong();
}

void TFormMain::ActNextAlbumExecute()
{
    Player.NextAlbum();
}
