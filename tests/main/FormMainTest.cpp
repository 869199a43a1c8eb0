#include "UFormMain.h"

#include "ModalHelper.h"
#include "PlayerKit.h"
#include "TempDir.h"
#include "UDlgAbout.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace {

struct BoxSeen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers the next message box with the given button and records what it showed.
std::unique_ptr<ModalAnswer> answerBox(BoxSeen& seen, QMessageBox::StandardButton button)
{
    return std::make_unique<ModalAnswer>([&seen, button](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) {
            w->close();
            return;
        }
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        box->button(button)->click();
    });
}

QStringList items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

class FormMain : public ::testing::Test {
protected:
    SettingsFolder settings;
    TempDir dir;
    TFormMain form;

    void SetUp() override
    {
        dir.write("Music/Blue/01_morning.mp3");
        dir.write("Music/Blue/02_evening.mp3");
        dir.write("Music/red_hot/Track01.mp3");
        dir.write("Music/red_hot/Track10.mp3");
        dir.write("Music/notes.txt");
        dir.write("Empty/Sub/only.mp3");
    }
};

TEST_F(FormMain, IsAFixedSizeWindowWithItsDesignCaptionAndLists)
{
    EXPECT_EQ(form.windowTitle(), "ZK AMP 3.7");
    EXPECT_EQ(form.AppTitle, "ZK AMP 3.7");
    EXPECT_EQ(form.size(), QSize(212, 212));
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_EQ(form.edAlbum->geometry(), QRect(8, 135, 196, 21));
    EXPECT_EQ(form.edSong->geometry(), QRect(8, 159, 196, 21));
    EXPECT_EQ(form.ActLoad->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_TRUE(form.PUMain->actions().contains(form.ActLoad));
    EXPECT_TRUE(form.PUMain->actions().contains(form.ActClearList));
    EXPECT_TRUE(form.ActInclSubFolders->isChecked());
    ASSERT_FALSE(form.LastFolder.empty());
    EXPECT_EQ(form.LastFolder.back(), '/');
}

TEST_F(FormMain, LoadingAFolderShowsItsAlbumsAndOpensTheFirstSong)
{
    form.LoadFolder(dir.at("Music"));
    EXPECT_EQ(items(form.edAlbum), (QStringList{"Blue", "Red Hot"}));
    EXPECT_EQ(form.edAlbum->currentIndex(), 0);
    EXPECT_EQ(items(form.edSong), (QStringList{"01 Morning", "02 Evening"}));
    EXPECT_EQ(form.edSong->currentIndex(), 0);
    EXPECT_EQ(SongInfo.FileName, dir.at("Music/Blue/01_morning.mp3"));
    EXPECT_EQ(form.edAlbum->toolTip(), "Album: 1 of 2\nBlue");
    EXPECT_EQ(form.edSong->toolTip(), "Song: 1 of 2\n01 Morning");
}

TEST_F(FormMain, PickingAnAlbumAndASongInTheListsOpensThem)
{
    form.LoadFolder(dir.at("Music"));
    emit form.edAlbum->activated(1);
    EXPECT_EQ(items(form.edSong), (QStringList{"k01", "k10"}));
    EXPECT_EQ(SongInfo.FileName, dir.at("Music/red_hot/Track01.mp3"));
    emit form.edSong->activated(1);
    EXPECT_EQ(SongInfo.FileName, dir.at("Music/red_hot/Track10.mp3"));
    EXPECT_EQ(form.edSong->toolTip(), "Song: 2 of 2\nk10");
    // The current song: nothing happens. An open would close the song first, which
    // puts the caption back to the plain title.
    form.setWindowTitle("unchanged");
    emit form.edSong->activated(1);
    EXPECT_EQ(form.windowTitle(), "unchanged");
}

struct NoFilesCase {
    bool inclSubFolders;
    const char* text; // %1 is the folder
};

TEST_F(FormMain, AFolderWithoutAudioFilesShowsAnErrorAndKeepsThePlayList)
{
    const NoFilesCase cases[] = {
        {true, "Folder '%1' doesn't contained any MPEG audio files."},
        {false, "Folder '%1' doesn't contained any MPEG audio files.\nNote: Include sub folders is off."},
    };
    form.LoadFolder(dir.at("Music"));
    // A failed load keeps the current song open: it is not closed (which would put
    // the caption back to the plain title) nor opened again.
    form.setWindowTitle("unchanged");
    for (const auto& c : cases) {
        if (form.ActInclSubFolders->isChecked() != c.inclSubFolders)
            form.ActInclSubFoldersExecute();
        ASSERT_EQ(form.ActInclSubFolders->isChecked(), c.inclSubFolders);
        // With sub folders on, a tree without audio files; with them off, a folder
        // whose only audio file lies in a sub folder.
        const std::string folder = c.inclSubFolders ? dir.mkdir("Nothing/Here") : dir.at("Empty");
        BoxSeen seen;
        auto answer = answerBox(seen, QMessageBox::Ok);
        form.LoadFolder(folder);
        ASSERT_TRUE(answer->answered());
        EXPECT_EQ(seen.title, "Error");
        EXPECT_EQ(seen.icon, QMessageBox::Critical);
        EXPECT_EQ(seen.text, QString(c.text).arg(QString::fromStdString(folder)));
        EXPECT_EQ(items(form.edAlbum), (QStringList{"Blue", "Red Hot"}));
        EXPECT_EQ(SongInfo.FileName, dir.at("Music/Blue/01_morning.mp3"));
        EXPECT_EQ(form.windowTitle(), "unchanged");
    }
}

// All Audio Formats: off, Load takes the MPEG files alone, and a folder of other
// formats is one without audio files; on, a folder of mixed formats is one album, in
// the name order of the design, whatever the letter case of the extensions.
TEST_F(FormMain, AllAudioFormatsLetsLoadTakeTheOtherFormatsBesideMpeg)
{
    const std::string mixed = dir.mkdir("Mixed");
    for (const char* name : { "Mixed/03 c.FLAC", "Mixed/01 a.mp3", "Mixed/02 b.opus", "Mixed/04 d.ogg",
             "Mixed/05 e.oga", "Mixed/06 f.wav", "Mixed/07 g.aif", "Mixed/08 h.AIFF", "Mixed/09 i.m4a",
             "Mixed/10 j.flac.txt", "Other/only.flac" })
        dir.write(name);
    ASSERT_FALSE(form.ActAllFormats->isChecked());

    form.LoadFolder(mixed);
    EXPECT_EQ(form.PlayList.SongFileList, (std::vector<std::string> { dir.at("Mixed/01 a.mp3") }));
    {
        BoxSeen seen;
        auto answer = answerBox(seen, QMessageBox::Ok);
        form.LoadFolder(dir.at("Other"));
        ASSERT_TRUE(answer->answered());
        EXPECT_EQ(seen.text, QString("Folder '%1' doesn't contained any MPEG audio files.\nIt holds 1 songs in "
                                     "other formats: switch on All Audio Formats in Options to play them.")
                                 .arg(QString::fromStdString(dir.at("Other"))));
    }

    form.ActAllFormatsExecute();
    ASSERT_TRUE(form.ActAllFormats->isChecked());
    form.LoadFolder(mixed);
    EXPECT_EQ(items(form.edAlbum), (QStringList { "Mixed" }));
    EXPECT_EQ(items(form.edSong),
        (QStringList { "01 A", "02 B", "03 C", "04 D", "05 E", "06 F", "07 G", "08 H" }));
    form.LoadFolder(dir.at("Other"));
    EXPECT_EQ(form.PlayList.SongFileList, (std::vector<std::string> { dir.at("Other/only.flac") }));
}

struct OtherFormatsCase {
    const char* folder; // below the scratch folder
    bool inclSubFolders;
    bool allFormats;
    const char* text; // %1 is the folder
};

// A folder without MPEG files but with songs of the other formats, All Audio
// Formats off: the message says how many songs the option would load, as Load would
// search with it (the folder alone with Include Sub Folders off).
TEST_F(FormMain, AFolderOfOtherFormatsOnlySaysThatAllAudioFormatsWouldPlayThem)
{
    for (const char* name : { "Lossless/01 a.flac", "Lossless/02 b.FLAC", "Lossless/03 c.opus", "Lossless/04 d.ogg",
             "Lossless/cover.jpg", "Lossless/notes.txt", "Lossless/Disc 2/01 e.wav", "Lossless/Disc 2/02 f.aiff",
             "Below/Sub/only.oga", "Unplayable/a.m4a", "Unplayable/b.flac.txt", "Unplayable/c.wma" })
        dir.write(name);
    const char* const noFiles = "Folder '%1' doesn't contained any MPEG audio files.";
    const char* const noFilesNoSub = "Folder '%1' doesn't contained any MPEG audio files.\nNote: Include sub folders "
                                     "is off.";
    const std::string six = std::string(noFiles)
        + "\nIt holds 6 songs in other formats: switch on All Audio Formats in Options to play them.";
    const std::string four = std::string(noFilesNoSub)
        + "\nIt holds 4 songs in other formats: switch on All Audio Formats in Options to play them.";
    const std::string one = std::string(noFiles)
        + "\nIt holds 1 songs in other formats: switch on All Audio Formats in Options to play them.";
    const OtherFormatsCase cases[] = {
        { "Lossless", true, false, six.c_str() },
        { "Lossless", false, false, four.c_str() },
        { "Below", true, false, one.c_str() },
        { "Below", false, false, noFilesNoSub },
        { "Unplayable", true, false, noFiles },
        { "Unplayable", true, true, noFiles },
    };
    form.LoadFolder(dir.at("Music"));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + (c.inclSubFolders ? ", sub folders" : "") + (c.allFormats ? ", all formats" : ""));
        if (form.ActInclSubFolders->isChecked() != c.inclSubFolders)
            form.ActInclSubFoldersExecute();
        if (form.ActAllFormats->isChecked() != c.allFormats)
            form.ActAllFormatsExecute();
        BoxSeen seen;
        auto answer = answerBox(seen, QMessageBox::Ok);
        form.LoadFolder(dir.at(c.folder));
        ASSERT_TRUE(answer->answered());
        EXPECT_EQ(seen.title, "Error");
        EXPECT_EQ(seen.icon, QMessageBox::Critical);
        EXPECT_EQ(seen.text, QString::fromUtf8(c.text).arg(QString::fromStdString(dir.at(c.folder))));
        // The play list and the option stay as they were.
        EXPECT_EQ(items(form.edAlbum), (QStringList { "Blue", "Red Hot" }));
        EXPECT_EQ(form.ActAllFormats->isChecked(), c.allFormats);
    }
}

TEST_F(FormMain, TheRootFolderIsShownWithItsDelimiter)
{
    // The root is searched as chosen, and the message shows it with its delimiter.
    BoxSeen seen;
    form.ActInclSubFoldersExecute(); // off: only the root's own files are searched
    auto answer = answerBox(seen, QMessageBox::Ok);
    form.LoadFolder("/");
    if (answer->answered()) // a machine with audio files in "/" loads them instead
        EXPECT_EQ(seen.text, "Folder '/' doesn't contained any MPEG audio files.\nNote: Include sub folders is off.");
    else
        EXPECT_GT(form.PlayList.SongFileList.size(), 0u);
}

TEST_F(FormMain, ClearListAsksFirstAndEmptiesEverythingOnYes)
{
    form.LoadFolder(dir.at("Music"));
    BoxSeen seen;
    {
        auto answer = answerBox(seen, QMessageBox::No);
        form.ActClearList->trigger();
        ASSERT_TRUE(answer->answered());
    }
    EXPECT_EQ(seen.title, "Confirm");
    EXPECT_EQ(seen.text, "Are you sure to clear play list?");
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(form.edAlbum->count(), 2);

    {
        auto answer = answerBox(seen, QMessageBox::Yes);
        form.ActClearList->trigger();
        ASSERT_TRUE(answer->answered());
    }
    EXPECT_EQ(form.edAlbum->count(), 0);
    EXPECT_EQ(form.edSong->count(), 0);
    EXPECT_EQ(form.edAlbum->currentIndex(), -1);
    EXPECT_EQ(form.edAlbum->toolTip(), "");
    EXPECT_EQ(form.edSong->toolTip(), "");
    EXPECT_TRUE(form.PlayList.SongFileList.empty());
    EXPECT_EQ(form.PlayList.CurrentAlbum, -1);
    EXPECT_EQ(form.windowTitle(), "ZK AMP 3.7");
    EXPECT_EQ(SongInfo.FileName, "");

    // After clearing, a load opens the first song again.
    form.LoadFolder(dir.at("Music"));
    EXPECT_EQ(SongInfo.FileName, dir.at("Music/Blue/01_morning.mp3"));
}

// Answers the folder dialog: records the folder it opened at, then picks `choice`
// (or cancels when choice is empty).
std::unique_ptr<ModalAnswer> answerFolderDialog(QString& openedAt, const std::string& choice)
{
    return std::make_unique<ModalAnswer>([&openedAt, choice](QWidget* w) {
        auto* dlg = qobject_cast<QFileDialog*>(w);
        if (!dlg) {
            w->close();
            return;
        }
        openedAt = dlg->directory().absolutePath();
        if (choice.empty()) {
            dlg->reject();
        } else {
            dlg->setDirectory(QString::fromStdString(choice));
            static_cast<QDialog*>(dlg)->accept(); // the dialog's own accept, public through QDialog
        }
    });
}

TEST_F(FormMain, LoadCommandBrowsesFromTheLastFolderAndLoadsTheChoice)
{
    form.show(); // Load is enabled while the engine runs, which the first showing starts
    form.LastFolder = dir.at("Empty");
    QString openedAt;
    {
        auto answer = answerFolderDialog(openedAt, dir.at("Music"));
        form.ActLoad->trigger();
        ASSERT_TRUE(answer->answered());
    }
    EXPECT_EQ(openedAt, QString::fromStdString(dir.at("Empty")));
    EXPECT_EQ(form.LastFolder, dir.at("Music"));
    EXPECT_EQ(items(form.edAlbum), (QStringList{"Blue", "Red Hot"}));

    // The next load starts where the last one ended; a cancel changes nothing. An
    // open would empty the song information first.
    SongInfo.Title = "unchanged";
    {
        auto answer = answerFolderDialog(openedAt, "");
        form.ActLoad->trigger();
        ASSERT_TRUE(answer->answered());
    }
    EXPECT_EQ(openedAt, QString::fromStdString(dir.at("Music")));
    EXPECT_EQ(form.LastFolder, dir.at("Music"));
    EXPECT_EQ(SongInfo.Title, "unchanged");
}

TEST_F(FormMain, CancelWithAMissingLastFolderEmptiesIt)
{
    form.LastFolder = dir.at("gone");
    QString openedAt;
    auto answer = answerFolderDialog(openedAt, "");
    form.ActLoadExecute();
    ASSERT_TRUE(answer->answered());
    EXPECT_EQ(form.LastFolder, "");
}

TEST_F(FormMain, F5RunsLoad)
{
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form, 5000));
    QString openedAt;
    auto answer = answerFolderDialog(openedAt, "");
    form.LastFolder = dir.at("Music");
    QTest::keyClick(&form, Qt::Key_F5);
    EXPECT_TRUE(answer->answered());
    EXPECT_EQ(openedAt, QString::fromStdString(dir.at("Music")));
}

TEST_F(FormMain, F1ShowsTheAboutDialogOnTheSongInformationPage)
{
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form, 5000));
    QString title, page;
    ModalAnswer answer([&](QWidget* w) {
        title = w->windowTitle();
        if (auto* tabs = w->findChild<QTabWidget*>())
            page = tabs->tabText(tabs->currentIndex());
        w->close();
    });
    QTest::keyClick(&form, Qt::Key_F1);
    ASSERT_TRUE(answer.answered());
    EXPECT_EQ(title, "About");
    EXPECT_EQ(page, "Song Information");
    EXPECT_TRUE(form.PUMain->actions().contains(form.ActAbout));
}

TEST_F(FormMain, NamesThatAreNotValidTextLoadAndKeepTheirBytes)
{
    const std::string odd = dir.write("Odd/caf\xe9/\xff_song.mp3");
    form.LoadFolder(dir.at("Odd"));
    EXPECT_EQ(SongInfo.FileName, odd);
    ASSERT_EQ(form.edAlbum->count(), 1);
    EXPECT_FALSE(form.edAlbum->itemText(0).isEmpty());
    EXPECT_TRUE(form.edSong->itemText(0).endsWith(" Song"));
}

TEST_F(FormMain, UnhandledErrorsAreShownInAnErrorBox)
{
    BoxSeen seen;
    auto answer = answerBox(seen, QMessageBox::Ok);
    form.ApplicationEvents1Exception("Something failed.\rSecond line");
    ASSERT_TRUE(answer->answered());
    EXPECT_EQ(seen.title, "Error");
    EXPECT_EQ(seen.text, "Something failed.\nSecond line");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
}

TEST(TestIsolation, TheFolderDialogHistoryStaysInTheSuitesOwnHome)
{
    // The folder dialog keeps its history in Qt's own settings below the
    // configuration folder; for a suite that is a scratch folder, never the
    // user's.
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    const QString home = qEnvironmentVariable("HOME");
    EXPECT_NE(home, QString::fromLocal8Bit(user->pw_dir));
    EXPECT_TRUE(qEnvironmentVariable("XDG_CONFIG_HOME").startsWith(home));
    EXPECT_TRUE(qEnvironmentVariable("windir").startsWith(home));
    EXPECT_TRUE(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).startsWith(home));
    QSettings qtSettings(QSettings::UserScope, QStringLiteral("QtProject"));
    EXPECT_TRUE(qtSettings.fileName().startsWith(home)) << qtSettings.fileName().toStdString();
}

} // namespace
