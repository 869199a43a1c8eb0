// Shuffle on the real window: switching it on, Next Song's picks through a whole
// cycle, the moves it disables, one open per pick, and the end of a song with
// Shuffle on, which saves the history.
#include "PlayerKit.h"

#include "Bass.h"
#include "ModalHelper.h"
#include "ZKTrackBar.h"

#include <QAction>
#include <QComboBox>
#include <cstdio>
#include <set>

namespace {

using Picks = std::vector<std::pair<int, int>>;

class Shuffle : public StartupTest {
protected:
    // Albums A and B of two songs each and C of six, as empty files: the picks and
    // the rules need no sound.
    void loadTenSongs()
    {
        for (const char* name : { "Music/A/1.mp3", "Music/A/2.mp3", "Music/B/1.mp3", "Music/B/2.mp3" })
            dir.write(name);
        for (int i = 1; i <= 6; ++i)
            dir.write("Music/C/" + std::to_string(i) + ".mp3");
        form->LoadFolder(dir.at("Music"));
        opened.clear();
    }
    std::vector<std::string> history() const { return form->PlayList.ShuffleHistory.Keys(); }
};

TEST_F(Shuffle, SwitchedOnTheSelectedSongStartsTheCycleAndNoPickRepeatsASong)
{
    start();
    loadTenSongs();
    form->edAlbumPicked(2);
    form->edSongPicked(5);
    opened.clear();
    form->ActShuffleExecute();
    EXPECT_EQ(history(), (std::vector<std::string> { "2;5" }));
    EXPECT_TRUE(opened.empty());

    // Only Next Song moves while Shuffle is on.
    form->ActPlayUpdate();
    EXPECT_FALSE(form->ActPrevAlbum->isEnabled());
    EXPECT_FALSE(form->ActPrevSong->isEnabled());
    EXPECT_FALSE(form->ActNextAlbum->isEnabled());
    EXPECT_TRUE(form->ActNextSong->isEnabled());

    std::set<std::pair<int, int>> picked { { 2, 5 } };
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        opened.clear();
        form->ActPlayUpdate();
        ASSERT_TRUE(form->ActNextSong->isEnabled());
        form->ActNextSong->trigger();
        // Each pick is a song not played in this cycle, selected in both lists and
        // opened once.
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], selected());
        EXPECT_TRUE(picked.insert(selected()).second);
        EXPECT_EQ(form->edAlbum->currentIndex(), selected().first);
        EXPECT_EQ(form->edSong->currentIndex(), selected().second);
        EXPECT_EQ(form->PlayList.CurrentAlbum, selected().first);
        EXPECT_EQ(form->PlayList.CurrentSong, selected().second);
        EXPECT_EQ(history().back(), std::to_string(selected().first) + ";" + std::to_string(selected().second));
    }
    EXPECT_EQ(picked.size(), 10u);
    EXPECT_EQ(history().size(), 10u);

    // With Loop off the cycle ends; with Loop on the next pick begins a new one.
    form->ActPlayUpdate();
    EXPECT_FALSE(form->ActNextSong->isEnabled());
    form->ActLoopExecute();
    form->ActPlayUpdate();
    ASSERT_TRUE(form->ActNextSong->isEnabled());
    EXPECT_FALSE(form->ActPrevSong->isEnabled());
    form->ActNextSong->trigger();
    EXPECT_EQ(history().size(), 1u);

    // Switched off, the history stays as it is and the moves are sequential again.
    form->ActShuffleExecute();
    EXPECT_EQ(history().size(), 1u);
    form->ActPlayUpdate();
    EXPECT_TRUE(form->ActPrevAlbum->isEnabled());
    EXPECT_TRUE(form->ActNextAlbum->isEnabled());
}

TEST_F(Shuffle, APickOpensItsSongOnce)
{
    start();
    const std::string kept = dir.write("Music/A/1.mp3", fixtureBytes("tone44s_cbr128.mp3"));
    const std::string gone = dir.write("Music/A/2.mp3", fixtureBytes("tone44s_noinfo.mp3"));
    form->LoadFolder(dir.at("Music"));
    form->ActShuffleExecute();
    ASSERT_EQ(history(), (std::vector<std::string> { "0;0" }));
    ASSERT_EQ(std::remove(gone.c_str()), 0);
    opened.clear();
    // The only song left in the cycle is missing: its message shows once.
    const MessageBoxes boxes;
    form->ActNextSongExecute();
    EXPECT_EQ(opened, (Picks { { 0, 1 } }));
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].text, "\"" + QString::fromStdString(gone) + "\" doesn't exist.");
    EXPECT_EQ(history(), (std::vector<std::string> { "0;0", "0;1" }));
}

TEST_F(Shuffle, AtTheEndOfASongTheShuffledNextSongIsSavedAndPlays)
{
    start();
    dir.write("Music/A/1.mp3", fixtureBytes("tone44s_cbr128.mp3"));
    const std::string second = dir.write("Music/A/2.mp3", fixtureBytes("tone44s_noinfo.mp3"));
    form->LoadFolder(dir.at("Music"));
    form->ActShuffleExecute();
    opened.clear();
    form->ActPlayUpdate();
    form->ActPlay->trigger();
    ASSERT_EQ(form->Player.Playing(), 1);
    const auto length = static_cast<std::int64_t>(BASS_StreamGetLength(form->Player.StreamHandle()));
    emit form->ZKTrackBar1->MouseDown(Qt::LeftButton, {}, {});
    form->ZKTrackBar1->SetPosition(length - length / 10);
    emit form->ZKTrackBar1->MouseUp(Qt::LeftButton, {}, {});

    ASSERT_TRUE(waitFor([&] { return selected() == std::make_pair(0, 1) && form->Player.Playing() == 1; }));
    EXPECT_EQ(opened, (Picks { { 0, 1 } }));
    // The advance saved the new place and the history with the pick in it.
    form->FinishSettingsWrites();
    EXPECT_EQ(settings.value("ZK AMP Options", "Shuffle"), "1");
    EXPECT_EQ(settings.value("ZK AMP Options", "ShuffleList"), "0;0,0;1");
    EXPECT_EQ(settings.value("ZK AMP SongFileList", "PosSong"), "1");
    EXPECT_EQ(settings.value("ZK AMP SongFileList", "File2"), second);
}

} // namespace
