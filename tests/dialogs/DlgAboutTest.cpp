// SongInfo, LoadSongInfo and the About dialog, shown for real on the offscreen
// platform; every wait on the event loop has a time limit.
#include "UDlgAbout.h"

#include "PictureBytes.h"
#include "TagFixtures.h"
#include "TagTextBytes.h"
#include "RunTool.h"
#include "TempDir.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// Failures show texts as text.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

using namespace fixture;

namespace {

// Every member of the record, in one list for whole-record comparisons.
std::vector<std::string> Members(const TSongInfo& s)
{
    // The record and the expectation go through the same list and are compared element by element,
    // so a member left out here is never checked by the whole-record tests.
    return {s.FileName, s.StreamText, s.BitRateText, s.SampleRateText, s.ModeText, s.Title,
            s.Artist,   s.Album,      s.Track,       s.Year,           s.Comment,  s.Genre, s.ArtFile,
            s.FormatLine};
}

// SongInfo is one global record shared by all tests, so each test starts and ends with it cleared,
// and dir gives each test its own temporary directory.
class SongInfoTest : public ::testing::Test {
protected:
    void SetUp() override { ClearSongInfo(); }
    void TearDown() override { ClearSongInfo(); }
    TempDir dir;
};

// A version 3 tag with all seven texts. The track is stored as 7/12 and the genre as (17)Rock,
// which WithFullTag expects as 7 and Rock.
const Bytes kFullTag = Id3Tag(3, Id3Text("TIT2", "Title") + Id3Text("TPE1", "Artist") + Id3Text("TALB", "Album") +
                                     Id3Text("TRCK", "7/12") + Id3Text("TYER", "1999") + Id3Text("TCON", "(17)Rock") +
                                     Id3Comment("", "Comment"),
                                 32);

Header Mpeg1Layer3()
{
    return Header{}; // MPEG 1 Layer III, 128 kbit/s, 44100 Hz, joint stereo
}

// LoadSongInfo on one file, and the whole record it must leave.
struct LoadCase {
    const char* name;
    // The bytes are built when the test runs, not when the case table is made.
    std::function<Bytes()> file;
    TSongInfo expected; // FileName is filled in by the test
};

class LoadSongInfoCase : public SongInfoTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadSongInfoCase, FillsTheRecord)
{
    const std::string path = dir.write("song.mp3", GetParam().file());
    // A leftover value from a previous song; every expected record leaves Title empty or sets it
    // anew, so each case also proves that loading replaces it.
    SongInfo.Title = "left over from the song before";
    LoadSongInfo(path);
    TSongInfo expected = GetParam().expected;
    // The path depends on the temporary directory, so it is filled in here rather than in the case
    // table.
    expected.FileName = path;
    EXPECT_EQ(Members(SongInfo), Members(expected));
}

// The record a valid stream must give with no tag texts, using the forms LoadSongInfo must
// produce, such as "CBR 128 kbit/s" and "44100 hz".
TSongInfo Stream(const char* stream, const char* bitRate, const char* sampleRate, const char* mode)
{
    TSongInfo s;
    s.StreamText = stream;
    s.BitRateText = bitRate;
    s.SampleRateText = sampleRate;
    s.ModeText = mode;
    return s;
}

// Adds the texts kFullTag must produce: the track without its total and the genre without its
// number in brackets.
TSongInfo WithFullTag(TSongInfo s)
{
    s.Title = "Title";
    s.Artist = "Artist";
    s.Album = "Album";
    s.Track = "7";
    s.Year = "1999";
    s.Comment = "Comment";
    s.Genre = "Rock";
    return s;
}

// Differs from the default header in version, bit rate, sample rate and mode, so each of the four
// stream texts is checked against a second value.
Header MonoMpeg25()
{
    Header h;
    h.version = kMpeg25;
    h.bitRateIndex = 2; // 16 kbit/s
    h.sampleRateIndex = 2; // 8000 Hz
    h.mode = kMono;
    return h;
}

// The last argument names each instance after its case, such as
// Cases/LoadSongInfoCase.FillsTheRecord/Mpeg25Mono, so the names must stay valid identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadSongInfoCase,
    ::testing::Values(
        LoadCase{"ValidStreamWithTag", [] { return kFullTag + Frames(Mpeg1Layer3(), 40); },
                 WithFullTag(Stream("MPEG 1 Layer III", "CBR 128 kbit/s", "44100 hz", "Joint Stereo"))},
        LoadCase{"VariableBitRate", [] { return VbrStream(Mpeg1Layer3(), Xing(1000, 418000), 40); },
                 Stream("MPEG 1 Layer III", "VBR 128 kbit/s", "44100 hz", "Joint Stereo")},
        LoadCase{"Mpeg25Mono", [] { return Frames(MonoMpeg25(), 60); },
                 Stream("MPEG 2.5 Layer III", "CBR 16 kbit/s", "8000 hz", "Mono")},
        // Frames are found, but the stream is too short to be valid.
        LoadCase{"InvalidStreamKeepsTagTexts", [] { return kFullTag + Frames(Mpeg1Layer3(), 2); },
                 WithFullTag(TSongInfo{})},
        LoadCase{"NoFramesAtAll", [] { return kFullTag + Zeros(10000); }, WithFullTag(TSongInfo{})},
        // Shorter than 128 bytes: the stream reader gives up, the tag is read.
        LoadCase{"TagOnlyFile", [] { return Id3Tag(3, Id3Text("TIT2", "Only")); },
                 [] {
                     TSongInfo s;
                     s.Title = "Only";
                     return s;
                 }()},
        LoadCase{"Version4TagGivesNoTexts",
                 [] { return Id3Tag(4, Id3Text("TIT2", "Title") + Id3Text("TRCK", "3")) + Frames(Mpeg1Layer3(), 40); },
                 Stream("MPEG 1 Layer III", "CBR 128 kbit/s", "44100 hz", "Joint Stereo")},
        LoadCase{"Version2TagGivesNoTexts",
                 [] { return Id3Tag(2, Id3Text("TIT2", "Title")) + Frames(Mpeg1Layer3(), 40); },
                 Stream("MPEG 1 Layer III", "CBR 128 kbit/s", "44100 hz", "Joint Stereo")},
        LoadCase{"TrackZeroStaysEmpty",
                 [] { return Id3Tag(3, Id3Text("TIT2", "T") + Id3Text("TRCK", "0")) + Frames(Mpeg1Layer3(), 40); },
                 [] {
                     // TRCK holds 0, and Track must stay empty rather than read "0".
                     TSongInfo s = Stream("MPEG 1 Layer III", "CBR 128 kbit/s", "44100 hz", "Joint Stereo");
                     s.Title = "T";
                     return s;
                 }()},
        LoadCase{"ID3v1AloneGivesNoTexts",
                 [] {
                     V1 v;
                     v.title = "Version one";
                     // A 28-byte comment, then a zero and the track byte 4: the ID3v1.1 layout.
                     // Even so, the record takes no texts from it.
                     v.comment = Field("c", 28) + Bytes{0, 4};
                     return Frames(Mpeg1Layer3(), 40) + Id3v1(v);
                 },
                 Stream("MPEG 1 Layer III", "CBR 128 kbit/s", "44100 hz", "Joint Stereo")},
        LoadCase{"EmptyFile", [] { return Bytes(); }, TSongInfo{}}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(SongInfoTest, MissingFileLeavesOnlyTheFileName)
{
    // A value set beforehand must be gone. A missing file clears the record and keeps only the
    // name that was asked for.
    SongInfo.ModeText = "Stereo";
    LoadSongInfo(dir.at("gone.mp3"));
    TSongInfo expected;
    expected.FileName = dir.at("gone.mp3");
    EXPECT_EQ(Members(SongInfo), Members(expected));
}

TEST_F(SongInfoTest, ClearSongInfoEmptiesEveryMember)
{
    LoadSongInfo(dir.write("s.mp3", kFullTag + Frames(Mpeg1Layer3(), 40)));
    // ASSERT stops here if loading failed, since an already empty record would let the clearing
    // check pass without proving anything.
    ASSERT_EQ(SongInfo.ModeText, "Joint Stereo");
    // Set by hand because none of the loaded files fill ArtFile, so ClearSongInfo is shown to
    // empty it too.
    SongInfo.ArtFile = dir.write("art.png", "picture");
    ClearSongInfo();
    for (const std::string& member : Members(SongInfo))
        EXPECT_EQ(member, "");
}

TEST_F(SongInfoTest, RealEncodedFile)
{
    // A file made by a real encoder rather than by the fixtures, so the same texts are checked on
    // real frames and tags.
    LoadSongInfo(std::string(ZK_TEST_DATA_DIR) + "/tags/mpeg25_cbr16_mono_8000_both.mp3");
    EXPECT_EQ(SongInfo.StreamText, "MPEG 2.5 Layer III");
    EXPECT_EQ(SongInfo.BitRateText, "CBR 16 kbit/s");
    EXPECT_EQ(SongInfo.SampleRateText, "8000 hz");
    EXPECT_EQ(SongInfo.ModeText, "Mono");
    EXPECT_EQ(SongInfo.Title, "Both Tags");
    EXPECT_EQ(SongInfo.Artist, "ZK AMP");
    EXPECT_EQ(SongInfo.Track, "7");
    EXPECT_EQ(SongInfo.Genre, "Blues");
}

// The dialog ---------------------------------------------------------------

// Runs ShowAbout; once the dialog is the active modal widget, inspect() looks
// at it and close() ends it (OK by default). A dialog that does not show up or
// does not close within the limit fails the test and is closed by force.
struct ShowResult {
    // Set when the dialog became the active modal widget and inspect ran on it.
    bool seen = false;
    // Set when five seconds passed with the dialog not found, or still open after close.
    bool timedOut = false;
    // QPointer turns null once the dialog is destroyed, which lets a test check that ShowAbout
    // deletes it.
    QPointer<TDlgAbout> dialog;
};

// ShowAbout runs its own modal loop and returns only when the dialog closes, so the inspection has
// to come from a timer firing inside that loop. That is why the 10 ms poll is started before the
// call.
ShowResult RunShowAbout(const std::function<void(TDlgAbout&)>& inspect,
                        const std::function<void(TDlgAbout&)>& close = [](TDlgAbout& d) { d.OKBtn->click(); })
{
    ShowResult result;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(10);
    // Captures by reference, which holds because poll is stopped before any of the captured locals
    // go away.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TDlgAbout*>(QApplication::activeModalWidget());
        // The seen flag makes inspect and close run once only, even if the dialog stays active for
        // several ticks.
        if (dialog && !result.seen) {
            result.seen = true;
            result.dialog = dialog;
            inspect(*dialog);
            close(*dialog);
        } else if (clock.elapsed() > 5000) {
            result.timedOut = true;
            if (dialog)
                dialog->done(QDialog::Rejected);
        }
    });
    poll.start();
    // Returns when the dialog closes, either through close() or through the forced done().
    ShowAbout();
    poll.stop();
    return result;
}

std::vector<QString> FieldTexts(const TDlgAbout& d)
{
    // The nine fields from top to bottom, in the order the expectations list them.
    return {d.txtPath->text(),  d.txtStreamInfo->text(), d.txtTitle->text(),   d.txtArtist->text(), d.txtAlbum->text(),
            d.txtTrack->text(), d.txtYear->text(),       d.txtComment->text(), d.txtGenre->text()};
}

// Keeps SongInfoTest's clearing, so each dialog shows only what its own test loads.
class DlgAboutTest : public SongInfoTest {};

TEST_F(DlgAboutTest, BeforeAnySongEveryFieldIsEmpty)
{
    ShowResult r = RunShowAbout([](TDlgAbout& d) {
        // Checked inside inspect because the dialog is only visible while ShowAbout runs.
        EXPECT_TRUE(d.isVisible());
        for (const QString& text : FieldTexts(d))
            EXPECT_EQ(text, QString());
    });
    EXPECT_TRUE(r.seen);
    EXPECT_FALSE(r.timedOut);
    // Created for the one showing and destroyed after it.
    EXPECT_TRUE(r.dialog.isNull());
}

TEST_F(DlgAboutTest, ShowsTheSongAsItWasReadWhenOpened)
{
    const std::string path = dir.write("song.mp3", kFullTag + Frames(Mpeg1Layer3(), 40));
    // Loaded before the file is rewritten, so the expected texts come from kFullTag and the 40
    // frames.
    LoadSongInfo(path);
    // The file changes after it was opened; the dialog does not read it again.
    dir.write("song.mp3", Id3Tag(3, Id3Text("TIT2", "Changed")) + Zeros(400));
    ShowResult r = RunShowAbout([&](TDlgAbout& d) {
        // The stream line joins stream, bit rate and sample rate with commas and leaves out the
        // mode text.
        const std::vector<QString> expected = {QString::fromStdString(path),
                                               "MPEG 1 Layer III, CBR 128 kbit/s, 44100 hz",
                                               "Title",
                                               "Artist",
                                               "Album",
                                               "7",
                                               "1999",
                                               "Comment",
                                               "Rock"};
        EXPECT_EQ(FieldTexts(d), expected);
    });
    EXPECT_TRUE(r.seen);
    EXPECT_FALSE(r.timedOut);
}

// A song in a format beyond MPEG: its whole mode line, and its own tags (here a FLAC's
// Vorbis comments in UTF-8) in the same fields. A file of such a name that holds no
// such stream shows only its name.
TEST_F(DlgAboutTest, ASongOfAnotherFormatShowsItsModeLineAndItsOwnTags)
{
    // The tone is the encoder's input, and a missing tool stops the test with the message.
    ASSERT_EQ(runTool({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", dir.at("tone.wav"), "synth", "0.2", "sine",
                  "440" }),
        0)
        << "sox is needed";
    // Each -T writes one Vorbis comment, and the fields the dialog shows repeat the same UTF-8
    // bytes.
    ASSERT_EQ(runTool({ "flac", "--silent", "-T", "TITLE=\xD0\x9F\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F", "-T",
                  "ARTIST=Bj\xC3\xB6rk", "-T", "ALBUM=\xE6\x97\xA5\xE6\x9C\xAC", "-T", "TRACKNUMBER=3", "-T",
                  "DATE=2001", "-T", "COMMENT=Take 2", "-T", "GENRE=Pop", "-o", dir.at("song.flac"), dir.at("tone.wav") }),
        0)
        << "flac is needed";
    LoadSongInfo(dir.at("song.flac"));
    // Here ModeText is set and StreamText is empty, yet the dialog's line also names the format
    // and bit depth, unlike the comma join of the MPEG case.
    EXPECT_EQ(SongInfo.ModeText, "Stereo");
    EXPECT_EQ(SongInfo.StreamText, "");
    ShowResult r = RunShowAbout([&](TDlgAbout& d) {
        const std::vector<QString> expected = { QString::fromStdString(dir.at("song.flac")),
            "FLAC, 44100 Hz, 16 bit, Stereo", QString::fromUtf8("\xD0\x9F\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F"),
            QString::fromUtf8("Bj\xC3\xB6rk"), QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC"), "3", "2001",
            "Take 2", "Pop" };
        EXPECT_EQ(FieldTexts(d), expected);
    });
    EXPECT_TRUE(r.seen);

    // Zero bytes under another format's name leave the record with only the name, the same as a
    // missing file.
    LoadSongInfo(dir.write("garbage.opus", Zeros(3000)));
    TSongInfo expected;
    expected.FileName = dir.at("garbage.opus");
    EXPECT_EQ(Members(SongInfo), Members(expected));
}

TEST_F(DlgAboutTest, InvalidStreamShowsAnEmptyModeField)
{
    // Zeros hold no frames, so the stream texts stay empty while the tag before them is still
    // read.
    LoadSongInfo(dir.write("bad.mp3", kFullTag + Zeros(5000)));
    ShowResult r = RunShowAbout([](TDlgAbout& d) {
        EXPECT_EQ(d.txtStreamInfo->text(), QString());
        EXPECT_EQ(d.txtTitle->text(), "Title");
        EXPECT_EQ(d.txtGenre->text(), "Rock");
    });
    EXPECT_TRUE(r.seen);
}

TEST_F(DlgAboutTest, FieldsEndAtTheFirstZeroByteAndPathsAreDecodedForDisplay)
{
    SongInfo.FileName = "/music/caf\xE9/\xC3\xA9t\xC3\xA9.mp3"; // not valid UTF-8 as a whole
    SongInfo.StreamText = "MPEG 1 Layer III";
    SongInfo.BitRateText = "CBR 128 kbit/s";
    SongInfo.SampleRateText = "44100 hz";
    // A record filled without the frames: its own texts, decoded as names are.
    SongInfo.Title = std::string("\xFF\xFES\0o\0n\0g", 9);
    // 13 bytes: Desc, a zero, then The text.
    SongInfo.Comment = std::string("Desc\0The text", 13);
    // Valid UTF-8, so it is decoded as UTF-8, while the title, which is not valid UTF-8, is taken
    // byte by byte.
    SongInfo.Artist = "\xC3\x89lan";
    ShowResult r = RunShowAbout([](TDlgAbout& d) {
        // Each name of the path on its own: Latin-1 above, UTF-8 below.
        EXPECT_EQ(d.txtPath->text(), QStringLiteral("/music/café/été.mp3"));
        EXPECT_EQ(d.txtTitle->text(), QStringLiteral("ÿþS"));
        EXPECT_EQ(d.txtComment->text(), "Desc");
        EXPECT_EQ(d.txtArtist->text(), QStringLiteral("Élan"));
        // The record itself keeps its bytes.
        EXPECT_EQ(SongInfo.Comment.size(), 13u);
    });
    EXPECT_TRUE(r.seen);
}

// Tag texts in each encoding, shown ------------------------------------------

using namespace tagtextbytes;

// The texts of one tag, as code points.
struct TagTexts {
    // description and comment are the two texts of the COMM frame, and each other member fills one
    // text frame.
    std::u32string title, artist, album, track, year, genre, description, comment;
};

// A song whose ID3v2 tag holds the seven frames, each string in the encoding.
Bytes SongWithTag(int version, Encoding encoding, bool bigEndian, const TagTexts& t)
{
    // All seven frames use the same encoding, so one case tests one encoding, and bigEndian only
    // sets the byte order that TextContent is asked for.
    const Bytes frames = Id3Frame("TIT2", TextContent(encoding, t.title, bigEndian))
        + Id3Frame("TPE1", TextContent(encoding, t.artist, bigEndian))
        + Id3Frame("TALB", TextContent(encoding, t.album, bigEndian))
        + Id3Frame("TRCK", TextContent(encoding, t.track, bigEndian))
        + Id3Frame("TYER", TextContent(encoding, t.year, bigEndian))
        + Id3Frame("TCON", TextContent(encoding, t.genre, bigEndian))
        + Id3Frame("COMM", CommentContent(encoding, t.description, t.comment, bigEndian));
    // The 40 default frames make the stream valid, so only the tag texts vary between cases.
    return Id3Tag(version, frames, 32) + Frames(Mpeg1Layer3(), 40);
}

struct ShownCase {
    const char* name;
    std::function<Bytes()> file;
    // Title, artist, album, track, year, comment, genre as the dialog shows them.
    std::vector<QString> shown;
};

class DlgAboutTagTexts : public SongInfoTest, public ::testing::WithParamInterface<ShownCase> {};

TEST_P(DlgAboutTagTexts, ShowsEachTextDecodedByItsEncoding)
{
    LoadSongInfo(dir.write("song.mp3", GetParam().file()));
    std::vector<QString> shown;
    ShowResult r = RunShowAbout([&](TDlgAbout& d) {
        // Copied out while the dialog exists, since ShowAbout destroys it before returning, and
        // compared afterwards.
        shown = {d.txtTitle->text(), d.txtArtist->text(),  d.txtAlbum->text(), d.txtTrack->text(),
                 d.txtYear->text(),  d.txtComment->text(), d.txtGenre->text()};
    });
    EXPECT_TRUE(r.seen);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(shown, GetParam().shown);
}

// Each instance is named after its case, as in the record tests.
INSTANTIATE_TEST_SUITE_P(
    Cases, DlgAboutTagTexts,
    ::testing::Values(
        ShownCase{"Latin1",
                  [] {
                      // Letters beyond ASCII but within Latin-1, one byte each in the tag, with
                      // the same track and genre forms as kFullTag.
                      return SongWithTag(3, kLatin1, false,
                                         {U"Naïve Café", U"Björk", U"Début", U"7/12", U"1993", U"(17)Rock", U"",
                                          U"Très bien"});
                  },
                  {"Naïve Café", "Björk", "Début", "7", "1993", "Très bien", "Rock"}},
        // LAME and most taggers: UTF-16 with a little-endian mark. The comment
        // ends in a Cyrillic letter whose high byte (0x04) the byte rules trim.
        ShownCase{"Utf16LittleEndian",
                  [] {
                      // 03/10 must show as 3, with the leading zero and the total both dropped.
                      return SongWithTag(3, kUtf16, false,
                                         {U"Jóga", U"Björk", U"Homogenic", U"03/10", U"1997", U"(13)Pop", U"",
                                          U"Кириллица"});
                  },
                  {"Jóga", "Björk", "Homogenic", "3", "1997", "Кириллица", "Pop"}},
        // With a description the comment field shows the description.
        ShownCase{"Utf16BigEndian",
                  [] {
                      // The genre has no number in brackets and is shown as stored.
                      return SongWithTag(3, kUtf16, true,
                                         {U"Группа крови", U"Кино", U"Группа крови", U"1", U"1988", U"Рок",
                                          U"Описание", U"Цой жив"});
                  },
                  {"Группа крови", "Кино", "Группа крови", "1", "1988", "Описание", "Рок"}},
        ShownCase{"Utf16BigEndianWithoutMarkJapanese",
                  [] {
                      // Characters outside both Latin-1 and Cyrillic, stored with no byte-order
                      // mark.
                      return SongWithTag(3, kUtf16BigEndian, false,
                                         {U"群青日和", U"東京事変", U"教育", U"2/13", U"2004", U"ロック", U"",
                                          U"日本語のコメント"});
                  },
                  {"群青日和", "東京事変", "教育", "2", "2004", "日本語のコメント", "ロック"}},
        // Cyrillic in big-endian order starts with the byte 0x04, which the
        // byte rules take for a blank.
        ShownCase{"Utf16BigEndianWithoutMarkCyrillic",
                  [] {
                      return SongWithTag(3, kUtf16BigEndian, false,
                                         {U"Апрель", U"Ария", U"Кровь за кровь", U"5", U"1991", U"Метал", U"",
                                          U"Эпос"});
                  },
                  {"Апрель", "Ария", "Кровь за кровь", "5", "1991", "Эпос", "Метал"}},
        ShownCase{"Utf8",
                  [] {
                      // The emoji lies beyond the Basic Multilingual Plane, takes four UTF-8 bytes
                      // and must pass through whole.
                      return SongWithTag(3, kUtf8, false,
                                         {U"ōtake – 夢", U"Мумий Тролль", U"Naïve", U"12", U"2001", U"(8)Jazz",
                                          U"", U"🎵 emoji"});
                  },
                  {"ōtake – 夢", "Мумий Тролль", "Naïve", "12", "2001", "🎵 emoji", "Jazz"}},
        // Version 2.4 tags are measured, their frames are not read: whatever
        // their encoding, the tag fields stay empty.
        ShownCase{"Version24Utf8",
                  [] {
                      return SongWithTag(4, kUtf8, false,
                                         {U"ōtake", U"Björk", U"Naïve", U"3", U"2001", U"Jazz", U"", U"Très"});
                  },
                  {"", "", "", "", "", "", ""}},
        // ID3v1 does not feed the song information.
        ShownCase{"Id3v1Latin1Only",
                  [] {
                      V1 v;
                      // Latin1 turns each code point into one byte, the form an ID3v1 field holds.
                      v.title = Latin1(U"Naïve Café");
                      v.artist = Latin1(U"Björk");
                      return Frames(Mpeg1Layer3(), 40) + Id3v1(v);
                  },
                  {"", "", "", "", "", "", ""}}),
    [](const ::testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.name); });

TEST_F(DlgAboutTest, FileNameThatIsNotUtf8IsShownAsItsText)
{
    // The literal is split after \xE7 because a hex escape would otherwise take the next a as
    // another hex digit.
    const std::string path = dir.write("fran\xE7" "aises/01 \xE9t\xE9.mp3", Frames(Mpeg1Layer3(), 40));
    LoadSongInfo(path);
    // The record keeps the raw bytes of the name, and only the display decodes them.
    EXPECT_EQ(SongInfo.FileName, path);
    ShowResult r = RunShowAbout([&](TDlgAbout& d) {
        // The bytes that are not UTF-8 are shown as their Latin-1 characters.
        EXPECT_EQ(d.txtPath->text(), QString::fromStdString(dir.path()) + QStringLiteral("/françaises/01 été.mp3"));
    });
    EXPECT_TRUE(r.seen);
}

TEST_F(DlgAboutTest, LayoutAndComponents)
{
    ShowResult r = RunShowAbout([](TDlgAbout& d) {
        EXPECT_EQ(d.windowTitle(), "About");
        EXPECT_EQ(d.size(), QSize(308, 375));
        EXPECT_EQ(d.ProductName->text(), "ZK AMP 3.7");
        EXPECT_EQ(d.Comments->text(),
                  "ZK AMP is a plain folder oriented audio MPEG files player without heavy resource components.");
        EXPECT_TRUE(d.Version->text().startsWith("ZK AMP 3.7\n"));
        EXPECT_EQ(d.PageControl1->count(), 2);
        EXPECT_EQ(d.PageControl1->tabText(0), "Song Information");
        EXPECT_EQ(d.PageControl1->tabText(1), "Read Me");
        EXPECT_EQ(d.PageControl1->currentIndex(), 0);
        // Nine caption rows, each with a read-only, borderless field.
        const char* captions[] = {"File name:", "Mode:", "Title:", "Artist:", "Album:",
                                  "Track:",     "Year:", "Comment:", "Genre:"};
        // Relies on findChildren listing the labels in the order they were added, so that label i
        // pairs with field i. The ASSERT keeps the indexing in range.
        const QList<QLabel*> labels = d.TabSheet1->findChildren<QLabel*>();
        ASSERT_EQ(labels.size(), 9);
        const std::vector<QLineEdit*> fields = {d.txtPath,  d.txtStreamInfo, d.txtTitle,   d.txtArtist, d.txtAlbum,
                                                d.txtTrack, d.txtYear,       d.txtComment, d.txtGenre};
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(labels[i]->text(), captions[i]);
            EXPECT_EQ(labels[i]->buddy(), fields[std::size_t(i)]);
            EXPECT_TRUE(fields[std::size_t(i)]->isReadOnly());
            EXPECT_FALSE(fields[std::size_t(i)]->hasFrame());
            EXPECT_TRUE(fields[std::size_t(i)]->isVisible());
            // Rows are 16 pixels apart, starting at 12. For example, the Genre field, i = 8, is at
            // y 140.
            EXPECT_EQ(fields[std::size_t(i)]->y(), 12 + 16 * i);
        }
        EXPECT_TRUE(d.Memo1->isReadOnly());
        EXPECT_TRUE(d.Memo1->toPlainText().startsWith("ZK AMP 3.7"));
        EXPECT_TRUE(d.Memo1->toPlainText().contains("F1"));
        EXPECT_EQ(d.OKBtn->text(), "OK");
        // The default button is the one Enter triggers in the key test.
        EXPECT_TRUE(d.OKBtn->isDefault());
    });
    EXPECT_TRUE(r.seen);
}

TEST_F(DlgAboutTest, AlwaysOpensOnTheSongInformationPage)
{
    // Made directly rather than through ShowAbout, so the same instance can be shown twice.
    TDlgAbout dialog;
    for (int round = 0; round < 2; ++round) {
        // The read-me page is selected before each showing, and showing must switch back to page
        // 0.
        dialog.PageControl1->setCurrentIndex(1);
        dialog.show();
        EXPECT_EQ(dialog.PageControl1->currentIndex(), 0);
        dialog.hide();
    }
    // Label2 is the link to the read-me page.
    dialog.show();
    // Press and release go straight to the label, with no real pointer, at a point in the label's
    // own coordinates.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), dialog.Label2->mapToGlobal(QPointF(2, 2)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), dialog.Label2->mapToGlobal(QPointF(2, 2)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(dialog.Label2, &press);
    QApplication::sendEvent(dialog.Label2, &release);
    EXPECT_EQ(dialog.PageControl1->currentIndex(), 1);
}

TEST_F(DlgAboutTest, EscapeAndEnterCloseTheDialog)
{
    for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
        // Reset for each key, so a finished signal that never comes shows as -1.
        int result = -1;
        ShowResult r = RunShowAbout([](TDlgAbout&) {},
                                    [&](TDlgAbout& d) {
                                        // Connected before the key press, since the press closes
                                        // the dialog and emits finished.
                                        QObject::connect(&d, &QDialog::finished, [&](int code) { result = code; });
                                        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                                        QApplication::sendEvent(&d, &press);
                                    });
        EXPECT_TRUE(r.seen) << key;
        EXPECT_FALSE(r.timedOut) << key;
        EXPECT_EQ(result, QDialog::Accepted) << key; // OK is the cancel button too
    }
}

// Receives the addresses the dialog asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // A slot, because setUrlHandler calls it by name with the QUrl to open.
    void open(const QUrl& url) { urls.append(url); }
};

TEST_F(DlgAboutTest, CreditLinksOpenTheLibrariesWebSites)
{
    UrlCatcher catcher;
    // Sends https requests to the catcher instead of a browser. It is unset below, before the
    // checks, so no later test is affected.
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    ShowResult r = RunShowAbout([](TDlgAbout& d) {
        // Clicked in the order Label4, Label12, Label13, which the expected URL list follows.
        for (QLabel* link : {d.Label4, d.Label12, d.Label13}) {
            EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
            const QPointF at(2, 2);
            QMouseEvent press(QEvent::MouseButtonPress, at, link->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, at, link->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QApplication::sendEvent(link, &press);
            QApplication::sendEvent(link, &release);
        }
        EXPECT_TRUE(d.Label12->text().contains("libmpg123"));
        EXPECT_TRUE(d.Label13->text().contains("SDL"));
        EXPECT_TRUE(d.Label4->text().contains("Qt"));
    });
    QDesktopServices::unsetUrlHandler("https");
    EXPECT_TRUE(r.seen);
    // One URL per click: any extra or missing request changes the list.
    EXPECT_EQ(catcher.urls, (QList<QUrl>{QUrl("https://www.qt.io"), QUrl("https://www.mpg123.de"),
                                         QUrl("https://www.libsdl.org")}));
}

// The song's picture ---------------------------------------------------------

std::vector<QLineEdit*> Fields(const TDlgAbout& d)
{
    // Same order as FieldTexts.
    return {d.txtPath,  d.txtStreamInfo, d.txtTitle,   d.txtArtist, d.txtAlbum,
            d.txtTrack, d.txtYear,       d.txtComment, d.txtGenre};
}

// The geometry of every widget on the Song Information page.
std::vector<QRect> PageGeometry(const TDlgAbout& d)
{
    // Depends on findChildren giving the same order on every showing, so two lists are equal only
    // if the same widgets sit in the same places.
    std::vector<QRect> out;
    for (const QWidget* w : d.TabSheet1->findChildren<QWidget*>())
        out.push_back(w->geometry());
    return out;
}

TEST_F(DlgAboutTest, ShowsTheSongsPictureSmallBesideTheLowerFields)
{
    // Wider than high, and a JPEG and a PNG: scaled to the square, its proportions kept.
    const struct {
        const char* format;
        int width, height;
        QSize shown;
    } cases[] = {{"PNG", 300, 150, QSize(64, 32)}, {"JPG", 90, 180, QSize(32, 64)}, {"PNG", 20, 20, QSize(64, 64)}};
    std::vector<QRect> without;
    // The page without a picture, taken before any ArtFile is set, to compare with at the end.
    ASSERT_TRUE(RunShowAbout([&](TDlgAbout& d) { without = PageGeometry(d); }).seen);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // The picture's name holds a byte that is not UTF-8, so loading it must also go by the raw
        // bytes.
        SongInfo.ArtFile = dir.write(std::string("art\xE9.") + c.format, PictureBytes(c.format, c.width, c.height));
        ShowResult r = RunShowAbout([&](TDlgAbout& d) {
            // ASSERT_NE returns only from this lambda, so close still runs and the dialog does not
            // stay open.
            ASSERT_NE(d.SongPicture, nullptr);
            EXPECT_EQ(d.SongPicture->parentWidget(), d.TabSheet1);
            EXPECT_TRUE(d.SongPicture->isVisible());
            EXPECT_EQ(d.SongPicture->size(), QSize(64, 64));
            EXPECT_EQ(d.SongPicture->pixmap().size(), c.shown);
            const QRect picture = d.SongPicture->geometry();
            // On the page, level with the track field, ending where the fields end.
            EXPECT_TRUE(d.TabSheet1->rect().contains(picture));
            EXPECT_EQ(picture.top(), d.txtTrack->y());
            EXPECT_EQ(picture.right(), d.txtPath->geometry().right());
            // The fields beside it make room; those above keep their width.
            for (QLineEdit* field : Fields(d)) {
                EXPECT_FALSE(field->geometry().intersects(picture)) << field->objectName().toStdString();
                // A field is beside the picture when its bottom is below the picture's top, like
                // Track and all fields under it. Those must end at least one free pixel left of
                // the picture.
                const bool beside = field->y() + field->height() > picture.top();
                EXPECT_EQ(field->geometry().right() < picture.left() - 1, beside) << field->objectName().toStdString();
                // However narrowed, every field stays wider than 100 pixels.
                EXPECT_GT(field->width(), 100) << field->objectName().toStdString();
            }
        });
        EXPECT_TRUE(r.seen);
        EXPECT_FALSE(r.timedOut);
    }
    // Each showing is new: without a picture again, the page is as it was.
    SongInfo.ArtFile.clear();
    ASSERT_TRUE(RunShowAbout([&](TDlgAbout& d) {
        EXPECT_EQ(d.SongPicture, nullptr);
        EXPECT_EQ(PageGeometry(d), without);
    }).seen);
}

TEST_F(DlgAboutTest, WithoutAPictureThePageStaysAsItIs)
{
    std::vector<QRect> reference;
    ASSERT_TRUE(RunShowAbout([&](TDlgAbout& d) {
        reference = PageGeometry(d);
        for (QLineEdit* field : Fields(d))
            EXPECT_EQ(field->geometry().right(), d.txtPath->geometry().right());
        // Only the nine caption labels, so no picture label was added.
        EXPECT_EQ(d.TabSheet1->findChildren<QLabel*>().size(), 9);
    }).seen);
    // A picture that is gone, one that is no picture, an empty file: none shown.
    const std::string cases[] = {dir.at("gone.png"), dir.write("garbage.png", "\x89PNG but nothing more"),
                                 dir.write("empty.jpg", "")};
    for (const std::string& art : cases) {
        SCOPED_TRACE(art);
        SongInfo.ArtFile = art;
        ShowResult r = RunShowAbout([&](TDlgAbout& d) {
            EXPECT_EQ(d.SongPicture, nullptr);
            // The search by object name also finds a label that the SongPicture member does not
            // point to.
            EXPECT_EQ(d.findChild<QLabel*>("SongPicture"), nullptr);
            // The same geometry as the first showing, so a failed picture moves nothing.
            EXPECT_EQ(PageGeometry(d), reference);
        });
        EXPECT_TRUE(r.seen);
    }
}

} // namespace

#include "DlgAboutTest.moc"
