#include "SettingsStore.h"

#include "CommaText.h"
#include "SettingsKeys.h"

#include <charconv>
#include <system_error>

TSettingsSections::TSettingsSections(std::string_view prefix)
    : Window(std::string(prefix) + std::string(WindowSectionSuffix))
    , Options(std::string(prefix) + std::string(OptionsSectionSuffix))
    , SongFileList(std::string(prefix) + std::string(SongFileListSectionSuffix))
{ }

void WriteWindowSection(TPrivateProfile& profile, const std::string& section, const TWindowSettings& window)
{
    profile.EraseSection(section);
    profile.WriteInteger(section, KeyLeft, window.Left);
    profile.WriteInteger(section, KeyTop, window.Top);
    profile.WriteBool(section, KeyMinimised, window.Minimised);
}

void WriteOptionsSection(TPrivateProfile& profile, const std::string& section, const TOptionSettings& options)
{
    profile.EraseSection(section);
    profile.WriteBool(section, KeyLoop, options.Loop);
    profile.WriteBool(section, KeyShuffle, options.Shuffle);
    profile.WriteBool(section, KeyAutoPlay, options.AutoPlay);
    profile.WriteBool(section, KeyInclSubFolders, options.InclSubFolders);
    profile.WriteBool(section, KeyMinimizeToTray, options.MinimizeToTray);
    profile.WriteBool(section, KeyCompact, options.Compact);
    profile.WriteBool(section, KeyInvElasped, options.InvElasped);
    if (options.Shuffle)
        profile.WriteString(
            section, KeyShuffleList, options.ShuffleList ? JoinCommaText(*options.ShuffleList) : std::string());
    if (options.ResumePosition)
        profile.WriteBool(section, KeyResumePosition, true);
    if (options.Gapless)
        profile.WriteBool(section, KeyGapless, true);
}

void WritePlayListSection(TPrivateProfile& profile, const std::string& section, int posAlbum, int posSong,
    const std::vector<std::string>& files, const TResumePlace* resume)
{
    profile.EraseSection(section);
    profile.WriteInteger(section, KeyPosAlbum, posAlbum);
    profile.WriteInteger(section, KeyPosSong, posSong);
    if (resume) {
        profile.WriteString(section, KeyPosFile, resume->File);
        profile.WriteString(section, KeyPosPosition, std::to_string(resume->Position));
    }
    for (std::size_t i = 0; i < files.size(); ++i)
        profile.WriteString(section, FileKey(i + 1), files[i]);
}

TResumePlace ReadResumePlace(const TPrivateProfile& profile, const std::string& section)
{
    TResumePlace place;
    // A byte position can pass 2^31 in a long song: read as text, checked by hand.
    const std::string text = profile.ReadString(section, KeyPosPosition, "");
    long long position = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), position);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || position <= 0)
        return place;
    place.File = profile.ReadString(section, KeyPosFile, "");
    place.Position = place.File.empty() ? 0 : position;
    return place;
}

std::vector<std::string> ReadPlayListSection(const TPrivateProfile& profile, const std::string& section)
{
    std::vector<std::string> files;
    for (std::size_t number = 1;; ++number) {
        std::string path = profile.ReadString(section, FileKey(number), DefaultFile);
        if (path.empty())
            break;
        files.push_back(std::move(path));
    }
    return files;
}
