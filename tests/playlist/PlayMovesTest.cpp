/*
 * Tests the album and song moves from PlayMoves.h, and NextSongInAlbum, on a TPlayList built from
 * fixed file lists. A Player loads the list and records each OpenSong call. It places the
 * selection through the same change handlers a user's picks would use, then clears the record, so
 * only the move's own open is seen. A table gives each case's start, move, Loop setting and
 * expected end; the other tests cover a move after a move, the empty list, and the next song
 * within an album.
 */
#include "PlayMoves.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// A play list whose OpenSong records each file it is asked to open.
struct Player {
    TPlayList list;
    Strings opened;

    explicit Player(Strings files)
    {
        list.OpenSong = [this] {
            const long long i = list.SelectedFileIndex();
            opened.push_back(i >= 0 ? list.SongFileList[static_cast<std::size_t>(i)] : std::string("<none>"));
        };
        list.SongFileList = std::move(files);
        list.RebuildAlbums();
    }
    // Selects and opens song `song` of album `album`, as a user's picks would.
    void at(int album, int song)
    {
        list.AlbumList.ItemIndex = album;
        list.edAlbumChange();
        list.SongList.ItemIndex = song;
        list.edSongChange();
        // Clearing after both picks drops the opens they caused. When the start is the song
        // already current, the song pick opens nothing anyway.
        opened.clear();
    }
};

// Three albums: A with three songs, B with two, C with one.
const Strings kThreeAlbums = {
    "/m/A/1.mp3",
    "/m/A/2.mp3",
    "/m/A/3.mp3",
    "/m/B/1.mp3",
    "/m/B/2.mp3",
    "/m/C/1.mp3",
};
const Strings kOneAlbum = { "/m/A/1.mp3", "/m/A/2.mp3", "/m/A/3.mp3" };
const Strings kOneSong = { "/m/A/1.mp3" };

enum Move { kPrevAlbum, kPrevSong, kNextSong, kNextAlbum };

struct MoveCase {
    const char* name;
    // Points to one of the constant file lists below; each case builds a fresh Player from it.
    const Strings* files;
    int album, song; // where the player stands
    Move move;
    bool loop;
    int toAlbum, toSong; // the selection afterwards
    const char* opens; // the file opened, or nullptr when the move opens nothing
};

// Maps a table Move onto the matching move function, passing the Loop flag through unchanged.
void run(TPlayList& list, Move move, bool loop)
{
    switch (move) {
    case kPrevAlbum:
        PrevAlbum(list, loop);
        break;
    case kPrevSong:
        PrevSong(list, loop);
        break;
    case kNextSong:
        NextSong(list, loop);
        break;
    case kNextAlbum:
        NextAlbum(list, loop);
        break;
    }
}

TEST(PlayMoves, FollowTheWrapAroundTable)
{
    // Loop matters only at the ends of the play list. At the first or last song with Loop off, the
    // selection stays and nothing opens. Previous Song from an album's first song lands on the
    // previous album's last song, for example from C's only song to B's second, /m/B/2.mp3. With
    // one album, the album moves change nothing even with Loop on. With one song, Next Song
    // reselects the current song, which opens nothing.
    const MoveCase cases[] = {
        { "next song within an album", &kThreeAlbums, 0, 0, kNextSong, false, 0, 1, "/m/A/2.mp3" },
        { "next song from an album's last song", &kThreeAlbums, 0, 2, kNextSong, false, 1, 0, "/m/B/1.mp3" },
        { "the same with Loop on", &kThreeAlbums, 0, 2, kNextSong, true, 1, 0, "/m/B/1.mp3" },
        { "next song from the last song, Loop off: stays", &kThreeAlbums, 2, 0, kNextSong, false, 2, 0, nullptr },
        { "next song from the last song, Loop on: first of the first album", &kThreeAlbums, 2, 0, kNextSong, true, 0, 0,
            "/m/A/1.mp3" },
        { "next album opens at its first song", &kThreeAlbums, 0, 2, kNextAlbum, false, 1, 0, "/m/B/1.mp3" },
        { "next album at the last album, Loop off: stays", &kThreeAlbums, 2, 0, kNextAlbum, false, 2, 0, nullptr },
        { "next album at the last album, Loop on: first album", &kThreeAlbums, 2, 0, kNextAlbum, true, 0, 0,
            "/m/A/1.mp3" },
        { "previous song within an album", &kThreeAlbums, 0, 2, kPrevSong, false, 0, 1, "/m/A/2.mp3" },
        { "previous song from an album's first song: last of the previous album", &kThreeAlbums, 1, 0, kPrevSong, true,
            0, 2, "/m/A/3.mp3" },
        { "previous song from the third album, Loop on: last of the second", &kThreeAlbums, 2, 0, kPrevSong, true, 1, 1,
            "/m/B/2.mp3" },
        { "previous song from the first song, Loop on: last of the last album", &kThreeAlbums, 0, 0, kPrevSong, true, 2,
            0, "/m/C/1.mp3" },
        { "previous song from the first song, Loop off: stays", &kThreeAlbums, 0, 0, kPrevSong, false, 0, 0, nullptr },
        { "previous album opens at its first song", &kThreeAlbums, 2, 0, kPrevAlbum, false, 1, 0, "/m/B/1.mp3" },
        { "previous album from the first, Loop off: stays", &kThreeAlbums, 0, 1, kPrevAlbum, false, 0, 1, nullptr },
        { "previous album from the first, Loop on: last album", &kThreeAlbums, 0, 1, kPrevAlbum, true, 2, 0,
            "/m/C/1.mp3" },
        { "one album, Loop on: next song from the last goes to the first", &kOneAlbum, 0, 2, kNextSong, true, 0, 0,
            "/m/A/1.mp3" },
        { "one album, Loop on: previous song from the first goes to the last", &kOneAlbum, 0, 0, kPrevSong, true, 0, 2,
            "/m/A/3.mp3" },
        { "one album, Loop on: next album changes nothing", &kOneAlbum, 0, 1, kNextAlbum, true, 0, 1, nullptr },
        { "one album, Loop on: previous album changes nothing", &kOneAlbum, 0, 1, kPrevAlbum, true, 0, 1, nullptr },
        { "one album, Loop off: next song from the last stays", &kOneAlbum, 0, 2, kNextSong, false, 0, 2, nullptr },
        { "one album, Loop off: previous song from the first stays", &kOneAlbum, 0, 0, kPrevSong, false, 0, 0,
            nullptr },
        { "one song, Loop on: next song is the same song, nothing opens", &kOneSong, 0, 0, kNextSong, true, 0, 0,
            nullptr },
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        Player p(*c.files);
        p.at(c.album, c.song);
        // ASSERT stops a case whose start position is wrong before the move runs, so the move is
        // never judged from the wrong place.
        ASSERT_EQ(p.list.AlbumList.ItemIndex, c.album);
        ASSERT_EQ(p.list.SongList.ItemIndex, c.song);
        run(p.list, c.move, c.loop);
        EXPECT_EQ(p.list.AlbumList.ItemIndex, c.toAlbum);
        EXPECT_EQ(p.list.SongList.ItemIndex, c.toSong);
        EXPECT_EQ(p.opened, c.opens ? Strings { c.opens } : Strings {});
        EXPECT_EQ(p.list.CurrentAlbum, c.toAlbum);
        EXPECT_EQ(p.list.CurrentSong, c.toSong);
        // SelectLastSong must be false after every move, including moves that land on an album's
        // last song.
        EXPECT_FALSE(p.list.SelectLastSong);
    }
}

TEST(PlayMoves, PreviousSongThenNextAlbumOpensTheNextAlbumAtItsFirstSong)
{
    Player p(kThreeAlbums);
    // PrevSong goes from song 1 back to A's first song. NextAlbum must then open B at its first
    // song, with nothing carried over from the previous move.
    p.at(0, 1);
    PrevSong(p.list, false);
    NextAlbum(p.list, false);
    EXPECT_EQ(p.opened, (Strings { "/m/A/1.mp3", "/m/B/1.mp3" }));
    EXPECT_EQ(p.list.SongList.ItemIndex, 0);
}

TEST(PlayMoves, OnAnEmptyPlayListNothingHappens)
{
    for (Move move : { kPrevAlbum, kPrevSong, kNextSong, kNextAlbum })
        for (bool loop : { false, true }) {
            // A new empty Player for each move and Loop setting; every move must leave both
            // ItemIndex values at -1 and open nothing.
            Player p({});
            run(p.list, move, loop);
            EXPECT_EQ(p.list.AlbumList.ItemIndex, -1);
            EXPECT_EQ(p.list.SongList.ItemIndex, -1);
            EXPECT_TRUE(p.opened.empty());
            EXPECT_FALSE(p.list.SelectLastSong);
        }
}

TEST(PlayMoves, TheSongAfterTheCurrentOneStaysInsideItsAlbum)
{
    struct Case {
        int album, song;
        long long next; // index in SongFileList, -1 for none
    };
    // A and B of kThreeAlbums: within A, at A's and B's last songs, in C's only song.
    const Case cases[] = { { 0, 0, 1 }, { 0, 1, 2 }, { 0, 2, -1 }, { 1, 0, 4 }, { 1, 1, -1 }, { 2, 0, -1 } };
    for (const Case& c : cases) {
        Player p(kThreeAlbums);
        p.at(c.album, c.song);
        EXPECT_EQ(NextSongInAlbum(p.list), c.next) << "album " << c.album << ", song " << c.song;
    }

    Player empty({});
    // An empty list has no selection, so there is no next song and the result is -1.
    EXPECT_EQ(NextSongInAlbum(empty.list), -1);
}

} // namespace
