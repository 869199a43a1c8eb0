#include "FindIndex.h"

#include "NameText.h"
#include "PathRules.h"
#include "PlayList.h"

#include <QChar>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstring>

namespace {

bool isMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}

// Latin letters whose mark is part of the letter itself: no decomposition takes
// it off, yet a reader types them as plain letters. Taken after case folding. The
// sharp s is here too: Qt folds letter by letter (simple case folding), and "ss"
// is what full case folding makes of "ß" and of the capital "ẞ", which Qt folds to "ß".
const char* plainLetters(char32_t c)
{
    switch (c) {
    case U'\u00DF': // ß
        return "ss";
    case U'\u00F8': // ø
        return "o";
    case U'\u0142': // ł
        return "l";
    case U'\u0111': // đ
    case U'\u00F0': // ð
        return "d";
    case U'\u00E6': // æ
        return "ae";
    case U'\u0153': // œ
        return "oe";
    case U'\u00FE': // þ
        return "th";
    case U'\u0131': // ı
        return "i";
    default:
        return nullptr;
    }
}

// A song's name in ASCII, letter by letter: the underscore read as a blank, and
// each letter small, capital, and whether it is a letter at all.
struct AsciiNameTable {
    char lower[256];
    char upper[256];
    bool letter[256];
    constexpr AsciiNameTable()
        : lower()
        , upper()
        , letter()
    {
        for (int c = 0; c < 256; ++c) {
            char small = c == '_' ? ' ' : static_cast<char>(c);
            if (c >= 'A' && c <= 'Z')
                small = static_cast<char>(c - 'A' + 'a');
            lower[c] = small;
            letter[c] = small >= 'a' && small <= 'z';
            upper[c] = letter[c] ? static_cast<char>(small - 'a' + 'A') : small;
        }
    }
};
constexpr AsciiNameTable kAscii;

void appendAsciiFolded(std::string& out, std::string_view text)
{
    for (const char ch : text)
        out.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
}

void appendFolded(std::string& out, std::string_view text)
{
    if (IsAscii(text)) {
        appendAsciiFolded(out, text);
        return;
    }
    // Decomposed before and after the folding: a compatibility form may decompose
    // to capitals ("Ⅻ" to "XII"), and a folded letter may come with its mark apart.
    const QString folded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
                               .normalized(QString::NormalizationForm_KD)
                               .toCaseFolded()
                               .normalized(QString::NormalizationForm_KD);
    QString plain;
    plain.reserve(folded.size());
    for (const char32_t c : folded.toUcs4()) {
        if (isMark(c))
            continue;
        if (const char* letters = plainLetters(c))
            plain += QLatin1String(letters);
        else
            plain += QString::fromUcs4(&c, 1);
    }
    out += plain.toStdString();
}

} // namespace

std::string FoldForFind(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    appendFolded(out, text);
    return out;
}

std::vector<std::string> FindQueryWords(std::string_view query)
{
    std::string text(query);
    if (!IsAscii(text)) {
        // Every blank of any script parts words, as the space does.
        QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        for (QChar& c : decoded)
            if (c.isSpace())
                c = QLatin1Char(' ');
        text = decoded.toStdString();
    }
    const std::string folded = FoldForFind(text);
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < folded.size()) {
        const std::size_t end = folded.find_first_of(" \t\n\v\f\r", start);
        const std::size_t stop = end == std::string::npos ? folded.size() : end;
        if (stop > start)
            words.push_back(folded.substr(start, stop - start));
        start = stop + 1;
    }
    return words;
}

bool TFindIndex::IsFor(const TPlayList& list) const
{
    return m_built && m_list == &list && m_albumRevision == list.AlbumList.Revision
        && m_fileCount == list.SongFileList.size() && m_albumNames.size() == list.AlbumList.Items.size();
}

bool TFindIndex::Update(const TPlayList& list)
{
    if (IsFor(list))
        return false;
    Build(list);
    return true;
}

void TFindIndex::Build(const TPlayList& list)
{
    // Albums and their starts go together; a list whose albums were never built
    // (no rebuild yet) has no album to find, and no song either.
    const std::size_t albums = std::min(list.AlbumList.Items.size(), list.AlbumStartList.size());
    const std::size_t songs = albums > 0 ? list.SongFileList.size() : 0;
    m_albumNames.assign(list.AlbumList.Items.begin(), list.AlbumList.Items.begin() + static_cast<std::ptrdiff_t>(albums));
    m_albumStarts.assign(list.AlbumStartList.begin(), list.AlbumStartList.begin() + static_cast<std::ptrdiff_t>(albums));

    std::size_t albumBytes = 0;
    for (const std::string& name : m_albumNames)
        albumBytes += name.size() + 1;
    // Song names are about as long as a third of their paths.
    m_folded.clear();
    m_folded.reserve(albumBytes + songs * 24);
    m_songText.clear();
    m_songText.reserve(songs * 24);
    m_nameStarts.clear();
    m_nameStarts.reserve(albums + songs + 1);
    m_songStarts.clear();
    m_songStarts.reserve(songs + 1);

    for (const std::string& name : m_albumNames) {
        m_nameStarts.push_back(m_folded.size());
        appendFolded(m_folded, name);
        m_folded.push_back('\n');
    }
    for (std::size_t k = 0; k < albums; ++k) {
        const std::size_t first = m_albumStarts[k];
        const std::size_t last = k + 1 < albums ? m_albumStarts[k + 1] - 1 : songs - 1;
        if (!AddAsciiAlbumSongs(list, first, last))
            AddAlbumSongs(list, static_cast<int>(k));
    }
    m_nameStarts.push_back(m_folded.size());
    m_songStarts.push_back(m_songText.size());

    m_list = &list;
    m_albumRevision = list.AlbumList.Revision;
    m_fileCount = list.SongFileList.size();
    m_built = true;
}

void TFindIndex::AddAlbumSongs(const TPlayList& list, int k)
{
    for (const std::string& name : list.AlbumSongNames(k)) {
        m_songStarts.push_back(m_songText.size());
        m_songText += name;
        m_nameStarts.push_back(m_folded.size());
        appendFolded(m_folded, name);
        m_folded.push_back('\n');
    }
}

bool TFindIndex::AddAsciiAlbumSongs(const TPlayList& list, std::size_t first, std::size_t last)
{
    // The name rules of SongDisplayName and TrimSongNames, for ASCII: the text
    // before the first occurrence of the extension, underscores as blanks, title
    // case; the common leading text (letters compared without case) cut down to
    // its last character when it has two or more and the names are not all alike.
    std::vector<std::string_view>& raw = m_rawNames;
    raw.clear();
    for (std::size_t i = first; i <= last; ++i) {
        // The file's name, read once from its end back to the delimiter: whether
        // it is ASCII and where its last dot stands.
        const std::string& path = list.SongFileList[i];
        const char* const begin = path.data();
        const char* const end = begin + path.size();
        const char* at = end;
        const char* dot = nullptr;
        unsigned char bits = 0;
        while (at > begin && at[-1] != PathDelimiter) {
            --at;
            bits |= static_cast<unsigned char>(*at);
            if (!dot && *at == '.')
                dot = at;
        }
        if (bits >= 0x80)
            return false;
        const std::string_view file(at, static_cast<std::size_t>(end - at));
        raw.push_back(dot ? file.substr(0, file.find(std::string_view(dot, static_cast<std::size_t>(end - dot))))
                          : std::string_view());
    }
    const auto key = [](char c) {
        return c == '_' ? ' ' : (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    };
    std::size_t common = raw.front().size();
    for (std::size_t k = 1; k < raw.size() && common > 0; ++k) {
        const std::size_t n = std::min(common, raw[k].size());
        std::size_t i = 0;
        while (i < n && key(raw[k][i]) == key(raw.front()[i]))
            ++i;
        common = i;
    }
    const bool allSame
        = std::all_of(raw.begin(), raw.end(), [common](std::string_view name) { return name.size() == common; });
    const std::size_t cut = common >= 2 && !allSame ? common - 1 : 0;

    // Every name is at least cut + 1 long (the common text is part of each). The
    // album's names are written straight into room made for all of them at once.
    std::size_t bytes = 0;
    for (const std::string_view name : raw)
        bytes += name.size() - cut;
    const std::size_t songFrom = m_songText.size();
    const std::size_t foldedFrom = m_folded.size();
    m_songText.resize(songFrom + bytes);
    m_folded.resize(foldedFrom + bytes + raw.size());
    char* song = m_songText.data() + songFrom;
    char* folded = m_folded.data() + foldedFrom;
    for (const std::string_view name : raw) {
        m_songStarts.push_back(static_cast<std::size_t>(song - m_songText.data()));
        m_nameStarts.push_back(static_cast<std::size_t>(folded - m_folded.data()));
        // A letter is a capital when no letter comes right before it, also when
        // that one is the last of the common text that is cut off.
        bool afterLetter = cut > 0 && kAscii.letter[static_cast<unsigned char>(name[cut - 1])];
        for (std::size_t i = cut; i < name.size(); ++i) {
            const auto c = static_cast<unsigned char>(name[i]);
            const bool letter = kAscii.letter[c];
            *song++ = letter && !afterLetter ? kAscii.upper[c] : kAscii.lower[c];
            *folded++ = kAscii.lower[c];
            afterLetter = letter;
        }
        *folded++ = '\n';
    }
    return true;
}

int TFindIndex::AlbumOfSong(std::size_t file) const
{
    const auto after = std::upper_bound(m_albumStarts.begin(), m_albumStarts.end(), file);
    return static_cast<int>(after - m_albumStarts.begin()) - 1;
}

int TFindIndex::SongInAlbum(std::size_t file) const
{
    const int album = AlbumOfSong(file);
    return album < 0 ? -1 : static_cast<int>(file - m_albumStarts[static_cast<std::size_t>(album)]);
}

TFindMatches TFindIndex::Find(std::string_view query, std::size_t limit) const
{
    return FindWords(FindQueryWords(query), limit);
}

TFindMatches TFindIndex::FindWords(const std::vector<std::string>& words, std::size_t limit) const
{
    TFindMatches matches;
    const std::size_t albums = m_albumNames.size();
    if (words.empty() || albums == 0 || m_nameStarts.size() < 2)
        return matches;
    const std::size_t count = words.size();

    // Which words each album's name holds: one pass of each word over the albums'
    // names, row k of held for album k.
    std::vector<char> held(albums * count, 0);
    const char* const base = m_folded.data();
    const std::size_t albumsEnd = m_nameStarts[albums];
    for (std::size_t w = 0; w < count; ++w) {
        const std::string& word = words[w];
        std::size_t pos = 0;
        auto name = m_nameStarts.begin();
        while (pos < albumsEnd) {
            const void* hit = ::memmem(base + pos, albumsEnd - pos, word.data(), word.size());
            if (!hit)
                break;
            const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
            name = std::upper_bound(name, m_nameStarts.begin() + static_cast<std::ptrdiff_t>(albums), at) - 1;
            held[static_cast<std::size_t>(name - m_nameStarts.begin()) * count + w] = 1;
            pos = *(name + 1);
            ++name;
        }
    }
    const auto row = [&](std::size_t k) { return held.data() + k * count; };
    for (std::size_t k = 0; k < albums; ++k) {
        if (std::find(row(k), row(k) + count, 0) != row(k) + count)
            continue;
        if (matches.Albums.size() < limit)
            matches.Albums.push_back(static_cast<int>(k));
        ++matches.AlbumsTotal;
    }

    // A song matches when each word is in its album's name or in its own: the songs
    // of a run of albums whose names hold the same words are looked through at once
    // for the words their albums lack, in play-list order.
    std::vector<std::size_t> lacking;
    lacking.reserve(count);
    for (std::size_t k = 0; k < albums;) {
        std::size_t next = k + 1;
        while (next < albums && std::equal(row(k), row(k) + count, row(next)))
            ++next;
        const std::size_t first = m_albumStarts[k];
        const std::size_t end = next < albums ? m_albumStarts[next] : SongCount();
        lacking.clear();
        for (std::size_t w = 0; w < count; ++w)
            if (!row(k)[w])
                lacking.push_back(w);
        if (lacking.empty()) {
            for (std::size_t file = first; file < end && matches.Songs.size() < limit; ++file)
                matches.Songs.push_back(file);
            matches.SongsTotal += end - first;
        } else {
            FindSongs(words, lacking, first, end, limit, matches);
        }
        k = next;
    }
    return matches;
}

void TFindIndex::FindSongs(const std::vector<std::string>& words, const std::vector<std::size_t>& lacking,
    std::size_t first, std::size_t end, std::size_t limit, TFindMatches& matches) const
{
    // The longest word is looked for through the songs' names, the others only
    // inside the names that hold it.
    const std::size_t lead = *std::max_element(lacking.begin(), lacking.end(),
        [&words](std::size_t a, std::size_t b) { return words[a].size() < words[b].size(); });
    const std::string& leadWord = words[lead];
    const char* const base = m_folded.data();
    const std::size_t albums = m_albumNames.size();
    auto name = m_nameStarts.begin() + static_cast<std::ptrdiff_t>(albums + first);
    const auto names = m_nameStarts.begin() + static_cast<std::ptrdiff_t>(albums + end);
    std::size_t pos = *name;
    const std::size_t size = *names;
    while (pos < size) {
        const void* hit = ::memmem(base + pos, size - pos, leadWord.data(), leadWord.size());
        if (!hit)
            break;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
        // The name that holds the hit: the last one starting at or before it.
        name = std::upper_bound(name, names, at) - 1;
        const std::size_t from = *name;
        const std::size_t to = *(name + 1);
        const std::size_t length = to - 1 - from; // without the line feed
        bool all = true;
        for (std::size_t i = 0; i < lacking.size() && all; ++i) {
            const std::string& word = words[lacking[i]];
            if (lacking[i] != lead && !::memmem(base + from, length, word.data(), word.size()))
                all = false;
        }
        if (all) {
            if (matches.Songs.size() < limit)
                matches.Songs.push_back(static_cast<std::size_t>(name - m_nameStarts.begin()) - albums);
            ++matches.SongsTotal;
        }
        pos = to;
        ++name;
    }
}
