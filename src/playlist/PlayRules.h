#pragma once
// The playback rule: which playback and navigation commands are enabled, worked out
// from a snapshot of the player's state. The main window fills TPlayState when the
// program falls idle (and when the pop-up menu opens, before Play, at start-up and
// after Mute), calls ActPlayRule and applies the flags; nothing else enables or
// disables these commands.
#include <cstdint>

struct TPlayState {
    bool EngineStarted = false;
    // Number of files in the play list.
    std::int64_t FileCount = 0;
    // 1 while a song plays or is paused, 0 when stopped.
    int Playing = 0;
    bool Loop = false;
    bool Shuffle = false;
    // Entries and selected index (-1 for none) of the album and song lists.
    int AlbumCount = 0;
    int AlbumIndex = -1;
    int SongCount = 0;
    int SongIndex = -1;
    // Keys in the shuffle history.
    std::int64_t HistoryCount = 0;
    // The position track bar: the last position shown and the song's length, in bytes.
    std::int64_t TrackPosition = 0;
    std::int64_t TrackMax = 0;
    bool Muted = false;
};

struct TPlayEnabled {
    bool Play = false;
    bool Pause = false;
    bool Stop = false;
    bool Load = false;
    bool EditPlayList = false;
    bool ClearList = false;
    // Find (beyond the classic commands): whenever the play list has files.
    bool Find = false;
    bool Rewind = false;
    bool FastForward = false;
    bool PrevAlbum = false;
    bool PrevSong = false;
    bool NextSong = false;
    bool NextAlbum = false;
    bool Mute = false;
    // The position track bar takes the mouse exactly when Play is enabled.
    bool TrackBar = false;
    // The Mute label shows lime (on) instead of green (off).
    bool MuteLabelLit = false;

    bool operator==(const TPlayEnabled&) const = default;
};

// The rows are worked out in a fixed order, each from the ones before it: Play
// first, then Pause from Play, Stop from Pause, and so on.
TPlayEnabled ActPlayRule(const TPlayState& state);
