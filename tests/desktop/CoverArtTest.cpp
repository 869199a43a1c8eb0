// The song's picture: the folder's image by its name rules or the picture inside the
// song (ID3v2 frames built byte by byte; FLAC, Ogg Vorbis and Opus songs made by the
// reference encoders), decoded within bounds and written once into the cache under a
// name made from its source's path and time, and the cache's cleaning.
#include "CoverArt.h"
#include "PictureBytes.h"
#include "ScopedEnv.h"
#include "TagBytes.h"
#include "TempDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <cstdio>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace tagbytes;

namespace {

// Real pictures, told apart by their widths: the pictures of one case each have a
// width of their own.
Bytes Jpeg(int width)
{
    return PictureBytes("JPG", width, 6, Qt::blue);
}
Bytes Png(int width)
{
    return PictureBytes("PNG", width, 6, Qt::red);
}

// An ID3v2.2 PIC frame's content: text encoding, a three-letter format, picture type,
// description, the picture.
Bytes PicContent(char type, std::string_view format, std::string_view picture)
{
    return Bytes(1, kLatin1) + Bytes(format) + type + "a picture" + '\0' + Bytes(picture);
}

// Markers of special entries among a case's folder files.
const Bytes kMakeFolder = "<folder>";
const Bytes kDanglingLink = "<dangling link>";

struct LookupCase {
    const char* name;
    // Files of the album's folder, by name; the song "01 Song.mp3" is added.
    std::vector<std::pair<std::string, Bytes>> files;
    // The song's ID3v2 tag (empty: none); silent audio follows it.
    Bytes tag;
    // The file the picture comes from ("01 Song.mp3" for the tag's picture, empty
    // for none) and the picture.
    std::string source;
    Bytes picture;
};

const char* const kSong = "01 Song.mp3";

std::vector<LookupCase> LookupCases()
{
    const Bytes embedded = Id3v2Tag(3, FrameV23("APIC", ApicContent(kFrontCover, "image/jpeg", Jpeg(10))));
    return {
        { "cover.jpg among other images", { { "back.jpg", Jpeg(11) }, { "cover.jpg", Jpeg(12) } }, {},
            "cover.jpg", Jpeg(12) },
        { "the name in capitals", { { "COVER.JPG", Jpeg(13) }, { "x.png", Png(14) } }, {}, "COVER.JPG",
            Jpeg(13) },
        { "the name in mixed case with .jpeg", { { "Folder.JpEg", Jpeg(15) }, { "x.png", Png(14) } }, {},
            "Folder.JpEg", Jpeg(15) },
        { "cover comes before every other name, whatever its extension",
            { { "albumart.jpg", Jpeg(16) }, { "album.jpg", Jpeg(17) }, { "front.jpg", Jpeg(18) },
                { "folder.jpg", Jpeg(19) }, { "cover.png", Png(20) } },
            {}, "cover.png", Png(20) },
        { "folder before front, album and albumart",
            { { "albumart.jpg", Jpeg(16) }, { "album.jpg", Jpeg(17) }, { "front.png", Png(21) },
                { "Folder.png", Png(22) } },
            {}, "Folder.png", Png(22) },
        { "front before album and albumart",
            { { "albumart.jpg", Jpeg(16) }, { "Album.jpg", Jpeg(17) }, { "FRONT.jpeg", Jpeg(18) } },
            {}, "FRONT.jpeg", Jpeg(18) },
        { "album before albumart", { { "albumart.jpg", Jpeg(16) }, { "album.png", Png(23) } }, {},
            "album.png", Png(23) },
        { "albumart alone among others", { { "albumart.png", Png(24) }, { "scan.jpg", Jpeg(25) } }, {},
            "albumart.png", Png(24) },
        { ".jpg before .jpeg before .png of one name",
            { { "cover.png", Png(26) }, { "cover.jpeg", Jpeg(27) }, { "cover.jpg", Jpeg(28) } }, {},
            "cover.jpg", Jpeg(28) },
        { ".jpeg before .png of one name", { { "cover.png", Png(26) }, { "cover.jpeg", Jpeg(27) } }, {},
            "cover.jpeg", Jpeg(27) },
        { "the folder's only image, whatever its name", { { "Scan 01.JPG", Jpeg(25) }, { "notes.txt", "notes" } },
            embedded, "Scan 01.JPG", Jpeg(25) },
        { "the only image with a name that is not UTF-8", { { "\xE9t\xE9.png", Png(29) } }, {}, "\xE9t\xE9.png",
            Png(29) },
        { "a hidden image does not count", { { ".cover.jpg", Jpeg(30) }, { "booklet.png", Png(31) } }, {},
            "booklet.png", Png(31) },
        { "several images, none named: the tag's picture", { { "a.jpg", Jpeg(32) }, { "b.png", Png(33) } }, embedded,
            kSong, Jpeg(10) },
        { "several images, none named, no tag: none", { { "a.jpg", Jpeg(32) }, { "b.png", Png(33) } }, {}, "", {} },
        { "other kinds of file do not count",
            { { "cover.gif", "GIF89a" }, { "cover.bmp", "BM" }, { "cover.jpg.txt", "text" }, { "jpg", "bytes" } },
            embedded, kSong, Jpeg(10) },
        { "a folder's image wins over the tag's", { { "cover.jpg", Jpeg(12) } }, embedded, "cover.jpg",
            Jpeg(12) },
        { "the tag's front cover before its other pictures", {},
            Id3v2Tag(3,
                FrameV23("APIC", ApicContent(kArtistPicture, "image/png", Png(34)))
                    + FrameV23("APIC", ApicContent(kFrontCover, "image/jpeg", Jpeg(18)))
                    + FrameV23("APIC", ApicContent(kBackCover, "image/jpeg", Jpeg(11)))),
            kSong, Jpeg(18) },
        { "without a front cover the tag's first picture", {},
            Id3v2Tag(3,
                FrameV23("APIC", ApicContent(kBackCover, "image/png", Png(35)))
                    + FrameV23("APIC", ApicContent(kOtherPicture, "image/jpeg", Jpeg(36)))),
            kSong, Png(35) },
        { "an ID3v2.4 tag's picture", {},
            Id3v2Tag(4, FrameV24("APIC", ApicContent(kFrontCover, "image/png", Png(37)))), kSong, Png(37) },
        { "an ID3v2.2 tag's picture", {}, Id3v2Tag(2, FrameV22("PIC", PicContent(kFrontCover, "PNG", Png(38)))),
            kSong, Png(38) },
        { "a front cover that is no picture gives way to one that is", {},
            Id3v2Tag(3,
                FrameV23("APIC", ApicContent(kFrontCover, "image/jpeg", "not a picture"))
                    + FrameV23("APIC", ApicContent(kBackCover, "image/jpeg", Jpeg(11)))),
            kSong, Jpeg(11) },
        { "an unreadable named image gives way to the next name",
            { { "cover.jpg", "not a picture at all" }, { "folder.png", Png(22) } }, {}, "folder.png",
            Png(22) },
        { "a named image that is a JPEG by its first bytes alone gives way to the next name",
            { { "cover.jpg", Bytes("\xFF\xD8\xFF\xE0", 4) + "nothing more" }, { "folder.png", Png(22) } }, {},
            "folder.png", Png(22) },
        { "a folder called cover.jpg gives way to the next name",
            { { "cover.jpg", kMakeFolder }, { "front.jpg", Jpeg(18) } }, {}, "front.jpg", Jpeg(18) },
        { "a named image whose link leads nowhere gives way to the tag", { { "cover.jpg", kDanglingLink } }, embedded,
            kSong, Jpeg(10) },
        { "an unreadable only image gives way to the tag", { { "scan.jpg", "garbage" } }, embedded, kSong,
            Jpeg(10) },
        { "an empty named image gives way to the tag", { { "folder.jpg", "" } }, embedded, kSong, Jpeg(10) },
        { "no image and no tag: none", { { "notes.txt", "notes" } }, {}, "", {} },
        { "a tag without pictures: none", {}, Id3v2Tag(3, FrameV23("TIT2", TextContent(kLatin1, "Title"))), "", {} },
        { "a tag whose only picture is unreadable: none", {},
            Id3v2Tag(3, FrameV23("APIC", ApicContent(kFrontCover, "image/jpeg", "GIF89a not taken"))), "", {} },
    };
}

struct timespec ModificationTime(const std::string& path)
{
    struct stat st { };
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mtim;
}

void SetModificationTime(const std::string& path, std::time_t seconds, long nanoseconds = 0)
{
    const struct timespec times[2] = { { seconds, nanoseconds }, { seconds, nanoseconds } };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::set<std::string> FilesIn(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
                names.insert(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

std::string ExpectedCacheName(const std::string& source, TPictureType type)
{
    const struct timespec mtime = ModificationTime(source);
    return CoverArtCacheName(source, mtime.tv_sec, mtime.tv_nsec, type);
}

} // namespace

TEST(CoverArt, PictureTypesAreKnownByTheirFirstBytes)
{
    const struct {
        Bytes bytes;
        TPictureType type;
    } cases[] = {
        { Bytes("\xFF\xD8\xFF\xE0", 4), TPictureType::Jpeg },
        { Bytes("\xFF\xD8\xFF", 3), TPictureType::Jpeg },
        { Bytes("\x89PNG\r\n\x1A\nx", 9), TPictureType::Png },
        { Jpeg(8), TPictureType::Jpeg },
        { Png(8), TPictureType::Png },
        { Bytes("\xFF\xD8", 2), TPictureType::None },
        { Bytes("\x89PNG\r\n\x1A", 7), TPictureType::None },
        { "GIF89a", TPictureType::None },
        { "BM", TPictureType::None },
        { "", TPictureType::None },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PictureType(c.bytes), c.type) << c.bytes;
}

TEST(CoverArt, FindsThePictureOfEachFolderAndCachesItUnderItsSourcesName)
{
    for (const LookupCase& c : LookupCases()) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const std::string album = dir.mkdir("Music/Album");
        for (const auto& [name, bytes] : c.files) {
            const std::string path = album + '/' + name;
            if (bytes == kMakeFolder)
                dir.mkdir("Music/Album/" + name);
            else if (bytes == kDanglingLink)
                ASSERT_EQ(::symlink((album + "/gone.jpg").c_str(), path.c_str()), 0);
            else
                dir.write("Music/Album/" + name, bytes);
        }
        const std::string song = dir.write(std::string("Music/Album/") + kSong, c.tag + SilentFrames(8));
        const std::string cache = dir.at("cache/zkamp/art");

        const std::string found = FindCoverArt(song, cache);
        if (c.source.empty()) {
            EXPECT_EQ(found, "");
            EXPECT_TRUE(FilesIn(cache).empty());
            continue;
        }
        const std::string source = album + '/' + c.source;
        EXPECT_EQ(found, cache + '/' + ExpectedCacheName(source, PictureType(c.picture)));
        EXPECT_TRUE(SamePicture(readFile(found), c.picture));
        // The picture and nothing else: no half-written file stays behind.
        EXPECT_EQ(FilesIn(cache), std::set<std::string> { found.substr(cache.size() + 1) });
    }
}

TEST(CoverArt, FolderCandidatesComeInTheOrderTheyAreTried)
{
    const TempDir dir;
    const std::string album = dir.mkdir("A");
    for (const char* name :
        { "albumart.PNG", "z.jpg", "Cover.jpg", "cover.JPG", "front.jpeg", "folder.png", "Folder.jpg" })
        dir.write(std::string("A/") + name, Jpeg(8));
    // Names that differ only in case come in the order of their bytes.
    EXPECT_EQ(FolderImageCandidates(album),
        (std::vector<std::string> { album + "/Cover.jpg", album + "/cover.JPG", album + "/Folder.jpg",
            album + "/folder.png", album + "/front.jpeg", album + "/albumart.PNG" }));
    EXPECT_TRUE(FolderImageCandidates(dir.at("missing")).empty());
}

TEST(CoverArt, EmbeddedPicturesOfAMissingOrUntaggedFileAreNone)
{
    const TempDir dir;
    for (const char* name : { "missing.mp3", "missing.flac", "missing.ogg", "missing.opus" })
        EXPECT_TRUE(EmbeddedPictures(dir.at(name)).empty()) << name;
    EXPECT_TRUE(EmbeddedPictures(dir.write("plain.mp3", SilentFrames(8))).empty());
    for (const char* name : { "garbage.mp3", "garbage.flac", "garbage.ogg", "garbage.oga", "garbage.opus" })
        EXPECT_TRUE(EmbeddedPictures(dir.write(name, Bytes(3000, '\x55'))).empty()) << name;
}

TEST(CoverArt, TheCacheNameIsStableForAPathAndTimeAndChangesWithEither)
{
    const std::string name = CoverArtCacheName("/music/a/cover.jpg", 1700000000, 5, TPictureType::Jpeg);
    ASSERT_EQ(name.size(), 20u);
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 16u);
    EXPECT_EQ(name.substr(16), ".jpg");
    EXPECT_EQ(CoverArtCacheName("/music/a/cover.jpg", 1700000000, 5, TPictureType::Jpeg), name);
    EXPECT_EQ(CoverArtCacheName("/music/a/cover.jpg", 1700000000, 5, TPictureType::Png), name.substr(0, 16) + ".png");

    std::set<std::string> names { name.substr(0, 16) };
    for (const auto& other : {
             CoverArtCacheName("/music/a/cover.jpg", 1700000001, 5, TPictureType::Jpeg),
             CoverArtCacheName("/music/a/cover.jpg", 1700000000, 6, TPictureType::Jpeg),
             CoverArtCacheName("/music/b/cover.jpg", 1700000000, 5, TPictureType::Jpeg),
             CoverArtCacheName("/music/a/Cover.jpg", 1700000000, 5, TPictureType::Jpeg),
             CoverArtCacheName("/music/a/cover.jpg\xE9", 1700000000, 5, TPictureType::Jpeg),
             CoverArtCacheName("", 0, 0, TPictureType::Jpeg),
         })
        EXPECT_TRUE(names.insert(other.substr(0, 16)).second) << other;
}

TEST(CoverArt, APictureIsWrittenOnceAndAgainOnlyWhenItsSourceChanges)
{
    const TempDir dir;
    const Bytes firstPicture = Jpeg(10);
    const std::string cover = dir.write("A/cover.jpg", firstPicture);
    const std::string song = dir.write("A/01.mp3", SilentFrames(8));
    const std::string cache = dir.at("cache/art");
    SetModificationTime(cover, 1600000000, 123);

    const std::string first = FindCoverArt(song, cache);
    ASSERT_EQ(first, cache + '/' + CoverArtCacheName(cover, 1600000000, 123, TPictureType::Jpeg));
    EXPECT_TRUE(SamePicture(readFile(first), firstPicture));
    // Read once: a second lookup hands out the cached file as it is, and marks it used.
    const Bytes kept = Jpeg(11);
    dir.write("cache/art/" + first.substr(cache.size() + 1), kept);
    SetModificationTime(first, std::time(nullptr) - 40 * 24 * 3600);
    EXPECT_EQ(FindCoverArt(song, cache), first);
    EXPECT_EQ(readFile(first), kept);
    EXPECT_GE(ModificationTime(first).tv_sec, std::time(nullptr) - 60);

    // The image changed: a new name and the new picture; the old one stays for the
    // cleaning.
    const Bytes secondPicture = Png(12);
    dir.write("A/cover.jpg", secondPicture);
    SetModificationTime(cover, 1600000100, 0);
    const std::string second = FindCoverArt(song, cache);
    EXPECT_EQ(second, cache + '/' + CoverArtCacheName(cover, 1600000100, 0, TPictureType::Png));
    EXPECT_TRUE(SamePicture(readFile(second), secondPicture));
    EXPECT_EQ(FilesIn(cache).size(), 2u);

    // The tag's picture is named after the song, and follows its changes too.
    ::unlink(cover.c_str());
    const Bytes tagPicture = Png(13);
    dir.write(
        "A/01.mp3", Id3v2Tag(3, FrameV23("APIC", ApicContent(kFrontCover, "image/png", tagPicture))) + SilentFrames(8));
    SetModificationTime(song, 1600000200, 0);
    const std::string third = FindCoverArt(song, cache);
    EXPECT_EQ(third, cache + '/' + CoverArtCacheName(song, 1600000200, 0, TPictureType::Png));
    EXPECT_TRUE(SamePicture(readFile(third), tagPicture));
    SetModificationTime(song, 1600000300, 0);
    EXPECT_NE(FindCoverArt(song, cache), third);
}

TEST(CoverArt, WithoutACacheFolderThereIsNoPicture)
{
    const TempDir dir;
    const std::string song = dir.write("A/01.mp3", SilentFrames(8));
    dir.write("A/cover.jpg", Jpeg(8));
    // A file stands where the cache folder would be made.
    dir.write("blocked", "file");
    EXPECT_EQ(FindCoverArt(song, dir.at("blocked/art")), "");
    EXPECT_EQ(FindCoverArt(song, ""), "");
    // A song that is not there has no picture of its own.
    EXPECT_EQ(FindCoverArt(dir.at("B/missing.mp3"), dir.at("cache")), "");
}

TEST(CoverArt, TheCacheFolderFollowsXdgCacheHomeOrTheHomeFolder)
{
    const struct {
        std::optional<std::string> cacheHome;
        std::optional<std::string> home;
        std::string expected;
    } cases[] = {
        { "/x/cache", "/home/u", "/x/cache/zkamp/art" },
        { "/x/cache/", "/home/u", "/x/cache/zkamp/art" },
        { "relative/cache", "/home/u", "/home/u/.cache/zkamp/art" },
        { "", "/home/u", "/home/u/.cache/zkamp/art" },
        { std::nullopt, "/home/u", "/home/u/.cache/zkamp/art" },
        { std::nullopt, "/home/caf\xE9", "/home/caf\xE9/.cache/zkamp/art" },
    };
    for (const auto& c : cases) {
        const ScopedEnv cacheHome("XDG_CACHE_HOME", c.cacheHome);
        const ScopedEnv home("HOME", c.home);
        EXPECT_EQ(CoverArtCacheFolder(), c.expected) << c.cacheHome.value_or("(unset)");
    }
}

TEST(CoverArt, TheCleaningRemovesPicturesUnusedFor30DaysAndNothingElse)
{
    const TempDir dir;
    const std::string cache = dir.mkdir("art");
    const std::time_t now = 1700000000;
    const std::time_t day = 24 * 3600;
    const struct {
        std::string name;
        std::time_t age;
        bool removed;
    } files[] = {
        { CoverArtCacheName("/a/cover.jpg", 1, 0, TPictureType::Jpeg), 31 * day, true },
        { CoverArtCacheName("/b/cover.png", 1, 0, TPictureType::Png), 30 * day + 60, true },
        { CoverArtCacheName("/c/cover.jpg", 1, 0, TPictureType::Jpeg), 29 * day, false },
        { CoverArtCacheName("/d/cover.png", 1, 0, TPictureType::Png), 0, false },
        { ".new-AbC123", 40 * day, true },
        { ".new-XyZ789", 0, false },
        { "notes.txt", 400 * day, false },
        { "0123456789abcdef.gif", 400 * day, false },
        { "0123456789ABCDEF.jpg", 400 * day, false },
    };
    for (const auto& f : files) {
        dir.write("art/" + f.name, f.name);
        SetModificationTime(cache + '/' + f.name, now - f.age);
    }
    const std::string sub = dir.mkdir("art/" + CoverArtCacheName("/e", 1, 0, TPictureType::Jpeg));
    SetModificationTime(sub, now - 400 * day);

    EXPECT_EQ(CleanCoverArtCache(cache, now), 3);
    std::set<std::string> kept { sub.substr(cache.size() + 1) };
    for (const auto& f : files)
        if (!f.removed)
            kept.insert(f.name);
    EXPECT_EQ(FilesIn(cache), kept);
    EXPECT_EQ(CleanCoverArtCache(dir.at("missing"), now), 0);
}

TEST(CoverArt, APictureInUseSurvivesTheCleaning)
{
    const TempDir dir;
    const std::string cache = dir.at("art");
    const Bytes album = Png(9);
    dir.write("A/folder.png", album);
    const std::string song = dir.write("A/01.mp3", SilentFrames(8));
    const std::string cached = FindCoverArt(song, cache);
    ASSERT_FALSE(cached.empty());
    const std::time_t now = std::time(nullptr);
    SetModificationTime(cached, now - 31 * 24 * 3600);
    // Used again: no longer old.
    ASSERT_EQ(FindCoverArt(song, cache), cached);
    EXPECT_EQ(CleanCoverArtCache(cache, now), 0);
    EXPECT_TRUE(SamePicture(readFile(cached), album));
    // Left unused, it goes.
    SetModificationTime(cached, now - 31 * 24 * 3600);
    EXPECT_EQ(CleanCoverArtCache(cache, now), 1);
    EXPECT_TRUE(FilesIn(cache).empty());
}

namespace {

// A picture bomb: a PNG of a few kilobytes whose header says 40000 x 40000 pixels of
// 8-bit RGBA, 6.4 GB once decoded.
Bytes PngBomb()
{
    return PngOfZeros(40000, 40000, 8, 6, 16);
}

// The files of the cache folder that are pictures wider or higher than bound.
std::vector<std::string> LargerThan(const std::string& cache, int bound)
{
    std::vector<std::string> larger;
    for (const std::string& name : FilesIn(cache)) {
        const QImage image = DecodedPicture(readFile(cache + '/' + name));
        if (image.isNull() || image.width() > bound || image.height() > bound)
            larger.push_back(name);
    }
    return larger;
}

} // namespace

// Pictures beyond the bounds (more than 4,096 pixels a side, more than 64 MB of pixels
// decoded), whatever their files weigh, are taken as no picture: never decoded, never
// cached. The next image, or the picture inside the song, is looked for instead.
TEST(CoverArt, APictureBeyondTheBoundsCountsAsNone)
{
    const Bytes bomb = PngBomb();
    ASSERT_LT(bomb.size(), 10000u);
    const struct {
        const char* name;
        Bytes picture;
        const char* file;
    } cases[] = {
        { "a PNG saying 40000 x 40000 pixels, in a few kilobytes", bomb, "folder.png" },
        { "a whole PNG of 40000 x 40000 pixels of one bit", PngOfZeros(40000, 40000, 1, 0), "cover.png" },
        { "4,097 pixels wide", PngOfZeros(4097, 8, 8, 2), "cover.png" },
        { "4,097 pixels high", PngOfZeros(8, 4097, 8, 2), "front.png" },
        { "a JPEG saying 40000 x 40000 pixels", JpegSaying(Jpeg(16), 40000, 40000), "cover.jpg" },
        { "a JPEG saying 4,097 pixels high", JpegSaying(Jpeg(16), 16, 4097), "cover.jpg" },
        // Within 4,096 a side, but 16 bits a channel: 8 bytes a pixel, 67 MB.
        { "a PNG of 2900 x 2900 RGBA pixels of 16 bits", PngOfZeros(2900, 2900, 16, 6), "cover.png" },
    };
    const Bytes fallback = Jpeg(20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PictureForCache(c.picture), "");
        const TempDir dir;
        const std::string cache = dir.at("cache");
        // The folder's only image: no picture at all.
        dir.write(std::string("A/") + c.file, c.picture);
        const std::string plain = dir.write("A/01.mp3", SilentFrames(8));
        EXPECT_EQ(FindCoverArt(plain, cache), "");
        EXPECT_TRUE(FilesIn(cache).empty());
        // Beside a tag's picture, or as the tag's front cover before its back cover:
        // the picture that is within the bounds.
        dir.write(std::string("B/") + c.file, c.picture);
        const std::string beside = dir.write("B/01.mp3",
            Id3v2Tag(3, FrameV23("APIC", ApicContent(kFrontCover, "image/jpeg", fallback))) + SilentFrames(8));
        const std::string inside = dir.write("C/01.mp3",
            Id3v2Tag(3,
                FrameV23("APIC", ApicContent(kFrontCover, "image/png", c.picture))
                    + FrameV23("APIC", ApicContent(kBackCover, "image/jpeg", fallback)))
                + SilentFrames(8));
        for (const std::string& song : { beside, inside }) {
            const std::string found = FindCoverArt(song, cache);
            EXPECT_EQ(found, cache + '/' + ExpectedCacheName(song, TPictureType::Jpeg));
            EXPECT_TRUE(SamePicture(readFile(found), fallback));
        }
        EXPECT_EQ(FilesIn(cache).size(), 2u);
        EXPECT_EQ(LargerThan(cache, kPictureCachedSide), std::vector<std::string> {});
    }
}

// A picture within the bounds is cached as the player wrote it: at most 1,200 pixels
// a side, its proportions kept, in its own format and colour.
TEST(CoverArt, APictureWithinTheBoundsIsCachedAtMost1200PixelsASide)
{
    const struct {
        const char* format;
        int width, height;
        int cachedWidth, cachedHeight;
    } cases[] = {
        { "JPG", 4096, 4096, 1200, 1200 }, // at the bounds: 64 MB of pixels
        { "PNG", 3000, 1000, 1200, 400 },
        { "JPG", 1000, 3000, 400, 1200 },
        { "PNG", 4096, 3, 1200, 1 },
        { "PNG", 1200, 1200, 1200, 1200 },
        { "JPG", 100, 50, 100, 50 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        const TempDir dir;
        const Bytes picture = PictureBytes(c.format, c.width, c.height, Qt::magenta);
        dir.write("A/cover." + Bytes(c.format == std::string("PNG") ? "png" : "jpg"), picture);
        const std::string song = dir.write("A/01.mp3", SilentFrames(8));
        const std::string found = FindCoverArt(song, dir.at("cache"));
        ASSERT_FALSE(found.empty());
        const Bytes cached = readFile(found);
        EXPECT_EQ(PictureType(cached), PictureType(picture));
        const QImage image = DecodedPicture(cached);
        EXPECT_EQ(image.size(), QSize(c.cachedWidth, c.cachedHeight));
        const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
        EXPECT_NEAR(centre.red(), 255, 8);
        EXPECT_NEAR(centre.green(), 0, 8);
        EXPECT_NEAR(centre.blue(), 255, 8);
    }
}

// Pictures inside songs of the other formats: the PICTURE blocks of a FLAC file and
// the METADATA_BLOCK_PICTURE comments of Ogg Vorbis and Opus files, under the same
// rules as the ID3v2 tag's: front cover first, JPEG and PNG only, within the bounds.
TEST(CoverArt, PicturesInsideFlacOggVorbisAndOpusSongsAreFound)
{
    const Bytes front = Png(21);
    const Bytes back = Jpeg(22);
    const Bytes other = Png(23);
    const std::vector<TSongPicture> pictures = { { back, 4, "image/jpeg" }, { "GIF89a not taken", 3, "image/gif" },
        { front, 3 }, { other, 0 } };
    for (const char* name : { "01.flac", "01.ogg", "01.oga", "01.opus", "01.OPUS" }) {
        SCOPED_TRACE(name);
        const TempDir dir;
        const std::string song = dir.at(std::string("A/") + name);
        dir.mkdir("A");
        ASSERT_TRUE(WriteSongWithPictures(song, pictures));
        EXPECT_EQ(EmbeddedPictures(song), (std::vector<std::string> { front, back, other }));
        const std::string found = FindCoverArt(song, dir.at("cache"));
        EXPECT_EQ(found, dir.at("cache") + '/' + ExpectedCacheName(song, TPictureType::Png));
        EXPECT_TRUE(SamePicture(readFile(found), front));

        // A bomb for a front cover gives way to the song's next picture.
        const std::string bombed = dir.at(std::string("B/") + name);
        dir.mkdir("B");
        ASSERT_TRUE(WriteSongWithPictures(bombed, { { PngBomb(), 3 }, { back, 4, "image/jpeg" } }));
        const std::string instead = FindCoverArt(bombed, dir.at("cache"));
        EXPECT_TRUE(SamePicture(readFile(instead), back));
        // A song whose only picture is a bomb has none.
        const std::string only = dir.at(std::string("C/") + name);
        dir.mkdir("C");
        ASSERT_TRUE(WriteSongWithPictures(only, { { PngBomb(), 3 } }));
        EXPECT_EQ(EmbeddedPictures(only).size(), 1u);
        EXPECT_EQ(FindCoverArt(only, dir.at("cache")), "");
        EXPECT_EQ(FilesIn(dir.at("cache")).size(), 2u);
    }
}

// The name an earlier player gave a picture it copied into the cache as it found it:
// the same hash without the cache's version.
std::string NameOfACopyAsFound(std::string_view path, std::int64_t seconds, std::int64_t nanoseconds)
{
    // FNV-1a over the path, a zero byte and the two times in little-endian order.
    Bytes hashed = Bytes(path) + '\0';
    for (const std::uint64_t value : { std::uint64_t(seconds), std::uint64_t(nanoseconds) })
        for (int byte = 0; byte < 8; ++byte)
            hashed += static_cast<char>(value >> (8 * byte));
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const unsigned char c : hashed)
        hash = (hash ^ c) * 0x100000001B3ull;
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(name) + ".png";
}

// A copy of a picture bomb that a player before this one put into the cache as it
// found it is never handed out: the picture is decoded anew, and the copy goes with
// the cleaning.
TEST(CoverArt, ACopyCachedAsFoundByAnEarlierPlayerIsNotHandedOut)
{
    const TempDir dir;
    const std::string cache = dir.at("art");
    const std::string cover = dir.write("A/cover.png", Png(30));
    const std::string song = dir.write("A/01.mp3", SilentFrames(8));
    SetModificationTime(cover, 1600000000, 7);
    const std::string copy = dir.write("art/" + NameOfACopyAsFound(cover, 1600000000, 7), PngBomb());
    const std::string found = FindCoverArt(song, cache);
    EXPECT_NE(found, copy);
    EXPECT_TRUE(SamePicture(readFile(found), Png(30)));
    SetModificationTime(copy, std::time(nullptr) - 31 * 24 * 3600);
    EXPECT_EQ(CleanCoverArtCache(cache, std::time(nullptr)), 1);
    EXPECT_EQ(FilesIn(cache), std::set<std::string> { found.substr(cache.size() + 1) });
}
