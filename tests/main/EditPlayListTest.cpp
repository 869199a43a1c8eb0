// Edit Play List on the window: the dialog gets the play list, and what comes back
// rebuilds the lists, restarts the shuffle round and plays on when a song was
// playing or paused.
#include "PlayerKit.h"

#include "ModalHelper.h"
#include "UDlgEditPlayList.h"

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QTimer>
#include <QListView>
#include <QPushButton>

namespace {

enum class Before { Stopped, Playing, Paused };
enum class Close { Ok, Cancel };

struct EditCase {
    const char* name;
    Before before;
    std::vector<int> removed; // rows of the play list selected and removed
    Close close;
    bool shuffle;
    // After: the files left (indexes into the library), the selection, Playing.
    std::vector<int> left;
    std::pair<int, int> selected;
    int playing;
};

class EditPlayList : public PlayerTest {
protected:
    std::vector<std::string> files;

    void SetUp() override
    {
        PlayerTest::SetUp();
        // Albums A and B of two songs each, in play-list order.
        files = addFiles({ { "Music/A/01.mp3", "tone44s_cbr128.mp3" }, { "Music/A/02.mp3", "tone44s_noinfo.mp3" },
            { "Music/B/01.mp3", "tone44s_cbr128.mp3" }, { "Music/B/02.mp3", "tone44s_noinfo.mp3" } });
        load();
    }

    // Runs Edit Play List; the dialog selects and removes `removed`, then closes.
    // Returns the entries the dialog showed.
    int edit(const std::vector<int>& removed, Close close)
    {
        int shown = -1;
        ModalAnswer answer(
            [&](QWidget* w) {
                auto* dlg = qobject_cast<TDlgEditPlayList*>(w);
                if (!dlg) {
                    w->close();
                    return;
                }
                shown = dlg->ListBox1->model()->rowCount();
                if (!removed.empty()) {
                    for (int row : removed)
                        dlg->ListBox1->selectionModel()->select(
                            dlg->ListBox1->model()->index(row, 0), QItemSelectionModel::Select);
                    dlg->ActRemoveUpdate();
                    dlg->ActRemove->trigger();
                }
                (close == Close::Ok ? dlg->OKBtn : dlg->CancelBtn)->click();
            },
            20000);
        form->ActPlayUpdate();
        form->ActEditPlayList->trigger();
        EXPECT_TRUE(answer.answered());
        return shown;
    }
};

TEST_F(EditPlayList, TheListComesBackRebuiltAndPlaysOnWhenASongWasPlayingOrPaused)
{
    const EditCase cases[] = {
        { "a removal while stopped", Before::Stopped, { 0 }, Close::Ok, false, { 1, 2, 3 }, { 0, 0 }, 0 },
        { "a removal while playing", Before::Playing, { 3 }, Close::Ok, false, { 0, 1, 2 }, { 0, 0 }, 1 },
        { "a removal while paused", Before::Paused, { 1, 2 }, Close::Ok, false, { 0, 3 }, { 0, 0 }, 1 },
        { "a whole album removed", Before::Playing, { 0, 1 }, Close::Ok, false, { 2, 3 }, { 0, 0 }, 1 },
        { "OK without a removal", Before::Playing, {}, Close::Ok, false, { 0, 1, 2, 3 }, { 1, 1 }, 1 },
        { "Cancel after a removal", Before::Paused, { 0 }, Close::Cancel, false, { 0, 1, 2, 3 }, { 1, 1 }, 1 },
        { "a removal with Shuffle on", Before::Stopped, { 2 }, Close::Ok, true, { 0, 1, 3 }, { 0, 0 }, 0 },
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        form->PlayList.SongFileList.assign(files.begin(), files.end());
        form->PlayList.RebuildAlbums();
        form->ShowPlayList();
        if (form->ActShuffle->isChecked() != c.shuffle)
            form->ActShuffleExecute();
        // The last song is selected and open, in the state asked for.
        form->edAlbumPicked(1);
        form->edSongPicked(1);
        form->ActStopExecute();
        if (c.before != Before::Stopped)
            form->ActPlayExecute();
        if (c.before == Before::Paused)
            form->ActPauseExecute();
        const std::vector<std::string> historyBefore = form->PlayList.ShuffleHistory.Keys();

        EXPECT_EQ(edit(c.removed, c.close), 4);

        std::vector<std::string> left;
        for (int i : c.left)
            left.push_back(files[static_cast<std::size_t>(i)]);
        EXPECT_EQ(form->PlayList.SongFileList, left);
        EXPECT_EQ(selected(), c.selected);
        EXPECT_TRUE(form->Player.StreamOpen());
        EXPECT_EQ(form->Player.Playing(), c.playing);
        if (c.removed.empty() || c.close == Close::Cancel) {
            // Nothing changed: the song plays or pauses on where it was.
            EXPECT_EQ(form->Player.Paused(), c.before == Before::Paused);
            EXPECT_EQ(form->PlayList.ShuffleHistory.Keys(), historyBefore);
        } else {
            EXPECT_FALSE(form->Player.Paused());
            // The lists show the new play list.
            EXPECT_EQ(form->edAlbum->count(), form->PlayList.AlbumList.Count());
            EXPECT_EQ(form->edSong->currentIndex(), 0);
        }
        if (c.shuffle && c.close == Close::Ok && !c.removed.empty()) {
            EXPECT_EQ(form->PlayList.ShuffleHistory.Keys(), std::vector<std::string> { "0;0" });
        }
    }
}

// Songs whose paths the settings file cannot hold (a line break in a name, a path
// past 2,047 bytes) stay in the play list but are left out of every save: a Load or
// an edit that brings them into the list says so, once, in an "Error" box that
// counts those of the list.
class UnkeptSongs : public PlayerTest {
protected:
    // Each modal window as it shows: the editor removes rows and closes with OK,
    // or with Cancel when cancel is set; a message box's text is kept and it is
    // answered with OK.
    QStringList runWithModals(const std::function<void()>& command, const std::vector<int>& removed = {},
        bool cancel = false)
    {
        QStringList boxes;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* w = QApplication::activeModalWidget();
            if (auto* dlg = qobject_cast<TDlgEditPlayList*>(w)) {
                for (int row : removed)
                    dlg->ListBox1->selectionModel()->select(
                        dlg->ListBox1->model()->index(row, 0), QItemSelectionModel::Select);
                if (!removed.empty()) {
                    dlg->ActRemoveUpdate();
                    dlg->ActRemove->trigger();
                }
                (cancel ? dlg->CancelBtn : dlg->OKBtn)->click();
            } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
                boxes << box->windowTitle() + ": " + box->text();
                box->button(QMessageBox::Ok)->click();
            } else if (w) {
                ADD_FAILURE() << "another window: " << w->windowTitle().toStdString();
                w->close();
            }
        });
        poll.start();
        command();
        return boxes;
    }
    QStringList edit(const std::vector<int>& removed, bool cancel = false)
    {
        return runWithModals(
            [this] {
                form->ActPlayUpdate();
                form->ActEditPlayList->trigger();
            },
            removed, cancel);
    }
};

QString unkeptText(int count)
{
    return QStringLiteral("Error: %1 songs cannot be kept in the play list file: their paths are too long or hold "
                          "a line break.")
        .arg(count);
}

TEST_F(UnkeptSongs, ALoadOrAnEditThatBringsThemSaysHowManyOnceAndTheListStaysAsItIs)
{
    // A path of more than 2,047 bytes: folders of 200 bytes each, eleven deep.
    std::string deep = "Music/Long";
    for (int i = 0; i < 11; ++i)
        deep += "/" + std::string(199, static_cast<char>('a' + i)) + std::to_string(i % 10);
    const std::vector<std::string> files = addFiles({
        { "Music/A/01.mp3", "tone44s_cbr128.mp3" },
        { "Music/A/02 two\nlines.mp3", "tone44s_noinfo.mp3" },
        { "Music/B/01.mp3", "tone44s_cbr128.mp3" },
        { deep + "/01.mp3", "tone44s_noinfo.mp3" },
        { "Plain/01.mp3", "tone44s_cbr128.mp3" },
    });
    ASSERT_GT(files[3].size(), 2047u);
    const auto loadMusic = [&] { return runWithModals([&] { load("Music"); }); };

    // The Load that brings them: once, with their count; the list holds all four.
    EXPECT_EQ(loadMusic(), QStringList { unkeptText(2) });
    ASSERT_EQ(form->PlayList.SongFileList.size(), 4u);
    EXPECT_EQ(form->PlayList.AlbumList.Count(), 3);
    // A Load without them says nothing.
    EXPECT_EQ(runWithModals([&] { load("Plain"); }), QStringList {});
    EXPECT_EQ(form->PlayList.SongFileList, std::vector<std::string> { files[4] });

    EXPECT_EQ(loadMusic(), QStringList { unkeptText(2) });
    const std::vector<std::string> music = form->PlayList.SongFileList;
    ASSERT_EQ(music.size(), 4u);
    const auto at = [&music](const std::string& file) {
        return static_cast<int>(std::find(music.begin(), music.end(), file) - music.begin());
    };
    // The edits: what the edited list still holds of them is told once; an edit that
    // changes nothing, or is cancelled, says nothing.
    EXPECT_EQ(edit({}), QStringList {});
    EXPECT_EQ(edit({ at(files[0]) }, true), QStringList {});
    EXPECT_EQ(form->PlayList.SongFileList, music);
    EXPECT_EQ(edit({ at(files[0]) }), QStringList { unkeptText(2) });
    EXPECT_EQ(form->PlayList.SongFileList.size(), 3u);
    EXPECT_EQ(edit({ at(files[1]) - 1 }), QStringList { unkeptText(1) });
    EXPECT_EQ(form->PlayList.SongFileList, (std::vector<std::string> { files[2], files[3] }));
    // The song the file cannot hold is in the list and opens as any other.
    form->edAlbumPicked(1);
    EXPECT_EQ(form->Player.OpenFile(), files[3]);
    EXPECT_EQ(edit({ 1 }), QStringList {});
    EXPECT_EQ(form->PlayList.SongFileList, std::vector<std::string> { files[2] });
}

TEST_F(EditPlayList, TheCommandIsOffWithAnEmptyPlayListAndItsKeyOpensNothing)
{
    form->PlayList.ClearPlayList();
    form->ShowPlayList();
    form->ActPlayUpdate();
    EXPECT_FALSE(form->ActEditPlayList->isEnabled());
    MessageBoxes boxes;
    form->ActEditPlayList->trigger();
    EXPECT_TRUE(boxes.seen().empty());
}

} // namespace
