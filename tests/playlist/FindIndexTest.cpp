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

// A query and the matches the box shows for it, in order.
struct FindCase {
    const char* query;
    std::vector<std::string> matches;
};

// Each query of cases finds what it says, all of it under the limit; a song found
// names, by its album and its place there, the very file of the play list.
void expectFinds(const TPlayList& list, const TFindIndex& index, const std::vector<FindCase>& cases)
{
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.query);
        const TFindMatches m = index.Find(c.query);
        EXPECT_EQ(shown(index, m), c.matches);
        EXPECT_EQ(m.AlbumsTotal, m.Albums.size());
        EXPECT_EQ(m.SongsTotal, m.Songs.size());
        for (const std::size_t file : m.Songs) {
            const int album = index.AlbumOfSong(file);
            ASSERT_GE(album, 0);
            EXPECT_EQ(list.AlbumStartList[static_cast<std::size_t>(album)] + static_cast<std::size_t>(index.SongInAlbum(file)),
                file);
        }
    }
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

    expectFinds(list, index, {
        // An album, then its songs, whose "album / song" holds the words too.
        { "bjork hom", { "Björk - Homogenic", "Björk - Homogenic / 01 Jóga", "Björk - Homogenic / 02 Hunter" } },
        { "hom BJORK", { "Björk - Homogenic", "Björk - Homogenic / 01 Jóga", "Björk - Homogenic / 02 Hunter" } },
        // A song's name that also names another album: the album first, then the
        // songs in play-list order.
        { "HOM",
            { "Björk - Homogenic", "Björk - Homogenic / 01 Jóga", "Björk - Homogenic / 02 Hunter",
                "Live / 01 Homogenic" } },
        { "jóga", { "Björk - Homogenic / 01 Jóga" } },
        { "JOGA", { "Björk - Homogenic / 01 Jóga" } },
        // Latin-1 names are found by their decoded letters.
        { "ete", { "Françaises / 01 Été" } },
        { "francaises", { "Françaises", "Françaises / 01 Été", "Françaises / 02 Café" } },
        { "strasse", { "Straße", "Straße / 01 Weiß" } },
        { "WEISS", { "Straße / 01 Weiß" } },
        // Words spread over the album's name and the song's: the song.
        { "cafe francaises", { "Françaises / 02 Café" } },
        { "hunter homogenic", { "Björk - Homogenic / 02 Hunter" } },
        { "live homogenic", { "Live / 01 Homogenic" } },
        // Each word in one of the two: not spread over two songs or two albums.
        { "hunter encore", {} },
        { "live francaises", {} },
        // A word never runs on from one name into the next.
        { "francaiseslive", {} },
        { "zzz", {} },
        { "", {} },
        { "   ", {} },
        { "0", { "Björk - Homogenic / 01 Jóga", "Björk - Homogenic / 02 Hunter", "Françaises / 01 Été",
                   "Françaises / 02 Café", "Live / 01 Homogenic", "Live / 02 Encore", "Straße / 01 Weiß" } },
        { "e 2", { "Björk - Homogenic / 02 Hunter", "Françaises / 02 Café", "Live / 02 Encore" } },
    });
}

TEST(FindIndex, FindsASongByWordsSpreadOverItsAlbumsNameAndItsOwn)
{
    // Albums two folders deep, in Latin, Cyrillic and Japanese letters. In play-list
    // order: Straße (fewer folders), Björk/1995, Björk/1997, Кино, 東京事変.
    TPlayList list = makeList({
        "/music/Björk/1997 - Homogenic/05 Jóga.mp3",
        "/music/Björk/1997 - Homogenic/06 Unravel.mp3",
        "/music/Björk/1995 - Post/01 Army Of Me.mp3",
        "/music/Björk/1995 - Post/02 Hyperballad.mp3",
        "/music/Straße/03 Joga Bonito.mp3",
        "/music/Straße/04 Nachts.mp3",
        "/music/Кино/1988 - Группа крови/01 Группа крови.mp3",
        "/music/Кино/1988 - Группа крови/02 Закрой за мной дверь.mp3",
        "/music/東京事変/教育/01 林檎の唄.mp3",
        "/music/東京事変/教育/02 入水願い.mp3",
    });
    TFindIndex index;
    index.Build(list);
    ASSERT_EQ(index.AlbumCount(), 5u);

    expectFinds(list, index, {
        { "joga homog", { "Björk/1997 - Homogenic / 05 Jóga" } },
        { "homog joga", { "Björk/1997 - Homogenic / 05 Jóga" } },
        { "strasse bonito", { "Straße / 03 Joga Bonito" } },
        { "joga", { "Straße / 03 Joga Bonito", "Björk/1997 - Homogenic / 05 Jóga" } },
        { "1997 unravel", { "Björk/1997 - Homogenic / 06 Unravel" } },
        { "BJORK army", { "Björk/1995 - Post / 01 Army Of Me" } },
        { "bjork",
            { "Björk/1995 - Post", "Björk/1997 - Homogenic", "Björk/1995 - Post / 01 Army Of Me",
                "Björk/1995 - Post / 02 Hyperballad", "Björk/1997 - Homogenic / 05 Jóga",
                "Björk/1997 - Homogenic / 06 Unravel" } },
        { "кино дверь", { "Кино/1988 - Группа Крови / 02 Закрой За Мной Дверь" } },
        { "ГРУППА 01", { "Кино/1988 - Группа Крови / 01 Группа Крови" } },
        { "東京 林檎", { "東京事変/教育 / 01 林檎の唄" } },
        { "教育 願い", { "東京事変/教育 / 02 入水願い" } },
        // Words of two songs, or of two albums, find nothing.
        { "homog army", {} },
        { "bonito nachts", {} },
        { "strasse кино", {} },
        { "joga bonito homogenic", {} },
    });
}

// What a match is, said plainly: an album whose folded name holds every word; a
// song whose album's folded name or own folded name holds each word.
TFindMatches plainFind(const TFindIndex& index, const std::vector<std::string>& words, std::size_t limit)
{
    const auto holds = [](const std::string& folded, const std::string& word) {
        return folded.find(word) != std::string::npos;
    };
    TFindMatches m;
    if (words.empty())
        return m;
    for (std::size_t k = 0; k < index.AlbumCount(); ++k) {
        const std::string album = FoldForFind(index.AlbumName(static_cast<int>(k)));
        if (std::all_of(words.begin(), words.end(), [&](const std::string& w) { return holds(album, w); })) {
            if (m.Albums.size() < limit)
                m.Albums.push_back(static_cast<int>(k));
            ++m.AlbumsTotal;
        }
    }
    for (std::size_t file = 0; file < index.SongCount(); ++file) {
        const std::string album = FoldForFind(index.AlbumName(index.AlbumOfSong(file)));
        const std::string song = FoldForFind(index.SongName(file));
        if (std::all_of(words.begin(), words.end(),
                [&](const std::string& w) { return holds(album, w) || holds(song, w); })) {
            if (m.Songs.size() < limit)
                m.Songs.push_back(file);
            ++m.SongsTotal;
        }
    }
    return m;
}

TEST(FindIndex, FindsWhatTheNamesSayOneByOneOverManyAlbumsWithTheLimitAndTheTotals)
{
    // Albums whose names hold the query's words in every mix, next to each other
    // and apart, with songs that hold them in other mixes.
    const char* const albumWords[] = { "red", "blue", "red blue", "green", "red green", "blue green", "grey" };
    const char* const songWords[] = { "red", "blue", "green", "red_blue", "grey", "sky", "blue_green_red" };
    std::vector<std::string> paths;
    for (int k = 0; k < 140; ++k) {
        const std::string folder = "/lib/" + std::string(albumWords[(k * 5 + k / 7) % 7]) + " " + std::to_string(k) + "/";
        for (int j = 0; j < 1 + k % 4; ++j)
            paths.push_back(folder + std::to_string(j) + "_" + songWords[(k + j * 3) % 7] + ".mp3");
    }
    const TPlayList list = makeList(paths);
    TFindIndex index;
    index.Build(list);
    ASSERT_EQ(index.AlbumCount(), 140u);

    const char* const queries[] = { "red", "blue", "red blue", "blue red", "green red", "red blue green", "grey sky",
        "sky", "1 red", "2 blue green", "e", "re gr", "red red", "sky 13", "purple", "red purple" };
    for (const char* query : queries)
        for (const std::size_t limit : { TFindIndex::ShownLimit, std::size_t(1), std::size_t(7) }) {
            SCOPED_TRACE(std::string(query) + " limit " + std::to_string(limit));
            const TFindMatches got = index.Find(query, limit);
            const TFindMatches want = plainFind(index, FindQueryWords(query), limit);
            EXPECT_EQ(got.Albums, want.Albums);
            EXPECT_EQ(got.AlbumsTotal, want.AlbumsTotal);
            EXPECT_EQ(got.Songs, want.Songs);
            EXPECT_EQ(got.SongsTotal, want.SongsTotal);
        }
    // The mixes are there: some songs match by their own name alone, some by their
    // album's words and their own together, and not all songs match.
    const TFindMatches spread = index.Find("red blue");
    const auto ownNameHoldsBoth = [&index](std::size_t file) {
        const std::string song = FoldForFind(index.SongName(file));
        return song.find("red") != std::string::npos && song.find("blue") != std::string::npos;
    };
    EXPECT_TRUE(std::any_of(spread.Songs.begin(), spread.Songs.end(), ownNameHoldsBoth));
    EXPECT_FALSE(std::all_of(spread.Songs.begin(), spread.Songs.end(), ownNameHoldsBoth));
    EXPECT_LT(spread.SongsTotal, index.SongCount());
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
        // Every song's album holds the word: every song.
        { "album", TFindIndex::ShownLimit, 500, 600, 500, 1200 },
        { "song", TFindIndex::ShownLimit, 0, 0, 500, 1200 },
        { "a", TFindIndex::ShownLimit, 500, 600, 500, 1200 },
        { "a", 3, 3, 600, 3, 1200 },
        { "album 59", TFindIndex::ShownLimit, 16, 16, 32, 32 }, // x59 and 59x, and their songs
        { "59 song", TFindIndex::ShownLimit, 0, 0, 32, 32 }, // their songs alone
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
    EXPECT_EQ(index.Find("a").Songs.back(), 499u); // the first 500 songs
    EXPECT_EQ(index.Find("song 600").Songs, (std::vector<std::size_t> { 1198, 1199 }));
}

TEST(FindIndex, IsMadeAgainOnlyWhenThePlayListChanged)
{
    TPlayList list = makeList({ "/m/Red/01_one.mp3", "/m/Blue/01_two.mp3" });
    TFindIndex index;
    EXPECT_FALSE(index.IsFor(list));
    EXPECT_TRUE(index.Update(list));
    EXPECT_TRUE(index.IsFor(list));
    EXPECT_EQ(shown(index, index.Find("red")), (std::vector<std::string> { "Red", "Red / 01 One" }));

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
