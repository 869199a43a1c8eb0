#pragma once
// The four moves through the play list: Previous Album, Previous Song, Next Song and
// Next Album. A move only changes the selection of the album and song lists and runs
// the change handlers of TPlayList, which open the newly selected song through its
// OpenSong hook; a selection that does not change opens nothing.
//
// Wrap-around, with Loop on: the last song of the last album leads to the first song
// of the first album, and the first song of the first album to the last song of the
// last album. A play list of one album wraps onto itself the same way (its last song
// leads to its first and back), while Previous and Next Album there re-select the one
// album and change nothing. With Loop off the ends do not wrap; the playback rule
// disables the moves that would go past them.
//
// Shuffle is not handled here: with Shuffle on, Next Song picks a shuffled song
// instead, and the other moves are disabled.
#include "PlayList.h"

// Selects the album before the selected one (with Loop on, the last album from the
// first) and runs the album change handler, which opens the album's first song, or its
// last when SelectLastSong is set.
void PrevAlbum(TPlayList& list, bool loop);
// Selects the song before the selected one; at an album's first song, sets
// SelectLastSong and moves to the previous album, which then opens at its last song.
// Runs the song change handler last.
void PrevSong(TPlayList& list, bool loop);
// Selects the next song; at an album's last song, moves to the next album, which opens
// at its first song. Runs the song change handler last.
void NextSong(TPlayList& list, bool loop);
// Selects the album after the selected one (with Loop on, the first album from the
// last) and runs the album change handler.
void NextAlbum(TPlayList& list, bool loop);

// The song that follows the selected one without leaving its album, for a hand-over
// without a gap: its index in SongFileList, or -1 when the selected song is its
// album's last or nothing is selected.
long long NextSongInAlbum(const TPlayList& list);
