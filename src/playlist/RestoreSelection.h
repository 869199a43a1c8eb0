#pragma once
// Start-up's rebuild of a saved play list with the saved album and song.
#include "PlayList.h"

// Sorts the play list and builds its albums as RebuildAlbums does, then selects
// album posAlbum and song posSong of it and opens that song through the OpenSong
// hook: the one open of the whole step, so no other song is opened (and no other
// missing file reported) on the way. A position outside the lists, which files
// dropped since the save can cause, selects and opens the first album's first song
// instead. An empty play list is only rebuilt: nothing is selected or opened.
void RestoreSelection(TPlayList& list, int posAlbum, int posSong);
