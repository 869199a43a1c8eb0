#include "RestoreSelection.h"

void RestoreSelection(TPlayList& list, int posAlbum, int posSong)
{
    // The rebuild selects the first album and song and records them as current
    // without opening them.
    list.SkipOpen = true;
    list.RebuildAlbums();
    list.SkipOpen = false;
    if (list.AlbumList.Count() == 0)
        return;

    const bool albumExists = posAlbum >= 0 && posAlbum < list.AlbumList.Count();
    if (!albumExists || posSong < 0 || posSong >= list.AlbumSongCount(posAlbum)) {
        posAlbum = 0;
        posSong = 0;
    }

    // A different album lists its songs and records its first one without opening
    // it; the same album changes nothing and leaves SkipOpen set, so it is cleared
    // again below either way.
    list.AlbumList.ItemIndex = posAlbum;
    list.SkipOpen = true;
    list.edAlbumChange();
    list.SongList.ItemIndex = posSong;
    list.SkipOpen = false;
    list.CurrentSong = -1;
    list.edSongChange();
}
