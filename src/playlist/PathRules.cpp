#include "PathRules.h"

#include "NameText.h"

#include <QChar>
#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>

namespace {

constexpr unsigned char kDelimiterRank = 92; // ranks like a backslash

// Byte -> sort rank: a-z fold to A-Z, the delimiter ranks as 92, the rest as itself.
constexpr std::array<unsigned char, 256> makeRankTable()
{
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<unsigned char>(i);
    for (int c = 'a'; c <= 'z'; ++c)
        t[c] = static_cast<unsigned char>(c - 'a' + 'A');
    t[static_cast<unsigned char>(PathDelimiter)] = kDelimiterRank;
    return t;
}
constexpr auto kRank = makeRankTable();

constexpr unsigned char foldUpper(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

constexpr bool isAsciiLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}

// The byte-order mark: a character of its own, which UTF-8 decoding drops where a
// text begins with it.
constexpr char16_t kByteOrderMark = 0xFEFF;

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// A UTF-16 unit that is a character of its own whatever stands around it: no mark,
// joiner, prepended sign, jamo, regional indicator or emoji modifier, no half of a
// surrogate pair, no line end. Latin, Greek and Cyrillic letters with their
// punctuation, the general punctuation, currency and letterlike signs, and Japanese
// kana and the common kanji.
constexpr bool standsAlone(char16_t u)
{
    return (u >= 0x20 && u < 0x300) || (u >= 0x370 && u < 0x483) || (u >= 0x48A && u < 0x530)
        || (u >= 0x2010 && u < 0x2028) || (u >= 0x2030 && u < 0x205F) || (u >= 0x20A0 && u < 0x20C1)
        || (u >= 0x2100 && u < 0x2150) || (u >= 0x3000 && u < 0x302A) || (u >= 0x3030 && u < 0x3099)
        || (u >= 0x309B && u < 0x3100) || (u >= 0x4E00 && u < 0xA000);
}

// FoldedCharacter of a character that is not ASCII alone: composed, then folded. A
// character that begins with the byte-order mark loses it, as its UTF-8 decoding does.
QString foldedCharacter(QStringView character)
{
    if (!character.isEmpty() && character[0] == QChar(kByteOrderMark))
        character = character.mid(1);
    if (std::all_of(character.begin(), character.end(), [](QChar u) { return u.unicode() < 0x80; })) {
        QString out = character.toString();
        for (QChar& u : out)
            if (u.unicode() >= 'A' && u.unicode() <= 'Z')
                u = QChar(u.unicode() - 'A' + 'a');
        return out;
    }
    return character.toString().normalized(QString::NormalizationForm_C).toCaseFolded();
}

// TitleCase of a text of ASCII alone, in place.
void titleCaseAscii(std::string& text)
{
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 'a' && c <= 'z' && (i == 0 || !isAsciiLetter(static_cast<unsigned char>(text[i - 1]))))
            text[i] = static_cast<char>(foldUpper(c));
    }
}

std::size_t delimiterCount(std::string_view s)
{
    return static_cast<std::size_t>(std::count(s.begin(), s.end(), PathDelimiter));
}

// Ranked comparison of the texts from byte `from` on; both must be at least that long.
int compareRanked(std::string_view a, std::string_view b, std::size_t from)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = from; i < n; ++i) {
        const unsigned char ca = kRank[static_cast<unsigned char>(a[i])];
        const unsigned char cb = kRank[static_cast<unsigned char>(b[i])];
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

} // namespace

int ComparePaths(std::string_view a, std::string_view b)
{
    const std::size_t da = delimiterCount(a), db = delimiterCount(b);
    if (da != db)
        return da < db ? -1 : 1;
    return compareRanked(a, b, 0);
}

void SortPaths(std::vector<std::string>& paths)
{
    const std::size_t n = paths.size();
    if (n < 2)
        return;

    // Every path of a scan shares the loaded folder; comparisons start after that
    // shared text, which is equal in every rank and holds the same delimiters.
    std::size_t shared = paths[0].size();
    for (std::size_t i = 1; i < n && shared > 0; ++i) {
        const std::string& p = paths[i];
        shared = std::min(shared, p.size());
        shared = static_cast<std::size_t>(
            std::mismatch(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(shared), paths[0].begin()).first - p.begin());
    }

    std::vector<std::uint32_t> depth(n);
    for (std::size_t i = 0; i < n; ++i)
        depth[i] = static_cast<std::uint32_t>(delimiterCount(std::string_view(paths[i]).substr(shared)));

    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
        if (depth[x] != depth[y])
            return depth[x] < depth[y];
        const int c = compareRanked(paths[x], paths[y], shared);
        if (c != 0)
            return c < 0;
        return paths[x] < paths[y];
    });

    std::vector<std::string> sorted;
    sorted.reserve(n);
    for (std::uint32_t i : order)
        sorted.push_back(std::move(paths[i]));
    paths.swap(sorted);
}

std::string TitleCase(std::string_view text)
{
    if (IsAscii(text)) {
        std::string out(text);
        titleCaseAscii(out);
        return out;
    }
    // One pass over the decoded text: each code point lower-cased, and a letter
    // that starts a word then put in title case, written straight out as UTF-8.
    const QString decoded = DecodeName(text);
    const qsizetype n = decoded.size();
    std::string out;
    out.reserve(static_cast<std::size_t>(n) + text.size());
    bool afterLetter = false;
    // A byte-order mark that begins the text is dropped, as the UTF-32 form of the
    // text that these rules were first written on dropped it.
    for (qsizetype i = n > 0 && decoded[0] == QChar(kByteOrderMark) ? 1 : 0; i < n;) {
        char32_t c = decoded[i++].unicode();
        if (QChar::isHighSurrogate(c) && i < n && decoded[i].isLowSurrogate())
            c = QChar::surrogateToUcs4(static_cast<char16_t>(c), decoded[i++].unicode());
        c = QChar::toLower(c);
        if (!isMark(c)) { // a mark is part of the character before it
            const bool letter = QChar::isLetter(c);
            if (letter && !afterLetter)
                c = QChar::toTitleCase(c);
            afterLetter = letter;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::string UnderscoresToSpaces(std::string_view text)
{
    std::string out(text);
    std::replace(out.begin(), out.end(), '_', ' ');
    return out;
}

std::string_view FolderPart(std::string_view path)
{
    const std::size_t pos = path.rfind(PathDelimiter);
    return pos == std::string_view::npos ? std::string_view{} : path.substr(0, pos + 1);
}

std::string_view FileNamePart(std::string_view path)
{
    const std::size_t pos = path.rfind(PathDelimiter);
    return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

std::string AlbumDisplayName(std::string_view path)
{
    std::string_view folder = FolderPart(path);
    if (folder.size() > 1) // the root "/" keeps its delimiter
        folder.remove_suffix(1);
    return TitleCase(UnderscoresToSpaces(NameToUtf8(folder)));
}

std::string SongDisplayName(std::string_view fileName)
{
    if (IsAscii(fileName)) {
        // The steps below in one string: a list of 65,535 names is named at once.
        const std::size_t dot = fileName.rfind('.');
        if (dot == std::string_view::npos)
            return std::string();
        std::string name(fileName.substr(0, fileName.find(fileName.substr(dot))));
        std::replace(name.begin(), name.end(), '_', ' ');
        titleCaseAscii(name);
        return name;
    }
    const std::string decoded = NameToUtf8(fileName);
    const std::string_view text = decoded;
    const std::size_t dot = text.rfind('.');
    std::string_view name;
    if (dot != std::string_view::npos) {
        // The extension's first occurrence may lie before the real one: "a.mp3.mp3" -> "a".
        name = text.substr(0, text.find(text.substr(dot)));
    }
    return TitleCase(UnderscoresToSpaces(name));
}

// ---- characters --------------------------------------------------------------

TNameCharacters::TNameCharacters(std::string_view text) : m_ascii(IsAscii(text))
{
    if (m_ascii) {
        m_bytes = text;
        return;
    }
    m_text = DecodeName(text);
    const QChar* units = m_text.constData();
    if (std::all_of(units, units + m_text.size(), [](QChar u) { return standsAlone(u.unicode()); }))
        return;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_text);
    m_starts.reserve(static_cast<std::size_t>(m_text.size()) + 1);
    m_starts.push_back(0);
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        // Qt's finder can put a boundary inside a surrogate pair (an emoji after some
        // Indic letters): a code point is never cut.
        if (end < m_text.size() && m_text[end - 1].isHighSurrogate() && m_text[end].isLowSurrogate())
            continue;
        m_starts.push_back(static_cast<std::uint32_t>(end));
    }
}

std::size_t TNameCharacters::Count() const
{
    if (m_ascii)
        return m_bytes.size();
    return m_starts.empty() ? static_cast<std::size_t>(m_text.size()) : m_starts.size() - 1;
}

QStringView TNameCharacters::character(std::size_t i) const
{
    if (m_starts.empty())
        return QStringView(m_text).mid(static_cast<qsizetype>(i), 1);
    return QStringView(m_text).mid(m_starts[i], m_starts[i + 1] - m_starts[i]);
}

bool TNameCharacters::IsDelimiter(std::size_t i) const
{
    if (m_ascii)
        return m_bytes[i] == PathDelimiter;
    const QStringView c = character(i);
    return c.size() == 1 && c[0] == QLatin1Char(PathDelimiter);
}

bool TNameCharacters::SameFolded(std::size_t i, const TNameCharacters& other, std::size_t j) const
{
    if (m_ascii && other.m_ascii)
        return foldUpper(static_cast<unsigned char>(m_bytes[i])) == foldUpper(static_cast<unsigned char>(other.m_bytes[j]));
    const QChar ownUnit = m_ascii ? QLatin1Char(m_bytes[i]) : QChar();
    const QChar otherUnit = other.m_ascii ? QLatin1Char(other.m_bytes[j]) : QChar();
    const QStringView a = m_ascii ? QStringView(&ownUnit, 1) : character(i);
    const QStringView b = other.m_ascii ? QStringView(&otherUnit, 1) : other.character(j);
    // The same characters fold the same; others are folded to be compared.
    if (a == b)
        return true;
    if (a.size() == 1 && b.size() == 1 && a[0].unicode() < 0x80 && b[0].unicode() < 0x80)
        return foldUpper(static_cast<unsigned char>(a[0].unicode())) == foldUpper(static_cast<unsigned char>(b[0].unicode()));
    return foldedCharacter(a) == foldedCharacter(b);
}

std::string TNameCharacters::At(std::size_t i) const
{
    if (m_ascii)
        return std::string(1, m_bytes[i]);
    return character(i).toUtf8().toStdString();
}

std::string TNameCharacters::From(std::size_t i) const
{
    if (m_ascii)
        return std::string(m_bytes.substr(std::min(i, m_bytes.size())));
    if (i >= Count())
        return std::string();
    const qsizetype start = m_starts.empty() ? static_cast<qsizetype>(i) : m_starts[i];
    return QStringView(m_text).mid(start).toUtf8().toStdString();
}

std::string TNameCharacters::Folded() const
{
    if (m_ascii)
        return FoldedCharacter(m_bytes);
    // Characters that stand alone fold as a run: nothing composes with them. Any
    // other character is folded on its own, as the finder cut it.
    QString folded;
    folded.reserve(m_text.size());
    qsizetype run = 0; // where the run of characters that stand alone began
    const auto foldRun = [&](qsizetype end) {
        if (end > run)
            folded += QStringView(m_text).mid(run, end - run).toString().normalized(QString::NormalizationForm_C).toCaseFolded();
    };
    const std::size_t count = Count();
    for (std::size_t i = 0; i < count; ++i) {
        const QStringView c = character(i);
        if (c.size() == 1 && standsAlone(c[0].unicode()))
            continue;
        const qsizetype start = c.data() - m_text.constData();
        foldRun(start);
        folded += foldedCharacter(c);
        run = start + c.size();
    }
    foldRun(m_text.size());
    return folded.toStdString();
}

std::vector<std::string> Characters(std::string_view text)
{
    const TNameCharacters characters(text);
    std::vector<std::string> out;
    out.reserve(characters.Count());
    for (std::size_t i = 0; i < characters.Count(); ++i)
        out.push_back(characters.At(i));
    return out;
}

std::size_t CharacterCount(std::string_view text)
{
    return IsAscii(text) ? text.size() : TNameCharacters(text).Count();
}

std::string DropLeadingCharacters(std::string_view text, std::size_t count)
{
    if (IsAscii(text))
        return std::string(text.substr(std::min(count, text.size())));
    return TNameCharacters(text).From(count);
}

std::string FoldedCharacter(std::string_view character)
{
    if (IsAscii(character)) {
        std::string out(character);
        for (char& ch : out)
            if (ch >= 'A' && ch <= 'Z')
                ch = static_cast<char>(ch - 'A' + 'a');
        return out;
    }
    return DecodeName(character).normalized(QString::NormalizationForm_C).toCaseFolded().toStdString();
}

std::string FoldedText(std::string_view text)
{
    if (IsAscii(text))
        return FoldedCharacter(text);
    return TNameCharacters(text).Folded();
}

std::size_t CommonLeadingCharacters(const std::vector<TNameCharacters>& names)
{
    if (names.empty())
        return 0;
    const TNameCharacters& first = names[0];
    std::size_t len = first.Count();
    for (std::size_t k = 1; k < names.size() && len > 0; ++k) {
        const TNameCharacters& name = names[k];
        const std::size_t n = std::min(len, name.Count());
        std::size_t i = 0;
        while (i < n && name.SameFolded(i, first, i))
            ++i;
        len = i;
    }
    return len;
}

std::size_t CommonLeadingLength(const std::vector<std::string>& names)
{
    std::vector<TNameCharacters> characters;
    characters.reserve(names.size());
    for (const std::string& name : names)
        characters.emplace_back(name);
    return CommonLeadingCharacters(characters);
}

bool SameTextFolded(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return foldUpper(static_cast<unsigned char>(x)) == foldUpper(static_cast<unsigned char>(y));
           });
}

std::string FoldedUpper(std::string_view text)
{
    std::string out(text);
    for (char& ch : out)
        ch = static_cast<char>(foldUpper(static_cast<unsigned char>(ch)));
    return out;
}
