/*
 * Builds the album and song view of SongFileList and keeps the two pick lists and the current song
 * in step with the user's picks. RebuildAlbums sorts the paths, cuts them into albums by folder,
 * then selects the first album. edAlbumChange fills SongList with that album's trimmed names and
 * runs edSongChange, which opens the selection through OpenSong and records it. Album k runs from
 * its entry in AlbumStartList to the file before the next start.
 */
#include "PlayList.h"

#include "PathRules.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

// ---- TPickList -------------------------------------------------------------

void TPickList::Clear()
{
    SetItems({});
}

void TPickList::SetItems(std::vector<std::string> items)
{
    Items = std::move(items);
    // New items make any old selection meaningless, so the index falls back to none; Clear comes
    // through here too, so it also bumps Revision but leaves Hint.
    ItemIndex = -1;
    ++Revision;
}

const std::string& TPickList::Selected() const
{
    static const std::string none;
    return (ItemIndex >= 0 && ItemIndex < Count()) ? Items[static_cast<std::size_t>(ItemIndex)] : none;
}

// ---- ordering and albums ---------------------------------------------------

void TPlayList::SortSongFileList()
{
    SortPaths(SongFileList);
}

void TPlayList::RebuildAlbums()
{
    // The folder walk below treats a run of one folder as one album, so it needs the sorted order.
    if (!SongFileList.empty())
        SortSongFileList();

    AlbumStartList.clear();
    SongList.Clear();

    // Album names are unique with letter case ignored (in any script); files of one
    // folder stand together, so the name is made once per folder and looked up in a set.
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    std::string_view lastFolder;
    bool haveLast = false;
    for (std::size_t i = 0; i < SongFileList.size(); ++i) {
        const std::string_view folder = FolderPart(SongFileList[i]);
        // Only the first file of each run of one folder can start an album; lastFolder views into
        // SongFileList, which the loop does not change.
        if (haveLast && folder == lastFolder)
            continue;
        lastFolder = folder;
        haveLast = true;
        std::string name = AlbumDisplayName(SongFileList[i]);
        // A folder whose folded name an earlier album already has adds no start, so its files
        // extend whichever album was started last.
        if (seen.insert(FoldedText(name)).second) {
            names.push_back(std::move(name));
            AlbumStartList.push_back(i);
        }
    }
    AlbumList.SetItems(std::move(names));

    TrimAlbumNames();
    // Resetting CurrentAlbum makes selecting album 0 count as a change; with no albums ItemIndex
    // stays -1, equal to CurrentAlbum, and the handler lists nothing.
    CurrentAlbum = -1;
    CurrentSong = -1;
    if (AlbumList.Count() > 0)
        AlbumList.ItemIndex = 0;
    edAlbumChange();
}

namespace {

// Each name cut into its characters once; the names must outlive the result.
std::vector<TNameCharacters> charactersOf(const std::vector<std::string>& names)
{
    std::vector<TNameCharacters> characters;
    characters.reserve(names.size());
    for (const std::string& name : names)
        characters.emplace_back(name);
    return characters;
}

// Every name without its first count characters.
std::vector<std::string> withoutLeading(const std::vector<TNameCharacters>& names, std::size_t count)
{
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const TNameCharacters& name : names)
        out.push_back(name.From(count));
    return out;
}

} // namespace

void TPlayList::TrimAlbumNames()
{
    if (AlbumList.Items.empty())
        return;
    // Names are cut by whole characters, never inside one.
    const std::vector<TNameCharacters> names = charactersOf(AlbumList.Items);
    // Example: "/Music/Rock" and "/Music/Pop" share "/Music/", 7 characters with delimiters at 0
    // and 6, so cut is 7 and they become "Rock" and "Pop".
    const std::size_t common = CommonLeadingCharacters(names);
    // The common text's folder part: up to and including its last delimiter.
    std::size_t cut = 0;
    for (std::size_t i = 0; i < common; ++i)
        if (names[0].IsDelimiter(i))
            cut = i + 1;
    // Without a delimiter in the common text, the names are left whole rather than cut inside a
    // folder name.
    if (cut == 0)
        return;
    std::vector<std::string> trimmed = withoutLeading(names, cut);
    // Swapping keeps ItemIndex, which SetItems would reset, so Revision is bumped by hand for the
    // views to refill.
    AlbumList.Items.swap(trimmed);
    ++AlbumList.Revision;
}

bool TrimSongNameList(std::vector<std::string>& names)
{
    const std::vector<TNameCharacters> characters = charactersOf(names);
    const std::size_t common = CommonLeadingCharacters(characters);
    if (common < 2)
        return false;
    // Names that are all the same (a single song in particular) stay whole:
    // trimming would leave only their last character.
    if (std::all_of(characters.begin(), characters.end(),
                    [&](const TNameCharacters& name) { return name.Count() == common; }))
        return false;
    // One character of the common text stays: "Track01" and "Track02" share "Track0", 6
    // characters, so 5 go and the names become "01" and "02".
    std::vector<std::string> trimmed = withoutLeading(characters, common - 1);
    names.swap(trimmed);
    return true;
}

void TPlayList::TrimSongNames()
{
    if (TrimSongNameList(SongList.Items))
        ++SongList.Revision;
}

long long TPlayList::AlbumStart(int k) const
{
    // The result depends on the album selection too: with no album selected, every k gives -1.
    if (AlbumList.ItemIndex < 0 || k < 0 || static_cast<std::size_t>(k) >= AlbumStartList.size())
        return -1;
    return static_cast<long long>(AlbumStartList[static_cast<std::size_t>(k)]);
}

long long TPlayList::AlbumEnd(int k) const
{
    // Example: starts {0, 3} over 5 files make album 0 run from 0 to 2 and album 1 from 3 to 4,
    // counts 3 and 2.
    if (k + 1 < AlbumList.Count())
        return AlbumStart(k + 1) - 1;
    return static_cast<long long>(SongFileList.size()) - 1;
}

long long TPlayList::AlbumSongCount(int k) const
{
    return AlbumEnd(k) - AlbumStart(k) + 1;
}

std::vector<std::string> TPlayList::SongNames(long long first, long long last) const
{
    std::vector<std::string> songs;
    if (last >= first) {
        songs.reserve(static_cast<std::size_t>(last - first + 1));
        for (long long i = first; i <= last; ++i)
            songs.push_back(SongDisplayName(FileNamePart(SongFileList[static_cast<std::size_t>(i)])));
    }
    return songs;
}

std::vector<std::string> TPlayList::AlbumSongNames(int k) const
{
    // Reads AlbumStartList directly, not AlbumStart, so the names do not depend on which album is
    // selected.
    const auto first = static_cast<long long>(AlbumStartList[static_cast<std::size_t>(k)]);
    const long long last = k + 1 < static_cast<int>(AlbumStartList.size())
        ? static_cast<long long>(AlbumStartList[static_cast<std::size_t>(k) + 1]) - 1
        : static_cast<long long>(SongFileList.size()) - 1;
    std::vector<std::string> songs = SongNames(first, last);
    TrimSongNameList(songs);
    return songs;
}

long long TPlayList::SelectedFileIndex() const
{
    const long long start = AlbumStart(AlbumList.ItemIndex);
    if (start < 0 || SongList.ItemIndex < 0)
        return -1;
    const long long index = start + SongList.ItemIndex;
    return index < static_cast<long long>(SongFileList.size()) ? index : -1;
}

void TPlayList::ClearPlayList()
{
    SongFileList.clear();
    ShuffleHistory.Clear();
    AlbumStartList.clear();
    AlbumList.Clear();
    // Clear leaves Hint alone, so each hint is emptied separately.
    AlbumList.Hint.clear();
    SongList.Clear();
    SongList.Hint.clear();
}

// ---- selection handlers ----------------------------------------------------

void TPlayList::edAlbumChange()
{
    const int album = AlbumList.ItemIndex;
    // Nothing happens when the selected album is already current; SelectLastSong is still cleared
    // below.
    if (album != CurrentAlbum) {
        if (album < 0 || album >= AlbumList.Count()) {
            // No album is selected although one is current (a saved album
            // position beyond the list): there are no songs to show or open.
            SongList.Clear();
            SongList.Hint.clear();
            AlbumList.Hint.clear();
        } else {
            // The trimmed names keep their order, so song index i still names file AlbumStart plus
            // i.
            SongList.SetItems(SongNames(AlbumStart(album), AlbumEnd(album)));
            TrimSongNames();
            if (SongList.Count() > 0)
                SongList.ItemIndex = SelectLastSong ? SongList.Count() - 1 : 0;
            AlbumList.Hint = "Album: " + std::to_string(album + 1) + " of " + std::to_string(AlbumList.Count())
                + "\r" + AlbumList.Selected();
            edSongChange();
        }
    }
    // One-shot: cleared on every call, whether or not the album changed.
    SelectLastSong = false;
}

void TPlayList::edSongChange()
{
    const int album = AlbumList.ItemIndex;
    const int song = SongList.ItemIndex;
    // This return comes before SkipOpen is cleared, so a set SkipOpen stays set.
    if (album == CurrentAlbum && song == CurrentSong)
        return;
    // OpenSong runs before Current is updated, so it sees the new selection beside the previous
    // current song; the selection is recorded even when nothing opens.
    if (!SkipOpen && OpenSong)
        OpenSong();
    CurrentAlbum = album;
    CurrentSong = song;
    // With no song selected, the hint reads "Song: 0 of N" with an empty name.
    SongList.Hint = "Song: " + std::to_string(song + 1) + " of " + std::to_string(SongList.Count()) + "\r"
        + SongList.Selected();
    SkipOpen = false;
}
