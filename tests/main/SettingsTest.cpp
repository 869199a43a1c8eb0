// The settings file as the window writes and reads it: what a save leaves in the
// file, byte for byte, and what the next start-up makes of it. Each test has a
// settings file of its own (SettingsFolder) and real windows.
#include "PlayerKit.h"

#include "ModalHelper.h"
#include "UZKApps.h"
#include "ZKTrackBar.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <chrono>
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
    { "AllFormats", &TFormMain::ActAllFormats, &TFormMain::ActAllFormatsExecute, false },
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
        { "some gone", { "Music/B/1.mp3", "Music/gone/1.mp3", "Music/A/folder.mp3", "Music/A/1.mp3" },
            { "Music/A/1.mp3", "Music/B/1.mp3" } },
        // A library on two drives, one of them there: the other's songs go.
        { "all gone but one", { "Music/gone/1.mp3", "Music/gone/2.mp3", "Music/A/folder.mp3", "Music/B/1.mp3" },
            { "Music/B/1.mp3" } },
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
        EXPECT_EQ(form->edAlbum->count(), static_cast<int>(kept.size()));
        EXPECT_EQ(form->ActPlay->isEnabled(), !kept.empty());
        // The file keeps the dropped paths until the next save.
        EXPECT_EQ(settings.read(), text);
    }
}

// A library none of whose songs is there at a start (its drive not mounted yet: the
// folder renamed away, an empty mount point left) is kept whole: the window shows
// it, the song it opens is reported missing as any missing song is, no save drops
// it, and once the drive is back Play plays the song that was missing.
TEST_F(Settings, ASavedListNoneOfWhoseSongsIsThereIsKeptWholeAndPlaysOnceItIsBack)
{
    const std::string tone = fixtureBytes("tone44s_cbr128.mp3");
    const std::string straße = dir.write("Drive/Music/Straße/03 Joga Bonito.mp3", tone);
    const std::string joga = dir.write("Drive/Music/Björk/1997 - Homogenic/05 Jóga.mp3", tone);
    const std::string unravel = dir.write("Drive/Music/Björk/1997 - Homogenic/06 Unravel.mp3", tone);
    const std::vector<std::string> library = { straße, joga, unravel }; // in play-list order
    start();
    form->LoadFolder(dir.at("Drive/Music"));
    ASSERT_EQ(form->PlayList.SongFileList, library);
    form->edAlbumPicked(1);
    form->edSongPicked(1);
    form->ActAutoPlayExecute();
    form->SaveSettings();
    const std::string saved = songSection();
    ASSERT_NE(saved.find("File3=" + unravel), std::string::npos);

    ASSERT_EQ(::rename(dir.at("Drive").c_str(), dir.at("Drive away").c_str()), 0);
    dir.mkdir("Drive"); // the mount point, nothing mounted on it
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("start " + std::to_string(run) + " without the drive");
        const MessageBoxes boxes;
        start();
        EXPECT_EQ(form->PlayList.SongFileList, library);
        EXPECT_EQ(form->edAlbum->count(), 2);
        EXPECT_EQ(form->edSong->count(), 2);
        EXPECT_EQ(selected(), std::make_pair(1, 1));
        // The song the start-up opens is missing, and says so once, Auto Play's Play
        // adding nothing.
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "Error");
        EXPECT_EQ(boxes.seen()[0].text, QStringLiteral("\"%1\" doesn't exist.").arg(QString::fromStdString(unravel)));
        EXPECT_FALSE(form->Player.StreamOpen());
        EXPECT_EQ(form->Player.Playing(), 0);
        form->ActPlayUpdate();
        EXPECT_TRUE(form->ActPlay->isEnabled());
        form->ActPlayExecute();
        EXPECT_EQ(form->Player.Playing(), 0);
        EXPECT_EQ(boxes.seen().size(), 1u);
        // No save drops it.
        form->SaveSettings();
        EXPECT_EQ(songSection(), saved);
    }

    // The drive is mounted: Play plays the song that was missing, and every song
    // of the list opens.
    ASSERT_EQ(::rmdir(dir.at("Drive").c_str()), 0);
    ASSERT_EQ(::rename(dir.at("Drive away").c_str(), dir.at("Drive").c_str()), 0);
    {
        const MessageBoxes boxes;
        form->ActPlayUpdate();
        form->ActPlayExecute();
        EXPECT_EQ(form->Player.Playing(), 1);
        EXPECT_EQ(form->Player.OpenFile(), unravel);
        EXPECT_EQ(selected(), std::make_pair(1, 1));
        EXPECT_TRUE(waitFor([&] { return form->Player.ShownPosition() > 0; }, 20000));
        form->edAlbumPicked(0);
        EXPECT_EQ(form->Player.OpenFile(), straße);
        EXPECT_EQ(form->Player.Playing(), 1);
        EXPECT_TRUE(boxes.seen().empty());
        form->SaveSettings();
        EXPECT_EQ(songSection(), crlf({ "PosAlbum=0", "PosSong=0", "File1=" + straße, "File2=" + joga, "File3=" + unravel }));
    }

    // From now on the start-up's check is the one of any list: a song that is gone
    // leaves it.
    ASSERT_EQ(::unlink(joga.c_str()), 0);
    {
        const MessageBoxes boxes;
        start();
        EXPECT_EQ(form->PlayList.SongFileList, (std::vector<std::string> { straße, unravel }));
        EXPECT_TRUE(boxes.seen().empty());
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
        {
            // The load says once that the two cannot be kept.
            const MessageBoxes boxes;
            form->LoadFolder(dir.at("Music"));
            ASSERT_EQ(boxes.seen().size(), 1u);
            EXPECT_EQ(boxes.seen()[0].text,
                "2 songs cannot be kept in the play list file: their paths are too long or hold a line break.");
        }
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

// ---- the writer thread -------------------------------------------------------

// Only a broken writer takes this long.
constexpr std::chrono::seconds kWriterLimit { 60 };

// A save of the design state with Loop on and an empty play list.
std::string loopOnFile()
{
    std::string text = kDesignWindowAndOptions;
    text.replace(text.find("Loop=0"), 6, "Loop=1");
    return text + crlf({ "[ZK AMP SongFileList]", "PosAlbum=-1", "PosSong=-1" });
}

// Saves handed over while one is being written give way to the newest: one write
// of it follows, with the bytes a save that waits for the writer makes.
TEST_F(Settings, SavesAtTheAdvancesWriteTheNewestStateAfterTheOneInProgress)
{
    start();
    form->SettingsWriter.Hold();
    form->SaveSettingsInBackground();
    ASSERT_TRUE(form->SettingsWriter.WaitUntilHeld(kWriterLimit));
    for (int i = 0; i < 9; ++i) {
        form->ActLoopExecute();
        form->SaveSettingsInBackground();
    }
    ASSERT_TRUE(form->ActLoop->isChecked());
    // Nothing has reached the disk: the first save is held, the others wait.
    EXPECT_EQ(settings.read(), "");
    EXPECT_EQ(form->SettingsWriter.Run(), 0u);
    form->SettingsWriter.Release();
    form->FinishSettingsWrites();
    EXPECT_EQ(form->SettingsWriter.Run(), 2u);
    EXPECT_EQ(settings.read(), loopOnFile());
    // The save that waits for the writer writes the same bytes for the same state.
    form->SaveSettings();
    EXPECT_EQ(settings.read(), loopOnFile());
    EXPECT_EQ(form->SettingsWriter.Run(), 3u);
}

struct EndRow {
    const char* what;
    void (*end)(std::unique_ptr<TFormMain>& form);
};

// Every end of the window waits for the writer: the save in progress is written,
// then the state at the end, so that the file holds the final state once the
// window is gone, and the end saved once.
TEST_F(Settings, TheEndOfTheWindowWaitsForTheWriterAndLeavesTheFinalState)
{
    const EndRow rows[] = {
        { "Exit", [](std::unique_ptr<TFormMain>& f) { f->ActExitExecute(); } },
        { "a signal or the session's end", [](std::unique_ptr<TFormMain>& f) { f->EndProgram(); } },
        { "the title bar's close", [](std::unique_ptr<TFormMain>& f) { f->close(); } },
    };
    for (const EndRow& row : rows) {
        SCOPED_TRACE(row.what);
        std::remove(settings.file().c_str());
        start();
        form->SettingsWriter.Hold();
        form->SaveSettingsInBackground();
        ASSERT_TRUE(form->SettingsWriter.WaitUntilHeld(kWriterLimit));
        form->ActLoopExecute();
        const MessageBoxes boxes;
        row.end(form);
        EXPECT_TRUE(form->Closed());
        EXPECT_EQ(form->SettingsWriter.Run(), 2u);
        EXPECT_EQ(settings.read(), loopOnFile());
        // The later close of the window saves nothing more.
        form->close();
        EXPECT_EQ(form->SettingsWriter.Run(), 2u);
        EXPECT_TRUE(boxes.seen().empty());
        form.reset();
    }

    // A window that goes without a close writes what it handed over.
    std::remove(settings.file().c_str());
    start();
    form->ActLoopExecute();
    form->SettingsWriter.Hold();
    form->SaveSettingsInBackground();
    ASSERT_TRUE(form->SettingsWriter.WaitUntilHeld(kWriterLimit));
    form.reset();
    EXPECT_EQ(settings.read(), loopOnFile());
}

struct UnwritableRow {
    const char* what;
    // Makes the settings file unwritable before the start; returns its path.
    std::string (*make)(const SettingsFolder& settings, const TempDir& dir);
    // The file as it was, which must stay; empty where there is none.
    const char* kept;
};

const UnwritableRow kUnwritableRows[] = {
    { "a read-only file",
        [](const SettingsFolder& s, const TempDir&) {
            s.write("[ZK AMP Options]\r\nLoop=1\r\n");
            ::chmod(s.file().c_str(), 0444);
            return s.file();
        },
        "[ZK AMP Options]\r\nLoop=1\r\n" },
    // Root writes into any folder; nobody writes into a regular file.
    { "a settings folder that is a file",
        [](const SettingsFolder&, const TempDir& d) {
            SettingsFileName = d.write("settings", "not a folder") + "/ZKApps.ini";
            return SettingsFileName;
        },
        "" },
};

TEST_F(Settings, AFolderThatCannotBeWrittenShowsTheWriteErrorAtTheClose)
{
    const UnwritableRow& row = kUnwritableRows[1];
    const std::string path = row.make(settings, dir);
    start();
    const MessageBoxes boxes;
    form->close();
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].title, "Error");
    EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.seen()[0].text, QString::fromStdString("Unable to write to " + path));
    EXPECT_EQ(readFile(path), "");
    EXPECT_FALSE(form->isVisible());
}

// A save at a song's end that fails is shown in the "Error" box once the writer
// tells of it, and the advance ends as a failed save has always ended it: the
// countdown stops, and the next song stays selected, open and stopped at its start.
TEST_F(Settings, AWriteThatFailsAtASongsEndIsReportedAndTheNextSongStaysStopped)
{
    dir.write("Music/A/1.mp3", fixtureBytes("tone44s_cbr128.mp3"));
    const std::string second = dir.write("Music/A/2.mp3", fixtureBytes("tone44s_cbr128.mp3"));
    for (const UnwritableRow& row : kUnwritableRows) {
        SCOPED_TRACE(row.what);
        const std::string path = row.make(settings, dir);
        start();
        // The countdown waits for the test.
        form->Player.CountdownStepMs = 3600 * 1000;
        form->LoadFolder(dir.at("Music"));
        form->SettingsWriter.Hold();
        const MessageBoxes boxes;
        form->ActPlayUpdate();
        form->ActPlay->trigger();
        ASSERT_EQ(form->Player.Playing(), 1);
        const std::int64_t length = form->Player.Length();
        emit form->ZKTrackBar1->MouseDown(Qt::LeftButton, {}, {});
        form->ZKTrackBar1->SetPosition(length - length / 20);
        emit form->ZKTrackBar1->MouseUp(Qt::LeftButton, {}, {});

        ASSERT_TRUE(waitFor([&] { return form->Player.CountdownLeft() > 0; }));
        ASSERT_TRUE(form->SettingsWriter.WaitUntilHeld(kWriterLimit));
        // The save is held: nothing is known of it yet, and the countdown runs.
        EXPECT_TRUE(boxes.seen().empty());
        EXPECT_EQ(selected(), std::make_pair(0, 1));
        form->SettingsWriter.Release();

        ASSERT_TRUE(waitFor([&] { return !boxes.seen().empty(); }));
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "Error");
        EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Critical);
        EXPECT_EQ(boxes.seen()[0].text, QString::fromStdString("Unable to write to " + path));
        EXPECT_EQ(form->Player.CountdownLeft(), 0);
        EXPECT_EQ(form->Player.Playing(), 0);
        EXPECT_EQ(selected(), std::make_pair(0, 1));
        EXPECT_TRUE(form->Player.StreamOpen());
        EXPECT_EQ(form->Player.OpenFile(), second);
        EXPECT_EQ(form->txtMode->text(), QString());
        EXPECT_EQ(readFile(path), row.kept);
        form.reset();
        ::chmod(settings.file().c_str(), 0644);
    }
}

} // namespace
