// What a song in a format beyond MPEG says about itself: files made in the test by the
// reference encoders (sox for the sound, flac, oggenc and opusenc with their tags), and
// the tags of WAV and AIFF files (RIFF INFO, an ID3v2 chunk) laid in byte by byte.
#include "FormatInfo.h"
#include "RunTool.h"
#include "TagFixtures.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace fixture;
using namespace std::string_literals;

namespace {

// Texts of three scripts and an accent, as a library of a Linux user holds them.
const std::string kTitle = "Caf\xC3\xA9 \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"; // Café Москва
const std::string kArtist = "\xE5\x9D\x82\xE6\x9C\xAC\xE9\xBE\x8D\xE4\xB8\x80"; // 坂本龍一
const std::string kAlbum = "Fa\xC3\xA7" "ade";                                // Façade

// A tone of the given shape made by sox; empty when sox failed.
std::string soxTone(const TempDir& dir, const std::string& name, int rate, int channels,
    const std::vector<std::string>& encoding = { "-b", "16" })
{
    std::vector<std::string> args = { "sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels) };
    args.insert(args.end(), encoding.begin(), encoding.end());
    args.insert(args.end(), { dir.at(name), "synth", "0.5", "sine", "440" });
    return runTool(args) == 0 ? dir.at(name) : std::string();
}

// Whether line is pattern with its one "N", if any, standing for a number above 0 (a
// bit rate that depends on the encoder).
bool matchesLine(const std::string& line, const std::string& pattern)
{
    const std::size_t n = pattern.find('N');
    if (n == std::string::npos)
        return line == pattern;
    const std::string head = pattern.substr(0, n), tail = pattern.substr(n + 1);
    if (line.size() <= head.size() + tail.size() || line.compare(0, head.size(), head) != 0
        || line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string number = line.substr(head.size(), line.size() - head.size() - tail.size());
    return number[0] != '0' && number.find_first_not_of("0123456789") == std::string::npos;
}

// The tag fields of info, in a row for comparison.
std::vector<std::string> fields(const TFormatInfo& info)
{
    return { info.Title, info.Artist, info.Album, info.Track, info.Year, info.Comment, info.Genre };
}

const std::vector<std::string> kTagged = { kTitle, kArtist, kAlbum, "7", "1999", "Live, 2nd set", "Jazz" };

// Little-endian 32 bits, as RIFF counts.
Bytes LE32(std::uint32_t v)
{
    return Bytes { char(v), char(v >> 8), char(v >> 16), char(v >> 24) };
}

// A chunk of a RIFF (little-endian) or IFF (big-endian) file, padded to an even size.
Bytes Chunk(std::string_view id, std::string_view body, bool bigEndian)
{
    const auto size = static_cast<std::uint32_t>(body.size());
    return Bytes(id) + (bigEndian ? BE32(size) : LE32(size)) + Bytes(body) + (body.size() % 2 ? Bytes(1, '\0') : "");
}

// The file with a chunk appended and the outer size (after "RIFF" or "FORM") made right.
Bytes WithChunk(Bytes file, std::string_view chunk, bool bigEndian)
{
    file += chunk;
    const auto size = static_cast<std::uint32_t>(file.size() - 8);
    file.replace(4, 4, bigEndian ? BE32(size) : LE32(size));
    return file;
}

// An ID3v2 text frame in UTF-16 with a byte-order mark (encoding 1), from UTF-8 text
// of the Basic Multilingual Plane.
Bytes Id3Utf16(std::string_view id, std::string_view utf8)
{
    Bytes content = Bytes(1, '\1') + "\xFF\xFE";
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        unsigned code = c;
        int more = 0;
        if (c >= 0xE0) {
            code = c & 0x0F;
            more = 2;
        } else if (c >= 0xC0) {
            code = c & 0x1F;
            more = 1;
        }
        for (int k = 1; k <= more; ++k)
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
        i += static_cast<std::size_t>(more) + 1;
        content += char(code & 0xFF);
        content += char(code >> 8);
    }
    return Id3Frame(id, content);
}

TEST(FormatInfo, TheFormatLineAndModeOfEachFormat)
{
    const TempDir dir;
    const std::string stereo = soxTone(dir, "stereo.wav", 44100, 2);
    const std::string mono = soxTone(dir, "mono.wav", 44100, 1);
    const std::string six = soxTone(dir, "six.wav", 48000, 6, { "-b", "24" });
    ASSERT_FALSE(stereo.empty() || mono.empty() || six.empty()) << "sox is needed";
    const struct {
        const char* name;
        std::vector<std::string> make; // the tool that makes dir/name; none: sox did
        const char* line;              // the whole format line; N stands for a bit rate
        const char* mode;
    } cases[] = {
        { "a.flac", { "flac", "--silent", "-o", dir.at("a.flac"), stereo }, "FLAC, 44100 Hz, 16 bit, Stereo", "Stereo" },
        { "six.flac", { "flac", "--silent", "-o", dir.at("six.flac"), six }, "FLAC, 48000 Hz, 24 bit, 5.1 to Stereo",
            "5.1 to Stereo" },
        { "a.ogg", { "oggenc", "--quiet", "-o", dir.at("a.ogg"), stereo }, "Ogg Vorbis, 44100 Hz, N kbit/s, Stereo",
            "Stereo" },
        { "a.oga", { "oggenc", "--quiet", "-o", dir.at("a.oga"), mono }, "Ogg Vorbis, 44100 Hz, N kbit/s, Mono",
            "Mono" },
        { "a.opus", { "opusenc", "--quiet", stereo, dir.at("a.opus") }, "Opus, 48000 Hz, N kbit/s, Stereo",
            "Stereo" },
        // An Opus stream in a file named as Vorbis: the stream's own header decides.
        { "opus-inside.ogg", { "opusenc", "--quiet", mono, dir.at("opus-inside.ogg") },
            "Opus, 48000 Hz, N kbit/s, Mono", "Mono" },
        { "stereo.wav", {}, "WAV PCM, 44100 Hz, 16 bit, Stereo", "Stereo" },
        { "float.wav", { "sox", stereo, "-e", "floating-point", "-b", "32", dir.at("float.wav") },
            "WAV float, 44100 Hz, 32 bit, Stereo", "Stereo" },
        { "a.aiff", { "sox", mono, dir.at("a.aiff") }, "AIFF PCM, 44100 Hz, 16 bit, Mono", "Mono" },
        { "B.AIF", { "sox", stereo, "-t", "aiff", dir.at("B.AIF") }, "AIFF PCM, 44100 Hz, 16 bit, Stereo", "Stereo" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.make.empty()) {
            ASSERT_EQ(runTool(c.make), 0) << c.make[0] << " is needed";
        }
        const TFormatInfo info = ReadFormatInfo(dir.at(c.name));
        EXPECT_TRUE(matchesLine(info.FormatLine, c.line)) << info.FormatLine;
        EXPECT_EQ(info.ModeText, c.mode);
        EXPECT_TRUE(IsOtherFormatFileName(dir.at(c.name)));
    }
}

TEST(FormatInfo, TheTagsOfEachKindInUtf8)
{
    const TempDir dir;
    const std::string stereo = soxTone(dir, "stereo.wav", 44100, 2);
    ASSERT_FALSE(stereo.empty()) << "sox is needed";
    const std::vector<std::string> vorbisComments = { "TITLE=" + kTitle, "ARTIST=" + kArtist, "ALBUM=" + kAlbum,
        "TRACKNUMBER=7", "DATE=1999", "COMMENT=Live, 2nd set", "GENRE=Jazz" };
    // The encoders' own tag options: flac and opusenc take whole comments, oggenc fields.
    std::vector<std::string> flac = { "flac", "--silent", "-o", dir.at("t.flac") };
    std::vector<std::string> opus = { "opusenc", "--quiet" };
    for (const std::string& comment : vorbisComments) {
        flac.insert(flac.end(), { "-T", comment });
        opus.insert(opus.end(), { "--comment", comment });
    }
    flac.push_back(stereo);
    opus.insert(opus.end(), { stereo, dir.at("t.opus") });
    ASSERT_EQ(runTool(flac), 0);
    ASSERT_EQ(runTool(opus), 0);
    ASSERT_EQ(runTool({ "oggenc", "--quiet", "-t", kTitle, "-a", kArtist, "-l", kAlbum, "-N", "7", "-d", "1999", "-c",
                  "COMMENT=Live, 2nd set", "-G", "Jazz", "-o", dir.at("t.ogg"), stereo }),
        0);

    // RIFF INFO holds 8-bit text, read as Latin-1; an ID3v2.4 chunk in a WAV, UTF-8.
    const Bytes wav = readFile(stereo);
    ASSERT_GT(wav.size(), 44u);
    const Bytes info = "INFO" + Chunk("INAM", "Caf\xE9\0"s, false) + Chunk("IART", "Ren\xE9\0"s, false)
        + Chunk("IPRD", "Fa\xE7" "ade\0"s, false) + Chunk("IPRT", "7\0"s, false) + Chunk("ICRD", "1999\0"s, false)
        + Chunk("ICMT", "Live, 2nd set\0"s, false) + Chunk("IGNR", "Jazz\0"s, false);
    dir.write("info.wav", WithChunk(wav, Chunk("LIST", info, false), false));
    const Bytes id3v24 = Id3Tag(4,
        Id3Frame("TIT2", "\3" + kTitle) + Id3Frame("TPE1", "\3" + kArtist) + Id3Frame("TALB", "\3" + kAlbum)
            + Id3Frame("TRCK", "\3" "7/12") + Id3Frame("TDRC", "\3" "1999")
            + Id3Frame("COMM", "\3" "eng\0Live, 2nd set"s) + Id3Frame("TCON", "\3" "Jazz"));
    dir.write("id3.wav", WithChunk(wav, Chunk("id3 ", id3v24, false), false));

    // AIFF keeps its tags in an ID3v2 chunk: here version 2.3 in UTF-16.
    ASSERT_EQ(runTool({ "sox", stereo, dir.at("plain.aiff") }), 0);
    const Bytes id3v23 = Id3Tag(3,
        Id3Utf16("TIT2", kTitle) + Id3Utf16("TPE1", kArtist) + Id3Utf16("TALB", kAlbum) + Id3Utf16("TRCK", "7")
            + Id3Utf16("TYER", "1999") + Id3Frame("COMM", "\0eng\0Live, 2nd set"s) + Id3Utf16("TCON", "Jazz"));
    dir.write("t.aiff", WithChunk(readFile(dir.at("plain.aiff")), Chunk("ID3 ", id3v23, true), true));

    const struct {
        const char* name;
        std::vector<std::string> expected;
    } cases[] = {
        { "t.flac", kTagged },
        { "t.opus", kTagged },
        { "t.ogg", kTagged },
        { "info.wav", { "Caf\xC3\xA9", "Ren\xC3\xA9", kAlbum, "7", "1999", "Live, 2nd set", "Jazz" } },
        { "id3.wav", kTagged },
        { "t.aiff", kTagged },
        { "plain.aiff", { "", "", "", "", "", "", "" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TFormatInfo read = ReadFormatInfo(dir.at(c.name));
        EXPECT_FALSE(read.FormatLine.empty());
        EXPECT_EQ(fields(read), c.expected);
    }
}

TEST(FormatInfo, AFileThatIsNoSuchStreamSaysNothing)
{
    const TempDir dir;
    const std::string stereo = soxTone(dir, "stereo.wav", 44100, 2);
    ASSERT_EQ(runTool({ "flac", "--silent", "-o", dir.at("whole.flac"), stereo }), 0);
    const Bytes flac = readFile(dir.at("whole.flac"));
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        { "empty.flac", "" },
        { "garbage.ogg", Bytes(4096, '\x5A') },
        { "only-magic.flac", "fLaC" },
        { "mp3-inside.wav", Bytes("\xFF\xFB\x90\x00", 4) + Zeros(413) },
        { "cut-in-header.flac", flac.substr(0, 20) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TFormatInfo info = ReadFormatInfo(dir.write(c.name, c.bytes));
        EXPECT_EQ(info.FormatLine, "");
        EXPECT_EQ(info.ModeText, "");
        EXPECT_EQ(fields(info), (std::vector<std::string>(7)));
    }
    EXPECT_EQ(ReadFormatInfo(dir.at("missing.flac")).FormatLine, "");
    // Another extension is not read at all, whatever the file holds.
    EXPECT_EQ(ReadFormatInfo(dir.write("flac-inside.mp3", flac)).FormatLine, "");
}

TEST(FormatInfo, FileNamesAndChannelModes)
{
    const std::pair<const char*, bool> names[] = {
        { "/m/a.flac", true }, { "/m/a.FLAC", true }, { "/m/a.ogg", true }, { "/m/a.Oga", true },
        { "/m/a.opus", true }, { "/m/a.wav", true }, { "/m/a.aif", true }, { "/m/a.AIFF", true },
        { "/m/a.mp3", false }, { "/m/a.mp1", false }, { "/m/a.m4a", false }, { "/m/flac", false },
        { "/m.flac/a", false }, { "/m/a.flac.mp3", false }, { "/m/a.", false },
    };
    for (const auto& [name, other] : names)
        EXPECT_EQ(IsOtherFormatFileName(name), other) << name;
    const std::pair<int, const char*> modes[] = {
        { 0, "" }, { 1, "Mono" }, { 2, "Stereo" }, { 3, "3.0 to Stereo" }, { 4, "4.0 to Stereo" },
        { 5, "5.0 to Stereo" }, { 6, "5.1 to Stereo" }, { 7, "6.1 to Stereo" }, { 8, "7.1 to Stereo" },
        { 9, "9 channels to Stereo" },
    };
    for (const auto& [channels, text] : modes)
        EXPECT_EQ(ChannelModeText(channels), text) << channels;
}

} // namespace
