#pragma once
// Rules that turn play-list paths into order and names. Paths are byte strings and
// the play-list order is an order of bytes: only the ASCII letters are folded,
// every other byte stands for itself. Names are text: a name's bytes are decoded
// (NameText.h) before any rule looks at its letters, and the names made here are
// UTF-8, so that the lists show them as they are.
#include <cstddef>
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
// letter case ignored.
std::string FoldedText(std::string_view text);

// The number of Characters of the longest text that every name begins with,
// characters compared folded.
std::size_t CommonLeadingLength(const std::vector<std::string>& names);

// a and b equal with the ASCII letters folded.
bool SameTextFolded(std::string_view a, std::string_view b);

// a with the ASCII letters a-z turned to A-Z.
std::string FoldedUpper(std::string_view text);
