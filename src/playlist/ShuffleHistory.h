#pragma once
// The shuffle history: the keys of the songs played in the current shuffle cycle,
// in the order they were played. A key is "album;song", both 0-based decimal
// ("%d;%d"), so album 0, song 3 is "0;3".
//
// The history keeps whatever keys it is given, also ones that name no song of the
// play list (a saved history after files were dropped) or that are not keys at all;
// they count toward the end of the cycle like any other. Beside the ordered list
// it keeps a set of the songs whose keys it holds, so that a draw is tested against
// the whole history in constant time, whatever its length.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

class TShuffleHistory {
public:
    // The key of song `song` of album `album`: "%d;%d".
    static std::string Key(int album, int song);

    std::size_t Count() const { return m_keys.size(); }
    bool Empty() const { return m_keys.empty(); }
    // The keys in the order they were added.
    const std::vector<std::string>& Keys() const { return m_keys; }
    // True when the history holds the key of song `song` of album `album`, exactly
    // as Key writes it ("01;2" is not the key of album 1, song 2).
    bool Contains(int album, int song) const;

    // Appends a key; one that is there already is appended again.
    void Add(std::string key);
    void Add(int album, int song) { Add(Key(album, song)); }
    // Replaces every key by keys, in their order.
    void Assign(std::vector<std::string> keys);
    void Clear();

private:
    static std::uint64_t pack(int album, int song);
    void remember(const std::string& key);

    std::vector<std::string> m_keys;
    // The songs of the keys that are written exactly as Key writes them.
    std::unordered_set<std::uint64_t> m_songs;
};
