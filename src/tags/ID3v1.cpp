#include "ID3v1.h"

#include "TagFile.h"
#include "TextTrim.h"

#include <cstring>
#include <string_view>

namespace {

constexpr std::int64_t kTagSize = 128;

// Tag layout: "TAG", then the fields at these offsets.
constexpr std::size_t kTitle = 3, kArtist = 33, kAlbum = 63, kYear = 93, kComment = 97;
constexpr std::size_t kV11Zero = 125, kV11Track = 126, kGenre = 127;

std::string Field(const unsigned char* tag, std::size_t offset, std::size_t length)
{
    return tagtext::TrimRight(std::string_view(reinterpret_cast<const char*>(tag) + offset, length));
}

} // namespace

void TID3v1::Clear()
{
    TagFound = false;
    TagVersion = 1;
    Title.clear();
    Artist.clear();
    Album.clear();
    Year.clear();
    Comment.clear();
    Track = 0;
    GenreId = 255;
}

bool TID3v1::LoadFromFile(const std::string& path)
{
    TTagFile file(path);
    return LoadFromFile(file);
}

bool TID3v1::LoadFromFile(TTagFile& file)
{
    Clear();
    const std::int64_t length = file.Length();
    if (!file.IsOpen() || length < kTagSize)
        return false;
    unsigned char tag[kTagSize];
    if (file.ReadAt(length - kTagSize, tag, sizeof tag) != kTagSize)
        return false;

    if (std::memcmp(tag, "TAG", 3) != 0)
        return true;
    TagFound = true;
    // ID3v1.1 keeps the track in the last comment byte, marked by a zero (or,
    // as some writers do, a blank) in the byte before it.
    if ((tag[kV11Zero] == 0 && tag[kV11Track] != 0) || (tag[kV11Zero] == 0x20 && tag[kV11Track] != 0x20))
        TagVersion = 2;
    else
        TagVersion = 1;

    Title = Field(tag, kTitle, 30);
    Artist = Field(tag, kArtist, 30);
    Album = Field(tag, kAlbum, 30);
    Year = Field(tag, kYear, 4);
    if (TagVersion == 1) {
        Comment = Field(tag, kComment, 30);
    } else {
        Comment = Field(tag, kComment, 28);
        Track = tag[kV11Track];
    }
    GenreId = tag[kGenre];
    return true;
}
