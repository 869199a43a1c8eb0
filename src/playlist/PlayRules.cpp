/*
 * Derives every command's enabled flag from one TPlayState snapshot: p, a started engine with
 * files, gates the playback and navigation commands, and Loop and Shuffle decide how far the moves
 * may go.
 */
#include "PlayRules.h"

TPlayEnabled ActPlayRule(const TPlayState& s)
{
    TPlayEnabled e;
    const bool p = s.EngineStarted && s.FileCount > 0;
    e.Play = p;
    e.Pause = p && s.Playing == 1;
    e.Stop = e.Pause;
    e.Load = s.EngineStarted;
    e.EditPlayList = s.FileCount > 0;
    e.ClearList = e.EditPlayList;
    e.Find = s.FileCount > 0;
    e.Rewind = p && s.TrackPosition > 0;
    e.FastForward = p && s.TrackPosition < s.TrackMax;

    const bool albums = s.AlbumCount > 0;
    const bool songs = s.SongCount > 0;
    if (s.Loop) {
        e.PrevAlbum = p && !s.Shuffle && albums;
        e.PrevSong = p && !s.Shuffle && songs;
        // With Loop on there is always a next song; on an empty play list the
        // command simply finds nothing to select.
        e.NextSong = true;
        e.NextAlbum = p && !s.Shuffle && albums;
    } else {
        e.PrevAlbum = p && !s.Shuffle && albums && s.AlbumIndex > 0;
        e.PrevSong = p && !s.Shuffle && songs && s.SongIndex > 0;
        if (s.Shuffle)
            e.NextSong = p && songs && s.HistoryCount < s.FileCount;
        else
            e.NextSong = p && songs && (s.SongIndex < s.SongCount - 1 || s.AlbumIndex < s.AlbumCount - 1);
        e.NextAlbum = p && !s.Shuffle && albums && s.AlbumIndex < s.AlbumCount - 1;
    }
    e.Mute = true;
    e.MuteLabelLit = s.Muted;
    e.TrackBar = p;
    return e;
}
