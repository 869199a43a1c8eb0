// Gapless: with the option on, the next song of the album is opened while the
// current one plays and queued in the engine to follow it. The engine hands its
// first sample to the output right after the last one of the current song; the
// window then takes it as the current song, the way the end of a song moves on,
// but without the stop, the countdown and the open.
//
// The queue belongs to the playing stream, and the engine drops it at every pause,
// stop, seek and play; the window queues again at the next tick. A command that
// changes what plays first settles the queue (SettleNextSong), so that it never
// acts on a song that has just played out while the next one sounds.
#include "UFormMain.h"

#include "Bass.h"
#include "PlayMoves.h"
#include "UDlgAbout.h"

#include <QAction>
#include <QLabel>

void TFormMain::QueueNextSong()
{
    if (NextSongStarted())
        return; // the caller's tick takes it
    long long next = -1;
    if (ActGapless->isChecked() && ActAutoPlay->isChecked() && !ActShuffle->isChecked() && StreamOpen
        && Playing == 1 && !Paused) {
        // Only while the lists still select the open song (an open runs before the
        // lists record it as current).
        const long long selected = PlayList.SelectedFileIndex();
        if (selected >= 0 && PlayList.SongFileList[static_cast<std::size_t>(selected)] == OpenFile)
            next = NextSongInAlbum(PlayList);
    }
    const std::string path = next >= 0 ? PlayList.SongFileList[static_cast<std::size_t>(next)] : std::string();
    if (NextHandle != 0 && NextFile != path) {
        if (SettleNextSong())
            return;
        DiscardNextSong();
    }
    if (path.empty() || m_nextRefusedFor == StreamHandle)
        return;
    if (NextHandle == 0) {
        NextHandle = BASS_StreamCreateFile(false, path.c_str(), 0, 0, 0);
        if (NextHandle == 0) {
            m_nextRefusedFor = StreamHandle;
            return;
        }
        NextFile = path;
        NextSongIndex = PlayList.SongList.ItemIndex + 1;
        // Mute is on: the next song starts silent like the current one.
        if (ActMute->isChecked())
            BASS_ChannelSetAttributes(NextHandle, -1, 0, -1);
    }
    if (BASS_ChannelGetNext(StreamHandle) == NextHandle)
        return;
    if (BASS_ChannelSetNext(StreamHandle, NextHandle) == 0) {
        // Another format, or the song has just played out: its end takes the
        // designed way.
        DiscardNextSong();
        m_nextRefusedFor = StreamHandle;
    }
}

bool TFormMain::NextSongStarted() const
{
    // The engine names the stream it plays; a position above 0 would say it one
    // output block late when the seam falls on a block's edge.
    return NextHandle != 0 && BASS_ChannelGetPlaying() == NextHandle;
}

void TFormMain::TakeNextSong()
{
    const std::uint32_t earlier = StreamHandle;
    StreamHandle = NextHandle;
    OpenFile = NextFile;
    const int song = NextSongIndex;
    NextHandle = 0;
    NextFile.clear();
    NextSongIndex = -1;
    BASS_StreamFree(earlier);

    // The lists move on without opening the song again.
    PlayList.SongList.ItemIndex = song;
    PlayList.SkipOpen = true;
    PlayList.edSongChange();
    ShowPlayList();
    LoadSongInfo(OpenFile);
    ShowOpenedSong();
    SetLabelText(txtMode, QString::fromStdString(SongInfo.ModeText));
    ShowPlace(static_cast<std::int64_t>(BASS_ChannelGetPosition(StreamHandle)));

    QueueNextSong();
    // Saved at every advance, as the end of a song does. A save that fails shows its
    // error; the song plays on, since its sound has begun already.
    SaveSettings();
}

bool TFormMain::SettleNextSong()
{
    if (NextHandle == 0)
        return false;
    BASS_ChannelSetNext(StreamHandle, 0);
    // From here on the output cannot move on by itself: it either has, or the next
    // song waits at its start.
    if (!NextSongStarted())
        return false;
    TakeNextSong();
    return true;
}

void TFormMain::DiscardNextSong()
{
    if (NextHandle == 0)
        return;
    BASS_ChannelSetNext(StreamHandle, 0);
    BASS_StreamFree(NextHandle);
    NextHandle = 0;
    NextFile.clear();
    NextSongIndex = -1;
}
