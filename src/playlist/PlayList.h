#pragma once
// The play list and its view as albums and songs. No widgets: the main window
// shows AlbumList and SongList in its two drop-down lists and forwards the
// user's picks to edAlbumChange and edSongChange.
//
// SongFileList holds paths as bytes; the album and song names (and the hints
// that quote them) are text in UTF-8, decoded from those bytes by the name
// rules (PathRules.h, NameText.h). A view shows names and paths alike through
// DecodeName, which gives UTF-8 back unchanged.
#include "NameText.h"
#include "ShuffleHistory.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What a drop-down list holds: its entries, the selected index (-1 for none)
// and its hint. Setting ItemIndex by program runs no handler.
struct TPickList {
    std::vector<std::string> Items;
    int ItemIndex = -1;
    std::string Hint;
    // Bumped whenever Items changes, so a view refills its widget only then.
    std::uint64_t Revision = 0;

    int Count() const { return static_cast<int>(Items.size()); }
    void Clear();
    void SetItems(std::vector<std::string> items);
    const std::string& Selected() const; // empty text when nothing is selected
};

// Trims the song names of one album: with a common leading text of two or more
// characters, every name loses all of it but its last character; names that are
// all the same stay whole. True when the names changed.
bool TrimSongNameList(std::vector<std::string>& names);

class TPlayList {
public:
    // Full path of every file, in play-list order after each rebuild.
    std::vector<std::string> SongFileList;
    // Index in SongFileList of each album's first file; strictly increasing.
    std::vector<std::size_t> AlbumStartList;
    // Album names, one per entry of AlbumStartList, in UTF-8.
    TPickList AlbumList;
    // Song names of the selected album, in play-list order, in UTF-8.
    TPickList SongList;
    // Keys "album;song" of the songs played in the current shuffle cycle.
    TShuffleHistory ShuffleHistory;

    // Album and song of the song last opened; -1 for none.
    int CurrentAlbum = -1;
    int CurrentSong = -1;
    // One-shot: the next album change selects the album's last song.
    bool SelectLastSong = false;
    // One-shot: the next song change records the selection without opening it.
    bool SkipOpen = false;

    // Run by the song change handler to open the selected song. The selection
    // (AlbumList.ItemIndex, SongList.ItemIndex) says which file; see SelectedFileIndex.
    std::function<void()> OpenSong;

    void SortSongFileList();
    // Sorts the play list, builds albums and their names, selects the first album
    // and runs the album change handler.
    void RebuildAlbums();
    void TrimAlbumNames();
    void TrimSongNames();

    // First file of album k; -1 when no album is selected.
    long long AlbumStart(int k) const;
    // Number of songs of album k (k must name an album).
    long long AlbumSongCount(int k) const;
    // Index in SongFileList of the selected song; -1 when the selection names no file.
    long long SelectedFileIndex() const;
    // The song names of album k as the song list shows them while k is selected,
    // trimmed as TrimSongNames trims them (k must name an album).
    std::vector<std::string> AlbumSongNames(int k) const;

    // Empties the play list, the shuffle history, the albums and both lists with
    // their hints. The current song and its indexes are left alone.
    void ClearPlayList();

    // The album change handler: lists the selected album's songs and selects its
    // first (or, on request, last) song, then runs the song change handler.
    void edAlbumChange();
    // The song change handler: opens the selected song unless it is current.
    void edSongChange();

private:
    // The names of the files first to last, untrimmed.
    std::vector<std::string> SongNames(long long first, long long last) const;
    // Last file index of album k, in full width (SongFileList.size() - 1 for the last album).
    long long AlbumEnd(int k) const;
};
