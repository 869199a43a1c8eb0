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

    std::u32string code = DecodeName(text).toStdU32String();
    for (char32_t& c : code)
        c = QChar::toLower(c);
    bool afterLetter = false;
    for (char32_t& c : code) {
        if (isMark(c))
            continue; // part of the character before it
        const bool letter = QChar::isLetter(c);
        if (letter && !afterLetter)
            c = QChar::toTitleCase(c);
        afterLetter = letter;
    }
    return QString::fromStdU32String(code).toStdString();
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

std::vector<std::string> Characters(std::string_view text)
{
    std::vector<std::string> characters;
    if (IsAscii(text)) {
        characters.reserve(text.size());
        for (const char c : text)
            characters.emplace_back(1, c);
        return characters;
    }
    const QString decoded = DecodeName(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, decoded);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        characters.push_back(QStringView(decoded).mid(start, end - start).toString().toStdString());
        start = end;
    }
    return characters;
}

std::size_t CharacterCount(std::string_view text)
{
    return IsAscii(text) ? text.size() : Characters(text).size();
}

std::string DropLeadingCharacters(std::string_view text, std::size_t count)
{
    if (IsAscii(text))
        return std::string(text.substr(std::min(count, text.size())));
    const std::vector<std::string> characters = Characters(text);
    std::string rest;
    for (std::size_t i = count; i < characters.size(); ++i)
        rest += characters[i];
    return rest;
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
    std::string out;
    for (const std::string& character : Characters(text))
        out += FoldedCharacter(character);
    return out;
}

std::size_t CommonLeadingLength(const std::vector<std::string>& names)
{
    if (names.empty())
        return 0;
    if (std::all_of(names.begin(), names.end(), [](const std::string& name) { return IsAscii(name); })) {
        const std::string& first = names[0];
        std::size_t len = first.size();
        for (std::size_t k = 1; k < names.size() && len > 0; ++k) {
            const std::string& s = names[k];
            const std::size_t n = std::min(len, s.size());
            std::size_t i = 0;
            while (i < n
                && foldUpper(static_cast<unsigned char>(s[i])) == foldUpper(static_cast<unsigned char>(first[i])))
                ++i;
            len = i;
        }
        return len;
    }

    std::vector<std::string> first = Characters(names[0]);
    for (std::string& character : first)
        character = FoldedCharacter(character);
    std::size_t len = first.size();
    for (std::size_t k = 1; k < names.size() && len > 0; ++k) {
        const std::vector<std::string> characters = Characters(names[k]);
        const std::size_t n = std::min(len, characters.size());
        std::size_t i = 0;
        while (i < n && FoldedCharacter(characters[i]) == first[i])
            ++i;
        len = i;
    }
    return len;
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
