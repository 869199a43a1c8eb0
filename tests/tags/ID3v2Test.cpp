// TID3v2: detection and size of the tag, and the seven text frames of an
// ID3v2.3 tag with their trims and the Track, Genre and Comment rules.
#include "ID3v2.h"

#include "TagFixtures.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace fixture;

namespace {

void ExpectNoTexts(const TID3v2& tag)
{
    EXPECT_EQ(tag.Title, "");
    EXPECT_EQ(tag.Artist, "");
    EXPECT_EQ(tag.Album, "");
    EXPECT_EQ(tag.Year, "");
    EXPECT_EQ(tag.Genre, "");
    EXPECT_EQ(tag.Comment, "");
    EXPECT_EQ(tag.Track, 0);
}

// Loads a file holding bytes followed by some audio-like filler.
TID3v2 Load(const Bytes& bytes)
{
    TempDir dir;
    TID3v2 tag;
    EXPECT_TRUE(tag.LoadFromFile(dir.write("f.mp3", bytes)));
    return tag;
}

TEST(ID3v2, FilesWhoseFirst10BytesCannotBeReadFail)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.at("fifo.mp3").c_str(), 0600), 0);
    const std::string paths[] = {
        dir.at("missing.mp3"),
        dir.write("empty.mp3"),
        dir.write("nine.mp3", Id3Header(3, 0, 0, 0, 0).substr(0, 9)),
        dir.mkdir("folder.mp3"),
        dir.at("fifo.mp3"), // must not wait for a writer
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        TID3v2 tag;
        tag.TagFound = true;
        tag.Size = 99;
        EXPECT_FALSE(tag.LoadFromFile(path));
        EXPECT_FALSE(tag.TagFound);
        EXPECT_EQ(tag.TagVersion, 0);
        EXPECT_EQ(tag.Size, 0);
        ExpectNoTexts(tag);
    }
}

TEST(ID3v2, FileWithoutMarkerHasNoTag)
{
    for (const Bytes& start : {Bytes("ID4\3\0\0\0\0\0\0", 10), Bytes("id3\3\0\0\0\0\0\0", 10), Bytes("TAG" + Zeros(200)),
                               HeaderBytes({}) + Zeros(400)}) {
        TID3v2 tag = Load(start + Id3Text("TIT2", "x"));
        EXPECT_FALSE(tag.TagFound);
        EXPECT_EQ(tag.TagVersion, 0);
        EXPECT_EQ(tag.Size, 0);
        ExpectNoTexts(tag);
    }
}

TEST(ID3v2, HeaderAloneIsATagOfTenBytes)
{
    TID3v2 tag = Load(Id3Header(3, 0, 0, 0, 0));
    EXPECT_TRUE(tag.TagFound);
    EXPECT_EQ(tag.TagVersion, 3);
    EXPECT_EQ(tag.Size, 10);
    ExpectNoTexts(tag);
}

// The size bytes are weighted 2^21, 2^14, 2^7 and 1, each taken whole, and the
// 10-byte header is added; a size beyond the end of the file becomes 0.
struct SizeCase {
    unsigned char s0, s1, s2, s3;
    std::size_t fileLength;
    std::int64_t size;
};

class ID3v2Size : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ID3v2Size, FollowsTheFormula)
{
    const SizeCase& c = GetParam();
    Bytes file = Id3Header(3, c.s0, c.s1, c.s2, c.s3);
    file.resize(c.fileLength, '\0');
    TID3v2 tag = Load(file);
    EXPECT_TRUE(tag.TagFound);
    EXPECT_EQ(tag.TagVersion, 3);
    EXPECT_EQ(tag.Size, c.size);
    ExpectNoTexts(tag);
}

INSTANTIATE_TEST_SUITE_P(Cases, ID3v2Size,
                         ::testing::Values(SizeCase{0, 0, 0, 0x7F, 137, 137},
                                           SizeCase{0, 0, 0, 0x80, 200, 138}, // bit 7 is not masked off
                                           SizeCase{0, 0, 1, 0, 138, 138},
                                           SizeCase{0, 1, 0, 0, 16394, 16394},
                                           SizeCase{1, 0, 0, 0, 2097162, 2097162},
                                           SizeCase{0, 0, 0xFF, 0xFF, 40000, 32905},
                                           SizeCase{0, 0, 0, 0x7F, 136, 0},          // one byte too long
                                           SizeCase{0xFF, 0xFF, 0xFF, 0xFF, 100, 0}));

TEST(ID3v2, OtherVersionsAreMeasuredButNotRead)
{
    const Bytes frames = Id3Text("TIT2", "Title") + Id3Text("TRCK", "4") + Id3Text("TCON", "Rock");
    for (int version : {2, 4, 0, 5, 255}) {
        SCOPED_TRACE(version);
        const Bytes tag = Id3Tag(version, frames, 20);
        TID3v2 reader = Load(tag + Frames({}, 2));
        EXPECT_TRUE(reader.TagFound);
        EXPECT_EQ(reader.TagVersion, version);
        EXPECT_EQ(reader.Size, std::int64_t(tag.size()));
        ExpectNoTexts(reader);
    }
}

TEST(ID3v2, OversizedTagIsReportedWithSizeZeroAndNoTexts)
{
    Bytes tag = Id3Tag(3, Id3Text("TIT2", "Title"), 5000);
    tag.resize(1000); // the file ends long before the declared size
    TID3v2 reader = Load(tag);
    EXPECT_TRUE(reader.TagFound);
    EXPECT_EQ(reader.TagVersion, 3);
    EXPECT_EQ(reader.Size, 0);
    ExpectNoTexts(reader);
}

TEST(ID3v2, ReadsTheSevenFramesOfAVersion3Tag)
{
    const Bytes frames = Id3Text("TIT2", "Song") + Id3Text("TPE1", "Artist") + Id3Text("TALB", "Album") +
                         Id3Text("TRCK", "7/12") + Id3Text("TYER", "1999") + Id3Text("TCON", "(17)Rock") +
                         Id3Comment("", "Fine");
    const Bytes tag = Id3Tag(3, frames, 64);
    TID3v2 reader = Load(tag + Frames({}, 3));
    EXPECT_TRUE(reader.TagFound);
    EXPECT_EQ(reader.TagVersion, 3);
    EXPECT_EQ(reader.Size, std::int64_t(tag.size()));
    EXPECT_EQ(reader.Title, "Song");
    EXPECT_EQ(reader.Artist, "Artist");
    EXPECT_EQ(reader.Album, "Album");
    EXPECT_EQ(reader.Track, 7);
    EXPECT_EQ(reader.Year, "1999");
    EXPECT_EQ(reader.Genre, "Rock");
    EXPECT_EQ(reader.Comment, "Fine");
}

TEST(ID3v2, TextsAreTrimmedBytesWithoutEncodingInterpretation)
{
    // A 16-bit title keeps its bytes; only the encoding byte in front and the
    // zero fill at the end are removed, together with the last zero byte.
    const Bytes utf16 = Bytes("\x01\xFF\xFE", 3) + Bytes("S\0o\0n\0g\0", 8);
    const Bytes frames = Id3Frame("TIT2", utf16) + Id3Text("TPE1", "  Blanks around \t ") +
                         Id3Frame("TALB", Bytes("\x03\xC3\xA9t\xC3\xA9", 6)) + Id3Frame("TYER", "\x1F" "2020\x01");
    TID3v2 reader = Load(Id3Tag(3, frames));
    EXPECT_EQ(reader.Title, Bytes("\xFF\xFES\0o\0n\0g", 9));
    EXPECT_EQ(reader.Artist, "Blanks around");
    EXPECT_EQ(reader.Album, "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(reader.Year, "2020");
}

struct TextCase {
    const char* name;
    Bytes text;
    int track;
};

class ID3v2Track : public ::testing::TestWithParam<TextCase> {};

TEST_P(ID3v2Track, ParsesTheNumberBeforeTheSlash)
{
    TID3v2 reader = Load(Id3Tag(3, Id3Text("TRCK", GetParam().text)));
    EXPECT_EQ(reader.Track, GetParam().track);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ID3v2Track,
    ::testing::Values(TextCase{"OfTotal", "7/12", 7}, TextCase{"LeadingZero", "07", 7}, TextCase{"Letter", "A7", 0},
                      TextCase{"Low8Bits", "300", 44}, TextCase{"Empty", "", 0}, TextCase{"Blanks", "  5  ", 5},
                      TextCase{"SlashFirst", "/12", 0}, TextCase{"BlankBeforeSlash", "7 /12", 0},
                      TextCase{"TrailingJunk", "12abc", 0}, TextCase{"Dollar", "$1F", 31}, TextCase{"X", "x10", 16},
                      TextCase{"ZeroX", "0x10", 16}, TextCase{"UpperZeroX", "0XfF", 255}, TextCase{"HexNoDigits", "0x", 0},
                      TextCase{"Plus", "+9", 9}, TextCase{"Minus", "-1", 255}, TextCase{"SignOnly", "-", 0},
                      TextCase{"StopsAtZeroByte", Bytes("12\0" "34", 5), 12},
                      TextCase{"Int32Max", "2147483647", 255}, TextCase{"Int32Overflow", "2147483648", 0},
                      TextCase{"NegativeLow8Bits", "-2147483647", 1}, TextCase{"Int32Underflow", "-2147483649", 0}, TextCase{"Hex32Bits", "$FFFFFF05", 5},
                      TextCase{"HexOverflow", "$1FFFFFF05", 0}, TextCase{"Utf16", Bytes("\xFF\xFE" "3\0", 4), 0}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

struct GenreCase {
    const char* name;
    const char* text;
    const char* genre;
};

class ID3v2Genre : public ::testing::TestWithParam<GenreCase> {};

TEST_P(ID3v2Genre, DropsNumericReferences)
{
    TID3v2 reader = Load(Id3Tag(3, Id3Text("TCON", GetParam().text)));
    EXPECT_EQ(reader.Genre, GetParam().genre);
}

INSTANTIATE_TEST_SUITE_P(Cases, ID3v2Genre,
                         ::testing::Values(GenreCase{"ReferenceAndText", "(17)Rock", "Rock"},
                                           GenreCase{"ReferenceOnly", "(17)", ""},
                                           GenreCase{"TextOnly", "Rock", "Rock"},
                                           GenreCase{"TwoReferences", "(1)(2)Pop", "Pop"},
                                           GenreCase{"BlankAfterCutStays", "(17) Rock", " Rock"},
                                           GenreCase{"TrimmedBeforeCut", "  Jazz  ", "Jazz"},
                                           GenreCase{"LastParenthesisCounts", "Acid (Live) Jazz", " Jazz"}),
                         [](const ::testing::TestParamInfo<GenreCase>& info) { return std::string(info.param.name); });

TEST(ID3v2, CommentDropsEncodingAndLanguage)
{
    EXPECT_EQ(Load(Id3Tag(3, Id3Comment("", "The text"))).Comment, "The text");
    // With a description, the description, its zero byte and the text remain.
    EXPECT_EQ(Load(Id3Tag(3, Id3Comment("Desc", "The text"))).Comment, Bytes("Desc\0The text", 13));
    // Without a comment frame, or with one too short to hold text.
    EXPECT_EQ(Load(Id3Tag(3, Id3Text("TIT2", "x"))).Comment, "");
    EXPECT_EQ(Load(Id3Tag(3, Id3Frame("COMM", Bytes("\0en", 3)))).Comment, "");
}

TEST(ID3v2, OnlyTheFirst250BytesOfAFrameAreKept)
{
    Bytes longTitle;
    for (int i = 0; i < 300; ++i)
        longTitle += char('a' + i % 26);
    // The frame after the long one is still found at its place.
    TID3v2 reader = Load(Id3Tag(3, Id3Text("TIT2", longTitle) + Id3Text("TPE1", "After")));
    // 250 bytes of content: the encoding byte and 249 text bytes.
    EXPECT_EQ(reader.Title, longTitle.substr(0, 249));
    EXPECT_EQ(reader.Artist, "After");
}

TEST(ID3v2, LaterFrameWithTheSameIdentifierWins)
{
    TID3v2 reader = Load(Id3Tag(3, Id3Text("TIT2", "First") + Id3Text("TPE1", "A") + Id3Text("TIT2", "Second") +
                                       Id3Text("TPE1", "B") + Id3Frame("TPE1", "")));
    EXPECT_EQ(reader.Title, "Second");
    EXPECT_EQ(reader.Artist, ""); // the empty frame came last
}

TEST(ID3v2, IdentifiersAreCaseSensitiveAndOtherFramesAreSkipped)
{
    TID3v2 reader = Load(Id3Tag(3, Id3Text("tit2", "lower") + Id3Text("TXXX", "other") + Id3Frame("APIC", Zeros(3000)) +
                                       Id3Text("TIT2", "Right")));
    EXPECT_EQ(reader.Title, "Right");
}

TEST(ID3v2, FramesEndAtTheDeclaredTagSize)
{
    // The tag's size covers the title only; the artist frame follows the tag.
    const Bytes tag = Id3Tag(3, Id3Text("TIT2", "Inside"));
    TID3v2 reader = Load(tag + Id3Text("TPE1", "Outside") + Zeros(100));
    EXPECT_EQ(reader.Size, std::int64_t(tag.size()));
    EXPECT_EQ(reader.Title, "Inside");
    EXPECT_EQ(reader.Artist, "");
}

TEST(ID3v2, PaddingAfterTheFramesIsHarmless)
{
    TID3v2 reader = Load(Id3Tag(3, Id3Text("TIT2", "Padded") + Id3Text("TYER", "2000"), 4096) + Frames({}, 2));
    EXPECT_EQ(reader.Title, "Padded");
    EXPECT_EQ(reader.Year, "2000");
}

TEST(ID3v2, ShortReadEndsTheFrameReadAndKeepsWhatWasRead)
{
    // The artist frame declares more content than the file holds.
    Bytes frames = Id3Text("TIT2", "Kept") + Bytes("TPE1") + BE32(100) + Bytes(2, '\0') + "\0Cut";
    Bytes tag = Id3Header(3, 0, 0, 0, 0) + frames;
    const std::uint32_t body = std::uint32_t(frames.size());
    tag[9] = char(body);
    TID3v2 reader = Load(tag);
    EXPECT_EQ(reader.Size, std::int64_t(tag.size()));
    EXPECT_EQ(reader.Title, "Kept");
    EXPECT_EQ(reader.Artist, "");
}

TEST(ID3v2, HugeFrameSizeEndsTheReadWithoutLooping)
{
    // A content size with the top bit set must move forward, never back.
    for (std::uint32_t size : {0xFFFFFFF6u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(size);
        const Bytes frames = Id3Text("TIT2", "Before") + Bytes("TXXX") + BE32(size) + Bytes(2, '\0') +
                             Id3Text("TPE1", "Never");
        TID3v2 reader = Load(Id3Tag(3, frames, 300) + Zeros(1000));
        EXPECT_EQ(reader.Title, "Before");
        EXPECT_EQ(reader.Artist, "");
    }
}

TEST(ID3v2, LargeTagsAreReadToTheirEnd)
{
    // Frames of every size lie across the reader's 8 KiB read steps; each
    // later title replaces the one before, so the last one must be read right.
    for (std::size_t filler : {0u, 1u, 7u, 250u, 4090u, 8170u, 8182u, 8192u, 20000u}) {
        SCOPED_TRACE(filler);
        Bytes frames;
        for (int i = 0; i < 6; ++i)
            frames += Id3Frame("TXXX", Zeros(filler)) + Id3Text("TIT2", "Title " + std::to_string(i));
        const Bytes tag = Id3Tag(3, frames, 3000);
        TID3v2 reader = Load(tag + Frames({}, 2));
        EXPECT_EQ(reader.Size, std::int64_t(tag.size()));
        EXPECT_EQ(reader.Title, "Title 5");
    }
}

// Every member of the kept frames, for whole comparisons.
std::vector<std::string> FrameTexts(const TID3v2Frames& f)
{
    return {f.Title, f.Artist, f.Album, f.Track, f.Year, f.Genre, f.Comment};
}

TEST(ID3v2, KeepsEachFrameAsTheFileHoldsIt)
{
    // A 16-bit title with its byte-order mark and terminator, a comment with
    // its language, a track in UTF-16 that the byte rules cannot parse, and a
    // frame longer than the 250 bytes the reader reads.
    const Bytes title = Bytes("\x01\xFF\xFE" "B\0j\0\xF6\0r\0k\0\0\0", 15);
    const Bytes track = Bytes("\x01\xFF\xFE" "7\0/\0" "1\0" "2\0", 11);
    const Bytes comment = Bytes("\x03" "eng\0Caf\xC3\xA9", 10);
    Bytes longAlbum(1, '\0');
    for (int i = 0; i < 300; ++i)
        longAlbum += char('a' + i % 26);
    const Bytes frames = Id3Frame("TIT2", title) + Id3Frame("TRCK", track) + Id3Frame("COMM", comment)
        + Id3Frame("TALB", longAlbum) + Id3Text("TYER", "1999") + Id3Text("TYER", "2001");
    TID3v2 reader = Load(Id3Tag(3, frames, 40) + Frames({}, 2));
    const Bytes year = Bytes("\0" "2001", 5);
    EXPECT_EQ(FrameTexts(reader.Frames),
              (std::vector<std::string>{title, "", longAlbum.substr(0, 250), track, year, "", comment}));
    // The members come from the same frames, by the byte rules.
    EXPECT_EQ(reader.Title, Bytes("\xFF\xFE" "B\0j\0\xF6\0r\0k", 11));
    EXPECT_EQ(reader.Track, 0);
    EXPECT_EQ(reader.Year, "2001");

    // No frames kept where none are read, and none left from an earlier load.
    for (int version : {3, 4, 2}) {
        SCOPED_TRACE(version);
        TempDir dir;
        TID3v2 again;
        ASSERT_TRUE(again.LoadFromFile(dir.write("1.mp3", Id3Tag(3, frames))));
        ASSERT_EQ(again.Frames.Title, title);
        ASSERT_TRUE(again.LoadFromFile(dir.write("2.mp3", Id3Tag(version, Id3Text("TPE1", "Other")))));
        EXPECT_EQ(FrameTexts(again.Frames), (std::vector<std::string>{
                                                "", version == 3 ? Bytes("\0Other", 6) : "", "", "", "", "", ""}));
    }
}

TEST(ID3v2, LoadingAgainClearsTheEarlierTag)
{
    TempDir dir;
    TID3v2 reader;
    ASSERT_TRUE(reader.LoadFromFile(dir.write("1.mp3", Id3Tag(3, Id3Text("TIT2", "One") + Id3Text("TRCK", "3")))));
    ASSERT_EQ(reader.Title, "One");
    ASSERT_TRUE(reader.LoadFromFile(dir.write("2.mp3", Id3Tag(4, Id3Text("TIT2", "Two")))));
    EXPECT_TRUE(reader.TagFound);
    EXPECT_EQ(reader.TagVersion, 4);
    ExpectNoTexts(reader);
}

} // namespace
