// The settings file as the window writes and reads it: what a save leaves in the
// file, byte for byte, and what the next start-up makes of it. Each test has a
// settings file of its own (SettingsFolder) and real windows.
#include "PlayerKit.h"

#include "ModalHelper.h"

#include <QAction>
#include <QComboBox>
#include <cstdio>
#include <sys/stat.h>

namespace {

const std::string kWindow = "ZK AMP Window";
const std::string kOptions = "ZK AMP Options";
const std::string kSongs = "ZK AMP SongFileList";

// The window and options sections of a save with the window at its design place,
// not minimised, and every option in its design state.
const std::string kDesignWindowAndOptions
    = crlf({ "[ZK AMP Window]", "Left=190", "Top=103", "Boolean=0", "[ZK AMP Options]", "Loop=0", "Shuffle=0",
        "AutoPlay=0", "InclSubFolders=1", "MinimizeToTray=1", "Compact=0", "InvElasped=0" });

// Each option: its key, its command, the command's handler and its design state.
struct OptionRow {
    const char* key;
    QAction* TFormMain::*action;
    void (TFormMain::*execute)();
    bool design;
};
const OptionRow kOptionRows[] = {
    { "Loop", &TFormMain::ActLoop, &TFormMain::ActLoopExecute, false },
    { "Shuffle", &TFormMain::ActShuffle, &TFormMain::ActShuffleExecute, false },
    { "AutoPlay", &TFormMain::ActAutoPlay, &TFormMain::ActAutoPlayExecute, false },
    { "InclSubFolders", &TFormMain::ActInclSubFolders, &TFormMain::ActInclSubFoldersExecute, true },
    { "MinimizeToTray", &TFormMain::ActMinimizeToTray, &TFormMain::ActMinimizeToTrayExecute, true },
    { "Compact", &TFormMain::ActCompact, &TFormMain::ActCompactExecute, false },
    { "InvElasped", &TFormMain::ActInvElasped, &TFormMain::ActInvElaspedExecute, false },
    { "ResumePosition", &TFormMain::ActResumePosition, &TFormMain::ActResumePositionExecute, false },
    { "Gapless", &TFormMain::ActGapless, &TFormMain::ActGaplessExecute, false },
};

class Settings : public StartupTest {
protected:
    bool checked(const OptionRow& row) const { return (form.get()->*row.action)->isChecked(); }
    // The text of the play list's section, from its header's end to the file's end
    // (it is the last section of every file here).
    std::string songSection() const
    {
        const std::string text = settings.read();
        const std::string header = "[" + kSongs + "]\r\n";
        const std::size_t at = text.find(header);
        return at == std::string::npos ? "<no section>" : text.substr(at + header.size());
    }
};

TEST_F(Settings, TheExampleFileIsWhatASaveWritesAndWhatTheNextRunReadsBack)
{
    const std::string morning = dir.write("Music/Blue/Morning.mp3");
    const std::string evening = dir.write("Music/Red/Evening.mp3");
    const std::string night = dir.write("Music/Red/Night.mp3");
    const std::string expected = crlf({ "[ZK AMP Window]", "Left=190", "Top=103", "Boolean=0", "[ZK AMP Options]",
        "Loop=0", "Shuffle=1", "AutoPlay=1", "InclSubFolders=1", "MinimizeToTray=1", "Compact=0", "InvElasped=0",
        "ShuffleList=0;0,1;1", "[ZK AMP SongFileList]", "PosAlbum=1", "PosSong=1", "File1=" + morning,
        "File2=" + evening, "File3=" + night });

    start();
    form->LoadFolder(dir.at("Music"));
    form->edAlbumPicked(1);
    form->edSongPicked(1);
    form->ActShuffleExecute();
    form->ActAutoPlayExecute();
    form->PlayList.ShuffleHistory.Assign({ "0;0", "1;1" });
    form->SaveSettings();
    EXPECT_EQ(settings.read(), expected);

    // The next run comes back exactly there and saves the same bytes again.
    start();
    EXPECT_EQ(form->pos(), QPoint(190, 103));
    EXPECT_TRUE(form->ActShuffle->isChecked());
    EXPECT_TRUE(form->ActAutoPlay->isChecked());
    EXPECT_EQ(form->PlayList.ShuffleHistory.Keys(), (std::vector<std::string> { "0;0", "1;1" }));
    EXPECT_EQ(form->PlayList.SongFileList, (std::vector<std::string> { morning, evening, night }));
    EXPECT_EQ(selected(), std::make_pair(1, 1));
    EXPECT_EQ(opened, (std::vector<std::pair<int, int>> { { 1, 1 } }));
    EXPECT_EQ(form->edAlbum->currentText(), "Red");
    form->SaveSettings();
    EXPECT_EQ(settings.read(), expected);
}

TEST_F(Settings, WithoutAFileTheDefaultsApplyAndACloseSavesThemWithAnEmptyPlayList)
{
    start();
    EXPECT_EQ(form->pos(), QPoint(190, 103));
    for (const OptionRow& row : kOptionRows)
        EXPECT_EQ(checked(row), row.design) << row.key;
    EXPECT_FALSE(form->Minimised);
    EXPECT_EQ(form->edAlbum->count(), 0);
    EXPECT_EQ(form->edSong->count(), 0);
    EXPECT_FALSE(form->ActPlay->isEnabled());
    form->close();
    EXPECT_EQ(
        settings.read(), kDesignWindowAndOptions + crlf({ "[ZK AMP SongFileList]", "PosAlbum=-1", "PosSong=-1" }));
}

struct DamagedCase {
    const char* name;
    std::function<void(const SettingsFolder&)> make;
    bool loop; // what the file still says about Loop
};

TEST_F(Settings, AnUnreadableBinaryOrTruncatedFileGivesTheDefaults)
{
    std::string binary;
    for (int i = 0; i < 8192; ++i)
        binary += static_cast<char>((i * 131 + i / 7) % 256);
    const DamagedCase cases[] = {
        { "binary", [&](const SettingsFolder& s) { s.write(binary); }, false },
        { "cut inside a header", [](const SettingsFolder& s) { s.write("[ZK AMP Opt"); }, false },
        { "cut inside a key", [](const SettingsFolder& s) { s.write("[ZK AMP Window]\r\nLef"); }, false },
        { "cut after a whole key", [](const SettingsFolder& s) { s.write("[ZK AMP Options]\r\nLoop=1\r\nShuff"); },
            true },
        { "a folder in the file's place", [](const SettingsFolder& s) { ::mkdir(s.file().c_str(), 0700); }, false },
    };
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(settings.file().c_str());
        c.make(settings);
        const MessageBoxes boxes;
        start();
        EXPECT_TRUE(boxes.seen().empty());
        EXPECT_EQ(form->pos(), QPoint(190, 103));
        for (const OptionRow& row : kOptionRows)
            EXPECT_EQ(checked(row), row.key == std::string("Loop") ? c.loop : row.design) << row.key;
        EXPECT_FALSE(form->Minimised);
        EXPECT_TRUE(form->PlayList.SongFileList.empty());
        form.reset();
    }
}

TEST_F(Settings, EachOptionSurvivesARestart)
{
    for (const OptionRow& changed : kOptionRows) {
        SCOPED_TRACE(changed.key);
        std::remove(settings.file().c_str());
        start();
        (form.get()->*changed.execute)();
        ASSERT_NE(checked(changed), changed.design);
        form->close();
        EXPECT_EQ(settings.value(kOptions, changed.key), changed.design ? "0" : "1");
        start();
        for (const OptionRow& row : kOptionRows)
            EXPECT_EQ(checked(row), &row == &changed ? !changed.design : row.design) << row.key;
    }
}

TEST_F(Settings, AGapInTheFileNumbersEndsThePlayList)
{
    const std::string a = dir.write("Music/A/1.mp3"), b = dir.write("Music/A/2.mp3"), d = dir.write("Music/A/4.mp3");
    settings.write(crlf({ "[ZK AMP SongFileList]", "File1=" + a, "File2=" + b, "File4=" + d }));
    start();
    EXPECT_EQ(form->PlayList.SongFileList, (std::vector<std::string> { a, b }));
    EXPECT_EQ(form->edSong->count(), 2);
}

struct MissingCase {
    const char* name;
    std::vector<std::string> saved; // below the scratch folder
    std::vector<std::string> kept; // the play list then, in play-list order
};

TEST_F(Settings, SavedFilesThatAreGoneAreDroppedWithoutAMessage)
{
    dir.write("Music/B/1.mp3");
    dir.write("Music/A/1.mp3");
    dir.mkdir("Music/A/folder.mp3");
    const MissingCase cases[] = {
        { "all gone", { "Music/gone/1.mp3", "Music/gone/2.mp3", "Music/A/folder.mp3" }, {} },
        { "some gone", { "Music/B/1.mp3", "Music/gone/1.mp3", "Music/A/folder.mp3", "Music/A/1.mp3" },
            { "Music/A/1.mp3", "Music/B/1.mp3" } },
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = crlf({ "[ZK AMP SongFileList]" });
        for (std::size_t i = 0; i < c.saved.size(); ++i)
            text += crlf({ "File" + std::to_string(i + 1) + "=" + dir.at(c.saved[i]) });
        settings.write(text);
        const MessageBoxes boxes;
        start();
        EXPECT_TRUE(boxes.seen().empty());
        std::vector<std::string> kept;
        for (const std::string& rel : c.kept)
            kept.push_back(dir.at(rel));
        EXPECT_EQ(form->PlayList.SongFileList, kept);
        EXPECT_EQ(form->edAlbum->count(), kept.empty() ? 0 : 2);
        EXPECT_EQ(form->ActPlay->isEnabled(), !kept.empty());
        // The file keeps the dropped paths until the next save.
        EXPECT_EQ(settings.read(), text);
    }
}

TEST_F(Settings, APlayListThatShrinksLeavesNoStaleKeys)
{
    const std::string one = dir.write("Big/A/1.mp3"), two = dir.write("Big/A/2.mp3"), three = dir.write("Big/B/3.mp3");
    const std::string solo = dir.write("Small/solo.mp3");
    start();
    form->LoadFolder(dir.at("Big"));
    form->SaveSettings();
    EXPECT_EQ(songSection(), crlf({ "PosAlbum=0", "PosSong=0", "File1=" + one, "File2=" + two, "File3=" + three }));

    form->LoadFolder(dir.at("Small"));
    form->SaveSettings();
    EXPECT_EQ(songSection(), crlf({ "PosAlbum=0", "PosSong=0", "File1=" + solo }));

    {
        const MessageBoxes yes(QMessageBox::Yes);
        form->ActClearListExecute();
        ASSERT_EQ(yes.seen().size(), 1u);
    }
    form->SaveSettings();
    EXPECT_EQ(songSection(), crlf({ "PosAlbum=-1", "PosSong=-1" }));
    EXPECT_EQ(settings.read().find("\nFile"), std::string::npos);
}

TEST_F(Settings, TheShuffleListIsSavedOnlyWhileShuffleIsOn)
{
    dir.write("Music/A/1.mp3");
    dir.write("Music/A/2.mp3");
    start();
    form->LoadFolder(dir.at("Music"));
    form->edSongPicked(1);
    form->ActShuffleExecute();
    form->SaveSettings();
    EXPECT_EQ(settings.value(kOptions, "ShuffleList"), "0;1");
    form->ActShuffleExecute();
    form->SaveSettings();
    EXPECT_EQ(settings.value(kOptions, "Shuffle"), "0");
    EXPECT_EQ(settings.value(kOptions, "ShuffleList"), "<none>");
    // Saved while Shuffle was off, it is not read either.
    settings.write(crlf({ "[ZK AMP Options]", "Shuffle=0", "ShuffleList=0;0,0;1" }));
    start();
    EXPECT_TRUE(form->PlayList.ShuffleHistory.Empty());
}

TEST_F(Settings, AShuffleListLongerThan2047CharactersIsCutOnRead)
{
    // 400 keys of five characters: 2,399 characters. The first 2,047 hold 341 whole
    // keys with their commas and the first character of the next key.
    std::vector<std::string> keys(400, "12;34");
    std::string value;
    for (const std::string& key : keys)
        value += (value.empty() ? "" : ",") + key;
    ASSERT_EQ(value.size(), 2399u);
    settings.write(crlf({ "[ZK AMP Options]", "Shuffle=1", "ShuffleList=" + value }));
    start();
    std::vector<std::string> expected(341, "12;34");
    expected.push_back("1");
    EXPECT_EQ(form->PlayList.ShuffleHistory.Keys(), expected);
    form->SaveSettings();
    EXPECT_EQ(settings.value(kOptions, "ShuffleList"), value.substr(0, 2047));
}

TEST_F(Settings, WordsWhereNumbersBelongCountAsTheDefaults)
{
    const std::string a = dir.write("Music/A/1.mp3"), b = dir.write("Music/B/1.mp3");
    settings.write(crlf({ "[ZK AMP Window]", "Left=left", "Top=0x", "Boolean=yes", "[ZK AMP Options]", "Loop=yes",
        "Shuffle=on", "AutoPlay=true", "InclSubFolders=no", "MinimizeToTray=off", "Compact=x1", "InvElasped=-",
        "[ZK AMP SongFileList]", "PosAlbum=one", "PosSong=$", "File1=" + b, "File2=" + a }));
    start();
    EXPECT_EQ(form->pos(), QPoint(190, 103));
    EXPECT_FALSE(form->Minimised);
    for (const OptionRow& row : kOptionRows)
        EXPECT_EQ(checked(row), row.design) << row.key;
    EXPECT_EQ(selected(), std::make_pair(0, 0));
    EXPECT_EQ(opened, (std::vector<std::pair<int, int>> { { 0, 0 } }));
}

TEST_F(Settings, OtherProgramsSectionsAreKeptByteForByte)
{
    const std::string before = "[Another Program]\nWindow=1\n\n";
    const std::string between = "[third]\r\nkey = value ; comment\r\n;lone line\r\n";
    settings.write(before + crlf({ "[ZK AMP Window]", "Left=300", "Top=200", "Stale=1" }) + between
        + crlf({ "[ZK AMP Options]", "Loop=1" }));
    start();
    EXPECT_EQ(form->pos(), QPoint(300, 200));
    form->close();
    EXPECT_EQ(settings.read(),
        before + between
            + crlf({ "[ZK AMP Window]", "Left=300", "Top=200", "Boolean=0", "[ZK AMP Options]", "Loop=1", "Shuffle=0",
                "AutoPlay=0", "InclSubFolders=1", "MinimizeToTray=1", "Compact=0", "InvElasped=0",
                "[ZK AMP SongFileList]", "PosAlbum=-1", "PosSong=-1" }));
}

struct LeftOutRow {
    const char* what;
    int album, song; // picked before the save
    int savedAlbum, savedSong; // PosAlbum and PosSong as saved, the same song's place at the next start
    const char* file; // that song, below the scratch folder
};

// Songs whose paths the settings file cannot hold (a line break in a file or folder
// name) are left out of the saved play list; the next start comes back with the
// song that was selected, and no name writes anything else into the file.
TEST_F(Settings, PathsTheFileCannotHoldAreLeftOutAndTheSelectionKeepsItsSong)
{
    const std::string a1 = dir.write("Music/A/1.mp3");
    dir.write("Music/A/2\n[Other App]\nKey=pwned.mp3");
    const std::string a3 = dir.write("Music/A/3.mp3");
    dir.write("Music/B\r/1.mp3");
    const std::string c1 = dir.write("Music/C/1.mp3");
    const std::string c2 = dir.write("Music/C/2.mp3");
    const LeftOutRow rows[] = {
        { "a song after one left out in its album", 0, 2, 0, 1, "Music/A/3.mp3" },
        { "a song after an album left out whole", 2, 1, 1, 1, "Music/C/2.mp3" },
    };
    for (const LeftOutRow& row : rows) {
        SCOPED_TRACE(row.what);
        std::remove(settings.file().c_str());
        start();
        form->LoadFolder(dir.at("Music"));
        ASSERT_EQ(form->PlayList.SongFileList.size(), 6u);
        form->edAlbumPicked(row.album);
        form->edSongPicked(row.song);
        form->SaveSettings();
        EXPECT_EQ(songSection(),
            crlf({ "PosAlbum=" + std::to_string(row.savedAlbum), "PosSong=" + std::to_string(row.savedSong),
                "File1=" + a1, "File2=" + a3, "File3=" + c1, "File4=" + c2 }));
        EXPECT_EQ(settings.value("Other App", "Key"), "<none>");

        start();
        EXPECT_EQ(form->PlayList.SongFileList, (std::vector<std::string> { a1, a3, c1, c2 }));
        EXPECT_EQ(selected(), std::make_pair(row.savedAlbum, row.savedSong));
        EXPECT_EQ(opened, (std::vector<std::pair<int, int>> { { row.savedAlbum, row.savedSong } }));
        EXPECT_EQ(form->PlayList.SongFileList[static_cast<std::size_t>(form->PlayList.SelectedFileIndex())],
            dir.at(row.file));
        form.reset();
    }
}

TEST_F(Settings, AReadOnlyFileShowsTheWriteErrorAndStaysAsItWas)
{
    const std::string text = crlf({ "[ZK AMP Options]", "Loop=1" });
    settings.write(text);
    ASSERT_EQ(::chmod(settings.file().c_str(), 0444), 0);
    start();
    EXPECT_TRUE(form->ActLoop->isChecked());
    const MessageBoxes boxes;
    form->close();
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].title, "Error");
    EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.seen()[0].text, QString::fromStdString("Unable to write to " + settings.file()));
    EXPECT_EQ(settings.read(), text);
    // The program still ends: the window closed.
    EXPECT_FALSE(form->isVisible());
}

} // namespace
