// The song's picture: the folder's image by its name rules or the picture of the
// song's ID3v2 tag (frames built byte by byte), copied once into the cache under a
// name made from its source's path and time, and the cache's cleaning.
#include "CoverArt.h"
#include "ScopedEnv.h"
#include "TagBytes.h"
#include "TempDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace tagbytes;

namespace {

// Pictures as the lookup knows them: by their first bytes. The rest names them, so
// that a test sees which one was taken.
Bytes Jpeg(std::string_view label)
{
    return Bytes("\xFF\xD8\xFF\xE0", 4) + Bytes(label);
}
Bytes Png(std::string_view label)
{
    return Bytes("\x89PNG\r\n\x1A\n", 8) + Bytes(label);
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
    const Bytes embedded = Id3v2Tag(3, FrameV23("APIC", ApicContent(kFrontCover, "image/jpeg", Jpeg("tag front"))));
    return {
        { "cover.jpg among other images", { { "back.jpg", Jpeg("back") }, { "cover.jpg", Jpeg("cover") } }, {},
            "cover.jpg", Jpeg("cover") },
        { "the name in capitals", { { "COVER.JPG", Jpeg("COVER") }, { "x.png", Png("x") } }, {}, "COVER.JPG",
            Jpeg("COVER") },
        { "the name in mixed case with .jpeg", { { "Folder.JpEg", Jpeg("Folder") }, { "x.png", Png("x") } }, {},
            "Folder.JpEg", Jpeg("Folder") },
        { "cover comes before every other name, whatever its extension",
            { { "albumart.jpg", Jpeg("albumart") }, { "album.jpg", Jpeg("album") }, { "front.jpg", Jpeg("front") },
                { "folder.jpg", Jpeg("folder") }, { "cover.png", Png("cover") } },
            {}, "cover.png", Png("cover") },
        { "folder before front, album and albumart",
            { { "albumart.jpg", Jpeg("albumart") }, { "album.jpg", Jpeg("album") }, { "front.png", Png("front") },
                { "Folder.png", Png("folder") } },
            {}, "Folder.png", Png("folder") },
        { "front before album and albumart",
            { { "albumart.jpg", Jpeg("albumart") }, { "Album.jpg", Jpeg("album") }, { "FRONT.jpeg", Jpeg("front") } },
            {}, "FRONT.jpeg", Jpeg("front") },
        { "album before albumart", { { "albumart.jpg", Jpeg("albumart") }, { "album.png", Png("album") } }, {},
            "album.png", Png("album") },
        { "albumart alone among others", { { "albumart.png", Png("albumart") }, { "scan.jpg", Jpeg("scan") } }, {},
            "albumart.png", Png("albumart") },
        { ".jpg before .jpeg before .png of one name",
            { { "cover.png", Png("png") }, { "cover.jpeg", Jpeg("jpeg") }, { "cover.jpg", Jpeg("jpg") } }, {},
            "cover.jpg", Jpeg("jpg") },
        { ".jpeg before .png of one name", { { "cover.png", Png("png") }, { "cover.jpeg", Jpeg("jpeg") } }, {},
            "cover.jpeg", Jpeg("jpeg") },
        { "the folder's only image, whatever its name", { { "Scan 01.JPG", Jpeg("scan") }, { "notes.txt", "notes" } },
            embedded, "Scan 01.JPG", Jpeg("scan") },
        { "the only image with a name that is not UTF-8", { { "\xE9t\xE9.png", Png("ete") } }, {}, "\xE9t\xE9.png",
            Png("ete") },
        { "a hidden image does not count", { { ".cover.jpg", Jpeg("hidden") }, { "booklet.png", Png("booklet") } }, {},
            "booklet.png", Png("booklet") },
        { "several images, none named: the tag's picture", { { "a.jpg", Jpeg("a") }, { "b.png", Png("b") } }, embedded,
            kSong, Jpeg("tag front") },
        { "several images, none named, no tag: none", { { "a.jpg", Jpeg("a") }, { "b.png", Png("b") } }, {}, "", {} },
        { "other kinds of file do not count",
            { { "cover.gif", "GIF89a" }, { "cover.bmp", "BM" }, { "cover.jpg.txt", "text" }, { "jpg", "bytes" } },
            embedded, kSong, Jpeg("tag front") },
        { "a folder's image wins over the tag's", { { "cover.jpg", Jpeg("cover") } }, embedded, "cover.jpg",
            Jpeg("cover") },
        { "the tag's front cover before its other pictures", {},
            Id3v2Tag(3,
                FrameV23("APIC", ApicContent(kArtistPicture, "image/png", Png("artist")))
                    + FrameV23("APIC", ApicContent(kFrontCover, "image/jpeg", Jpeg("front")))
                    + FrameV23("APIC", ApicContent(kBackCover, "image/jpeg", Jpeg("back")))),
            kSong, Jpeg("front") },
        { "without a front cover the tag's first picture", {},
            Id3v2Tag(3,
                FrameV23("APIC", ApicContent(kBackCover, "image/png", Png("back")))
                    + FrameV23("APIC", ApicContent(kOtherPicture, "image/jpeg", Jpeg("other")))),
            kSong, Png("back") },
        { "an ID3v2.4 tag's picture", {},
            Id3v2Tag(4, FrameV24("APIC", ApicContent(kFrontCover, "image/png", Png("v24")))), kSong, Png("v24") },
        { "an ID3v2.2 tag's picture", {}, Id3v2Tag(2, FrameV22("PIC", PicContent(kFrontCover, "PNG", Png("v22")))),
            kSong, Png("v22") },
        { "a front cover that is no picture gives way to one that is", {},
            Id3v2Tag(3,
                FrameV23("APIC", ApicContent(kFrontCover, "image/jpeg", "not a picture"))
                    + FrameV23("APIC", ApicContent(kBackCover, "image/jpeg", Jpeg("back")))),
            kSong, Jpeg("back") },
        { "an unreadable named image gives way to the next name",
            { { "cover.jpg", "not a picture at all" }, { "folder.png", Png("folder") } }, {}, "folder.png",
            Png("folder") },
        { "a folder called cover.jpg gives way to the next name",
            { { "cover.jpg", kMakeFolder }, { "front.jpg", Jpeg("front") } }, {}, "front.jpg", Jpeg("front") },
        { "a named image whose link leads nowhere gives way to the tag", { { "cover.jpg", kDanglingLink } }, embedded,
            kSong, Jpeg("tag front") },
        { "an unreadable only image gives way to the tag", { { "scan.jpg", "garbage" } }, embedded, kSong,
            Jpeg("tag front") },
        { "an empty named image gives way to the tag", { { "folder.jpg", "" } }, embedded, kSong, Jpeg("tag front") },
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
        { Jpeg(""), TPictureType::Jpeg },
        { Bytes("\xFF\xD8\xFF", 3), TPictureType::Jpeg },
        { Png("x"), TPictureType::Png },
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
        EXPECT_EQ(readFile(found), c.picture);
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
        dir.write(std::string("A/") + name, Jpeg(name));
    // Names that differ only in case come in the order of their bytes.
    EXPECT_EQ(FolderImageCandidates(album),
        (std::vector<std::string> { album + "/Cover.jpg", album + "/cover.JPG", album + "/Folder.jpg",
            album + "/folder.png", album + "/front.jpeg", album + "/albumart.PNG" }));
    EXPECT_TRUE(FolderImageCandidates(dir.at("missing")).empty());
}

TEST(CoverArt, EmbeddedPictureOfAMissingOrUntaggedFileIsEmpty)
{
    const TempDir dir;
    EXPECT_EQ(EmbeddedPicture(dir.at("missing.mp3")), "");
    EXPECT_EQ(EmbeddedPicture(dir.write("plain.mp3", SilentFrames(8))), "");
    EXPECT_EQ(EmbeddedPicture(dir.write("garbage.mp3", Bytes(3000, '\x55'))), "");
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
    const std::string cover = dir.write("A/cover.jpg", Jpeg("first"));
    const std::string song = dir.write("A/01.mp3", SilentFrames(8));
    const std::string cache = dir.at("cache/art");
    SetModificationTime(cover, 1600000000, 123);

    const std::string first = FindCoverArt(song, cache);
    ASSERT_EQ(first, cache + '/' + CoverArtCacheName(cover, 1600000000, 123, TPictureType::Jpeg));
    // Read once: a second lookup hands out the cached file as it is, and marks it used.
    dir.write("cache/art/" + first.substr(cache.size() + 1), Jpeg("kept"));
    SetModificationTime(first, std::time(nullptr) - 40 * 24 * 3600);
    EXPECT_EQ(FindCoverArt(song, cache), first);
    EXPECT_EQ(readFile(first), Jpeg("kept"));
    EXPECT_GE(ModificationTime(first).tv_sec, std::time(nullptr) - 60);

    // The image changed: a new name and the new picture; the old one stays for the
    // cleaning.
    dir.write("A/cover.jpg", Png("second"));
    SetModificationTime(cover, 1600000100, 0);
    const std::string second = FindCoverArt(song, cache);
    EXPECT_EQ(second, cache + '/' + CoverArtCacheName(cover, 1600000100, 0, TPictureType::Png));
    EXPECT_EQ(readFile(second), Png("second"));
    EXPECT_EQ(FilesIn(cache).size(), 2u);

    // The tag's picture is named after the song, and follows its changes too.
    ::unlink(cover.c_str());
    dir.write(
        "A/01.mp3", Id3v2Tag(3, FrameV23("APIC", ApicContent(kFrontCover, "image/png", Png("tag")))) + SilentFrames(8));
    SetModificationTime(song, 1600000200, 0);
    const std::string third = FindCoverArt(song, cache);
    EXPECT_EQ(third, cache + '/' + CoverArtCacheName(song, 1600000200, 0, TPictureType::Png));
    EXPECT_EQ(readFile(third), Png("tag"));
    SetModificationTime(song, 1600000300, 0);
    EXPECT_NE(FindCoverArt(song, cache), third);
}

TEST(CoverArt, WithoutACacheFolderThereIsNoPicture)
{
    const TempDir dir;
    const std::string song = dir.write("A/01.mp3", SilentFrames(8));
    dir.write("A/cover.jpg", Jpeg("cover"));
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
        dir.write("art/" + f.name, Jpeg(f.name));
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
    dir.write("A/folder.png", Png("album"));
    const std::string song = dir.write("A/01.mp3", SilentFrames(8));
    const std::string cached = FindCoverArt(song, cache);
    ASSERT_FALSE(cached.empty());
    const std::time_t now = std::time(nullptr);
    SetModificationTime(cached, now - 31 * 24 * 3600);
    // Used again: no longer old.
    ASSERT_EQ(FindCoverArt(song, cache), cached);
    EXPECT_EQ(CleanCoverArtCache(cache, now), 0);
    EXPECT_EQ(readFile(cached), Png("album"));
    // Left unused, it goes.
    SetModificationTime(cached, now - 31 * 24 * 3600);
    EXPECT_EQ(CleanCoverArtCache(cache, now), 1);
    EXPECT_TRUE(FilesIn(cache).empty());
}
