// TID3v1: the tag in the last 128 bytes, its two versions and its trims.
#include "ID3v1.h"

#include "TagFixtures.h"
#include "TempDir.h"

#include <gtest/gtest.h>

using namespace fixture;

namespace {

// The state left by a load that found no tag: texts empty, TagVersion falls back to 1, Track to 0
// and GenreId to 255.
void ExpectCleared(const TID3v1& tag)
{
    EXPECT_FALSE(tag.TagFound);
    EXPECT_EQ(tag.TagVersion, 1);
    EXPECT_EQ(tag.Title, "");
    EXPECT_EQ(tag.Artist, "");
    EXPECT_EQ(tag.Album, "");
    EXPECT_EQ(tag.Year, "");
    EXPECT_EQ(tag.Comment, "");
    EXPECT_EQ(tag.Track, 0);
    EXPECT_EQ(tag.GenreId, 255);
}

// Four ways to lack a readable tail: no file, no bytes, 127 bytes (one short of a tag) and a
// directory; the fields set beforehand show that a failed load still resets everything.
TEST(ID3v1, FilesWhoseLast128BytesCannotBeReadFail)
{
    TempDir dir;
    const std::string paths[] = {
        dir.at("missing.mp3"),
        dir.write("empty.mp3"),
        dir.write("short.mp3", Id3v1({}).substr(0, 127)),
        dir.mkdir("folder.mp3"),
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        TID3v1 tag;
        tag.TagFound = true; // must be cleared by the load
        tag.GenreId = 3;
        EXPECT_FALSE(tag.LoadFromFile(path));
        ExpectCleared(tag);
    }
}

// The whole file is the tag, with nothing in front; the 7-byte comment is zero filled, so bytes
// 125 and 126 are both zero and the tag stays ID3v1 with track 0.
TEST(ID3v1, FileOfExactly128BytesThatIsATag)
{
    TempDir dir;
    V1 v;
    v.title = "Title";
    v.artist = "Artist";
    v.album = "Album";
    v.year = "2001";
    v.comment = "Comment";
    v.genre = 17;
    TID3v1 tag;
    ASSERT_TRUE(tag.LoadFromFile(dir.write("t.mp3", Id3v1(v))));
    EXPECT_TRUE(tag.TagFound);
    EXPECT_EQ(tag.TagVersion, 1);
    EXPECT_EQ(tag.Title, "Title");
    EXPECT_EQ(tag.Artist, "Artist");
    EXPECT_EQ(tag.Album, "Album");
    EXPECT_EQ(tag.Year, "2001");
    EXPECT_EQ(tag.Comment, "Comment");
    EXPECT_EQ(tag.Track, 0);
    EXPECT_EQ(tag.GenreId, 17);
}

TEST(ID3v1, OnlyTheLast128BytesCount)
{
    TempDir dir;
    V1 v;
    v.title = "End";
    v.genre = 0;
    TID3v1 tag;
    // Audio in front of the tag is not looked at.
    ASSERT_TRUE(tag.LoadFromFile(dir.write("a.mp3", Zeros(5000) + Id3v1(v))));
    EXPECT_TRUE(tag.TagFound);
    EXPECT_EQ(tag.Title, "End");
    EXPECT_EQ(tag.GenreId, 0);
    // A tag followed by one more byte is no longer at the end.
    ASSERT_TRUE(tag.LoadFromFile(dir.write("b.mp3", Id3v1(v) + "x")));
    // The load itself succeeds, but the last 128 bytes now begin one byte into the tag, with "AG"
    // instead of "TAG".
    ExpectCleared(tag);
}

TEST(ID3v1, MarkerMustBeExactlyTagInCapitals)
{
    TempDir dir;
    // Lower case, one wrong letter and the ID3v2 marker are all refused; the load still returns
    // true because the file is long enough.
    for (const char* marker : {"tag", "Tag", "TAg", "TAH", "ID3"}) {
        SCOPED_TRACE(marker);
        V1 v;
        v.marker = marker;
        v.title = "Never read";
        TID3v1 tag;
        EXPECT_TRUE(tag.LoadFromFile(dir.write("m.mp3", Zeros(300) + Id3v1(v))));
        ExpectCleared(tag);
    }
}

TEST(ID3v1, LoadingAFileWithoutTagClearsAnEarlierTag)
{
    TempDir dir;
    V1 v;
    v.title = "First";
    // The comment ends in a zero byte and 9, an ID3v1.1 track, so the second load must also reset
    // Track to 0.
    v.comment = Field("c", 28) + Bytes{0, 9};
    TID3v1 tag;
    ASSERT_TRUE(tag.LoadFromFile(dir.write("1.mp3", Id3v1(v))));
    ASSERT_EQ(tag.Track, 9);
    ASSERT_TRUE(tag.LoadFromFile(dir.write("2.mp3", Zeros(200))));
    ExpectCleared(tag);
}

// Bytes 125 and 126 of the tag decide between ID3v1 and ID3v1.1.
struct VersionCase {
    const char* name;
    char byte125;
    char byte126;
    int version;
    int track;
    std::string comment;
};

class ID3v1Version : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ID3v1Version, DecidesVersionTrackAndCommentLength)
{
    const VersionCase& c = GetParam();
    V1 v;
    // 28 bytes of comment text, then the two deciding bytes.
    v.comment = "abcdefghijklmnopqrstuvwxyz01" + Bytes{c.byte125, c.byte126};
    v.genre = 42;
    TempDir dir;
    TID3v1 tag;
    ASSERT_TRUE(tag.LoadFromFile(dir.write("v.mp3", Id3v1(v))));
    EXPECT_TRUE(tag.TagFound);
    EXPECT_EQ(tag.TagVersion, c.version);
    EXPECT_EQ(tag.Track, c.track);
    EXPECT_EQ(tag.Comment, c.comment);
    EXPECT_EQ(tag.GenreId, 42);
}

// The 28 text bytes in front of the deciding bytes; it is also the expected comment whenever the
// last two bytes are taken as a track or trimmed away.
const std::string k28 = "abcdefghijklmnopqrstuvwxyz01";

// The cases show the rule: ID3v1.1 when byte 125 is zero or blank and differs from byte 126, whose
// value is then the track (a blank gives 32, "A" gives 65); otherwise ID3v1 with all 30 bytes as
// comment, trimmed at the end, so (0, 0) and two blanks vanish, "x" then 0 keeps "x", and 0xE9
// stays while 3 goes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ID3v1Version,
    ::testing::Values(
        VersionCase{"BothZero", 0, 0, 1, 0, k28},
        VersionCase{"ZeroThenTrack", 0, 5, 2, 5, k28},
        VersionCase{"ZeroThenBlank", 0, ' ', 2, 32, k28},
        VersionCase{"BlankThenLetter", ' ', 'A', 2, 65, k28},
        VersionCase{"BlankThenZero", ' ', 0, 2, 0, k28},
        VersionCase{"BothBlank", ' ', ' ', 1, 0, k28},
        VersionCase{"TwoLetters", 'x', 'y', 1, 0, k28 + "xy"},
        VersionCase{"LetterThenZero", 'x', 0, 1, 0, k28 + "x"},
        VersionCase{"HighByteThenControl", char(0xE9), 3, 1, 0, k28 + "\xE9"}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

TEST(ID3v1, FieldsLoseOnlyTheirTrailingBlanks)
{
    V1 v;
    v.title = Bytes("Song\0\0more", 10);         // inner zeros stay
    v.artist = "  Leading kept \t\x01\x1f";      // control bytes at the end go
    v.album = Field("Full width album name 30 chars", 30);
    v.year = "199 ";
    v.comment = "Latin-1 \xA0";                 // 0xA0 is above 0x20 and stays
    v.fill = ' ';                               // padded with spaces instead of zeros
    TempDir dir;
    TID3v1 tag;
    ASSERT_TRUE(tag.LoadFromFile(dir.write("t.mp3", Id3v1(v))));
    EXPECT_EQ(tag.Title, Bytes("Song\0\0more", 10));
    EXPECT_EQ(tag.Artist, "  Leading kept");
    EXPECT_EQ(tag.Album, "Full width album name 30 chars");
    // The trailing blank of "199 " is trimmed, leaving three characters.
    EXPECT_EQ(tag.Year, "199");
    // Bytes 125 and 126 are both fill blanks: ID3v1, 30-byte comment.
    EXPECT_EQ(tag.TagVersion, 1);
    EXPECT_EQ(tag.Comment, "Latin-1 \xA0");
}

// Fields made only of control bytes or blanks trim to empty, while the tag itself still counts as
// found.
TEST(ID3v1, FieldsOfOnlyBlanksAreEmpty)
{
    V1 v;
    v.title = "\x01\x02\x03";
    v.year = "    ";
    TempDir dir;
    TID3v1 tag;
    ASSERT_TRUE(tag.LoadFromFile(dir.write("t.mp3", Id3v1(v))));
    EXPECT_TRUE(tag.TagFound);
    EXPECT_EQ(tag.Title, "");
    EXPECT_EQ(tag.Year, "");
}

} // namespace
