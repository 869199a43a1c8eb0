// The album and song name rules against the reference, the rules as they stood when
// each character was a string of its own: over many names made of pieces in every
// script and of bytes that are not UTF-8, every rule gives the same text, character
// for character.
#include "NameRulesReference.h"
#include "PathRules.h"
#include "PlayList.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Pieces of names: ASCII words and signs; accented letters, composed and not, and
// letters whose folding or composition is special; Greek, Cyrillic, Japanese (kana
// with combining voiced marks, half-width forms), Hangul (syllables and loose jamo),
// Indic letters that compose; combining marks alone; bytes of Windows-1252 and
// Latin-1 text; broken UTF-8; emoji with skin tones, flags and joiners; line ends,
// tabs, the byte-order mark and other format signs.
const char* const kPieces[] = {
    "track", "Deep", "BLUE", "sea", "_", " ", "-", "01", "2nd", "'", ".", "/", ".mp3", ".MP3", "a", "Z",
    "é", "É", "e\u0301", "E\u0301", "ü", "ß", "ẞ", "ǅ", "Ǆ", "ǆ", "İ", "ı", "ﬁ", "\u212B", "\u2126", "\u212A", "ÿ", "Ÿ",
    "Σ", "σ", "ς", "ΐ", "\u037E", "\u0387", "\u0374", "ά", "α\u0301",
    "кино", "ГРУППА", "ё", "Ё", "и\u0306", "\u0483",
    "東京", "事変", "か\u3099", "が", "ｶﾞ", "ﾞ", "ー", "〜", "\u302A",
    "한국", "\u1112\u1161\u11AB", "\u1100\u1161", "\uAC00\u11A8", "\u11A8",
    "क्ष", "\u0B95\u0BCA", "\u0BC6\u0BBE", "\u09C7\u09BE", "\u0E33",
    "\u0301", "\u0300", "\u0323", "\u0345", "\u20DD", "\u0308\u0301",
    "\xE9", "\xC9", "\xFF", "\x80", "\x9F", "\x81", "\xA0", "\xE7" "a", "\x8A",
    "\xC3", "\xE2\x82", "\xF0\x9F", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80",
    "🎵", "👩\u200D💻", "👨\u200D👩\u200D👧", "👍🏽", "🏽", "🇫🇷", "🇩🇪🇫", "\u200D", "\u200C",
    "\U00010428", "\U00010400",
    "\r\n", "\r", "\n", "\t", "€", "™", "\uFEFF", "\u00AD", "\u200B", "\u0600",
};

class Names {
public:
    explicit Names(unsigned seed) : m_rng(seed) {}

    std::string piece() { return kPieces[m_rng() % std::size(kPieces)]; }

    // 1 to 6 pieces.
    std::string name()
    {
        std::string out;
        const unsigned n = 1 + m_rng() % 6;
        for (unsigned i = 0; i < n; ++i)
            out += piece();
        return out;
    }

    // Names that share a lead, some of them in another letter case, as the songs of
    // one album or the folders of one library do.
    Strings group()
    {
        const std::string lead = name();
        Strings out;
        const unsigned n = 2 + m_rng() % 4;
        for (unsigned i = 0; i < n; ++i) {
            std::string one = lead;
            if (m_rng() % 3 == 0)
                for (char& c : one)
                    if (c >= 'a' && c <= 'z')
                        c = static_cast<char>(c - 'a' + 'A');
            const unsigned tail = m_rng() % 3;
            for (unsigned k = 0; k < tail; ++k)
                one += piece();
            out.push_back(one);
        }
        return out;
    }

    unsigned below(unsigned n) { return m_rng() % n; }

private:
    std::mt19937 m_rng;
};

TEST(NameRulesAsBefore, EachNameGivesTheSameTextForEveryRule)
{
    Names names(20240611);
    for (int round = 0; round < 20000; ++round) {
        const std::string name = names.name();
        SCOPED_TRACE(::testing::PrintToString(name));
        ASSERT_EQ(TitleCase(name), reference::TitleCase(name));
        ASSERT_EQ(FoldedText(name), reference::FoldedText(name));
        const Strings characters = reference::Characters(name);
        ASSERT_EQ(Characters(name), characters);
        ASSERT_EQ(CharacterCount(name), reference::CharacterCount(name));
        for (std::size_t k = 0; k <= characters.size() + 1; ++k)
            ASSERT_EQ(DropLeadingCharacters(name, k), reference::DropLeadingCharacters(name, k)) << k;
        for (const std::string& character : characters)
            ASSERT_EQ(FoldedCharacter(character), reference::FoldedCharacter(character));
        const std::string path = "/Music/" + name + "/" + names.name() + "/" + names.name() + names.piece();
        ASSERT_EQ(AlbumDisplayName(path), reference::AlbumDisplayName(path));
        const std::string file = name + (names.below(2) ? ".mp3" : names.piece());
        ASSERT_EQ(SongDisplayName(file), reference::SongDisplayName(file));
    }
}

TEST(NameRulesAsBefore, NamesThatShareALeadAreTrimmedTheSame)
{
    Names names(7);
    for (int round = 0; round < 8000; ++round) {
        Strings group = names.group();
        SCOPED_TRACE(::testing::PrintToString(group));
        ASSERT_EQ(CommonLeadingLength(group), reference::CommonLeadingLength(group));

        Strings songs = group, expected = group;
        ASSERT_EQ(TrimSongNameList(songs), reference::TrimSongNameList(expected));
        ASSERT_EQ(songs, expected);

        // The same names as albums: titled, then trimmed to their common folder.
        TPlayList list;
        for (std::size_t i = 0; i < group.size(); ++i)
            list.AlbumList.Items.push_back(reference::TitleCase("/Music/" + group[i] + "/" + std::to_string(i)));
        Strings albums = list.AlbumList.Items;
        reference::TrimAlbumNames(albums);
        list.TrimAlbumNames();
        ASSERT_EQ(list.AlbumList.Items, albums);
    }
}

// A whole library of such names, loaded as a folder: the albums and songs the lists
// show are those of the reference rules.
TEST(NameRulesAsBefore, APlayListOfSuchNamesShowsTheSameAlbumsAndSongs)
{
    Names names(99);
    TPlayList list;
    for (int folder = 0; folder < 300; ++folder) {
        const std::string album = "/Music/" + names.name() + "/" + names.name() + "/";
        for (const std::string& song : names.group())
            list.SongFileList.push_back(album + song + ".mp3");
    }
    list.RebuildAlbums();
    Strings albums;
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < list.SongFileList.size(); ++i) {
        const std::string name = reference::AlbumDisplayName(list.SongFileList[i]);
        const std::string folded = reference::FoldedText(name);
        if (std::find(seen.begin(), seen.end(), folded) == seen.end()) {
            seen.push_back(folded);
            albums.push_back(name);
        }
    }
    reference::TrimAlbumNames(albums);
    ASSERT_EQ(list.AlbumList.Items, albums);
    for (int k = 0; k < list.AlbumList.Count(); ++k) {
        const long long first = list.AlbumStart(k);
        Strings songs;
        for (long long i = first; i < first + list.AlbumSongCount(k); ++i) {
            const std::string& path = list.SongFileList[static_cast<std::size_t>(i)];
            songs.push_back(reference::SongDisplayName(path.substr(path.rfind('/') + 1)));
        }
        reference::TrimSongNameList(songs);
        ASSERT_EQ(list.AlbumSongNames(k), songs) << k;
    }
}

} // namespace
