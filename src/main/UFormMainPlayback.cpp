// Playback: the one stream of the current song, the playback commands, the moves
// through the play list and the end of a song.
#include "UFormMain.h"

#include "Bass.h"
#include "Gauges.h"
#include "PlayDisplay.h"
#include "PlayMoves.h"
#include "RXShell.h"
#include "UDlgAbout.h"
#include "ZKTrackBar.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QTimer>
#include <sys/stat.h>

namespace {

// A file that can be opened by name: it exists and is not a folder.
bool fileExists(const std::string& path)
{
    struct stat st { };
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

} // namespace

std::int64_t TFormMain::StreamSeconds(std::int64_t bytes) const
{
    return RoundSeconds(BASS_ChannelBytes2Seconds(StreamHandle, static_cast<std::uint64_t>(bytes < 0 ? 0 : bytes)));
}

// ---- opening and closing ---------------------------------------------------

void TFormMain::OpenSong()
{
    // A paused song counts as playing: the new song plays.
    const bool wasPlaying = Playing == 1;
    DiscardNextSong();
    ActStopExecute();
    CloseSong();

    const long long index = PlayList.SelectedFileIndex();
    const std::string path = index >= 0 ? PlayList.SongFileList[static_cast<std::size_t>(index)] : std::string();
    if (fileExists(path)) {
        LoadSongInfo(path);
        StreamHandle = BASS_StreamCreateFile(false, path.c_str(), 0, 0, 0);
        StreamOpen = StreamHandle != 0;
        if (StreamOpen)
            OpenFile = path;
    } else if (index >= 0) {
        ShowError(QStringLiteral("\"%1\" doesn't exist.").arg(DisplayName(path)));
    }

    if (StreamOpen) {
        ShowOpenedSong();
        // Mute is on: the new song starts silent, as the option shows.
        if (ActMute->isChecked())
            BASS_ChannelSetAttributes(StreamHandle, -1, 0, -1);
        if (wasPlaying)
            ActPlayExecute();
    } else {
        setWindowTitle(AppTitle);
        RxTrayIcon1->SetHint(windowTitle());
    }
}

void TFormMain::ShowOpenedSong()
{
    // The blank before the bracket parts the end of the scrolling name from its start.
    setWindowTitle(AppTitle + QStringLiteral(" - [") + SongText() + QStringLiteral(" ]"));
    RxTrayIcon1->SetHint(windowTitle());
    const auto length = static_cast<std::int64_t>(BASS_StreamGetLength(StreamHandle));
    ZKTrackBar1->SetMax(length);
    ZKTrackBar1->SetFrequency(length / 10);
    SetLabelText(txtDuration, QString::fromStdString(TimeText(StreamSeconds(length))));
    txtDuration->repaint();
}

void TFormMain::CloseSong()
{
    DiscardNextSong();
    BASS_StreamFree(StreamHandle);
    StreamOpen = false;
    OpenFile.clear();
    ZKTrackBar1->SetPosition(0);
    ClearSongInfo();
    PlayList.CurrentAlbum = -1;
    PlayList.CurrentSong = -1;
    txtMode->clear();
    SetLabelText(txtElasped, QStringLiteral("00:00"));
    SetLabelText(txtDuration, QStringLiteral("00:00"));
    setWindowTitle(AppTitle);
    RxTrayIcon1->SetHint(windowTitle());
    // The cleared display is painted at once, without running the event loop: no
    // signal, timer or bus call ever runs in the middle of an open.
    for (QLabel* label : { txtMode, txtElasped, txtDuration })
        label->repaint();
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
    if (m_closed)
        return;
    SettleCountdown();
    if (Playing != 0) {
        // Playing or paused: the song starts again from its beginning.
        ActStopExecute();
        ActPlayExecute();
        return;
    }
    // A song whose stream did not open has nothing to play: the player stays
    // stopped, and says nothing more than the open did.
    if (!StreamOpen)
        return;
    SetLabelText(txtMode, QString::fromStdString(SongInfo.ModeText));
    if (BASS_StreamPlay(StreamHandle, 0, 0) == 0) {
        // The output device cannot be opened (busy, gone, the sound server down):
        // nothing would be heard and the position would never move.
        ShowError(QString::fromLatin1(CannotStartText) + QLatin1Char('\r') + QString::fromLocal8Bit(BASS_ErrorText()));
        return;
    }
    Playing = 1;
    TmrVU->start();
    QueueNextSong();
}

void TFormMain::ActPauseExecute()
{
    SettleCountdown();
    SettleNextSong();
    if (Paused) {
        // A device that cannot be opened again leaves the song paused where it was.
        if (BASS_ChannelResume(StreamHandle) == 0 && BASS_ChannelIsActive(StreamHandle) == BASS_ACTIVE_PAUSED) {
            ShowError(QString::fromLatin1(CannotStartText) + QLatin1Char('\r') + QString::fromLocal8Bit(BASS_ErrorText()));
            return;
        }
        TmrVU->start();
        Paused = false;
        QueueNextSong();
    } else {
        BASS_ChannelPause(StreamHandle);
        Paused = true;
        ResetMeter();
    }
}

void TFormMain::ActStopExecute()
{
    SettleCountdown();
    SettleNextSong();
    if (Playing != 0) {
        BASS_ChannelStop(StreamHandle);
        BASS_ChannelSetPosition(StreamHandle, 0);
    }
    ResetMeter();
    Playing = 0;
    Paused = false;
    ZKTrackBar1->SetPosition(0);
}

// Rewind and Fast Forward step from the position last shown, at most one caption
// tick old, and show the new place at once.
void TFormMain::ActRewindExecute()
{
    SettleCountdown();
    SettleNextSong();
    std::int64_t target = ZKTrackBar1->Position() - ZKTrackBar1->Frequency();
    if (target < 0)
        target = 0;
    BASS_ChannelSetPosition(StreamHandle, static_cast<std::uint64_t>(target));
    TmrCaptionTimer();
}

void TFormMain::ActFastForwardExecute()
{
    SettleCountdown();
    SettleNextSong();
    std::int64_t target = ZKTrackBar1->Position() + ZKTrackBar1->Frequency();
    // Just before the end rather than at it: the song ends a moment later through
    // the caption tick, like any song that plays out.
    if (target >= ZKTrackBar1->Max())
        target = ZKTrackBar1->Max() - 16;
    if (target < 0)
        target = 0;
    BASS_ChannelSetPosition(StreamHandle, static_cast<std::uint64_t>(target));
    TmrCaptionTimer();
}

void TFormMain::MuteChanged(bool on)
{
    if (on) {
        // With no stream open there is no volume to read; unmuting then gives full volume.
        int volume = 0;
        SavedVolume = BASS_ChannelGetAttributes(StreamHandle, nullptr, &volume, nullptr) != 0 ? volume : 100;
        BASS_ChannelSetAttributes(StreamHandle, -1, 0, -1);
        BASS_ChannelSetAttributes(NextHandle, -1, 0, -1);
    } else {
        BASS_ChannelSetAttributes(StreamHandle, -1, SavedVolume, -1);
        BASS_ChannelSetAttributes(NextHandle, -1, SavedVolume, -1);
    }
    ActPlayUpdate();
}

void TFormMain::ZKTrackBar1MouseDown(Qt::MouseButton button)
{
    if (button == Qt::LeftButton)
        ThumbHeld = true;
}

void TFormMain::ZKTrackBar1MouseUp(Qt::MouseButton button)
{
    SettleCountdown();
    if (button != Qt::LeftButton)
        return;
    SettleNextSong();
    BASS_ChannelSetPosition(StreamHandle, static_cast<std::uint64_t>(ZKTrackBar1->Position()));
    // The tick still sees the thumb held: it shows the thumb's place and does not
    // look for the end of the song before the next tick.
    TmrCaptionTimer();
    ThumbHeld = false;
}

// ---- moves -----------------------------------------------------------------

void TFormMain::ActPrevAlbumExecute()
{
    SettleCountdown();
    PrevAlbum(PlayList, ActLoop->isChecked());
    ShowPlayList();
}

void TFormMain::ActPrevSongExecute()
{
    SettleCountdown();
    PrevSong(PlayList, ActLoop->isChecked());
    ShowPlayList();
}

void TFormMain::ActNextSongExecute()
{
    SettleCountdown();
    if (ActShuffle->isChecked()) {
        PickShuffleSong();
        // The picked song is current already: this opens nothing.
        PlayList.edSongChange();
    } else {
        NextSong(PlayList, ActLoop->isChecked());
    }
    ShowPlayList();
}

void TFormMain::PickShuffleSong()
{
    ::PickShuffleSong(PlayList, ShuffleRandom);
}

void TFormMain::ActNextAlbumExecute()
{
    SettleCountdown();
    NextAlbum(PlayList, ActLoop->isChecked());
    ShowPlayList();
}

// ---- the end of a song -----------------------------------------------------

void TFormMain::CheckEndOfSong()
{
    // Counting down to the next song, which is open and waits at its start.
    if (m_countdownLeft > 0)
        return;
    if (BASS_StreamGetLength(StreamHandle) != BASS_ChannelGetPosition(StreamHandle))
        return;
    // With a next song queued the output has moved on to it: it is current now.
    if (SettleNextSong())
        return;
    ActStopExecute();
    m_advanceTries = 0;
    AdvanceToNextSong();
}

void TFormMain::AdvanceToNextSong()
{
    // Each song is tried at most once: a play list with nothing playable left in
    // reach stops instead of circling.
    if (m_closed || m_advanceTries >= PlayList.SongFileList.size())
        return;
    ++m_advanceTries;
    // Next Song as the rules leave it: with Loop off the last song of the last album
    // stays stopped at its start.
    ActPlayUpdate();
    if (!ActNextSong->isEnabled())
        return;
    ActNextSongExecute();
    // Saved at every advance, so that a crash loses no more than the changes made
    // since this song began. A save that fails ends the advance here: its error is
    // shown and the next song stays stopped.
    SaveSettings();
    m_countdownLeft = 3;
    ShowCountdown();
}

void TFormMain::ShowCountdown()
{
    txtMode->setText(QString(m_countdownLeft, QLatin1Char('.')));
    txtMode->repaint();
    TmrCountdown->start(CountdownStepMs);
}

void TFormMain::CountdownStep()
{
    if (m_countdownLeft <= 0 || m_closed)
        return;
    if (--m_countdownLeft > 0) {
        ShowCountdown();
        return;
    }
    if (StreamOpen) {
        ActPlayExecute();
        return;
    }
    // A song that cannot play (garbage named .mp3, a file that holds no audio) is
    // passed over as if it had played out, so that an album with a broken file in
    // it plays through.
    txtMode->clear();
    AdvanceToNextSong();
}

void TFormMain::SettleCountdown()
{
    // A command given during the countdown comes after it, as it would have when the
    // countdown held the window: the waiting song plays first.
    if (m_countdownLeft <= 0)
        return;
    TmrCountdown->stop();
    m_countdownLeft = 1;
    CountdownStep();
}
