/*
 * Computes the display forms of album and song names and the character-wise trims of name lists.
 * Each rule takes a byte path when the text is pure ASCII; otherwise it decodes the text with
 * DecodeName or NameToUtf8 and works on the grapheme clusters that Characters returns. Characters
 * underlies CharacterCount, DropLeadingCharacters, FoldedText and CommonLeadingLength, and
 * CommonLeadingLength drives both trims, so every count passed between them is in characters, not
 * bytes. Folding lower-cases ASCII and applies NFC then case folding elsewhere, so composed and
 * decomposed letters in any letter case compare equal.
 */
#include "NameRulesReference.h"

#include "NameText.h"
#include "PathRules.h"

#include <QChar>
#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace reference {

namespace {

constexpr unsigned char foldUpper(unsigned char c)
{
    // Only a to z change; every other byte, including those above 127, passes through unchanged,
    // which lets the ASCII branch of CommonLeadingLength compare case-blind.
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

constexpr bool isAsciiLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Combining marks are found by their Unicode category so that TitleCase can treat each one as part
// of the character before it.
bool isMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}

// TitleCase of a text of ASCII alone, in place.
void titleCaseAscii(std::string& text)
{
    // Lower-casing everything first means only word starts end up upper-case, so "deep BLUE"
    // becomes "Deep Blue".
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A word starts at any letter not preceded by a letter, so digits and punctuation start
        // words: "2nd" gives "2Nd" and "don't" gives "Don'T".
        if (c >= 'a' && c <= 'z' && (i == 0 || !isAsciiLetter(static_cast<unsigned char>(text[i - 1]))))
            text[i] = static_cast<char>(foldUpper(c));
    }
}

} // namespace

std::string TitleCase(std::string_view text)
{
    if (IsAscii(text)) {
        std::string out(text);
        titleCaseAscii(out);
        return out;
    }

    // Casing runs on whole code points, so letters outside the BMP, such as Deseret, are cased
    // whole rather than as surrogate halves.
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

std::string AlbumDisplayName(std::string_view path)
{
    std::string_view folder = ::FolderPart(path);
    if (folder.size() > 1) // the root "/" keeps its delimiter
        folder.remove_suffix(1);
    // Underscores become spaces before casing, so each underscore-separated part starts a word:
    // "deep_blue" gives "Deep Blue".
    return TitleCase(::UnderscoresToSpaces(NameToUtf8(folder)));
}

std::string SongDisplayName(std::string_view fileName)
{
    if (IsAscii(fileName)) {
        // The steps below in one string: a list of 65,535 names is named at once.
        const std::size_t dot = fileName.rfind('.');
        if (dot == std::string_view::npos)
            return std::string();
        // The name ends at the first occurrence of the last extension. For "live_at.mp3club.mp3"
        // the suffix is ".mp3", first found at index 7, leaving "live_at".
        std::string name(fileName.substr(0, fileName.find(fileName.substr(dot))));
        std::replace(name.begin(), name.end(), '_', ' ');
        titleCaseAscii(name);
        return name;
    }
    const std::string decoded = NameToUtf8(fileName);
    const std::string_view text = decoded;
    const std::size_t dot = text.rfind('.');
    std::string_view name;
    // Without a dot, name stays empty and the result is an empty string, as in the ASCII branch.
    if (dot != std::string_view::npos) {
        // The extension's first occurrence may lie before the real one: "a.mp3.mp3" -> "a".
        name = text.substr(0, text.find(text.substr(dot)));
    }
    return TitleCase(::UnderscoresToSpaces(name));
}

std::vector<std::string> Characters(std::string_view text)
{
    std::vector<std::string> characters;
    // ASCII text needs no decoding, because each byte is one character.
    if (IsAscii(text)) {
        characters.reserve(text.size());
        for (const char c : text)
            characters.emplace_back(1, c);
        return characters;
    }
    const QString decoded = DecodeName(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, decoded);
    qsizetype start = 0;
    // toNextBoundary yields -1 once the text is exhausted, which ends the loop; an empty text
    // gives no characters.
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        // A boundary between a high and a low surrogate is passed over, so start stays put and the
        // piece runs on to the next boundary.
        if (end < decoded.size() && decoded[end - 1].isHighSurrogate() && decoded[end].isLowSurrogate())
            continue; // the one change: a code point is never cut in two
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
    // The count is clamped so that a count past the end yields an empty string.
    if (IsAscii(text))
        return std::string(text.substr(std::min(count, text.size())));
    const std::vector<std::string> characters = Characters(text);
    std::string rest;
    // Because the loop starts at count, a count past the last character yields an empty string.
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
    // NFC comes first, so e followed by a combining acute folds to the same bytes as a composed é.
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
    // Lengths are counted in bytes only when every name is ASCII; a single non-ASCII name sends
    // all of them through Characters.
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
            // For example, "Track01" and "TRACK02" agree for 6 folded bytes, so len becomes 6. len
            // only shrinks, and the loop stops once it reaches 0.
            len = i;
        }
        return len;
    }

    // The first name's folded characters are computed once, and each other name is compared
    // against them character by character.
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

void TrimAlbumNames(std::vector<std::string>& names)
{
    // common counts characters of the first name; an empty list returns before any name is read.
    const std::size_t common = CommonLeadingLength(names);
    if (names.empty())
        return;
    const std::vector<std::string> leading = Characters(names[0]);
    std::size_t cut = 0;
    // cut lands just after the last delimiter inside the common lead, so only whole folder names
    // are dropped, and a lead with no delimiter leaves the names untouched.
    for (std::size_t i = 0; i < common && i < leading.size(); ++i)
        if (leading[i].size() == 1 && leading[i][0] == PathDelimiter)
            cut = i + 1;
    if (cut == 0)
        return;
    for (std::string& name : names)
        name = DropLeadingCharacters(name, cut);
}

bool TrimSongNameList(std::vector<std::string>& names)
{
    const std::size_t common = CommonLeadingLength(names);
    // With fewer than two common characters there is nothing to trim, because one shared character
    // is always kept.
    if (common < 2)
        return false;
    bool allSame = true;
    for (const std::string& name : names)
        if (CharacterCount(name) != common) {
            allSame = false;
            break;
        }
    if (allSame)
        return false;
    for (std::string& name : names)
        name = DropLeadingCharacters(name, common - 1);
    return true;
}

} // namespace reference
