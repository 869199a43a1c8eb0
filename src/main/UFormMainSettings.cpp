// The settings file: the save at the close and at each automatic advance, and the
// reads of the start-up. The file's layout and the keys' order are those of
// SettingsStore; here the window gathers its state for them and applies what they
// read.
#include "UFormMain.h"

#include "DropMissingFiles.h"
#include "PrivateProfile.h"
#include "SettingsKeys.h"
#include "SettingsStore.h"
#include "UZKApps.h"
#include "ZKTrackBar.h"

#include "Bass.h"

#include <QAction>
#include <string_view>

void TFormMain::SaveSettings()
{
    // A fresh profile starts from the file as it is now, so that a save keeps what
    // other programs changed in their own sections since the last one.
    TPrivateProfile profile(SettingsFileName);
    const TSettingsSections sections(SectionPrefix(AppTitle));
    WriteWindowSection(profile, sections.Window, { x(), y(), Minimised });
    TOptionSettings options;
    options.Loop = ActLoop->isChecked();
    options.Shuffle = ActShuffle->isChecked();
    options.AutoPlay = ActAutoPlay->isChecked();
    options.InclSubFolders = ActInclSubFolders->isChecked();
    options.MinimizeToTray = ActMinimizeToTray->isChecked();
    options.Compact = ActCompact->isChecked();
    options.InvElasped = ActInvElasped->isChecked();
    options.ResumePosition = ActResumePosition->isChecked();
    options.Gapless = ActGapless->isChecked();
    options.ShuffleList = &PlayList.ShuffleHistory.Keys();
    WriteOptionsSection(profile, sections.Options, options);
    SavePlayList(profile);
    profile.Save();
}

void TFormMain::SavePlayList(TPrivateProfile& profile)
{
    // One place is kept, the open song's, like a bookmark.
    TResumePlace place;
    const bool resume = ActResumePosition->isChecked() && Player.StreamOpen() && !Player.OpenFile().empty();
    if (resume) {
        place.File = Player.OpenFile();
        place.Position = static_cast<long long>(Player.PlaceToSave());
    }
    // The album starts let a save that leaves a path out keep the selection on its song.
    WritePlayListSection(profile, TSettingsSections(SectionPrefix(AppTitle)).SongFileList, PlayList.AlbumList.ItemIndex,
        PlayList.SongList.ItemIndex, PlayList.SongFileList, resume ? &place : nullptr, &PlayList.AlbumStartList);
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

void TFormMain::LoadSavedPlayList(const TPrivateProfile& profile)
{
    std::vector<std::string> saved
        = ReadPlayListSection(profile, TSettingsSections(SectionPrefix(AppTitle)).SongFileList);
    DropMissingFiles(saved);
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
    };
    for (const auto& option : options)
        if (profile.ReadBool(section, option.key, option.byDefault) != option.action->isChecked())
            (this->*option.execute)();
}
