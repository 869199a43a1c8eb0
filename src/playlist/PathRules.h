#pragma once
// Rules that turn play-list paths into order and names. Paths are byte strings:
// only the ASCII letters are folded, every other byte stands for itself.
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

// Lower-cases A-Z, then upper-cases every a-z that starts the text or follows a
// byte that is not an ASCII letter: "deep BLUE sea" -> "Deep Blue Sea".
std::string TitleCase(std::string_view text);

std::string UnderscoresToSpaces(std::string_view text);

// Everything up to and including the last delimiter; empty when there is none.
std::string_view FolderPart(std::string_view path);

// Everything after the last delimiter.
std::string_view FileNamePart(std::string_view path);

// The album name of a file: its folder without the trailing delimiter (the root
// keeps it), underscores as spaces, title case. "/MUSIC/deep_blue/x.mp3" -> "/Music/Deep Blue".
std::string AlbumDisplayName(std::string_view path);

// The song name of a file name: the text before the first occurrence of its
// extension, underscores as spaces, title case. "01_first_light.mp3" -> "01 First Light".
std::string SongDisplayName(std::string_view fileName);

// Length of the longest text that every name begins with, ASCII letters folded.
std::size_t CommonLeadingLength(const std::vector<std::string>& names);

// a and b equal with the ASCII letters folded.
bool SameTextFolded(std::string_view a, std::string_view b);

// a with the ASCII letters a-z turned to A-Z.
std::string FoldedUpper(std::string_view text);
