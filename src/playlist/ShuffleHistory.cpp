/*
 * Keeps two views of one history: the ordered key texts, and a set of packed album and song pairs.
 * Add and Assign send each key through remember, which fills the set only from keys written
 * exactly as Key writes them; Contains asks only the set, and Clear empties both.
 */
#include "ShuffleHistory.h"

#include <charconv>
#include <string_view>

std::string TShuffleHistory::Key(int album, int song)
{
    std::string key = std::to_string(album);
    key += ';';
    key += std::to_string(song);
    return key;
}

std::uint64_t TShuffleHistory::pack(int album, int song)
{
    // Album goes in the high 32 bits and song in the low 32, so album 1, song 2 packs to
    // 0x0000000100000002.
    return (std::uint64_t { static_cast<std::uint32_t>(album) } << 32) | static_cast<std::uint32_t>(song);
}

bool TShuffleHistory::Contains(int album, int song) const
{
    return m_songs.count(pack(album, song)) != 0;
}

void TShuffleHistory::remember(const std::string& key)
{
    // Only a key that Key would write names a song a draw can hit: parse it, and
    // keep it when writing the numbers back gives the same text.
    const std::string_view text(key);
    const std::size_t semicolon = text.find(';');
    if (semicolon == std::string_view::npos)
        return;
    int album = 0, song = 0;
    const auto [albumEnd, albumError] = std::from_chars(text.data(), text.data() + semicolon, album);
    const auto [songEnd, songError] = std::from_chars(text.data() + semicolon + 1, text.data() + text.size(), song);
    if (albumError != std::errc() || songError != std::errc() || albumEnd != text.data() + semicolon
        || songEnd != text.data() + text.size())
        return;
    // "01;2" parses to 1 and 2, but Key writes "1;2", so that key stays out of the set.
    if (Key(album, song) == key)
        m_songs.insert(pack(album, song));
}

void TShuffleHistory::Add(std::string key)
{
    remember(key);
    // The key is kept even when remember rejected it, so Count still counts it toward the cycle's
    // end.
    m_keys.push_back(std::move(key));
}

void TShuffleHistory::Assign(std::vector<std::string> keys)
{
    m_keys = std::move(keys);
    m_songs.clear();
    m_songs.reserve(m_keys.size());
    for (const std::string& key : m_keys)
        remember(key);
}

void TShuffleHistory::Clear()
{
    m_keys.clear();
    m_songs.clear();
}
