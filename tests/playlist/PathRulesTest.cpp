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
        {"\xE9t\xE9", "\xE9T\xE9"}, // bytes above 127 stay and start a new word
        {"ABC-def", "Abc-Def"},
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

TEST(NameRules, CommonLeadingLengthFoldsLetters)
{
    EXPECT_EQ(CommonLeadingLength({}), 0u);
    EXPECT_EQ(CommonLeadingLength({"abc"}), 3u);
    EXPECT_EQ(CommonLeadingLength({"Track01", "TRACK02"}), 6u);
    EXPECT_EQ(CommonLeadingLength({"abc", "ab"}), 2u);
    EXPECT_EQ(CommonLeadingLength({"abc", "xbc"}), 0u);
}

} // namespace
