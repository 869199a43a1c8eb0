// libFuzzer target for TID3v2.
#include "FuzzFile.h"
#include "ID3v2.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TID3v2 tag;
    const bool loaded = tag.LoadFromFile(WriteFuzzInput(data, size));
    // Loading succeeds exactly for inputs of at least the 10-byte ID3v2 header.
    FUZZ_CHECK(loaded == (size >= 10));
    FUZZ_CHECK(tag.Size >= 0 && tag.Size <= std::int64_t(size));
    // A nonzero size always covers at least that header and never runs past the input.
    FUZZ_CHECK(tag.Size == 0 || tag.Size >= 10);
    // At most 250 bytes of a frame are read; trimming only shortens.
    FUZZ_CHECK(tag.Title.size() <= 250 && tag.Artist.size() <= 250 && tag.Album.size() <= 250);
    FUZZ_CHECK(tag.Year.size() <= 250 && tag.Genre.size() <= 250 && tag.Comment.size() <= 246);
    // Fields are filled only from a version 3 tag of nonzero size; any other input leaves them
    // empty.
    if (tag.TagVersion != 3 || tag.Size == 0)
        FUZZ_CHECK(tag.Title.empty() && tag.Comment.empty() && tag.Track == 0);
    // A tag that is not found leaves size and version at 0.
    if (!tag.TagFound)
        FUZZ_CHECK(tag.Size == 0 && tag.TagVersion == 0);
    return 0;
}
