// The settings file: the save at the close and at each automatic advance, and the
// reads of the start-up. The file's layout and the keys' order are those of
// SettingsStore; here the window gathers its state for them and applies what they
// read. Saves are written by the window's writer thread (TSettingsWriter): the UI
// thread takes a copy of the state, the writer reads the file, writes the state
// into it and replaces it.
#include "UFormMain.h"

#include "DropMissingFiles.h"
#include "PrivateProfile.h"
#include "SettingsKeys.h"
#include "SettingsStore.h"
#include "UZKApps.h"
#include "ZKTrackBar.h"

#include "Bass.h"

#include <QAction>
#include <QGuiApplication>
#include <string_view>

TSettingsState TFormMain::SettingsToSave()
{
    TSettingsState state;
    // Where the platform tells no place, what Qt reports is no place the window has.
    const QPoint place = PlatformKnowsWindowPlace(QGuiApplication::platformName()) ? pos() : m_placeRead;
    state.Window = { place.x(), place.y(), Minimised };
    state.Options.Loop = ActLoop->isChecked();
    state.Options.Shuffle = ActShuffle->isChecked();
    state.Options.AutoPlay = ActAutoPlay->isChecked();
    state.Options.InclSubFolders = ActInclSubFolders->isChecked();
    state.Options.MinimizeToTray = ActMinimizeToTray->isChecked();
    state.Options.Compact = ActCompact->isChecked();
    state.Options.InvElasped = ActInvElasped->isChecked();
    state.Options.ResumePosition = ActResumePosition->isChecked();
    state.Options.Gapless = ActGapless->isChecked();
    state.Options.AllFormats = ActAllFormats->isChecked();
    state.Options.Volume = Player.Volume();
    // The history is written only while Shuffle is on.
    if (state.Options.Shuffle)
        state.ShuffleList = PlayList.ShuffleHistory.Keys();
    SavePlayList(state);
    return state;
}

void TFormMain::SavePlayList(TSettingsState& state)
{
    // One place is kept, the open song's, like a bookmark.
    state.HasResumePlace = ActResumePosition->isChecked() && Player.StreamOpen() && !Player.OpenFile().empty();
    if (state.HasResumePlace) {
        state.ResumePlace.File = Player.OpenFile();
        state.ResumePlace.Position = static_cast<long long>(Player.PlaceToSave());
    }
    state.PosAlbum = PlayList.AlbumList.ItemIndex;
    state.PosSong = PlayList.SongList.ItemIndex;
    state.Files = TPathList(PlayList.SongFileList);
    // The album starts let a save that leaves a path out keep the selection on its song.
    state.AlbumStarts = PlayList.AlbumStartList;
}

namespace {

// A save as the writer thread runs it: the file read as it is then, so that a
// save keeps what other programs changed in their own sections since the last
// one, the three sections written into it, and the file replaced.
TSettingsWriter::Save SaveOf(const QString& appTitle, TSettingsState state)
{
    return [file = SettingsFileName, sections = TSettingsSections(SectionPrefix(appTitle)), state = std::move(state)] {
        SaveSettingsFile(file, sections, state);
    };
}

} // namespace

void TFormMain::SaveSettings()
{
    SettingsWriter.Write(SaveOf(AppTitle, SettingsToSave()));
}

void TFormMain::SaveSettingsInBackground()
{
    m_backgroundSave = SettingsWriter.Post(SaveOf(AppTitle, SettingsToSave()));
}

void TFormMain::FinishSettingsWrites()
{
    SettingsWriter.Finish();
}

void TFormMain::SettingsSaveFailed(std::uint64_t number, const QString& text)
{
    // After the close its own save, which waited for this one, has told what became
    // of the file.
    if (m_closed)
        return;
    // The advance that made this save counts down still: it ends, as it would have
    // had the save failed on the spot.
    if (number == m_backgroundSave)
        Player.StopCountdown();
    ApplicationEvents1Exception(text);
}

void TFormMain::ResumeSavedPlace(const TPrivateProfile& profile)
{
    if (!ActResumePosition->isChecked() || !Player.StreamOpen())
        return;
    const TResumePlace place = ReadResumePlace(profile, TSettingsSections(SectionPrefix(AppTitle)).SongFileList);
    // Another song, or a file that changed and is now shorter: the song starts
    // at its beginning, as without the option.
    if (place.File != Player.OpenFile() || !Player.ResumeAt(place.Position))
        return;
    TmrCaptionTimer();
}

void TFormMain::LoadSavedPlayList(std::vector<std::string> saved)
{
    // Files that are gone leave the list; a list none of whose files is there
    // (its drive not mounted yet) stays whole, so that no save loses it.
    DropMissingSavedFiles(saved);
    if (saved.empty())
        return;
    Player.CloseSong();
    PlayList.ClearPlayList();
    PlayList.SongFileList = std::move(saved);
}

void TFormMain::ApplySavedOptions(const TPrivateProfile& profile)
{
    const std::string section = TSettingsSections(SectionPrefix(AppTitle)).Options;
    // Each command toggles: running it once where the saved state differs from the
    // design state leaves the option as saved, with everything that follows from
    // the change, in this order.
    const struct {
        QAction* action;
        std::string_view key;
        bool byDefault;
        void (TFormMain::*execute)();
    } options[] = {
        { ActLoop, KeyLoop, DefaultLoop, &TFormMain::ActLoopExecute },
        { ActShuffle, KeyShuffle, DefaultShuffle, &TFormMain::ActShuffleExecute },
        { ActAutoPlay, KeyAutoPlay, DefaultAutoPlay, &TFormMain::ActAutoPlayExecute },
        { ActInclSubFolders, KeyInclSubFolders, DefaultInclSubFolders, &TFormMain::ActInclSubFoldersExecute },
        { ActMinimizeToTray, KeyMinimizeToTray, DefaultMinimizeToTray, &TFormMain::ActMinimizeToTrayExecute },
        { ActCompact, KeyCompact, DefaultCompact, &TFormMain::ActCompactExecute },
        { ActInvElasped, KeyInvElasped, DefaultInvElasped, &TFormMain::ActInvElaspedExecute },
        { ActResumePosition, KeyResumePosition, DefaultResumePosition, &TFormMain::ActResumePositionExecute },
        { ActGapless, KeyGapless, DefaultGapless, &TFormMain::ActGaplessExecute },
        { ActAllFormats, KeyAllFormats, DefaultAllFormats, &TFormMain::ActAllFormatsExecute },
    };
    for (const auto& option : options)
        if (profile.ReadBool(section, option.key, option.byDefault) != option.action->isChecked())
            (this->*option.execute)();
}
