#include "SettingsStore.h"

#include "CommaText.h"
#include "SettingsKeys.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <system_error>

namespace {

// The number of a play-list key as a read finds it: "File" in any case of its letters
// and the number from 1 on, without leading zeros, as FileKey writes it; 0 for any
// other key. Numbers past a billion cannot matter: no file has that many lines.
std::size_t fileKeyNumber(std::string_view key)
{
    const std::size_t prefix = KeyFilePrefix.size();
    if (key.size() <= prefix || key.size() > prefix + 9 || key[prefix] == '0')
        return 0;
    for (std::size_t i = 0; i < prefix; ++i)
        if ((key[i] | 0x20) != (KeyFilePrefix[i] | 0x20))
            return 0;
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(key.data() + prefix, key.data() + key.size(), number);
    return error == std::errc() && end == key.data() + key.size() ? number : 0;
}

// Builds the play list from File lines in the order the file gives them, keeping to
// the reads' rules: the first line of each number counts, and the list ends before
// the first number that is missing (a line without '=') or empty. Lines that come
// before their turn wait in ahead; once the list has ended nothing more is kept.
class TPlayListCollector {
public:
    explicit TPlayListCollector(std::vector<std::string>& files)
        : m_files(files)
    { }

    void Offer(std::size_t number, const std::string_view* value)
    {
        if (m_ended || number <= m_files.size())
            return;
        if (number > m_files.size() + 1) {
            m_ahead.try_emplace(number, value ? std::optional<std::string>(*value) : std::nullopt);
            return;
        }
        Accept(value ? std::optional<std::string>(*value) : std::nullopt);
        for (auto it = m_ahead.begin(); !m_ended && it != m_ahead.end() && it->first == m_files.size() + 1;
             it = m_ahead.erase(it))
            Accept(std::move(it->second));
        if (m_ended)
            m_ahead.clear();
    }

private:
    void Accept(std::optional<std::string> value)
    {
        if (!value || value->empty())
            m_ended = true;
        else
            m_files.push_back(std::move(*value));
    }

    std::vector<std::string>& m_files;
    std::map<std::size_t, std::optional<std::string>> m_ahead;
    bool m_ended = false;
};

} // namespace

TSettingsSections::TSettingsSections(std::string_view prefix)
    : Window(std::string(prefix) + std::string(WindowSectionSuffix))
    , Options(std::string(prefix) + std::string(OptionsSectionSuffix))
    , SongFileList(std::string(prefix) + std::string(SongFileListSectionSuffix))
{ }

void WriteWindowSection(TPrivateProfile& profile, const std::string& section, const TWindowSettings& window)
{
    profile.EraseEverySection(section);
    profile.WriteInteger(section, KeyLeft, window.Left);
    profile.WriteInteger(section, KeyTop, window.Top);
    profile.WriteBool(section, KeyMinimised, window.Minimised);
}

void WriteOptionsSection(TPrivateProfile& profile, const std::string& section, const TOptionSettings& options)
{
    profile.EraseEverySection(section);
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
    if (options.AllFormats)
        profile.WriteBool(section, KeyAllFormats, true);
    if (options.Volume != DefaultVolume)
        profile.WriteInteger(section, KeyVolume, options.Volume);
}

int ReadVolume(const TPrivateProfile& profile, const std::string& section)
{
    return std::clamp(profile.ReadInteger(section, KeyVolume, DefaultVolume), 0, 100);
}

namespace {

struct TSelection {
    int Album;
    int Song;
};

// The selection (posAlbum, posSong) of files, as indexes in the albums that the
// kept files make when the next start rebuilds them: each album keeps its place
// among the albums that keep a file, each song its place among its album's kept
// songs. kept[i] tells whether files[i] is saved; keptCount is how many are.
TSelection SelectionOfKeptFiles(int posAlbum, int posSong, const std::vector<char>& kept, std::size_t keptCount,
    const std::vector<std::size_t>* albumStarts)
{
    const std::size_t count = kept.size();
    if (keptCount == count)
        return { posAlbum, posSong };
    if (keptCount == 0)
        return { -1, -1 };
    if (!albumStarts)
        return { posAlbum, posSong };
    // Album starts that cannot be those of these files, and a selection that names
    // no song of them, give nothing to go by.
    const std::vector<std::size_t>& starts = *albumStarts;
    const bool described = !starts.empty() && starts.front() == 0 && starts.back() < count
        && std::adjacent_find(starts.begin(), starts.end(), std::greater_equal<>()) == starts.end();
    if (!described || posAlbum < 0 || static_cast<std::size_t>(posAlbum) >= starts.size())
        return { posAlbum, posSong };
    const auto album = static_cast<std::size_t>(posAlbum);
    const std::size_t begin = starts[album];
    const std::size_t end = album + 1 < starts.size() ? starts[album + 1] : count;
    if (posSong < 0 || static_cast<std::size_t>(posSong) >= end - begin)
        return { posAlbum, posSong };

    const auto keptIn = [&](std::size_t from, std::size_t to) {
        return static_cast<std::size_t>(std::count(kept.begin() + static_cast<std::ptrdiff_t>(from),
            kept.begin() + static_cast<std::ptrdiff_t>(to), char { 1 }));
    };
    int albumsBefore = 0;
    for (std::size_t k = 0; k < album; ++k) {
        const auto first = kept.begin() + static_cast<std::ptrdiff_t>(starts[k]);
        const auto last = kept.begin() + static_cast<std::ptrdiff_t>(starts[k + 1]);
        if (std::find(first, last, char { 1 }) != last)
            ++albumsBefore;
    }
    const std::size_t selected = begin + static_cast<std::size_t>(posSong);
    const std::size_t songsBefore = keptIn(begin, selected);
    const std::size_t songs = songsBefore + keptIn(selected, end);
    if (songs == 0)
        return { -1, -1 };
    // A kept song has songsBefore songs before it; one left out gives way to the
    // kept song after it, which now stands at that index, or to the album's last.
    return { albumsBefore, static_cast<int>(std::min(songsBefore, songs - 1)) };
}

// The play list section's lines in their order, each handed to write: the selection,
// the resume place when there is one, and the File keys of the paths the file can hold.
// Files is a std::vector<std::string> or a TPathList.
template <class Files>
void writePlayListLines(int posAlbum, int posSong, const Files& files, const TResumePlace* resume,
    const std::vector<std::size_t>* albumStarts, const TPrivateProfile::LineWriter& write)
{
    std::vector<char> kept(files.size());
    std::size_t keptCount = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        kept[i] = SavablePath(files[i]) ? 1 : 0;
        keptCount += static_cast<std::size_t>(kept[i]);
    }
    const TSelection selection = SelectionOfKeptFiles(posAlbum, posSong, kept, keptCount, albumStarts);
    write(KeyPosAlbum, std::to_string(selection.Album));
    write(KeyPosSong, std::to_string(selection.Song));
    if (resume && TPrivateProfile::ReadsBackWhole(resume->File)) {
        write(KeyPosFile, resume->File);
        write(KeyPosPosition, std::to_string(resume->Position));
    }
    std::size_t number = 0;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (kept[i])
            write(FileKey(++number), files[i]);
}

} // namespace

bool SavablePath(std::string_view path)
{
    return !path.empty() && TPrivateProfile::ReadsBackWhole(path);
}

void WritePlayListSection(TPrivateProfile& profile, const std::string& section, int posAlbum, int posSong,
    const std::vector<std::string>& files, const TResumePlace* resume, const std::vector<std::size_t>* albumStarts)
{
    profile.EraseEverySection(section);
    writePlayListLines(posAlbum, posSong, files, resume, albumStarts,
        [&](std::string_view key, std::string_view value) { profile.WriteString(section, key, value); });
}

void SaveSettingsFile(const std::string& fileName, const TSettingsSections& sections, const TSettingsState& state)
{
    // The old play list is replaced whole: it is read past, never held, and the new
    // one goes from the state straight to the file, so that a save of a long list
    // holds no copy of it beside the state's.
    TPrivateProfile profile(
        fileName, sections.SongFileList, [](std::string_view, const std::string_view*) { return true; });
    WriteWindowSection(profile, sections.Window, state.Window);
    TOptionSettings options = state.Options;
    options.ShuffleList = &state.ShuffleList;
    WriteOptionsSection(profile, sections.Options, options);
    profile.SaveWithSection(sections.SongFileList, [&](const TPrivateProfile::LineWriter& write) {
        writePlayListLines(state.PosAlbum, state.PosSong, state.Files,
            state.HasResumePlace ? &state.ResumePlace : nullptr, &state.AlbumStarts, write);
    });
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

TPrivateProfile ReadProfileAndPlayList(
    const std::string& fileName, const std::string& section, std::vector<std::string>& files)
{
    files.clear();
    TPlayListCollector collector(files);
    TPrivateProfile profile(fileName, section, [&](std::string_view key, const std::string_view* value) {
        const std::size_t number = fileKeyNumber(key);
        if (number == 0)
            return false;
        collector.Offer(number, value);
        return true;
    });
    if (profile.Unreadable())
        files.clear();
    return profile;
}
