/*
 * Checks the conversion between local paths and file URIs in both directions. FileUri must
 * percent-encode every byte except unreserved characters and the slash, and FilePathFromUri must
 * give the path back. The reader must accept only local file URIs and must refuse any URI with a
 * broken escape.
 */
#include "FileUri.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

// One two-way case: path must encode to exactly uri, and uri must decode back to path; name labels
// failures through SCOPED_TRACE.
struct UriCase {
    const char* name;
    std::string path;
    const char* uri;
};

// path is nullopt where the URI must be refused rather than read.
struct ReadCase {
    const char* uri;
    std::optional<std::string> path;
};

} // namespace

TEST(FileUri, EncodesEveryByteButUnreservedLettersAndTheDelimiter)
{
    const UriCase cases[] = {
        { "plain", "/music/a.mp3", "file:///music/a.mp3" },
        { "the root", "/", "file:///" },
        { "blanks and reserved characters", "/a b/#1?%.mp3", "file:///a%20b/%231%3F%25.mp3" },
        { "unreserved marks stay", "/x-y_z.~/", "file:///x-y_z.~/" },
        { "UTF-8 bytes", "/Caf\xC3\xA9", "file:///Caf%C3%A9" },
        { "bytes that are not UTF-8", "/Caf\xE9\xFF", "file:///Caf%E9%FF" },
        { "sub-delimiters", "/a+b,c;d=e&f'g(h)!$*@:", "file:///a%2Bb%2Cc%3Bd%3De%26f%27g%28h%29%21%24%2A%40%3A" },
    };
    for (const UriCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileUri(c.path), c.uri);
        // Each case is checked both ways, so the table also asserts that decoding inverts encoding
        // for these paths.
        EXPECT_EQ(FilePathFromUri(c.uri), c.path);
    }
}

TEST(FileUri, EveryByteComesBackAsItWas)
{
    std::string path = "/";
    // The loop starts at 1 because the reader refuses %00, as the last read case shows.
    for (int b = 1; b < 256; ++b)
        path += static_cast<char>(b);
    EXPECT_EQ(FilePathFromUri(FileUri(path)), path);
}

TEST(FileUri, ReadsOnlyLocalFileUris)
{
    // Scheme and host match without regard to case, and only an empty host or localhost counts as
    // local. %2f and %2F decode to a slash, and query and fragment are dropped. A truncated,
    // non-hex or zero escape refuses the whole URI.
    const ReadCase cases[] = {
        { "file:///a/b", "/a/b" },
        { "FILE:///a/b", "/a/b" },
        { "file://localhost/a/b", "/a/b" },
        { "file://LocalHost/a/b", "/a/b" },
        { "file:///a%2fb%2F", "/a/b/" },
        { "file:///a?query#fragment", "/a" },
        { "file:///a#fragment", "/a" },
        { "file://other/a", std::nullopt },
        { "file://localhostx/a", std::nullopt },
        { "http://localhost/a", std::nullopt },
        { "file:/a", std::nullopt },
        { "file://", std::nullopt },
        { "/a/b", std::nullopt },
        { "", std::nullopt },
        { "file:///a%", std::nullopt },
        { "file:///a%4", std::nullopt },
        { "file:///a%G0", std::nullopt },
        { "file:///a%00b", std::nullopt },
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(FilePathFromUri(c.uri), c.path);
    }
}
