#pragma once
// Rules that turn play-list paths into order and names. Paths are byte strings and
// the play-list order is an order of bytes: only the ASCII letters are folded,
// every other byte stands for itself. Names are text: a name's bytes are decoded
// (NameText.h) before any rule looks at its letters, and the names made here are
// UTF-8, so that the lists show them as they are.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The folder delimiter of play-list paths.
inline constexpr char PathDelimiter = '/';

// Play-list order: fewer delimiters first, then the text with a-z folded to A-Z.
// The delimiter ranks as code 92, so a folder "Abc" sorts before the files below
// a sibling folder "Ab". Returns negative, zero or positive.
int ComparePaths(std::string_view a, std::string_view b);

// Sorts paths into play-list order. Paths that compare equal (they differ at most
// in letter case) are left in byte order, so the result does not depend on the input order.
void SortPaths(std::vector<std::string>& paths);

// The text decoded as a name (DecodeName), every letter lower-cased, then every
// letter that starts the text or follows a character that is not a letter put in
// title case: "deep BLUE sea" -> "Deep Blue Sea", "björk" -> "Björk", "ÉCOLE" ->
// "École". Letters are letters in any script; a combining mark belongs to the
// letter before it ("e" + U+0301 + "cole" -> "E" + U+0301 + "cole"). Digits,
// blanks and punctuation start a new word: "2nd try" -> "2Nd Try". UTF-8 out.
std::string TitleCase(std::string_view text);

std::string UnderscoresToSpaces(std::string_view text);

// Everything up to and including the last delimiter; empty when there is none.
std::string_view FolderPart(std::string_view path);

// Everything after the last delimiter.
std::string_view FileNamePart(std::string_view path);

// The album name of a file: its folder without the trailing delimiter (the root
// keeps it), decoded, underscores as spaces, title case, in UTF-8.
// "/MUSIC/deep_blue/x.mp3" -> "/Music/Deep Blue".
std::string AlbumDisplayName(std::string_view path);

// The song name of a file name: the file name decoded, the text before the first
// occurrence of its extension, underscores as spaces, title case, in UTF-8.
// "01_first_light.mp3" -> "01 First Light".
std::string SongDisplayName(std::string_view fileName);

// The characters of a text, each as its UTF-8 text. A character is what a reader
// takes for one: a letter with the combining marks that follow it, a Hangul
// syllable of separate jamo, and so on. Text that is not valid UTF-8 is decoded
// as a name first. In a text of ASCII alone every byte is a character.
std::vector<std::string> Characters(std::string_view text);

// The number of Characters of the text.
std::size_t CharacterCount(std::string_view text);

// The text without its first count Characters, in UTF-8.
std::string DropLeadingCharacters(std::string_view text, std::size_t count);

// A character with its letter case folded, for comparisons: "A" and "a" give the
// same, as do "É", "é" and "e" + U+0301.
std::string FoldedCharacter(std::string_view character);

// The whole text folded character by character, for comparisons of names with
// letter case ignored: the FoldedCharacter of each of its Characters, in a row.
std::string FoldedText(std::string_view text);

// A text cut into its Characters once, for the rules that count, compare and cut
// them: a text of ASCII alone is looked at in place (it must outlive this), any
// other is decoded once and its characters found once.
class TNameCharacters {
public:
    explicit TNameCharacters(std::string_view text);

    std::size_t Count() const;
    // Character i is the path delimiter alone.
    bool IsDelimiter(std::size_t i) const;
    // Character i of this text and character j of other are the same when folded
    // (FoldedCharacter).
    bool SameFolded(std::size_t i, const TNameCharacters& other, std::size_t j) const;
    // Character i, in UTF-8.
    std::string At(std::size_t i) const;
    // The text from character i on, in UTF-8; empty from Count() on.
    std::string From(std::size_t i) const;
    // FoldedText of the text.
    std::string Folded() const;

private:
    QStringView character(std::size_t i) const;

    bool m_ascii;
    std::string_view m_bytes; // the text, when it is ASCII
    QString m_text;           // else the text decoded
    // Where each character begins in m_text, then where the last one ends; empty
    // when every UTF-16 unit of m_text is a character of its own.
    std::vector<std::uint32_t> m_starts;
};

// The number of characters of the longest text that every name begins with,
// characters compared folded.
std::size_t CommonLeadingLength(const std::vector<std::string>& names);
std::size_t CommonLeadingCharacters(const std::vector<TNameCharacters>& names);

// a and b equal with the ASCII letters folded.
bool SameTextFolded(std::string_view a, std::string_view b);

// a with the ASCII letters a-z turned to A-Z.
std::string FoldedUpper(std::string_view text);
