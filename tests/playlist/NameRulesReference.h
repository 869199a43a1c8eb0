#pragma once
// The album and song name rules as they stood when every character was a string of
// its own and each rule found the characters anew: the reference that the name
// rules' tests compare the program's output with, name by name. One fault is
// mended in it as in the rules: Qt's character finder could cut an emoji after some
// Indic letters in two halves of a surrogate pair, which showed as "??".
#include <string>
#include <string_view>
#include <vector>

namespace reference {

std::string TitleCase(std::string_view text);
std::string AlbumDisplayName(std::string_view path);
std::string SongDisplayName(std::string_view fileName);
std::vector<std::string> Characters(std::string_view text);
std::size_t CharacterCount(std::string_view text);
std::string DropLeadingCharacters(std::string_view text, std::size_t count);
std::string FoldedCharacter(std::string_view character);
std::string FoldedText(std::string_view text);
std::size_t CommonLeadingLength(const std::vector<std::string>& names);
// The album names' trim: the common folder of the names dropped from each.
void TrimAlbumNames(std::vector<std::string>& names);
// The song names' trim; true when the names changed.
bool TrimSongNameList(std::vector<std::string>& names);

} // namespace reference
