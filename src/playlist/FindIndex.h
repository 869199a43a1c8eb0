#pragma once
// Find: the albums whose names hold every word the user typed, and the songs whose
// album's name and own name hold them between them.
//
// The names are the ones the lists show: an album's name as the album list has it,
// a song's name as the song list has it when its album is selected (trimmed with
// the other songs of its album). They are folded once per play list into one
// buffer, albums first, then every song in play-list order, each name followed by
// a line feed; a query is folded the same way and its words are looked for in that
// buffer with memmem, so a keystroke never touches a file or a widget's strings.
//
// Folding: letter case is folded (Unicode case folding; "ß" and "ẞ" give "ss" as
// full case folding has it), characters are decomposed together with their
// compatibility forms (NFKD: the ligature "ﬁ" gives "fi", "Ⅻ" gives "xii") and the
// combining marks are dropped, so "É", "é" and "e" fold alike; a few Latin letters
// that carry their stroke in themselves fold to their plain letters (ø o, ł l, đ
// and ð d, æ ae, œ oe, þ th, ı i). Text of ASCII alone folds byte by byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TPlayList;

// The text (UTF-8) folded for Find, in UTF-8.
std::string FoldForFind(std::string_view text);

// The words of a query: split at blanks (any Unicode space), each folded.
std::vector<std::string> FindQueryWords(std::string_view query);

// The result of one query. Each group is in play-list order.
struct TFindMatches {
    // The first matching albums, as album indexes, at most the limit.
    std::vector<int> Albums;
    // Every matching album, also those beyond the limit.
    std::size_t AlbumsTotal = 0;
    // The first matching songs, as indexes into the play list's files, at most the limit.
    std::vector<std::size_t> Songs;
    std::size_t SongsTotal = 0;
};

class TFindIndex {
public:
    // The number of albums and of songs a query lists at most; the rest is counted.
    static constexpr std::size_t ShownLimit = 500;

    // Builds the index for list unless it holds list's names already (the same
    // list, its albums not rebuilt or cleared since). True when it built.
    bool Update(const TPlayList& list);
    // Builds the index for list from scratch.
    void Build(const TPlayList& list);
    // The index holds list's names as they are now.
    bool IsFor(const TPlayList& list) const;

    std::size_t AlbumCount() const { return m_albumNames.size(); }
    std::size_t SongCount() const { return m_songStarts.empty() ? 0 : m_songStarts.size() - 1; }
    // Names as the lists show them, in UTF-8.
    const std::string& AlbumName(int album) const { return m_albumNames[static_cast<std::size_t>(album)]; }
    std::string_view SongName(std::size_t file) const
    {
        return std::string_view(m_songText).substr(m_songStarts[file], m_songStarts[file + 1] - m_songStarts[file]);
    }
    // The album a file of the play list belongs to, and its place in that album.
    int AlbumOfSong(std::size_t file) const;
    int SongInAlbum(std::size_t file) const;

    // The albums whose name holds every word of the query, and the songs whose
    // "album / song", as the box shows them, holds every word: each word in the
    // album's name or in the song's own, so that "joga homog" finds
    // "Homogenic / 05 Jóga". Words in any order, folded as above. A query without
    // words matches nothing.
    TFindMatches Find(std::string_view query, std::size_t limit = ShownLimit) const;
    // The same for words folded already (FindQueryWords).
    TFindMatches FindWords(const std::vector<std::string>& words, std::size_t limit = ShownLimit) const;

    // Every folded name in one buffer, albums first, each ended by a line feed.
    const std::string& FoldedNames() const { return m_folded; }

private:
    // Adds to matches the songs of the files first to end (end excluded) whose own
    // names hold the words of words that lacking names, in play-list order.
    void FindSongs(const std::vector<std::string>& words, const std::vector<std::size_t>& lacking,
        std::size_t first, std::size_t end, std::size_t limit, TFindMatches& matches) const;
    // Adds the songs of album k of list, named as the song list names them, shown
    // and folded.
    void AddAlbumSongs(const TPlayList& list, int k);
    // The same for the album of the files first to last (both included) when their
    // names are ASCII alone, straight from the paths without a string per song;
    // false, having added nothing, for any other.
    bool AddAsciiAlbumSongs(const TPlayList& list, std::size_t first, std::size_t last);

    std::vector<std::string> m_albumNames;
    // Every song's name as shown, one after the other, and where each starts (with
    // the end after the last).
    std::string m_songText;
    std::vector<std::size_t> m_songStarts;
    std::vector<std::size_t> m_albumStarts;
    std::string m_folded;
    // Where each name starts in m_folded: the albums', then the songs', then the
    // buffer's end.
    std::vector<std::size_t> m_nameStarts;
    // The names of one album's files while the album is added.
    std::vector<std::string_view> m_rawNames;
    // What the index was built from: the list, its album list's revision and sizes.
    const TPlayList* m_list = nullptr;
    std::uint64_t m_albumRevision = 0;
    std::size_t m_fileCount = 0;
    bool m_built = false;
};
