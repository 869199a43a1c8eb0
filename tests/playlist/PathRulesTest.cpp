#include "PathRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

struct CompareCase {
    const char* a;
    const char* b;
    int expected; // sign of ComparePaths(a, b)
};

TEST(ComparePaths, OrdersByDelimiterCountThenFoldedText)
{
    const CompareCase cases[] = {
        {"/m/z.mp3", "/m/a/a.mp3", -1},        // fewer delimiters first, whatever the text
        {"/m/a/a.mp3", "/m/z.mp3", 1},
        {"/m/Abc/x.mp3", "/m/Ab/x.mp3", -1},   // 'C' (67) before the delimiter (ranked 92)
        {"/m/abc/x.mp3", "/m/Ab/x.mp3", -1},   // also for a lower-case c
        {"/m/Ab/x.mp3", "/m/Ab_/x.mp3", -1},   // the delimiter (92) before the underscore (95)
        {"/m/a9/x.mp3", "/m/a/x.mp3", -1},     // digits before the delimiter
        {"/m/ABC.mp3", "/m/abc.mp3", 0},       // letters fold
        {"/m/abc.mp3", "/m/abc.mp3x", -1},     // a text that starts the other comes first
        {"/m/[x].mp3", "/m/a.mp3", 1},         // '[' is 91, after the folded letters
        {"/m/\xE9.mp3", "/m/z.mp3", 1},        // bytes above 127 compare unsigned, unfolded
        {"/m/\xC9.mp3", "/m/\xE9.mp3", -1},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " <> " + c.b);
        EXPECT_EQ(sign(ComparePaths(c.a, c.b)), c.expected);
        EXPECT_EQ(sign(ComparePaths(c.b, c.a)), -c.expected);
    }
}

TEST(SortPaths, GivesPlayListOrderWhateverTheInputOrder)
{
    const std::vector<std::string> expected = {
        "/music/b.mp3",
        "/music/Z.mp3",
        "/music/Abc/1.mp3",
        "/music/abc/2.mp3",
        "/music/Ab/1.mp3",
        "/music/Ab/2.mp3",
        "/music/Ab_x/1.mp3",
        "/music/Abc/deep/1.mp3",
    };
    std::vector<std::string> list = expected;
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(list.begin(), list.end(), rng);
        SortPaths(list);
        ASSERT_EQ(list, expected);
    }
}

TEST(SortPaths, AgreesWithComparePathsOnPathsWithoutSharedFolder)
{
    std::vector<std::string> list = {"b/x.mp3", "a.mp3", "/z.mp3", "B/a/x.mp3", "ab/x.mp3", "a/x.mp3", "c.mp3"};
    SortPaths(list);
    for (std::size_t i = 1; i < list.size(); ++i)
        EXPECT_LE(ComparePaths(list[i - 1], list[i]), 0) << list[i - 1] << " then " << list[i];
}

TEST(SortPaths, PathsEqualButForCaseGetAFixedOrder)
{
    std::vector<std::string> a = {"/m/A.mp3", "/m/a.mp3"};
    std::vector<std::string> b = {"/m/a.mp3", "/m/A.mp3"};
    SortPaths(a);
    SortPaths(b);
    EXPECT_EQ(a, b);
}

struct TextCase {
    const char* in;
    const char* out;
};

TEST(NameRules, TitleCase)
{
    const TextCase cases[] = {
        {"deep BLUE sea", "Deep Blue Sea"},
        {"2nd try", "2Nd Try"},
        {"don't stop", "Don'T Stop"},
        {"/home/music", "/Home/Music"},
        {"", ""},
        {"\xE9t\xE9", "\xC3\x89t\xC3\xA9"}, // not UTF-8: decoded as Windows-1252, "été" -> "Été"
        {"ABC-def", "Abc-Def"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TitleCase(c.in), c.out) << c.in;
}

// Names are UTF-8 text in and out; the rule looks at letters, whatever their script.
TEST(NameRules, TitleCaseOfLettersInAnyScript)
{
    const TextCase cases[] = {
        {"björk", "Björk"},
        {"jóga", "Jóga"},
        {"ōtake", "Ōtake"},
        {"ÉCOLE", "École"},                     // letters outside ASCII are lower-cased first
        {"café DEL mar", "Café Del Mar"},
        {"l'été", "L'Été"},                     // punctuation starts a word, as in "Don'T"
        {"2ème étage", "2Ème Étage"},           // so does a digit, as in "2Nd"
        {"straße", "Straße"},
        {"ǄUNGLA", "ǅungla"},                   // the title-case form, not the capital Ǆ
        {"кино - ГРУППА крови", "Кино - Группа Крови"},
        {"東京事変 - 群青日和", "東京事変 - 群青日和"}, // no letter case: unchanged
        {"東京tower", "東京tower"},             // a kanji is a letter: no new word after it
        {"🎵music", "🎵Music"},                 // a symbol outside the BMP is not
        {"\U00010428\U0001042F", "\U00010400\U0001042F"}, // Deseret letters, outside the BMP
        // Decomposed: the combining mark belongs to its letter and starts nothing.
        {"e\u0301cole", "E\u0301cole"},
        {"E\u0301COLE e\u0301te\u0301", "E\u0301cole E\u0301te\u0301"},
        // Not UTF-8: the bytes are Windows-1252 text.
        {"fran\xE7" "aises", "Françaises"},
        {"na\xEFve caf\xE9", "Naïve Café"},
        {"\x93quoted\x94 \x8Auma", "“Quoted” Šuma"},
        {"caf\xE9/\xC3\xA9t\xC3\xA9", "Café/Été"}, // each name of a path decoded on its own
    };
    for (const auto& c : cases)
        EXPECT_EQ(TitleCase(c.in), c.out) << c.in;
}

TEST(NameRules, UnderscoresToSpaces)
{
    EXPECT_EQ(UnderscoresToSpaces("a_b__c_"), "a b  c ");
    EXPECT_EQ(UnderscoresToSpaces("none"), "none");
}

TEST(NameRules, AlbumDisplayName)
{
    const TextCase cases[] = {
        {"/MUSIC/deep_blue/x.mp3", "/Music/Deep Blue"},
        {"/x.mp3", "/"},                 // the root keeps its delimiter
        {"/a/x.mp3", "/A"},
        {"x.mp3", ""},                   // no folder at all
        {"/music/red/studio/y.mp2", "/Music/Red/Studio"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AlbumDisplayName(c.in), c.out) << c.in;
}

TEST(NameRules, AlbumDisplayNameOfNamesOutsideAscii)
{
    const TextCase cases[] = {
        {"/music/björk/homogenic/x.mp3", "/Music/Björk/Homogenic"},
        {"/music/ÉCOLE_de_musique/x.mp3", "/Music/École De Musique"},
        {"/музыка/кино/x.mp3", "/Музыка/Кино"},
        {"/音楽/東京事変/x.mp3", "/音楽/東京事変"},
        {"/music/fran\xE7" "aises/x.mp3", "/Music/Françaises"},        // Latin-1 from an old rip
        {"/m\xC3\xBCsik/caf\xE9_del_mar/x.mp3", "/Müsik/Café Del Mar"}, // UTF-8 above, Latin-1 below
    };
    for (const auto& c : cases)
        EXPECT_EQ(AlbumDisplayName(c.in), c.out) << c.in;
}

TEST(NameRules, SongDisplayName)
{
    const TextCase cases[] = {
        {"01_first_light.mp3", "01 First Light"},
        {"a.mp3.mp3", "A"},          // the extension's first occurrence ends the name
        {"noextension", ""},         // no extension: empty name
        {".mp3", ""},
        {"Song.MP3", "Song"},
        {"a.b.mp3", "A.B"},
        {"live_at.mp3club.mp3", "Live At"}, // ".mp3" occurs first inside ".mp3club"
    };
    for (const auto& c : cases)
        EXPECT_EQ(SongDisplayName(c.in), c.out) << c.in;
}

TEST(NameRules, SongDisplayNameOfNamesOutsideAscii)
{
    const TextCase cases[] = {
        {"01_jóga.mp3", "01 Jóga"},
        {"ōtake_–_yume.mp3", "Ōtake – Yume"},
        {"ГРУППА_КРОВИ.mp3", "Группа Крови"},
        {"群青日和.MP3", "群青日和"},
        {"e\u0301te\u0301.mp3", "E\u0301te\u0301"},
        {"01_\xE9t\xE9.mp3", "01 Été"},        // Latin-1
        {"\x80song.mp3", "€Song"},              // Windows-1252 beyond Latin-1
        {"\x81\x8D\x8F\x90\x9D.mp3", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"}, // undefined: C1 controls
        {"caf\xE9.mp3.mp3", "Café"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SongDisplayName(c.in), c.out) << c.in;
}

TEST(NameRules, CommonLeadingLengthFoldsLetters)
{
    EXPECT_EQ(CommonLeadingLength({}), 0u);
    EXPECT_EQ(CommonLeadingLength({"abc"}), 3u);
    EXPECT_EQ(CommonLeadingLength({"Track01", "TRACK02"}), 6u);
    EXPECT_EQ(CommonLeadingLength({"abc", "ab"}), 2u);
    EXPECT_EQ(CommonLeadingLength({"abc", "xbc"}), 0u);
}

struct CharactersCase {
    const char* text;
    std::vector<std::string> characters;
};

TEST(NameRules, CharactersAreWholeCharacters)
{
    const CharactersCase cases[] = {
        {"", {}},
        {"ab", {"a", "b"}},
        {"éa", {"é", "a"}},
        {"e\u0301a", {"e\u0301", "a"}},              // a letter with its combining mark
        {"кино", {"к", "и", "н", "о"}},
        {"東京", {"東", "京"}},
        {"が", {"が"}},
        {"\u304B\u3099x", {"\u304B\u3099", "x"}},     // か + combining voiced mark
        {"\u1112\u1161\u11AB!", {"\u1112\u1161\u11AB", "!"}}, // one Hangul syllable of three jamo
        {"🎵a", {"🎵", "a"}},
        {"\xE9t", {"é", "t"}},                        // not UTF-8: decoded first
        {"ष🎵", {"ष", "🎵"}},                          // an emoji after an Indic letter stays whole
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Characters(c.text), c.characters);
        EXPECT_EQ(CharacterCount(c.text), c.characters.size());
    }
}

TEST(NameRules, DropLeadingCharactersCutsBetweenCharacters)
{
    const struct {
        const char* text;
        std::size_t count;
        const char* rest;
    } cases[] = {
        {"Track01", 5, "01"},
        {"Track01", 9, ""},
        {"éa", 1, "a"},
        {"e\u0301e\u0301x", 1, "e\u0301x"},
        {"Кино - 01", 7, "01"},
        {"東京事変 群青", 4, " 群青"},
        {"🎵🎶x", 1, "🎶x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DropLeadingCharacters(c.text, c.count), c.rest) << c.text << " less " << c.count;
}

struct CommonCase {
    std::vector<std::string> names;
    std::size_t length; // in characters
};

TEST(NameRules, CommonLeadingLengthCountsFoldedCharacters)
{
    const CommonCase cases[] = {
        {{"éa", "éb"}, 1},
        {{"Éa", "éb"}, 1},                              // letter case folded outside ASCII too
        {{"e\u0301a", "éb"}, 1},                         // decomposed and composed é are one letter
        {{"éa", "e"}, 0},                                // e alone is not é
        {{"e\u0301a", "e\u0300a"}, 0},                   // nor is è
        {{"Björk - 01", "BJÖRK - 02"}, 9},
        {{"Кино 1", "кино 2"}, 5},
        {{"東京事変 群青", "東京事変 閃光"}, 5},
        {{"ΣΟΦΙΑ", "σοφια"}, 5},
        {{"Track01", "Träck02"}, 2},                     // a and ä differ
        {{"🎵 a", "🎵 b"}, 2},
        {{"caf\xE9 1", "Café 2"}, 5},                    // Latin-1 bytes against the same text in UTF-8
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommonLeadingLength(c.names), c.length) << c.names[0] << " / " << c.names[1];
}

TEST(NameRules, FoldedTextIgnoresLetterCaseInAnyScript)
{
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"ABC", "abc", true},
        {"École", "ÉCOLE", true},
        {"École", "E\u0301cole", true},
        {"École", "Ecole", false},
        {"Кино", "КИНО", true},
        {"ǅungla", "ǄUNGLA", true},   // title case against capital
        {"東京", "東京", true},
        {"a b", "a_b", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FoldedText(c.a) == FoldedText(c.b), c.same) << c.a << " / " << c.b;
}

} // namespace
