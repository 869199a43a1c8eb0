// libFuzzer target for TID3v1.
#include "FuzzFile.h"
#include "ID3v1.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TID3v1 tag;
    const bool loaded = tag.LoadFromFile(WriteFuzzInput(data, size));
    // Loading succeeds exactly when the input has at least 128 bytes, the fixed size of an ID3v1
    // block.
    FUZZ_CHECK(loaded == (size >= 128));
    FUZZ_CHECK(tag.Title.size() <= 30 && tag.Artist.size() <= 30 && tag.Album.size() <= 30);
    FUZZ_CHECK(tag.Year.size() <= 4 && tag.Comment.size() <= 30);
    FUZZ_CHECK(tag.TagVersion == 1 || tag.TagVersion == 2);
    // Without a tag, every field keeps its reset value, with 255 as the genre.
    if (!tag.TagFound)
        FUZZ_CHECK(tag.Title.empty() && tag.GenreId == 255 && tag.Track == 0);
    // Version 1 has no track byte, so Track stays 0.
    if (tag.TagVersion == 1)
        FUZZ_CHECK(tag.Track == 0);
    return 0;
}
