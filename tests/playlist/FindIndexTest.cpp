// Find's index: the folding of names and queries, the matches of a query in
// play-list order with albums first, the limit with the count of the rest, and the
// index made again when the play list changes.
#include "FindIndex.h"
#include "PlayList.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

TEST(FoldForFind, FoldsCaseAndDropsAccentsInAnyScript)
{
    const struct {
        const char* text;
        const char* folded;
    } cases[] = {
        { "Deep Blue_Sea 2", "deep blue_sea 2" },
        { "Björk - Homogenic", "bjork - homogenic" },
        { "ÉTÉ", "ete" },
        { "e\u0301te\u0301", "ete" }, // the marks stored apart
        { "STRAßE", "strasse" },
        { "\u1E9E", "ss" }, // the capital sharp s
        { "\uFB01ne", "fine" }, // a ligature
        { "\u216B", "xii" }, // a Roman numeral
        { "\uFF21\uFF22\uFF23", "abc" }, // full-width letters
        { "Ørjan Łódź", "orjan lodz" },
        { "Đorđe Ðóttir Æsir Œuvre Þór", "dorde dottir aesir oeuvre thor" },
        { "İstanbul", "istanbul" },
        { "ΣΊΣΥΦΟΣ", "σισυφοσ" },
        { "Кино Ёлка", "кино елка" },
        { "東京事変", "東京事変" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FoldForFind(c.text), c.folded) << c.text;
}

TEST(FindQueryWords, SplitsAtBlanksOfAnyScriptAndFoldsEachWord)
{
    const struct {
        const char* query;
        std::vector<std::string> words;
    } cases[] = {
        { "", {} },
        { "   \t ", {} },
        { "Bjork", { "bjork" } },
        { "  HOM   björk ", { "hom", "bjork" } },
        { "a\u00A0b\u3000c\u2003d", { "a", "b", "c", "d" } }, // no-break, ideographic and em spaces
        { "Straße", { "strasse" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindQueryWords(c.query), c.words) << c.query;
}

// A play list made of paths alone; nothing is opened.
TPlayList makeList(const std::vector<std::string>& paths)
{
    TPlayList list;
    list.SongFileList = paths;
    list.RebuildAlbums();
    return list;
}

// The matches as the box shows them: "album" or "album / song".
std::vector<std::string> shown(const TFindIndex& index, const TFindMatches& m)
{
    std::vector<std::string> out;
    for (const int album : m.Albums)
        out.push_back(index.AlbumName(album));
    for (const std::size_t file : m.Songs)
        out.push_back(index.AlbumName(index.AlbumOfSong(file)) + " / " + std::string(index.SongName(file)));
    return out;
}

TEST(FindIndex, FindsAlbumsThenSongsWhoseNameHoldsEveryWord)
{
    // In play-list order: Björk, Françaises (a Latin-1 name), Live, Straße.
    TPlayList list = makeList({
        "/music/Björk - Homogenic/01_jóga.mp3",
        "/music/Björk - Homogenic/02_hunter.mp3",
        "/music/Live/01_homogenic.mp3",
        "/music/Live/02_encore.mp3",
        "/music/Fran\xE7" "aises/01_\xE9t\xE9.mp3",
        "/music/Fran\xE7" "aises/02_caf\xE9.mp3",
        "/music/Straße/01_weiß.mp3",
    });
    TFindIndex index;
    index.Build(list);
    ASSERT_EQ(index.AlbumCount(), 4u);
    ASSERT_EQ(index.SongCount(), 7u);

    const struct {
        const char* query;
        std::vector<std::string> matches;
    } cases[] = {
        { "bjork hom", { "Björk - Homogenic" } },
        { "hom BJORK", { "Björk - Homogenic" } },
        // A song's name that also names another album: both, the album first.
        { "HOM", { "Björk - Homogenic", "Live / 01 Homogenic" } },
        { "jóga", { "Björk - Homogenic / 01 Jóga" } },
        { "JOGA", { "Björk - Homogenic / 01 Jóga" } },
        // Latin-1 names are found by their decoded letters.
        { "ete", { "Françaises / 01 Été" } },
        { "francaises", { "Françaises" } },
        { "strasse", { "Straße" } },
        { "WEISS", { "Straße / 01 Weiß" } },
        // Every word in the one name: an album's word does not make its songs match.
        { "cafe francaises", {} },
        // A word never runs on from one name into the next.
        { "francaiseslive", {} },
        { "zzz", {} },
        { "", {} },
        { "   ", {} },
        { "0", { "Björk - Homogenic / 01 Jóga", "Björk - Homogenic / 02 Hunter", "Françaises / 01 Été",
                   "Françaises / 02 Café", "Live / 01 Homogenic", "Live / 02 Encore", "Straße / 01 Weiß" } },
        { "e 2", { "Björk - Homogenic / 02 Hunter", "Françaises / 02 Café", "Live / 02 Encore" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const TFindMatches m = index.Find(c.query);
        EXPECT_EQ(shown(index, m), c.matches);
        EXPECT_EQ(m.AlbumsTotal, m.Albums.size());
        EXPECT_EQ(m.SongsTotal, m.Songs.size());
        // A song's album and place name the very file of the play list.
        for (const std::size_t file : m.Songs) {
            const int album = index.AlbumOfSong(file);
            ASSERT_GE(album, 0);
            EXPECT_EQ(list.AlbumStartList[static_cast<std::size_t>(album)] + static_cast<std::size_t>(index.SongInAlbum(file)),
                file);
        }
    }
}

TEST(FindIndex, NamesAndFindsEverySongAsTheSongListShowsIt)
{
    // Each folder an album: the common text of its names trimmed or kept, extensions
    // inside names, underscores against blanks, letter case, names outside ASCII.
    const std::vector<std::vector<std::string>> albums = {
        { "Band_-_01_-_Morning.mp3", "Band_-_02_-_Evening.mp3" },
        { "Track01.mp3", "Track02.mp3", "Track03.mp3", "Track04.mp3", "Track05.mp3", "Track06.mp3", "Track07.mp3",
            "Track08.mp3", "Track09.mp3", "Track10.mp3" },
        { "Track01.mp3", "Track02.mp3", "Track09.mp3" },
        { "Only_One.mp3" },
        { "Same.mp3", "same.MP3" },
        { "a.mp3.mp3", "noext", "x.MP3", "2nd_try.mp2", "don't_stop.mp3", "deep BLUE sea.mp3", "v1.0_final.mp3" },
        { "a_b.mp3", "A b.mp3", "a_bc.mp3" },
        { "xx_ab.mp3", "xx_ac.mp3" },
        { "abcd.mp3", "abce.mp3" },
        { "The_Band_-_X.mp3", "the band - Y.mp3" },
        { "01_jóga.mp3", "02_été.mp3" },
        { "Track_\xE9" "1.mp3", "Track_2.mp3" }, // one Latin-1 name among ASCII ones
        { "ÉCOLE_a.mp3", "école_b.mp3" },
    };
    std::vector<std::string> paths;
    for (std::size_t k = 0; k < albums.size(); ++k)
        for (const std::string& file : albums[k])
            paths.push_back("/m/album" + std::string(1, static_cast<char>('a' + k)) + "/" + file);
    TPlayList list = makeList(paths);
    ASSERT_EQ(list.AlbumList.Count(), static_cast<int>(albums.size()));
    TFindIndex index;
    index.Build(list);
    ASSERT_EQ(index.SongCount(), paths.size());

    for (int album = 0; album < list.AlbumList.Count(); ++album) {
        list.AlbumList.ItemIndex = album;
        list.edAlbumChange();
        for (int song = 0; song < list.SongList.Count(); ++song) {
            const std::string& shownName = list.SongList.Items[static_cast<std::size_t>(song)];
            SCOPED_TRACE(shownName);
            const std::size_t file = list.AlbumStartList[static_cast<std::size_t>(album)] + static_cast<std::size_t>(song);
            EXPECT_EQ(index.SongName(file), shownName);
            // Found by its own name, as typed in any case.
            if (FindQueryWords(shownName).empty())
                continue;
            const TFindMatches m = index.Find(shownName);
            EXPECT_NE(std::find(m.Songs.begin(), m.Songs.end(), file), m.Songs.end());
        }
    }
    EXPECT_EQ(shown(index, index.Find("band")), std::vector<std::string> {});
    EXPECT_EQ(shown(index, index.Find("k1")), std::vector<std::string> { "Albumb / k10" });
}

TEST(FindIndex, ShowsAtMostTheLimitOfEachGroupAndCountsTheRest)
{
    std::vector<std::string> paths;
    for (int album = 1; album <= 600; ++album) {
        char folder[32];
        std::snprintf(folder, sizeof folder, "/lib/Album %03d/", album);
        paths.push_back(std::string(folder) + "a_song.mp3");
        paths.push_back(std::string(folder) + "b_song.mp3");
    }
    const TPlayList list = makeList(paths);
    TFindIndex index;
    index.Build(list);

    const struct {
        const char* query;
        std::size_t limit, albums, albumsTotal, songs, songsTotal;
    } cases[] = {
        { "album", TFindIndex::ShownLimit, 500, 600, 0, 0 },
        { "song", TFindIndex::ShownLimit, 0, 0, 500, 1200 },
        { "a", TFindIndex::ShownLimit, 500, 600, 500, 600 },
        { "a", 3, 3, 600, 3, 600 },
        { "album 59", TFindIndex::ShownLimit, 16, 16, 0, 0 }, // x59 and 59x
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const TFindMatches m = index.Find(c.query, c.limit);
        EXPECT_EQ(m.Albums.size(), c.albums);
        EXPECT_EQ(m.AlbumsTotal, c.albumsTotal);
        EXPECT_EQ(m.Songs.size(), c.songs);
        EXPECT_EQ(m.SongsTotal, c.songsTotal);
        // The first ones, in play-list order.
        for (std::size_t i = 1; i < m.Albums.size(); ++i)
            EXPECT_LT(m.Albums[i - 1], m.Albums[i]);
        for (std::size_t i = 1; i < m.Songs.size(); ++i)
            EXPECT_LT(m.Songs[i - 1], m.Songs[i]);
    }
    EXPECT_EQ(index.AlbumName(index.Find("album").Albums.front()), "Album 001");
    EXPECT_EQ(index.Find("a").Songs.back(), 998u); // song "A Song" of album 500
}

TEST(FindIndex, IsMadeAgainOnlyWhenThePlayListChanged)
{
    TPlayList list = makeList({ "/m/Red/01_one.mp3", "/m/Blue/01_two.mp3" });
    TFindIndex index;
    EXPECT_FALSE(index.IsFor(list));
    EXPECT_TRUE(index.Update(list));
    EXPECT_TRUE(index.IsFor(list));
    EXPECT_EQ(shown(index, index.Find("red")), std::vector<std::string> { "Red" });

    // Picks, moves and the hints leave the names alone.
    list.AlbumList.ItemIndex = 1;
    list.edAlbumChange();
    EXPECT_FALSE(index.Update(list));

    // A rebuilt play list (a load, the editor's OK) is indexed again.
    list.SongFileList = { "/m/Green/01_three.mp3", "/m/Green/02_four.mp3" };
    list.RebuildAlbums();
    EXPECT_FALSE(index.IsFor(list));
    EXPECT_TRUE(index.Update(list));
    EXPECT_EQ(shown(index, index.Find("red")), std::vector<std::string> {});
    EXPECT_EQ(shown(index, index.Find("four")), std::vector<std::string> { "Green / 02 Four" });

    // So is a cleared one, where nothing is found.
    list.ClearPlayList();
    EXPECT_TRUE(index.Update(list));
    EXPECT_EQ(index.AlbumCount(), 0u);
    EXPECT_EQ(index.SongCount(), 0u);
    EXPECT_EQ(shown(index, index.Find("green")), std::vector<std::string> {});

    // Another play list with the same number of files and rebuilds is another list.
    TPlayList other = makeList({});
    list = makeList({});
    index.Build(list);
    EXPECT_FALSE(index.IsFor(other));
}

} // namespace
