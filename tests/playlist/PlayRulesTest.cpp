/*
 * Tests ActPlayRule, which turns a TPlayState snapshot into the set of enabled controls in a
 * TPlayEnabled. Each case starts from one of two bases, an empty play list or a stopped list of
 * two albums, and with() changes a copy. The result is compared as one line of names, so a single
 * string shows every flag. In every row Mute is enabled, and Load is enabled only when the engine
 * is started.
 */
#include "PlayRules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The enabled flags as one line of names, in the rule's order.
std::string enabledNames(const TPlayEnabled& e)
{
    // The array order fixes the order of names in the output, so each expected string must list
    // its flags in this order. MuteLabelLit is written as MuteLit.
    const std::pair<bool, const char*> flags[] = {
        { e.Play, "Play" },
        { e.Pause, "Pause" },
        { e.Stop, "Stop" },
        { e.Load, "Load" },
        { e.EditPlayList, "EditPlayList" },
        { e.ClearList, "ClearList" },
        { e.Find, "Find" },
        { e.Rewind, "Rewind" },
        { e.FastForward, "FastForward" },
        { e.PrevAlbum, "PrevAlbum" },
        { e.PrevSong, "PrevSong" },
        { e.NextSong, "NextSong" },
        { e.NextAlbum, "NextAlbum" },
        { e.Mute, "Mute" },
        { e.TrackBar, "TrackBar" },
        { e.MuteLabelLit, "MuteLit" },
    };
    std::string out;
    // Joins the names of the set flags with single blanks; a result with no flags set gives an
    // empty string.
    for (const auto& [on, name] : flags)
        if (on)
            out += (out.empty() ? "" : " ") + std::string(name);
    return out;
}

// A player with the engine started and a play list of two albums of three songs,
// stopped at the first song of the first album, with a song of 1000 bytes open.
TPlayState twoAlbums()
{
    TPlayState s;
    s.EngineStarted = true;
    // FileCount 6 is also the HistoryCount that the Shuffle rows treat as a full history.
    s.FileCount = 6;
    s.AlbumCount = 2;
    s.AlbumIndex = 0;
    s.SongCount = 3;
    s.SongIndex = 0;
    s.TrackMax = 1000;
    return s;
}

TPlayState empty(bool engineStarted)
{
    TPlayState s;
    s.EngineStarted = engineStarted;
    return s;
}

struct RuleCase {
    const char* name;
    TPlayState state;
    const char* enabled;
};

// The state is taken by value, so each case edits its own copy of the base state.
template <class F> TPlayState with(TPlayState s, F change)
{
    change(s);
    return s;
}

TEST(ActPlayRule, GivesEachRowsFlagFromTheStateAndTheRowsBeforeIt)
{
    // Position rows: 500 of 1000 enables both Rewind and FastForward, 1000 of 1000 only Rewind,
    // and TrackMax 0 neither. Album rows: PrevAlbum needs an album before the current one and
    // PrevSong a song before the current one, unless Loop is on. NextSong stays on at an album's
    // last song while another album follows.
    const RuleCase cases[] = {
        { "engine not started, empty play list", empty(false), "Mute" },
        { "engine not started, Loop on: only Next Song and Mute", with(empty(false), [](auto& s) { s.Loop = true; }),
            "NextSong Mute" },
        { "engine not started, files present: only the play-list commands",
            with(twoAlbums(), [](auto& s) { s.EngineStarted = false; }), "EditPlayList ClearList Find Mute" },
        { "engine started, empty play list", empty(true), "Load Mute" },
        { "empty play list with Loop on: Next Song enabled", with(empty(true), [](auto& s) { s.Loop = true; }),
            "Load NextSong Mute" },
        { "stopped at the first song of the first album", twoAlbums(),
            "Play Load EditPlayList ClearList Find FastForward NextSong NextAlbum Mute TrackBar" },
        { "playing: Pause and Stop", with(twoAlbums(), [](auto& s) { s.Playing = 1; }),
            "Play Pause Stop Load EditPlayList ClearList Find FastForward NextSong NextAlbum Mute TrackBar" },
        { "playing but the play list is gone: no Pause without Play", with(empty(true), [](auto& s) { s.Playing = 1; }),
            "Load Mute" },
        { "in the middle of a song: Rewind and Fast Forward", with(twoAlbums(), [](auto& s) { s.TrackPosition = 500; }),
            "Play Load EditPlayList ClearList Find Rewind FastForward NextSong NextAlbum Mute TrackBar" },
        { "at the end of a song: no Fast Forward", with(twoAlbums(), [](auto& s) { s.TrackPosition = 1000; }),
            "Play Load EditPlayList ClearList Find Rewind NextSong NextAlbum Mute TrackBar" },
        { "positions beyond 32 bits compare in full",
            with(twoAlbums(),
                [](auto& s) {
                    // Cut to 32 bits these would be 16 and 0, a position at the very start that
                    // gives no Rewind. Compared in full, the position lies inside the song, so
                    // both Rewind and FastForward are on.
                    s.TrackMax = 0x1'0000'0010;
                    s.TrackPosition = 0x1'0000'0000;
                }),
            "Play Load EditPlayList ClearList Find Rewind FastForward NextSong NextAlbum Mute TrackBar" },
        { "no song open: no Rewind, no Fast Forward", with(twoAlbums(), [](auto& s) { s.TrackMax = 0; }),
            "Play Load EditPlayList ClearList Find NextSong NextAlbum Mute TrackBar" },
        { "second song of the first album", with(twoAlbums(), [](auto& s) { s.SongIndex = 1; }),
            "Play Load EditPlayList ClearList Find FastForward PrevSong NextSong NextAlbum Mute TrackBar" },
        { "last song of the first album: Next Song goes on to the next album",
            with(twoAlbums(), [](auto& s) { s.SongIndex = 2; }),
            "Play Load EditPlayList ClearList Find FastForward PrevSong NextSong NextAlbum Mute TrackBar" },
        { "first song of the last album", with(twoAlbums(), [](auto& s) { s.AlbumIndex = 1; }),
            "Play Load EditPlayList ClearList Find FastForward PrevAlbum NextSong Mute TrackBar" },
        { "last song of the last album, Loop off: no move forward",
            with(twoAlbums(),
                [](auto& s) {
                    // Last song of the last album: with Loop off only the backward moves remain.
                    s.AlbumIndex = 1;
                    s.SongIndex = 2;
                }),
            "Play Load EditPlayList ClearList Find FastForward PrevAlbum PrevSong Mute TrackBar" },
        { "first song of the first album, Loop on: every move", with(twoAlbums(), [](auto& s) { s.Loop = true; }),
            "Play Load EditPlayList ClearList Find FastForward PrevAlbum PrevSong NextSong NextAlbum Mute TrackBar" },
        { "last song of the last album, Loop on: every move",
            with(twoAlbums(),
                [](auto& s) {
                    s.Loop = true;
                    s.AlbumIndex = 1;
                    s.SongIndex = 2;
                }),
            "Play Load EditPlayList ClearList Find FastForward PrevAlbum PrevSong NextSong NextAlbum Mute TrackBar" },
        { "Shuffle on, Loop off, history not full: only Next Song moves",
            with(twoAlbums(),
                [](auto& s) {
                    // HistoryCount 5 against FileCount 6 leaves Next Song enabled. At 6 no move
                    // remains unless Loop is on. In all Shuffle rows, the previous moves and Next
                    // Album stay off.
                    s.Shuffle = true;
                    s.SongIndex = 1;
                    s.AlbumIndex = 1;
                    s.HistoryCount = 5;
                }),
            "Play Load EditPlayList ClearList Find FastForward NextSong Mute TrackBar" },
        { "Shuffle on, Loop off, history full: no move at all",
            with(twoAlbums(),
                [](auto& s) {
                    s.Shuffle = true;
                    s.HistoryCount = 6;
                }),
            "Play Load EditPlayList ClearList Find FastForward Mute TrackBar" },
        { "Shuffle on, Loop on: Next Song always, no other move",
            with(twoAlbums(),
                [](auto& s) {
                    s.Shuffle = true;
                    s.Loop = true;
                    s.HistoryCount = 6;
                }),
            "Play Load EditPlayList ClearList Find FastForward NextSong Mute TrackBar" },
        { "Mute on lights its label", with(empty(false), [](auto& s) { s.Muted = true; }), "Mute MuteLit" },
    };
    // Each failure is labelled with its row's name.
    for (const RuleCase& c : cases)
        EXPECT_EQ(enabledNames(ActPlayRule(c.state)), c.enabled) << c.name;
}

} // namespace
