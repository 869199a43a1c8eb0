#include "PlayMoves.h"

namespace {

// A play list of one album with Loop on: stepping past either end of the album comes
// back into the same album, where re-selecting the album would change nothing.
bool wrapsWithinAlbum(const TPlayList& list, bool loop)
{
    return loop && list.AlbumList.Count() == 1 && list.SongList.Count() > 0;
}

} // namespace

void PrevAlbum(TPlayList& list, bool loop)
{
    const int album = list.AlbumList.ItemIndex;
    if (album > 0)
        list.AlbumList.ItemIndex = album - 1;
    else if (loop && list.AlbumList.Count() > 0)
        list.AlbumList.ItemIndex = list.AlbumList.Count() - 1;
    list.edAlbumChange();
}

void PrevSong(TPlayList& list, bool loop)
{
    const int song = list.SongList.ItemIndex;
    if (song > 0) {
        list.SongList.ItemIndex = song - 1;
    } else if (wrapsWithinAlbum(list, loop)) {
        list.SongList.ItemIndex = list.SongList.Count() - 1;
    } else {
        // The request ends with the album change, whether or not the album changed.
        list.SelectLastSong = true;
        PrevAlbum(list, loop);
    }
    list.edSongChange();
}

void NextSong(TPlayList& list, bool loop)
{
    const int song = list.SongList.ItemIndex;
    if (song < list.SongList.Count() - 1)
        list.SongList.ItemIndex = song + 1;
    else if (wrapsWithinAlbum(list, loop))
        list.SongList.ItemIndex = 0;
    else
        NextAlbum(list, loop);
    list.edSongChange();
}

void NextAlbum(TPlayList& list, bool loop)
{
    const int album = list.AlbumList.ItemIndex;
    if (album < list.AlbumList.Count() - 1)
        list.AlbumList.ItemIndex = album + 1;
    else if (loop && list.AlbumList.Count() > 0)
        list.AlbumList.ItemIndex = 0;
    list.edAlbumChange();
}

long long NextSongInAlbum(const TPlayList& list)
{
    const int album = list.AlbumList.ItemIndex;
    const int song = list.SongList.ItemIndex;
    if (album < 0 || song < 0 || song + 1 >= list.SongList.Count())
        return -1;
    return list.AlbumStart(album) + song + 1;
}
