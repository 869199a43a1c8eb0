/*
 * Writes made-up and tool-made audio files into a temporary directory and checks that
 * ReadTrackMetadata returns the title, artists, album and track number in UTF-8, whatever the tag
 * kind or text encoding. The TagBytes builders wrap silent frames in ID3v2 tags of versions 2 to
 * 4, APE tags and ID3v1 tags. Each case pairs such a file with the TTrackMetadata it must yield.
 * The mixed case fixes the per-field order ID3v2, then APE, then ID3v1. Empty, truncated, missing,
 * directory and unknown inputs must give the default record.
 */
#include "TagBytes.h"
#include "RunTool.h"
#include "TempDir.h"
#include "TrackMetadata.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace tagbytes;

// gtest uses a PrintTo overload for the type when it prints a failed expectation; without one it
// dumps the object's raw bytes.
void PrintTo(const TTrackMetadata& m, std::ostream* os)
{
    *os << "{title \"" << m.Title << "\", artists [";
    for (const std::string& a : m.Artists)
        *os << '"' << a << "\" ";
    *os << "], album \"" << m.Album << "\", track " << m.TrackNumber << '}';
}

namespace {

// file is the whole file content, tags and audio together; expected is the record
// ReadTrackMetadata must return for it.
struct TagCase {
    const char* name;
    Bytes file;
    TTrackMetadata expected;
};

// "Café" and "Müller" in each form the tags store them.
const char* const kCafeUtf8 = "Caf\xC3\xA9";
// The Latin-1 forms take one byte per accented letter, while the expected records always hold the
// UTF-8 forms, so every Latin-1 case also checks the conversion.
const char* const kCafeLatin1 = "Caf\xE9";
const char* const kMullerUtf8 = "M\xC3\xBCller";
const char* const kMullerLatin1 = "M\xFCller";

// Puts the byte-order mark that matches Utf16's byte order in front of the text: FE FF for
// big-endian, FF FE for little-endian. The reader has to honour the mark to decode the text.
Bytes Utf16Bom(std::string_view utf8, bool bigEndian)
{
    return (bigEndian ? Bytes { char(0xFE), char(0xFF) } : Bytes { char(0xFF), char(0xFE) }) + Utf16(utf8, bigEndian);
}

std::vector<TagCase> Cases()
{
    // The same audio sits after the ID3v2 tags and before the APE and ID3v1 tags, so the reader
    // must find tags at either end of the file.
    const Bytes audio = SilentFrames(8);
    std::vector<TagCase> cases;

    // Version 2.2 uses three-letter frame ids, and the track text 3/12 must yield 3, the number
    // before the slash.
    cases.push_back({ "ID3v2.2 in Latin-1",
        Id3v2Tag(2,
            FrameV22("TT2", TextContent(kLatin1, kCafeLatin1)) + FrameV22("TP1", TextContent(kLatin1, kMullerLatin1))
                + FrameV22("TAL", TextContent(kLatin1, "Blue Album")) + FrameV22("TRK", TextContent(kLatin1, "3/12")))
            + audio,
        { kCafeUtf8, { kMullerUtf8 }, "Blue Album", 3 } });

    cases.push_back({ "ID3v2.3 in little-endian UTF-16 with its byte-order mark",
        Id3v2Tag(3,
            FrameV23("TIT2", TextContent(kUtf16Bom, Utf16Bom(kCafeUtf8, false)))
                + FrameV23("TPE1", TextContent(kUtf16Bom, Utf16Bom(kMullerUtf8, false)))
                + FrameV23("TALB", TextContent(kUtf16Bom, Utf16Bom("Red", false)))
                + FrameV23("TRCK", TextContent(kLatin1, "7")))
            + audio,
        { kCafeUtf8, { kMullerUtf8 }, "Red", 7 } });

    cases.push_back({ "ID3v2.3 in big-endian UTF-16 with its byte-order mark",
        Id3v2Tag(3,
            FrameV23("TIT2", TextContent(kUtf16Bom, Utf16Bom(kMullerUtf8, true)))
                + FrameV23("TPE1", TextContent(kUtf16Bom, Utf16Bom(kCafeUtf8, true))))
            + audio,
        { kMullerUtf8, { kCafeUtf8 }, "", 0 } });

    // In ID3v2.4 one text frame can hold several values separated by a zero byte, so this TPE1
    // must give two artists.
    cases.push_back({ "ID3v2.4 in UTF-8, two artists",
        Id3v2Tag(4,
            FrameV24("TIT2", TextContent(kUtf8, kCafeUtf8))
                + FrameV24("TPE1", TextContent(kUtf8, Bytes("First") + '\0' + kMullerUtf8))
                + FrameV24("TALB", TextContent(kUtf8, "Green")) + FrameV24("TRCK", TextContent(kUtf8, "11")))
            + audio,
        { kCafeUtf8, { "First", kMullerUtf8 }, "Green", 11 } });

    // There is no mark here, so the encoding byte alone gives the byte order. With no TPE1 or TRCK
    // frame, the artists stay empty and the track stays 0.
    cases.push_back({ "ID3v2.4 in big-endian UTF-16 without a byte-order mark",
        Id3v2Tag(4,
            FrameV24("TIT2", TextContent(kUtf16BE, Utf16(kMullerUtf8, true)))
                + FrameV24("TALB", TextContent(kUtf16BE, Utf16(kCafeUtf8, true))))
            + audio,
        { kMullerUtf8, {}, kCafeUtf8, 0 } });

    cases.push_back({ "ID3v2.4 in Latin-1",
        Id3v2Tag(4, FrameV24("TIT2", TextContent(kLatin1, kCafeLatin1)) + FrameV24("TRCK", TextContent(kLatin1, "2")))
            + audio,
        { kCafeUtf8, {}, "", 2 } });

    // The APE tag follows the audio, and its Artist item splits two values on a zero byte, the
    // same as the ID3v2.4 case.
    cases.push_back({ "APE only, two artists",
        audio
            + ApeTag(ApeItem("Title", kCafeUtf8) + ApeItem("Artist", Bytes("One") + '\0' + "Two")
                    + ApeItem("Album", kMullerUtf8) + ApeItem("Track", "5"),
                4),
        { kCafeUtf8, { "One", "Two" }, kMullerUtf8, 5 } });

    // The ID3v1 fields are fixed-width and padded, but the expected texts carry no padding and are
    // converted from Latin-1 to UTF-8.
    cases.push_back({ "ID3v1.1 only, read as Latin-1, padding dropped",
        audio + Id3v1Tag(kMullerLatin1, kCafeLatin1, "Old Album", 9), { kMullerUtf8, { kCafeUtf8 }, "Old Album", 9 } });

    // The title comes from ID3v2 although APE and ID3v1 also have one. The artist comes from APE
    // because the ID3v2 tag has none, and album and track come only from ID3v1.
    cases.push_back({ "each field from the first tag that has it: ID3v2, then APE, then ID3v1",
        Id3v2Tag(3, FrameV23("TIT2", TextContent(kLatin1, "From ID3v2"))) + audio
            + ApeTag(ApeItem("Title", "From APE") + ApeItem("Artist", "APE Artist"), 2)
            + Id3v1Tag("From ID3v1", "ID3v1 Artist", "ID3v1 Album", 4),
        { "From ID3v2", { "APE Artist" }, "ID3v1 Album", 4 } });

    // An empty TIT2 counts as absent, so the title falls back to ID3v1 while the artist still
    // comes from ID3v2.
    cases.push_back({ "an empty ID3v2 title gives way to the ID3v1 one",
        Id3v2Tag(4, FrameV24("TIT2", TextContent(kUtf8, "")) + FrameV24("TPE1", TextContent(kUtf8, "Artist"))) + audio
            + Id3v1Tag("Fallback", "", "", 0),
        { "Fallback", { "Artist" }, "", 0 } });

    cases.push_back({ "no tags at all", audio, {} });
    cases.push_back({ "an empty file", Bytes(), {} });
    // The four size bytes are 0x7F each, which as a 7-bit-per-byte ID3v2 size claim 268,435,455
    // bytes in a 10-byte file, and the reader must give an empty record. The explicit length 10
    // keeps the zero bytes, which a C-string length would cut off.
    cases.push_back({ "a tag header and nothing else", Bytes("ID3\x04\x00\x00\x7F\x7F\x7F\x7F", 10), {} });
    return cases;
}

} // namespace

TEST(TrackMetadata, DecodesEveryTagVersionAndEncodingToUtf8)
{
    const TempDir dir;
    for (const TagCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Every case rewrites the same song.mp3, so the reader sees new content under an unchanged
        // name.
        const std::string path = dir.write("song.mp3", c.file);
        EXPECT_EQ(ReadTrackMetadata(path), c.expected);
    }
}

TEST(TrackMetadata, ReadsFilesWhoseNamesAreNotUtf8AndNothingFromMissingOnes)
{
    const TempDir dir;
    // A file name with bytes that are not UTF-8: the reader must still open it from the raw bytes
    // of the path.
    const std::string path = dir.write("Caf\xE9 \xFF.mp3",
        Id3v2Tag(4, FrameV24("TIT2", TextContent(kUtf8, "Named"))) + SilentFrames(4));
    EXPECT_EQ(ReadTrackMetadata(path).Title, "Named");
    // A missing file and a directory must both give the default record, not an error.
    EXPECT_EQ(ReadTrackMetadata(dir.at("missing.mp3")), TTrackMetadata {});
    EXPECT_EQ(ReadTrackMetadata(dir.path()), TTrackMetadata {});
}

// A song in a format beyond MPEG gives its own tags: here an Ogg Vorbis file's comments,
// made by the encoder, and a WAV file's RIFF INFO in Windows-1252.
TEST(TrackMetadata, ReadsTheTagsOfTheOtherFormats)
{
    const TempDir dir;
    // runTool returns the exit status, and a nonzero status stops the test with the message, since
    // the encoder below needs this tone as input.
    ASSERT_EQ(runTool({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", dir.at("tone.wav"), "synth", "0.2", "sine",
                  "440" }),
        0)
        << "sox is needed";
    // The encoder writes the title, artist, album and track number as Vorbis comments, and the
    // expected record repeats the same UTF-8 bytes.
    ASSERT_EQ(runTool({ "oggenc", "--quiet", "-t", "\xE6\x98\xA5", "-a", "Dvo\xC5\x99\xC3\xA1k", "-l", "Symphonies", "-N",
                  "9", "-o", dir.at("song.ogg"), dir.at("tone.wav") }),
        0)
        << "oggenc is needed";
    EXPECT_EQ(ReadTrackMetadata(dir.at("song.ogg")),
        (TTrackMetadata { "\xE6\x98\xA5", { "Dvo\xC5\x99\xC3\xA1k" }, "Symphonies", 9 }));

    // INFO: "LIST", its size, "INFO", then one field, "INAM" with a text of 8 bytes.
    std::string wav = readFile(dir.at("tone.wav"));
    // The RIFF size field is bytes 4 to 7, so the file must be longer than 8 bytes before it is
    // patched.
    ASSERT_GT(wav.size(), 8u);
    // 0x14, or 20, is the LIST size: 4 bytes for INFO, 4 for INAM, 4 for its length and 8 text
    // bytes. The 28 adds LIST and its own size field and keeps the embedded zero bytes.
    wav += std::string("LIST\x14\0\0\0INFOINAM\x08\0\0\0Don\x92t \x96\0", 28);
    // The RIFF size counts everything after its 8-byte header, so the appended chunk must be added
    // to it, written little-endian byte by byte.
    const auto riff = static_cast<std::uint32_t>(wav.size() - 8);
    wav.replace(4, 4, std::string { char(riff), char(riff >> 8), char(riff >> 16), char(riff >> 24) });
    // The Windows-1252 bytes must come out as UTF-8, and the trailing zero must not be part of the
    // title.
    EXPECT_EQ(ReadTrackMetadata(dir.write("info.wav", wav)).Title, "Don\xE2\x80\x99t \xE2\x80\x93");
    // A .flac name over bytes that hold no FLAC data must give the default record.
    EXPECT_EQ(ReadTrackMetadata(dir.write("garbage.flac", std::string(1000, 'x'))), TTrackMetadata {});
}
