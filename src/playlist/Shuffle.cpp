#include "Shuffle.h"

#include <array>

TShuffleRandom::TShuffleRandom()
{
    std::random_device device;
    std::array<std::uint32_t, std::mt19937::state_size / 16> words {};
    for (std::uint32_t& word : words)
        word = device();
    std::seed_seq seed(words.begin(), words.end());
    m_engine.seed(seed);
}

TShuffleRandom::TShuffleRandom(Draw draw)
    : m_draw(std::move(draw))
{ }

std::uint32_t TShuffleRandom::Below(std::uint32_t n)
{
    if (m_draw)
        return m_draw(n);
    return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(m_engine);
}

namespace {

// Number of songs of album k, from the album starts alone: unlike
// TPlayList::AlbumSongCount it does not depend on the album list's selection.
std::uint32_t songCount(const TPlayList& list, std::size_t k)
{
    const std::size_t end = k + 1 < list.AlbumStartList.size() ? list.AlbumStartList[k + 1] : list.SongFileList.size();
    return static_cast<std::uint32_t>(end - list.AlbumStartList[k]);
}

} // namespace

bool PickShuffleSong(TPlayList& list, TShuffleRandom& random)
{
    // Albums come from a rebuild; a play list that has none yet has nothing to pick.
    if (list.SongFileList.empty() || list.AlbumStartList.empty())
        return false;
    TShuffleHistory& history = list.ShuffleHistory;
    if (history.Count() >= list.SongFileList.size())
        history.Clear();

    const auto albums = static_cast<std::uint32_t>(list.AlbumStartList.size());
    int album = 0;
    int song = 0;
    do {
        album = static_cast<int>(random.Below(albums));
        song = static_cast<int>(random.Below(songCount(list, static_cast<std::size_t>(album))));
    } while (history.Contains(album, song));

    list.SkipOpen = true;
    list.AlbumList.ItemIndex = album;
    list.edAlbumChange();
    list.SkipOpen = true;
    list.SongList.ItemIndex = song;
    list.edSongChange();
    list.SkipOpen = false;

    // Opening closes whatever was open, which leaves no song current; the picked one
    // is current again once it is open.
    if (list.OpenSong)
        list.OpenSong();
    list.CurrentAlbum = album;
    list.CurrentSong = song;
    history.Add(album, song);
    return true;
}
