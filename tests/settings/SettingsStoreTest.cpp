// The player's three sections as a save writes them: paths the file cannot hold,
// the selection around them, and sections of the player's names that the file
// holds more than once.
#include "SettingsStore.h"
#include "CommaText.h"
#include "ProfileTestKit.h"
#include "SettingsKeys.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

const std::string kSongs = "ZK AMP SongFileList";
const std::string kWindow = "ZK AMP Window";
const std::string kOptions = "ZK AMP Options";

// A path of exactly size bytes in folder /m/A/.
std::string pathOfSize(std::size_t size)
{
    const std::string head = "/m/A/", tail = ".mp3";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// The play list's section as written, for the given positions and File values.
std::string songSection(int posAlbum, int posSong, const Strings& saved, const std::string& resumeLines = "")
{
    std::string text = "[" + kSongs + "]\r\nPosAlbum=" + std::to_string(posAlbum)
        + "\r\nPosSong=" + std::to_string(posSong) + "\r\n" + resumeLines;
    for (std::size_t i = 0; i < saved.size(); ++i)
        text += "File" + std::to_string(i + 1) + "=" + saved[i] + "\r\n";
    return text;
}

// The albums of a play list as the tests lay them out: one per folder, the files
// of a folder together.
std::vector<std::size_t> folderStarts(const Strings& files)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string folder = files[i].substr(0, files[i].rfind('/') + 1);
        if (i == 0 || folder != files[i - 1].substr(0, files[i - 1].rfind('/') + 1))
            starts.push_back(i);
    }
    return starts;
}

const std::string kLineBreakName = "/m/A/x\n[Other App]\nKey=pwned.mp3";

struct LeftOutCase {
    const char* what;
    Strings files;
    Strings saved;
};

// A path that would not read back as itself is no File key: the others are
// numbered on without a gap, and nothing of it reaches the file.
TEST(SettingsStore, PathsTheFileCannotHoldAreLeftOutOfThePlayList)
{
    const std::string longest = pathOfSize(TPrivateProfile::MaxValueSize);
    const std::string tooLong = pathOfSize(TPrivateProfile::MaxValueSize + 1);
    const LeftOutCase cases[] = {
        { "nothing to leave out", { "/m/A/1.mp3", "/m/B/\xE9 \xFF.mp3" }, { "/m/A/1.mp3", "/m/B/\xE9 \xFF.mp3" } },
        { "a file name whose LF would add a section", { "/m/A/1.mp3", kLineBreakName, "/m/A/z.mp3" },
            { "/m/A/1.mp3", "/m/A/z.mp3" } },
        { "a folder name with a lone CR", { "/m/A\r/1.mp3", "/m/A\r/2.mp3", "/m/B/1.mp3" }, { "/m/B/1.mp3" } },
        { "a CRLF that would write keys of another section", { "/m/a\r\n[ZK AMP Window]\r\nLeft=5.mp3", "/m/b.mp3" },
            { "/m/b.mp3" } },
        { "the first and the last path", { "/m/A/\n1.mp3", "/m/A/2.mp3", "/m/A/3.mp3", "/m/A/4\r.mp3" },
            { "/m/A/2.mp3", "/m/A/3.mp3" } },
        { "a path of 2,047 bytes is kept", { longest, "/m/B/1.mp3" }, { longest, "/m/B/1.mp3" } },
        { "a path of 2,048 bytes is left out", { "/m/A/1.mp3", tooLong, "/m/B/1.mp3" },
            { "/m/A/1.mp3", "/m/B/1.mp3" } },
        { "a path whose end the reads would trim", { "/m/A/1.mp3\v", "/m/A/2.mp3" }, { "/m/A/2.mp3" } },
        { "every path", { kLineBreakName, tooLong }, {} },
    };
    TempDir dir;
    for (const LeftOutCase& c : cases) {
        const std::string other = "[Other]\r\nk=v\r\n";
        TPrivateProfile profile = profileOf(dir, other);
        const int pos = c.saved.empty() ? -1 : 0;
        WritePlayListSection(profile, kSongs, 0, 0, c.files, nullptr, nullptr);
        const std::string expected = other + songSection(pos, pos, c.saved);
        EXPECT_EQ(profile.Text(), expected) << c.what;
        profile.Save();
        EXPECT_EQ(readFile(profile.FileName()), expected) << c.what;

        const TPrivateProfile again(profile.FileName());
        EXPECT_EQ(ReadPlayListSection(again, kSongs), c.saved) << c.what;
        EXPECT_EQ(again.ReadString("Other App", "Key", "none"), "none") << c.what;
        EXPECT_EQ(again.ReadString(kWindow, "Left", "none"), "none") << c.what;
        EXPECT_EQ(again.ReadString("Other", "k", "none"), "v") << c.what;
    }
}

TEST(SettingsStore, SavablePaths)
{
    const std::pair<std::string, bool> cases[] = {
        { "/m/A/1.mp3", true },
        { "/m/\xE9t\xE9/\x80\xFF.mp3", true },
        { pathOfSize(TPrivateProfile::MaxValueSize), true },
        { "", false },
        { kLineBreakName, false },
        { "/m/A/1\r.mp3", false },
        { pathOfSize(TPrivateProfile::MaxValueSize + 1), false },
        { "/m/A/1.mp3 ", false },
        { "/m/A/1.mp3\x1A", false },
    };
    for (const auto& [path, savable] : cases)
        EXPECT_EQ(SavablePath(path), savable) << path;
}

enum class Starts { FromFolders, None, Given };

struct SelectionCase {
    const char* what;
    Strings files;
    int posAlbum, posSong;
    int album, song; // PosAlbum and PosSong as written
    std::optional<std::string> selected; // the song they name in the list read back; "" for none
    Starts starts = Starts::FromFolders;
    std::vector<std::size_t> given = {};
};

// PosAlbum and PosSong index the albums and songs that the saved files make at the
// next start. When a left-out path moves the selected song in them, the indexes
// follow it.
TEST(SettingsStore, TheSelectionStaysOnItsSongWhenPathsAreLeftOut)
{
    const std::string a1 = "/m/A/1.mp3", a2 = "/m/A/2\n[X]\nk=v.mp3", a3 = "/m/A/3.mp3", a4 = "/m/A/4\n.mp3";
    const std::string b1 = "/m/B/1.mp3", b2 = "/m/B/2.mp3", bBad1 = "/m/B/1\r.mp3";
    const std::string bBad2 = "/m/B/" + std::string(2050, 'x') + ".mp3";
    const std::string c1 = "/m/C/1.mp3", c2 = "/m/C/2\r.mp3", c3 = "/m/C/3.mp3";
    const std::string aLong = "/m/A/2" + std::string(2050, 'x') + ".mp3";
    const SelectionCase cases[] = {
        { "nothing left out", { a1, a3, b1, b2 }, 1, 1, 1, 1, b2 },
        { "a song before it in its album", { a1, a2, a3, b1 }, 0, 2, 0, 1, a3 },
        { "a path too long before it in its album", { a1, aLong, a3 }, 0, 2, 0, 1, a3 },
        { "a song after it in its album", { a1, a3, a4, b1 }, 0, 1, 0, 1, a3 },
        { "a whole album before it", { a1, bBad1, bBad2, c1, c3 }, 2, 1, 1, 1, c3 },
        { "an album whose folder name holds a line break", { a1, "/m/B\n/1.mp3", "/m/B\n/2.mp3", c1 }, 2, 0, 1, 0, c1 },
        { "an album before it that keeps a song", { a1, a2, b1 }, 1, 0, 1, 0, b1 },
        { "albums and songs before it together", { a1, a2, bBad1, bBad2, c1, c2, c3 }, 2, 2, 1, 1, c3 },
        { "an album after it", { a1, a3, bBad1 }, 0, 1, 0, 1, a3 },
        { "the selected song gives way to the song after it", { a1, a2, a3, b1 }, 0, 1, 0, 1, a3 },
        { "or to its album's last when it ended the album", { a1, a3, a4, b1 }, 0, 2, 0, 1, a3 },
        { "the selected album left out whole saves no selection", { a1, bBad1, bBad2, c1 }, 1, 1, -1, -1, "" },
        { "every path left out saves no selection", { a2, bBad1 }, 0, 0, -1, -1, "" },
        // Nothing to go by: the positions are written as given.
        { "no album starts", { a1, a2, a3 }, 0, 2, 0, 2, std::nullopt, Starts::None },
        { "album starts beyond the files", { a1, a2, a3 }, 0, 2, 0, 2, std::nullopt, Starts::Given, { 0, 5 } },
        { "album starts out of order", { a1, a2, a3, b1 }, 0, 2, 0, 2, std::nullopt, Starts::Given, { 0, 3, 3 } },
        { "album starts not from the first file", { a1, a2, a3, b1 }, 0, 1, 0, 1, std::nullopt, Starts::Given,
            { 1, 3 } },
        { "a song outside its album", { a1, a2, a3, b1 }, 0, 3, 0, 3, std::nullopt },
        { "an album outside the list", { a1, a2, a3, b1 }, 2, 0, 2, 0, std::nullopt },
        { "no selection", { a1, a2, a3, b1 }, -1, -1, -1, -1, std::nullopt },
    };
    TempDir dir;
    for (const SelectionCase& c : cases) {
        TPrivateProfile profile(dir.at("ZKApps.ini"));
        const std::vector<std::size_t> starts = c.starts == Starts::Given ? c.given : folderStarts(c.files);
        WritePlayListSection(
            profile, kSongs, c.posAlbum, c.posSong, c.files, nullptr, c.starts == Starts::None ? nullptr : &starts);
        profile.Save();

        const TPrivateProfile again(profile.FileName());
        EXPECT_EQ(again.ReadInteger(kSongs, KeyPosAlbum, 99), c.album) << c.what;
        EXPECT_EQ(again.ReadInteger(kSongs, KeyPosSong, 99), c.song) << c.what;
        if (!c.selected)
            continue;
        if (c.selected->empty()) {
            EXPECT_EQ(std::make_pair(c.album, c.song), std::make_pair(-1, -1)) << c.what;
            continue;
        }
        // The song that the start-up selects from what it reads back.
        const Strings saved = ReadPlayListSection(again, kSongs);
        const std::vector<std::size_t> savedStarts = folderStarts(saved);
        ASSERT_GE(c.album, 0) << c.what;
        ASSERT_LT(static_cast<std::size_t>(c.album), savedStarts.size()) << c.what;
        const std::size_t end
            = static_cast<std::size_t>(c.album) + 1 < savedStarts.size() ? savedStarts[c.album + 1] : saved.size();
        ASSERT_LT(savedStarts[c.album] + c.song, end) << c.what;
        EXPECT_EQ(saved[savedStarts[c.album] + c.song], *c.selected) << c.what;
    }
}

struct ResumeCase {
    const char* what;
    std::string file;
    bool kept;
};

// The resume place's file is a path like the play list's: one the file cannot hold
// leaves out PosFile and PosPosition both, and the start-up finds no place.
TEST(SettingsStore, AResumePlaceTheFileCannotHoldIsLeftOut)
{
    const ResumeCase cases[] = {
        { "an ordinary path", "/m/A/1.mp3", true },
        { "a path of 2,047 bytes", pathOfSize(TPrivateProfile::MaxValueSize), true },
        { "a path with LF", kLineBreakName, false },
        { "a path with a lone CR", "/m/A/1\r[ZK AMP Options]\rShuffle=1.mp3", false },
        { "a path of 2,048 bytes", pathOfSize(TPrivateProfile::MaxValueSize + 1), false },
    };
    TempDir dir;
    for (const ResumeCase& c : cases) {
        TPrivateProfile profile(dir.at("ZKApps.ini"));
        const TResumePlace place { c.file, 5000000000LL };
        WritePlayListSection(profile, kSongs, 0, 0, { "/m/A/1.mp3" }, &place, nullptr);
        const std::string resumeLines = c.kept ? "PosFile=" + c.file + "\r\nPosPosition=5000000000\r\n" : "";
        const std::string expected = songSection(0, 0, { "/m/A/1.mp3" }, resumeLines);
        EXPECT_EQ(profile.Text(), expected) << c.what;
        profile.Save();

        const TPrivateProfile again(profile.FileName());
        const TResumePlace read = ReadResumePlace(again, kSongs);
        EXPECT_EQ(read.File, c.kept ? c.file : "") << c.what;
        EXPECT_EQ(read.Position, c.kept ? 5000000000LL : 0) << c.what;
        EXPECT_EQ(again.ReadString("Other App", "Key", "none"), "none") << c.what;
        EXPECT_EQ(again.ReadString(kOptions, "Shuffle", "none"), "none") << c.what;
    }
}

struct CopiesCase {
    const char* what;
    std::string file;
    std::function<void(TPrivateProfile&)> write;
    std::string section; // the player's section as written
};

// A file with more than one section of a player's name (a hand edit, two files
// merged): a save leaves exactly one, the one it wrote, at the end of the file;
// every other section keeps its bytes, including names that only look alike.
TEST(SettingsStore, EverySectionOfThePlayersNamesIsWrittenOnce)
{
    const std::string before = "; notes\n[Other]\n  Key = Value \r\n;c=1\r\n\n";
    const std::string between = "[Bytes \xFF]x\rk=\x80\r";
    const std::string alike = "[ZK AMP SongFileList2]\nFile1=/keep.mp3\n[ZK AMP]\nk=1\n[ZK AMP Window;]\nLeft=9\n";
    const Strings files = { "/m/A/1.mp3", "/m/B/1.mp3" };
    const Strings history = { "0;0", "1;0" };
    const CopiesCase cases[] = {
        { "the window section",
            "[ZK AMP Window]\r\nLeft=1\r\nTop=2\r\nBoolean=0\r\n" + between
                + "\f[zk amp window] old\nLeft=3\nTop=4\nBoolean=1\nExtra=x\n" + alike + "[ ZK AMP WINDOW ]\r\nLeft=5",
            [](TPrivateProfile& p) {
                WriteWindowSection(p, kWindow, { 190, 103, false });
            },
            "[ZK AMP Window]\r\nLeft=190\r\nTop=103\r\nBoolean=0\r\n" },
        { "the options section",
            "[ZK AMP Options]\r\nLoop=0\r\nShuffle=0\r\n" + between + alike
                + "[zk amp options]\r\nLoop=1\r\nShuffle=1\r\nShuffleList=0;0,0;1\r\nGapless=1\r\n",
            [&](TPrivateProfile& p) {
                TOptionSettings options;
                options.ShuffleList = &history;
                WriteOptionsSection(p, kOptions, options);
            },
            "[ZK AMP Options]\r\nLoop=0\r\nShuffle=0\r\nAutoPlay=0\r\nInclSubFolders=1\r\nMinimizeToTray=1\r\n"
            "Compact=0\r\nInvElasped=0\r\n" },
        { "the play list's section",
            "[ZK AMP SongFileList]\r\nPosAlbum=0\r\nPosSong=0\r\nFile1=/old/1.mp3\r\n" + between
                + "[ZK AMP SONGFILELIST] merged\r\nFile1=/old/2.mp3\r\nFile2=/old/3.mp3\r\nFile3=/old/4.mp3\r\n"
                + alike,
            [&](TPrivateProfile& p) {
                const std::vector<std::size_t> starts = { 0, 1 };
                WritePlayListSection(p, kSongs, 1, 0, files, nullptr, &starts);
            },
            songSection(1, 0, files) },
    };
    TempDir dir;
    for (const CopiesCase& c : cases) {
        TPrivateProfile profile = profileOf(dir, before + c.file);
        c.write(profile);
        std::string others = before + between + alike;
        EXPECT_EQ(profile.Text(), others + c.section) << c.what;
        profile.Save();

        const TPrivateProfile again(profile.FileName());
        EXPECT_EQ(ReadPlayListSection(again, kSongs), c.section.find(kSongs) == std::string::npos ? Strings {} : files)
            << c.what;
        EXPECT_EQ(again.ReadString(kOptions, KeyShuffleList, "none"), "none") << c.what;
        EXPECT_EQ(again.ReadString(kWindow, "Extra", "none"), "none") << c.what;
        EXPECT_EQ(again.ReadString("ZK AMP SongFileList2", "File1", "none"), "/keep.mp3") << c.what;
    }
}

// Whatever the texts handed to the three writers hold, the file they write keeps
// its lines: each ends in CRLF and no other line break is in it, and it holds the
// three sections once each and nothing else of the writers'.
TEST(SettingsStore, NothingTheWritersAreGivenBreaksALine)
{
    const char alphabet[] = { 'a', '/', '.', '\r', '\n', '[', ']', '=', ';', ' ', '\v', '\x1A', '"', '\xFF', ',' };
    const auto blank = [](char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r') || ch == '\x1A'; };
    // A path that reads back as itself: no line break, no blank at either end, not
    // in a pair of quotes, not too long, not empty.
    const auto whole = [&](const std::string& p) {
        return !p.empty() && p.find_first_of("\r\n") == std::string::npos && p.size() <= TPrivateProfile::MaxValueSize
            && !blank(p.front()) && !blank(p.back())
            && !(p.size() >= 2 && (p.front() == '"' || p.front() == '\'') && p.back() == p.front());
    };
    std::mt19937 rng(20240612);
    const auto text = [&](std::size_t most) {
        std::string s = "/";
        for (std::size_t n = rng() % most; n > 0; --n)
            s += alphabet[rng() % sizeof alphabet];
        return s;
    };
    TempDir dir;
    for (int round = 0; round < 200; ++round) {
        Strings files(rng() % 6);
        for (std::string& f : files)
            f = rng() % 8 == 0 ? pathOfSize(TPrivateProfile::MaxValueSize + rng() % 3) : text(8);
        // Shuffle keys as the player makes them, now and then one with a line break.
        const char* const keys[] = { "0;0", "2;13", "1;1", "0;\n1", "3\r;2" };
        Strings history(rng() % 3);
        for (std::string& h : history)
            h = keys[rng() % std::size(keys)];
        const TResumePlace place { text(8), 1 + static_cast<long long>(rng() % 1000) };

        TPrivateProfile profile = profileOf(dir, "[Other]\r\nk=v\r\n");
        WriteWindowSection(profile, kWindow, { -5, 7, true });
        TOptionSettings options;
        options.Shuffle = true;
        options.ShuffleList = &history;
        WriteOptionsSection(profile, kOptions, options);
        const std::vector<std::size_t> starts
            = files.empty() ? std::vector<std::size_t> {} : std::vector<std::size_t> { 0 };
        WritePlayListSection(profile, kSongs, files.empty() ? -1 : 0, 0, files, &place, &starts);

        const std::string written = profile.Text();
        std::size_t lines = 0, headers = 0;
        for (std::size_t at = 0; at < written.size();) {
            const std::size_t end = written.find("\r\n", at);
            ASSERT_NE(end, std::string::npos) << round;
            const std::string line = written.substr(at, end - at);
            EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << round << ": " << line;
            ++lines;
            headers += !line.empty() && line[0] == '[';
            at = end + 2;
        }
        EXPECT_EQ(headers, 4u) << round;

        const TPrivateProfile again = profileOf(dir, written);
        Strings kept;
        for (const std::string& f : files)
            if (whole(f))
                kept.push_back(f);
        EXPECT_EQ(ReadPlayListSection(again, kSongs), kept) << round;
        // A history with a line break is refused whole: the key is missing and
        // reads as the empty history.
        const bool historyWritten = JoinCommaText(history).find_first_of("\r\n") == std::string::npos;
        EXPECT_EQ(SplitCommaText(again.ReadString(kOptions, KeyShuffleList, "")), historyWritten ? history : Strings {})
            << round;
        // [Other] 2, the window 4, the options 8 and ShuffleList, the play list 3,
        // the resume place and the paths kept.
        EXPECT_EQ(lines, 2 + 4 + 8 + (historyWritten ? 1 : 0) + 3 + (whole(place.File) ? 2 : 0) + kept.size()) << round;
        EXPECT_EQ(ReadResumePlace(again, kSongs).File, whole(place.File) ? place.File : "") << round;
        EXPECT_EQ(again.ReadInteger(kWindow, KeyLeft, 0), -5) << round;
        EXPECT_EQ(again.ReadString("Other", "k", "none"), "v") << round;
    }
}

} // namespace

// The player's own volume is kept only while it is not 100, after every other key of
// the options (All Audio Formats only while on, before it), so that a file saved at
// full volume with the option off is what it always was; a value
// read back outside 0..100 is the nearest end of it, one that is no number 100.
TEST(SettingsStore, TheVolumeIsWrittenOnlyWhileNotFullAndReadBackWithinItsRange)
{
    const std::string classic = "[ZK AMP Options]\r\nLoop=0\r\nShuffle=0\r\nAutoPlay=0\r\nInclSubFolders=1\r\n"
                                "MinimizeToTray=1\r\nCompact=0\r\nInvElasped=0\r\n";
    const struct {
        int volume;
        bool gapless;
        std::string tail; // what follows the classic keys
        bool allFormats = false;
    } writes[] = {
        { 100, false, "" },
        { 75, false, "Volume=75\r\n" },
        { 0, false, "Volume=0\r\n" },
        { 99, true, "Gapless=1\r\nVolume=99\r\n" },
        { 100, true, "Gapless=1\r\n" },
        { 100, false, "AllFormats=1\r\n", true },
        { 60, true, "Gapless=1\r\nAllFormats=1\r\nVolume=60\r\n", true },
    };
    TempDir dir;
    for (const auto& w : writes) {
        SCOPED_TRACE(w.volume);
        TPrivateProfile profile = profileOf(dir, "");
        TOptionSettings options;
        options.Volume = w.volume;
        options.Gapless = w.gapless;
        options.AllFormats = w.allFormats;
        WriteOptionsSection(profile, kOptions, options);
        EXPECT_EQ(profile.Text(), classic + w.tail);
        profile.Save();
        EXPECT_EQ(ReadVolume(TPrivateProfile(profile.FileName()), kOptions), w.volume);
    }

    const std::pair<std::string, int> reads[] = {
        { "", 100 },
        { "Volume=75\r\n", 75 },
        { "volume=40\r\n", 40 },
        { "Volume=$32\r\n", 50 },
        { "Volume=0x14\r\n", 20 },
        { "Volume=150\r\n", 100 },
        { "Volume=-5\r\n", 0 },
        { "Volume=loud\r\n", 100 },
        { "Volume=\r\n", 100 },
    };
    for (const auto& [lines, volume] : reads) {
        SCOPED_TRACE(lines);
        EXPECT_EQ(ReadVolume(profileOf(dir, "[ZK AMP Options]\r\n" + lines), kOptions), volume);
    }
}
