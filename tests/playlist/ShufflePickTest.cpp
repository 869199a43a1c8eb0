/*
 * Tests the shuffle pick over a play list. A Player wraps TPlayList and records every song its
 * OpenSong opens, and a Script feeds PickShuffleSong fixed draws while recording the bound of each
 * draw. The tests expect the following behaviour. A pick draws an album, then a song of it, and
 * draws again while that "album;song" key is already in ShuffleHistory. It then selects and opens
 * the song and appends its key. Once the history holds as many keys as there are files, counting
 * keys that name no song, it is cleared before the next pick. TShuffleRandom and TShuffleHistory
 * are also tested on their own.
 */
#include "Shuffle.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Strings = std::vector<std::string>;
using Picks = std::vector<std::pair<int, int>>;

// A play list whose OpenSong does what the window's does to the model: it opens the
// selected song, recorded here, and, having closed the old one first, leaves no
// song current.
struct Player {
    TPlayList list;
    Picks opened;

    // OpenSong captures this, so a Player must stay where it was built and never be copied or
    // moved.
    explicit Player(Strings files)
    {
        list.OpenSong = [this] {
            opened.emplace_back(list.AlbumList.ItemIndex, list.SongList.ItemIndex);
            // Resetting to -1 lets the tests show that PickShuffleSong sets the current album and
            // song itself, after opening.
            list.CurrentAlbum = -1;
            list.CurrentSong = -1;
        };
        list.SongFileList = std::move(files);
        list.RebuildAlbums();
        // Clearing after the rebuild means only opens made during a test are counted.
        opened.clear();
    }
    std::pair<int, int> selected() const { return { list.AlbumList.ItemIndex, list.SongList.ItemIndex }; }
};

// A random source that hands out the given numbers in turn and records the bound of
// every draw.
struct Script {
    explicit Script(std::vector<std::uint32_t> draws = {})
        : numbers(std::move(draws))
    { }
    std::vector<std::uint32_t> numbers;
    std::vector<std::uint32_t> bounds;
    std::size_t next = 0;

    // The returned source captures this, so the Script must outlive it; a draw past the scripted
    // numbers throws, which fails the test.
    TShuffleRandom random()
    {
        return TShuffleRandom([this](std::uint32_t n) {
            bounds.push_back(n);
            if (next >= numbers.size())
                throw std::logic_error("more draws than scripted");
            return numbers[next++];
        });
    }
};

// Albums A with three songs, B with two and C with one.
const Strings kThreeAlbums = { "/m/A/1.mp3", "/m/A/2.mp3", "/m/A/3.mp3", "/m/B/1.mp3", "/m/B/2.mp3", "/m/C/1.mp3" };

// Traced: the history holds 2 keys for 6 files, so no reset. Album 0, song 1 is in the history;
// album 1, song 0 is in the history; album 2, song 0 is new. The bounds are 3 albums, then 3, 2
// and 1 songs of the album drawn.
TEST(PickShuffleSong, DrawsAnAlbumThenOneOfItsSongsAgainAndAgainUntilTheSongIsNotPlayed)
{
    Player p(kThreeAlbums);
    p.list.ShuffleHistory.Assign({ "0;1", "1;0" });
    Script script { { 0, 1, 1, 0, 2, 0 } };
    TShuffleRandom random = script.random();
    ASSERT_TRUE(PickShuffleSong(p.list, random));
    // Every album is drawn from all three; each song from its album's songs.
    EXPECT_EQ(script.bounds, (std::vector<std::uint32_t> { 3, 3, 3, 2, 3, 1 }));
    EXPECT_EQ(p.selected(), std::make_pair(2, 0));
    EXPECT_EQ(p.opened, (Picks { { 2, 0 } }));
    EXPECT_EQ(p.list.CurrentAlbum, 2);
    EXPECT_EQ(p.list.CurrentSong, 0);
    EXPECT_FALSE(p.list.SkipOpen);
    EXPECT_EQ(p.list.SongList.Items, (Strings { "1" }));
    EXPECT_EQ(p.list.AlbumList.Hint, "Album: 3 of 3\rC");
    EXPECT_EQ(p.list.SongList.Hint, "Song: 1 of 1\r1");
    EXPECT_EQ(p.list.ShuffleHistory.Keys(), (Strings { "0;1", "1;0", "2;0" }));
}

TEST(PickShuffleSong, NextSongAfterAPickOpensNothingMore)
{
    Player p(kThreeAlbums);
    Script script { { 1, 1 } };
    TShuffleRandom random = script.random();
    ASSERT_TRUE(PickShuffleSong(p.list, random));
    // Next Song runs the song change handler after its pick.
    p.list.edSongChange();
    EXPECT_EQ(p.opened, (Picks { { 1, 1 } }));
}

// One file and one key means the history is full, so each pick clears it, takes two draws of bound
// 1 and re-adds "0;0".
TEST(PickShuffleSong, OneFileWithLoopOnEndsTheCycleAtEveryPick)
{
    Player p({ "/m/only.mp3" });
    p.list.ShuffleHistory.Assign({ "0;0" });
    Script script { { 0, 0, 0, 0, 0, 0 } };
    TShuffleRandom random = script.random();
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(PickShuffleSong(p.list, random));
        EXPECT_EQ(p.list.ShuffleHistory.Keys(), (Strings { "0;0" }));
        EXPECT_EQ(p.opened.size(), static_cast<std::size_t>(i));
        EXPECT_EQ(p.opened.back(), std::make_pair(0, 0));
    }
}

// The history assigned before the pick, the scripted draws, the selection expected, and the keys
// expected after.
struct HistoryCase {
    const char* name;
    Strings history;
    std::vector<std::uint32_t> draws;
    std::pair<int, int> picked;
    Strings after;
};

TEST(PickShuffleSong, KeysOfNoSongCountTowardTheEndOfTheCycle)
{
    const HistoryCase cases[] = {
        // Four files: two keys name no song, so one pick is left in the cycle.
        { "keys of dropped files", { "0;0", "7;3", "9;9" }, { 0, 0, 1, 1 }, { 1, 1 }, { "0;0", "7;3", "9;9", "1;1" } },
        { "a cycle ended by such keys", { "0;0", "7;3", "9;9", "1;1" }, { 0, 0 }, { 0, 0 }, { "0;0" } },
        { "keys not written as keys", { "00;1", "0;1;", " 1;0" }, { 0, 1 }, { 0, 1 },
            { "00;1", "0;1;", " 1;0", "0;1" } },
        { "more keys than files", { "0;0", "0;1", "1;0", "1;1", "5;5", "6;6" }, { 1, 0 }, { 1, 0 }, { "1;0" } },
    };
    for (const HistoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        Player p({ "/m/A/1.mp3", "/m/A/2.mp3", "/m/B/1.mp3", "/m/B/2.mp3" });
        p.list.ShuffleHistory.Assign(c.history);
        Script script { c.draws };
        TShuffleRandom random = script.random();
        ASSERT_TRUE(PickShuffleSong(p.list, random));
        EXPECT_EQ(script.next, c.draws.size());
        EXPECT_EQ(p.selected(), c.picked);
        EXPECT_EQ(p.list.ShuffleHistory.Keys(), c.after);
    }
}

TEST(PickShuffleSong, AnEmptyPlayListPicksNothing)
{
    Player p({});
    p.list.ShuffleHistory.Assign({ "0;0" });
    Script script;
    TShuffleRandom random = script.random();
    EXPECT_FALSE(PickShuffleSong(p.list, random));
    EXPECT_TRUE(script.bounds.empty());
    EXPECT_TRUE(p.opened.empty());
    EXPECT_EQ(p.list.ShuffleHistory.Keys(), (Strings { "0;0" }));
}

TEST(PickShuffleSong, WithTheProgramsOwnDrawsEveryCyclePlaysEachSongOnce)
{
    // Albums of five, one and three songs; saved keys of songs that are gone start
    // the first cycle, which therefore ends early.
    Player p({ "/m/A/1.mp3", "/m/A/2.mp3", "/m/A/3.mp3", "/m/A/4.mp3", "/m/A/5.mp3", "/m/B/1.mp3", "/m/C/1.mp3",
        "/m/C/2.mp3", "/m/C/3.mp3" });
    // Two keys name no song among 9 files, so the first cycle ends after 7 picks, and each later
    // one after 9.
    p.list.ShuffleHistory.Assign({ "3;0", "0;9" });
    TShuffleRandom random;
    std::set<std::pair<int, int>> cycle;
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(PickShuffleSong(p.list, random));
        EXPECT_TRUE(cycle.insert(p.selected()).second);
    }
    for (int round = 0; round < 40; ++round) {
        cycle.clear();
        for (int i = 0; i < 9; ++i) {
            ASSERT_TRUE(PickShuffleSong(p.list, random));
            EXPECT_TRUE(cycle.insert(p.selected()).second) << "round " << round;
            ASSERT_LT(p.selected().first, 3);
            ASSERT_LT(p.selected().second, p.list.SongList.Count());
        }
        EXPECT_EQ(p.list.ShuffleHistory.Count(), 9u);
    }
}

TEST(ShuffleRandom, DrawsStayBelowTheirBound)
{
    TShuffleRandom random;
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 2000; ++i) {
        // A bound of 1 leaves only 0. Over 2000 draws of bound 4, all four values are expected to
        // appear.
        EXPECT_EQ(random.Below(1), 0u);
        const std::uint32_t n = random.Below(4);
        ASSERT_LT(n, 4u);
        seen.insert(n);
        ASSERT_LT(random.Below(65535), 65535u);
    }
    EXPECT_EQ(seen.size(), 4u);
}

TEST(ShuffleHistory, KnowsTheSongsOfItsKeysWrittenExactlyAsKeys)
{
    TShuffleHistory history;
    // Only keys written exactly as Key would write them match. "-1;-1" parses as (-1,-1), while
    // "01;2" and " 3;4" do not match.
    history.Assign({ "01;2", "1;2;3", "x", "-1;-1", " 3;4", "2;5", "" });
    EXPECT_EQ(history.Count(), 7u);
    EXPECT_FALSE(history.Contains(1, 2));
    EXPECT_FALSE(history.Contains(3, 4));
    EXPECT_TRUE(history.Contains(-1, -1));
    EXPECT_TRUE(history.Contains(2, 5));
    EXPECT_FALSE(history.Contains(5, 2));
    history.Add(1, 2);
    // Add does not skip duplicates, so the count goes from 7 to 9.
    history.Add(1, 2);
    EXPECT_TRUE(history.Contains(1, 2));
    EXPECT_EQ(history.Count(), 9u);
    EXPECT_EQ(history.Keys().back(), "1;2");
    EXPECT_EQ(TShuffleHistory::Key(65534, 0), "65534;0");
    history.Clear();
    EXPECT_TRUE(history.Empty());
    EXPECT_FALSE(history.Contains(2, 5));
}

} // namespace
