/*
 * Tests TPlayList, the album and song model behind two list boxes. RebuildAlbums sorts
 * SongFileList, groups the files into albums by folder, names the albums and songs, and opens the
 * first song. edAlbumChange and edSongChange react to a changed ItemIndex as a list box would.
 * Every test drives the list through a Recorder, whose OpenSong callback logs the path of the
 * selected file, so the log shows exactly which changes open a song. The one-shot flags
 * SelectLastSong and SkipOpen and the CurrentAlbum and CurrentSong indexes are checked after the
 * moves.
 */
#include "PlayList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// A play list whose OpenSong records the file each request would open.
struct Recorder {
    TPlayList list;
    Strings opened;

    Recorder()
    {
        list.OpenSong = [this] {
            const long long i = list.SelectedFileIndex();
            opened.push_back(i >= 0 ? list.SongFileList[static_cast<std::size_t>(i)] : std::string("<none>"));
        };
    }
    // SongFileList must be filled before RebuildAlbums, which reorders it in place; the tests
    // expect this call alone to open the first song.
    void load(Strings files)
    {
        list.SongFileList = std::move(files);
        list.RebuildAlbums();
    }
    // The index is set first and the handler called second, the order a list box click gives,
    // since the result depends on the new ItemIndex.
    void pickAlbum(int k)
    {
        list.AlbumList.ItemIndex = k;
        list.edAlbumChange();
    }
    void pickSong(int j)
    {
        list.SongList.ItemIndex = j;
        list.edSongChange();
    }
};

std::vector<std::size_t> starts(const TPlayList& l) { return l.AlbumStartList; }

TEST(RebuildAlbums, SortsGroupsAndNamesAlbumsThenOpensTheFirstSong)
{
    Recorder r;
    r.load({
        "/music/Red/studio/2_b.mp3",
        "/music/own_song.mp3",
        "/music/Red/live/01_a.mp3",
        "/music/Blue/01_x.mp3",
        "/music/Red/live/02_b.mp3",
        "/music/Blue/02_y.mp3",
    });
    // Files directly in the loaded folder come first, then each subfolder's files. The starts {0,
    // 1, 3, 5} mark where each of the four albums begins in this sorted list.
    EXPECT_EQ(r.list.SongFileList, (Strings{
        "/music/own_song.mp3",
        "/music/Blue/01_x.mp3",
        "/music/Blue/02_y.mp3",
        "/music/Red/live/01_a.mp3",
        "/music/Red/live/02_b.mp3",
        "/music/Red/studio/2_b.mp3",
    }));
    // The loaded folder's own files form the first album, deeper folders follow level by level.
    EXPECT_EQ(r.list.AlbumList.Items, (Strings{"Music", "Music/Blue", "Music/Red/Live", "Music/Red/Studio"}));
    EXPECT_EQ(starts(r.list), (std::vector<std::size_t>{0, 1, 3, 5}));
    EXPECT_EQ(r.list.AlbumList.ItemIndex, 0);
    // Song names drop the folder and the extension, turn underscores into blanks and capitalise
    // each word, so own_song.mp3 shows as "Own Song".
    EXPECT_EQ(r.list.SongList.Items, (Strings{"Own Song"}));
    EXPECT_EQ(r.list.SongList.ItemIndex, 0);
    EXPECT_EQ(r.opened, (Strings{"/music/own_song.mp3"}));
    EXPECT_EQ(r.list.CurrentAlbum, 0);
    EXPECT_EQ(r.list.CurrentSong, 0);
    // A hint holds the position, the count and the name, with a carriage return before the name.
    EXPECT_EQ(r.list.AlbumList.Hint, "Album: 1 of 4\rMusic");
    EXPECT_EQ(r.list.SongList.Hint, "Song: 1 of 1\rOwn Song");
}

struct AlbumCase {
    const char* name;
    Strings files;
    Strings albums;
    std::vector<std::size_t> starts;
};

class AlbumNaming : public ::testing::TestWithParam<AlbumCase> {};

TEST_P(AlbumNaming, NamesAndStarts)
{
    Recorder r;
    r.load(GetParam().files);
    EXPECT_EQ(r.list.AlbumList.Items, GetParam().albums);
    EXPECT_EQ(starts(r.list), GetParam().starts);
}

// Each case loads its files into a fresh Recorder and compares the album names and start indexes.
// The lambda at the end turns each case's name field into its test name. Expected orders are part
// of each case: Abc is listed before Ab, and B before the Latin-1 folder.
INSTANTIATE_TEST_SUITE_P(Cases, AlbumNaming, ::testing::Values(
    AlbumCase{"CommonFolderIsCut",
              {"/m/Music/Blue/Live/a.mp3", "/m/Music/Red/Studio/b.mp3"},
              {"Blue/Live", "Red/Studio"}, {0, 1}},
    AlbumCase{"SingleAlbumKeepsItsLastFolderName",
              {"/home/u/deep_BLUE/a.mp3", "/home/u/deep_BLUE/b.mp3"},
              {"Deep Blue"}, {0}},
    AlbumCase{"RootAlbumBecomesEmpty",
              {"/a.mp3", "/Music/b.mp3"},
              {"", "Music"}, {0, 1}},
    // a_b and "a b" give the same name: the later folder joins the album before it.
    AlbumCase{"EqualNamesMerge",
              {"/m/a b/1.mp3", "/m/a_b/2.mp3", "/m/c/3.mp3"},
              {"A B", "C"}, {0, 2}},
    // The test is against every earlier album, not only the last one.
    AlbumCase{"EqualNamesMergeAcrossOtherAlbums",
              {"/m/x/a b/1.mp3", "/m/x/a c/1.mp3", "/m/x/a_b/2.mp3"},
              {"A B", "A C"}, {0, 1}},
    AlbumCase{"SiblingsAbAndAbc",
              {"/m/Ab/1.mp3", "/m/Abc/1.mp3"},
              {"Abc", "Ab"}, {0, 1}},
    AlbumCase{"Empty", {}, {}, {}},
    // Names outside ASCII: letters in any script, decoded names.
    AlbumCase{"LettersOutsideAscii",
              {"/m/björk/1.mp3", "/m/jóga/1.mp3", "/m/ōtake/1.mp3", "/m/кино/1.mp3", "/m/東京事変/1.mp3"},
              {"Björk", "Jóga", "Ōtake", "Кино", "東京事変"}, {0, 1, 2, 3, 4}},
    AlbumCase{"CommonFolderOutsideAsciiIsCut",
              {"/m/Björk/Homogenic/a.mp3", "/m/Björk/Post/b.mp3"},
              {"Homogenic", "Post"}, {0, 1}},
    AlbumCase{"CommonTextEndingInsideAFolderNameCutsAtTheFolder",
              {"/m/Émilie/a.mp3", "/m/Émile/b.mp3"},
              {"Émile", "Émilie"}, {0, 1}},
    AlbumCase{"LatinOneFolderFromAnOldRip",
              {"/m/fran\xE7" "aises/a.mp3", "/m/b/b.mp3"},
              {"B", "Françaises"}, {0, 1}},
    // ÉCOLE and école give one name, École: the later folder joins the album.
    AlbumCase{"EqualNamesOutsideAsciiMerge",
              {"/m/x/1.mp3", "/m/ÉCOLE/2.mp3", "/m/école/3.mp3"},
              {"X", "École"}, {0, 1}},
    // The same name composed and decomposed is one name too.
    AlbumCase{"ComposedAndDecomposedNamesMerge",
              {"/m/Cafe\u0301/1.mp3", "/m/Café/2.mp3", "/m/z/3.mp3"},
              {"Cafe\u0301", "Z"}, {0, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RebuildAlbums, EmptyPlayListLeavesBothListsEmptyAndOpensNothing)
{
    Recorder r;
    r.load({});
    // An empty list must leave ItemIndex and CurrentAlbum at -1 and never call OpenSong.
    EXPECT_EQ(r.list.AlbumList.Count(), 0);
    EXPECT_EQ(r.list.AlbumList.ItemIndex, -1);
    EXPECT_EQ(r.list.SongList.Count(), 0);
    EXPECT_TRUE(r.opened.empty());
    EXPECT_EQ(r.list.CurrentAlbum, -1);
}

struct SongTrimCase {
    Strings files;
    Strings shown;
};

// Each name is cut after the longest start shared by the song names, keeping that start's last
// character. "Band - 01 - Morning" and "Band - 02 - Evening" share "Band - 0", so the shown names
// start at that 0. Track01, Track05 and Track10 share only "Track", giving "k01", "k05" and "k10".
TEST(TrimSongNames, KeepsTheLastCommonCharacter)
{
    const SongTrimCase cases[] = {
        {{"/m/Band - 01 - Morning.mp3", "/m/Band - 02 - Evening.mp3"}, {"01 - Morning", "02 - Evening"}},
        {{"/m/01 Morning.mp3", "/m/02 Evening.mp3"}, {"01 Morning", "02 Evening"}},
        {{"/m/Track01.mp3", "/m/Track02.mp3", "/m/Track09.mp3"}, {"01", "02", "09"}},
        {{"/m/Track01.mp3", "/m/Track05.mp3", "/m/Track10.mp3"}, {"k01", "k05", "k10"}},
        // Names that are all equal stay whole instead of shrinking to their last character.
        {{"/m/Only Song.mp3"}, {"Only Song"}},
        {{"/m/Same.mp3", "/m/same.mp2"}, {"Same", "Same"}},
        // A name that is the start of another: trimmed like any other.
        {{"/m/Intro.mp3", "/m/Intro Reprise.mp3"}, {"o Reprise", "o"}},
    };
    // A fresh Recorder per case keeps earlier cases from affecting later ones; the first file
    // identifies a failing case.
    for (const auto& c : cases) {
        Recorder r;
        r.load(c.files);
        EXPECT_EQ(r.list.SongList.Items, c.shown) << c.files[0];
    }
}

// Song names are trimmed by whole characters, letters compared with their case
// folded, whatever the script.
TEST(TrimSongNames, CutsWholeCharactersOutsideAscii)
{
    // Trimming counts whole characters: "éa" and "éb" share one character, é, and the trim keeps
    // the last shared character, so nothing is cut.
    const SongTrimCase cases[] = {
        // One common character: nothing to trim (bytewise these shared two bytes).
        {{"/m/éa.mp3", "/m/éb.mp3"}, {"Éa", "Éb"}},
        {{"/m/Björk - 01 - Jóga.mp3", "/m/björk - 02 - Hunter.mp3"}, {"01 - Jóga", "02 - Hunter"}},
        {{"/m/Кино - 01.mp3", "/m/кино - 02.mp3"}, {"01", "02"}},
        {{"/m/東京事変 群青日和.mp3", "/m/東京事変 閃光少女.mp3"}, {" 群青日和", " 閃光少女"}},
        // The last common character is é, kept whole with its mark.
        {{"/m/ae\u0301b.mp3", "/m/ae\u0301c.mp3"}, {"e\u0301b", "e\u0301c"}},
        // Composed in one name, decomposed in the other: the same letter.
        {{"/m/Cafe\u0301 1.mp3", "/m/Café 2.mp3"}, {" 1", " 2"}},
        // Latin-1 and UTF-8 names of the same text (the play list stays in byte order).
        {{"/m/caf\xE9 1.mp3", "/m/café 2.mp3"}, {" 2", " 1"}},
        {{"/m/Jóga.mp3", "/m/jóga.mp2"}, {"Jóga", "Jóga"}},
        {{"/m/🎵 1.mp3", "/m/🎵 2.mp3"}, {" 1", " 2"}},
    };
    for (const auto& c : cases) {
        Recorder r;
        r.load(c.files);
        EXPECT_EQ(r.list.SongList.Items, c.shown) << c.files[0];
    }
}

// Three albums: A (3 songs), B (2 songs), C (1 song).
Strings threeAlbums()
{
    // All files sit in /m, so that folder is cut and the albums are A, B and C, starting at files
    // 0, 3 and 5.
    return {"/m/A/1.mp3", "/m/A/2.mp3", "/m/A/3.mp3", "/m/B/1.mp3", "/m/B/2.mp3", "/m/C/1.mp3"};
}

TEST(AlbumChange, PickingAnotherAlbumListsItsSongsAndOpensTheFirst)
{
    Recorder r;
    r.load(threeAlbums());
    // Loading already opened the first song; clearing the log leaves only the opens caused by the
    // pick.
    r.opened.clear();
    r.pickAlbum(1);
    EXPECT_EQ(r.list.SongList.Items, (Strings{"1", "2"}));
    EXPECT_EQ(r.list.SongList.ItemIndex, 0);
    EXPECT_EQ(r.opened, (Strings{"/m/B/1.mp3"}));
    EXPECT_EQ(r.list.CurrentAlbum, 1);
    EXPECT_EQ(r.list.CurrentSong, 0);
    EXPECT_EQ(r.list.AlbumList.Hint, "Album: 2 of 3\rB");
    EXPECT_EQ(r.list.SongList.Hint, "Song: 1 of 2\r1");
}

TEST(AlbumChange, SelectLastSongOpensTheLastSongAndIsConsumed)
{
    Recorder r;
    r.load(threeAlbums());
    r.opened.clear();
    // SelectLastSong is one-shot: the next album change opens that album's last song and clears
    // the flag. The following pick of album 0 therefore starts at its first song again.
    r.list.SelectLastSong = true;
    r.pickAlbum(1);
    EXPECT_EQ(r.list.SongList.ItemIndex, 1);
    EXPECT_EQ(r.opened, (Strings{"/m/B/2.mp3"}));
    EXPECT_FALSE(r.list.SelectLastSong);
    r.pickAlbum(0);
    EXPECT_EQ(r.list.SongList.ItemIndex, 0);
}

TEST(AlbumChange, PickingTheCurrentAlbumChangesNothingButClearsSelectLastSong)
{
    Recorder r;
    r.load(threeAlbums());
    // Moving to song 2 first means a refilled song list would show up as ItemIndex going back to
    // 0.
    r.pickSong(2);
    r.opened.clear();
    // Saving the hint and Revision lets the test show that picking the album already current
    // leaves the song list and both hints as they were.
    const std::string hint = r.list.AlbumList.Hint;
    const auto revision = r.list.SongList.Revision;
    r.list.SelectLastSong = true;
    r.pickAlbum(0);
    EXPECT_TRUE(r.opened.empty());
    EXPECT_FALSE(r.list.SelectLastSong);
    EXPECT_EQ(r.list.SongList.ItemIndex, 2);
    EXPECT_EQ(r.list.SongList.Revision, revision);
    EXPECT_EQ(r.list.AlbumList.Hint, hint);
}

TEST(AlbumChange, NoAlbumSelectedWhileOneIsCurrentEmptiesTheSongsAndOpensNothing)
{
    Recorder r;
    r.load(threeAlbums());
    r.opened.clear();
    r.list.SelectLastSong = true;
    // -1 means no album is selected: the song list is emptied, nothing opens, and SelectLastSong
    // is still cleared.
    r.pickAlbum(-1);
    EXPECT_EQ(r.list.SongList.Count(), 0);
    EXPECT_EQ(r.list.SongList.ItemIndex, -1);
    EXPECT_TRUE(r.opened.empty());
    EXPECT_FALSE(r.list.SelectLastSong);
    // Index 5 is past the three albums, so AlbumStart gives -1.
    EXPECT_EQ(r.list.AlbumStart(5), -1);
}

TEST(SongChange, OpensOnlyWhenTheSelectionDiffersFromTheCurrentSong)
{
    Recorder r;
    r.load(threeAlbums());
    r.opened.clear();
    // The second pick of song 1 finds it already current and opens nothing, so the log holds only
    // songs 2 and 3 of album A.
    r.pickSong(1);
    r.pickSong(1); // already current: nothing at all
    r.pickSong(2);
    EXPECT_EQ(r.opened, (Strings{"/m/A/2.mp3", "/m/A/3.mp3"}));
    EXPECT_EQ(r.list.SongList.Hint, "Song: 3 of 3\r3");
}

TEST(SongChange, SkipOpenRecordsTheSelectionWithoutOpening)
{
    Recorder r;
    r.load(threeAlbums());
    r.opened.clear();
    // SkipOpen lets one selection change set CurrentSong without calling OpenSong, then clears
    // itself; the next pick opens normally.
    r.list.SkipOpen = true;
    r.pickSong(2);
    EXPECT_TRUE(r.opened.empty());
    EXPECT_EQ(r.list.CurrentSong, 2);
    EXPECT_FALSE(r.list.SkipOpen);
    r.pickSong(1);
    EXPECT_EQ(r.opened, (Strings{"/m/A/2.mp3"}));
}

TEST(SongChange, SkipOpenSurvivesAPickOfTheCurrentSong)
{
    // Picking the current song changes nothing at all, the one-shot flag included.
    Recorder r;
    r.load(threeAlbums());
    r.list.SkipOpen = true;
    // Song 0 is already current after the load, so this pick does nothing and the one-shot flag is
    // not used up.
    r.pickSong(0);
    EXPECT_TRUE(r.list.SkipOpen);
}

TEST(SongChange, SkipOpenThroughAnAlbumChangeOpensNothing)
{
    Recorder r;
    r.load(threeAlbums());
    r.opened.clear();
    r.list.SkipOpen = true;
    // The album change selects C's first song, which would normally open it; SkipOpen suppresses
    // that open and is cleared.
    r.pickAlbum(2);
    EXPECT_TRUE(r.opened.empty());
    EXPECT_EQ(r.list.CurrentAlbum, 2);
    EXPECT_EQ(r.list.CurrentSong, 0);
    EXPECT_FALSE(r.list.SkipOpen);
}

TEST(AlbumRanges, StartAndSongCount)
{
    Recorder r;
    r.load(threeAlbums());
    EXPECT_EQ(r.list.AlbumStart(0), 0);
    EXPECT_EQ(r.list.AlbumStart(2), 5);
    EXPECT_EQ(r.list.AlbumSongCount(0), 3);
    EXPECT_EQ(r.list.AlbumSongCount(1), 2);
    EXPECT_EQ(r.list.AlbumSongCount(2), 1);
}

TEST(AlbumRanges, PlayListsBeyond65535FilesKeepFullWidthIndexes)
{
    Strings files;
    // 70000 files exceed 65535, so an index kept in 16 bits could not reach them. Names run from
    // 100000 to 169999, all six digits, so byte order matches numeric order and song 69999 of
    // album A is 169999.mp3.
    for (int i = 0; i < 70000; ++i)
        files.push_back("/m/A/" + std::to_string(100000 + i) + ".mp3");
    for (int i = 0; i < 3; ++i)
        files.push_back("/m/B/" + std::to_string(i) + ".mp3");
    Recorder r;
    r.load(files);
    ASSERT_EQ(r.list.AlbumList.Count(), 2);
    EXPECT_EQ(r.list.AlbumSongCount(0), 70000);
    EXPECT_EQ(r.list.AlbumStart(1), 70000);
    EXPECT_EQ(r.list.SongList.Count(), 70000);
    r.opened.clear();
    r.pickAlbum(1);
    EXPECT_EQ(r.list.SongList.Count(), 3);
    EXPECT_EQ(r.opened, (Strings{"/m/B/0.mp3"}));
    r.pickAlbum(0);
    r.pickSong(69999);
    EXPECT_EQ(r.opened.back(), "/m/A/169999.mp3");
}

TEST(ClearPlayList, EmptiesTheModelButLeavesTheCurrentIndexes)
{
    Recorder r;
    r.load(threeAlbums());
    // A seeded shuffle history lets the test check that ClearPlayList empties it too.
    r.list.ShuffleHistory.Assign({"0;1"});
    r.list.ClearPlayList();
    EXPECT_TRUE(r.list.SongFileList.empty());
    EXPECT_TRUE(r.list.ShuffleHistory.Empty());
    EXPECT_TRUE(r.list.AlbumStartList.empty());
    EXPECT_EQ(r.list.AlbumList.Count(), 0);
    EXPECT_EQ(r.list.AlbumList.ItemIndex, -1);
    EXPECT_EQ(r.list.AlbumList.Hint, "");
    EXPECT_EQ(r.list.SongList.Count(), 0);
    EXPECT_EQ(r.list.SongList.Hint, "");
    // After the load, the current album and song are 0 and 0; ClearPlayList empties the lists but
    // leaves these indexes as they were.
    EXPECT_EQ(r.list.CurrentAlbum, 0);
    EXPECT_EQ(r.list.CurrentSong, 0);
}

TEST(RebuildAlbums, KeepsNamesThatAreNotValidText)
{
    Recorder r;
    const std::string odd = "/m/caf\xE9\xFF/\x80song.mp3";
    r.load({odd, "/m/plain/a.mp3"});
    // The path keeps its bytes; the names are its text, decoded as Windows-1252.
    EXPECT_EQ(r.list.SongFileList[0], odd);
    EXPECT_EQ(r.list.AlbumList.Items[0], "Caf\xC3\xA9\xC3\xBF"); // "Caféÿ"
    EXPECT_EQ(r.list.SongList.Items, (Strings{"\xE2\x82\xACSong"})); // "€Song"
    // OpenSong receives the stored path with its exact bytes, not the decoded names shown in the
    // lists.
    EXPECT_EQ(r.opened, (Strings{odd}));
}

} // namespace
