// The start-up's read: the play list taken out of the settings file as it is read,
// a piece at a time, must give what the reads of the whole file give, list and every
// other setting alike, wherever the pieces happen to cut the lines.
#include "SettingsStore.h"
#include "ProfileTestKit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

using Strings = std::vector<std::string>;

const std::string kSongs = "ZK AMP SongFileList";

// The keys the start-up reads besides the list, and a few the list's rules must
// leave alone; each is compared between the whole file and the piecewise read.
const struct {
    const char* section;
    const char* key;
} kOtherReads[] = {
    { "ZK AMP SongFileList", "PosAlbum" },
    { "ZK AMP SongFileList", "PosSong" },
    { "ZK AMP SongFileList", "PosFile" },
    { "ZK AMP SongFileList", "PosPosition" },
    { "ZK AMP SongFileList", "File0" },
    { "ZK AMP SongFileList", "File01" },
    { "ZK AMP SongFileList", "Filex" },
    { "ZK AMP Options", "Shuffle" },
    { "ZK AMP Options", "File1" },
    { "Other", "File1" },
};

struct ListCase {
    const char* what;
    std::string file;
    Strings expected;
};

TEST(PlayListRead, GivesTheListAndEveryOtherSettingAsTheWholeFileDoes)
{
    const std::string head = "[ZK AMP Options]\r\nShuffle=1\r\nFile1=opt\r\n[" + kSongs + "]\r\nPosAlbum=2\r\nPosSong=3\r\n";
    const ListCase cases[] = {
        { "in order", head + "File1=/a/1.mp3\r\nFile2=/a/2.mp3\r\n", { "/a/1.mp3", "/a/2.mp3" } },
        { "a gap hides what follows", head + "File1=/a/1.mp3\r\nFile3=/a/3.mp3\r\n", { "/a/1.mp3" } },
        { "out of order", head + "File3=/c\r\nFile1=/a\r\nFile2=/b\r\n", { "/a", "/b", "/c" } },
        { "the first line of a number wins, in turn", head + "File1=/a\r\nFile2=/b\r\nfile2=/x\r\n", { "/a", "/b" } },
        { "the first line of a number wins, ahead of its turn",
            head + "File3=/c\r\nFile3=/x\r\nFile1=/a\r\nFile2=/b\r\nFile3=/y\r\n", { "/a", "/b", "/c" } },
        { "key letters in any case", head + "FILE1=/a\r\nfile2=/b\r\n", { "/a", "/b" } },
        { "leading zeros are another key", head + "File1=/a\r\nFile02=/b\r\n", { "/a" } },
        { "File0 is no entry", head + "File0=/z\r\nFile1=/a\r\n", { "/a" } },
        { "an empty value ends the list", head + "File1=/a\r\nFile2=\r\nFile3=/c\r\n", { "/a" } },
        { "a pair of quotes is empty", head + "File1=/a\r\nFile2=\"\"\r\nFile3=/c\r\n", { "/a" } },
        { "a line without = ends the list and hides a later line of its key",
            head + "File1=/a\r\nFile2\r\nFile2=/b\r\n", { "/a" } },
        { "an end ahead of its turn", head + "File2=\r\nFile1=/a\r\nFile3=/c\r\n", { "/a" } },
        { "quotes and blanks come off as reads take them",
            head + "File1=  \"/a b\"  \r\nFile2='/c'\r\nFile3= /d \t\r\n", { "/a b", "/c", "/d" } },
        { "blanks around the key", head + " \tFile1 = /a\r\n", { "/a" } },
        { "a value is cut as reads cut it", head + "File1=" + std::string(3000, 'p') + "\r\n",
            { std::string(2047, 'p') } },
        { "bytes that are not UTF-8 pass through", head + "File1=/m\xE9lodie/\xFF.mp3\r\n",
            { "/m\xE9lodie/\xFF.mp3" } },
        { "section name in another case, with blanks", "[ zk amp songfilelist ]\nFile1=/a\n", { "/a" } },
        { "only the first section of the name counts",
            head + "File1=/a\r\n[Other]\r\nFile1=/o\r\n[" + kSongs + "]\r\nFile2=/b\r\n", { "/a" } },
        { "File keys of other sections are left", "[Other]\nFile1=/o\n[" + kSongs + "]\nPosSong=1\n", {} },
        { "LF, CR and no ending at the end", head + "File1=/a\nFile2=/b\rFile3=/c", { "/a", "/b", "/c" } },
        { "no section at all", "File1=/a\r\n", {} },
        { "an empty file", "", {} },
    };
    for (const auto& c : cases) {
        const TempDir dir;
        const std::string path = dir.write("ZKApps.ini", c.file);
        const TPrivateProfile whole(path);
        Strings files = { "left from before" };
        const TPrivateProfile piecewise = ReadProfileAndPlayList(path, kSongs, files);
        EXPECT_EQ(files, c.expected) << c.what;
        EXPECT_EQ(files, ReadPlayListSection(whole, kSongs)) << c.what;
        for (const auto& read : kOtherReads)
            EXPECT_EQ(piecewise.ReadString(read.section, read.key, "(none)"),
                whole.ReadString(read.section, read.key, "(none)"))
                << c.what << ": " << read.section << " / " << read.key;
        EXPECT_FALSE(piecewise.Unreadable()) << c.what;
    }
}

// A file of lines that are cut by the read's pieces everywhere near the end of the
// first piece: before a CRLF, between its CR and LF, after it; and one line longer
// than a piece.
TEST(PlayListRead, LinesCutByThePiecesReadWhole)
{
    const std::size_t piece = TPrivateProfile::ReadPieceSize;
    for (const char* ending : { "\r\n", "\r", "\n" }) {
        for (std::size_t shift = 0; shift < 8; ++shift) {
            std::string file = "[" + kSongs + "]" + ending;
            Strings expected;
            // Filler entries up to a few bytes short of the piece, then entries that
            // straddle its end at every byte.
            while (file.size() + 40 < piece - shift) {
                expected.push_back("/f/" + std::to_string(expected.size()) + ".mp3");
                file += "File" + std::to_string(expected.size()) + "=" + expected.back() + ending;
            }
            const std::string comment = ";" + std::string(piece - shift - file.size() - 20, '-');
            file += comment + ending;
            for (int i = 0; i < 8; ++i) {
                expected.push_back("/s/" + std::to_string(i) + ".mp3");
                file += "File" + std::to_string(expected.size()) + "=" + expected.back() + ending;
            }
            expected.push_back("/long/" + std::string(3 * piece, 'L'));
            file += "File" + std::to_string(expected.size()) + "=" + expected.back() + ending;
            expected.back().resize(TPrivateProfile::MaxValueSize);
            file += "PosSong=7"s + ending;

            const TempDir dir;
            const std::string path = dir.write("ZKApps.ini", file);
            Strings files;
            const TPrivateProfile piecewise = ReadProfileAndPlayList(path, kSongs, files);
            const std::string where = "ending " + std::to_string(std::string(ending).size()) + " shift "
                + std::to_string(shift);
            EXPECT_EQ(files, expected) << where;
            EXPECT_EQ(files, ReadPlayListSection(TPrivateProfile(path), kSongs)) << where;
            EXPECT_EQ(piecewise.ReadInteger(kSongs, "PosSong", -1), 7) << where;
            // Every byte that is no File line is kept, in order, with its ending.
            EXPECT_EQ(piecewise.Text(), "[" + kSongs + "]" + ending + comment + ending + "PosSong=7" + ending) << where;
        }
    }
}

TEST(PlayListRead, AFileThatCannotBeReadGivesNothing)
{
    const TempDir dir;
    Strings files = { "left from before" };
    // A folder in the file's place cannot be read; a missing file reads as empty.
    for (const std::string& path : { dir.mkdir("ZKApps.ini"), dir.at("missing.ini") }) {
        const TPrivateProfile profile = ReadProfileAndPlayList(path, kSongs, files);
        EXPECT_TRUE(files.empty()) << path;
        EXPECT_EQ(profile.Text(), "") << path;
        EXPECT_EQ(profile.Unreadable(), path == dir.at("ZKApps.ini")) << path;
    }
}

TEST(PlayListRead, TheProfileReadWithoutTheListIsNeverSaved)
{
    const TempDir dir;
    const std::string text = "[" + kSongs + "]\r\nFile1=/a\r\nPosSong=0\r\n";
    const std::string path = dir.write("ZKApps.ini", text);
    Strings files;
    const TPrivateProfile profile = ReadProfileAndPlayList(path, kSongs, files);
    EXPECT_THROW(profile.Save(), std::logic_error);
    EXPECT_EQ(readFile(path), text);
}

} // namespace
