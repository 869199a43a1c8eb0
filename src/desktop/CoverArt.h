#pragma once
// The picture of a song for the desktop: the image of the album's folder or, where
// the folder has none, the picture in the song's ID3v2 tag. Desktop widgets read a
// picture by its file:// URI, so the picture found is copied once into a folder of
// the player's own, the cover art cache, and handed out from there.
//
// The folder's image: the first readable file named cover, folder, front, album or
// albumart (in that order of names), each followed by .jpg, .jpeg or .png (in that
// order), letters of any case; else the folder's only image (.jpg, .jpeg or .png;
// hidden files do not count). The tag's picture: the front cover, else the first
// picture of the tag (ID3v2 APIC frames, read with TagLib). Only JPEG and PNG
// pictures are taken, known by their first bytes; a file that cannot be read, or is
// no such picture, is passed over.
//
// Each cached picture is named after the file it came from (the folder's image, or
// the song for a picture of its tag): a hash of that file's path and modification
// time, so that a changed file gets a new picture while an unchanged one is read
// once. Every use of a cached picture sets its modification time, and the start-up
// removes pictures unused for 30 days.
//
// Paths are byte strings, passed to the file system unchanged. Nothing here uses
// Qt; every function may run on any thread and never throws.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// $XDG_CACHE_HOME/zkamp/art where XDG_CACHE_HOME is an absolute path, else
// $HOME/.cache/zkamp/art (the home folder from the user database when HOME is not
// set); empty when no home folder is known.
std::string CoverArtCacheFolder();

// The picture kinds the cache keeps, known by their first bytes.
enum class TPictureType { None, Jpeg, Png };
TPictureType PictureType(std::string_view bytes);

// The file name in the cache for a picture of the given kind taken from the file at
// path, last modified at mtime (seconds and nanoseconds since the epoch): sixteen
// lower-case hexadecimal digits of a 64-bit hash over the path's bytes and the time,
// then ".jpg" or ".png". The same for the same path and time, different when either
// changes.
std::string CoverArtCacheName(
    std::string_view path, std::int64_t mtimeSeconds, std::int64_t mtimeNanoseconds, TPictureType type);

// The images of the folder that may be its picture, full paths in the order they are
// tried: the named ones (see above), then the folder's only image when it has exactly
// one and it is not named. Regular files only (links to them count). Empty when the
// folder cannot be read.
std::vector<std::string> FolderImageCandidates(const std::string& folder);

// The bytes of the picture in the song's ID3v2 tag: the front cover, else the tag's
// first picture, each taken only when it is a JPEG or PNG picture. Empty when the tag
// holds none, or the file has no tag or cannot be read.
std::string EmbeddedPicture(const std::string& songPath);

// The song's picture in the cache folder (created when missing), copied there first
// when it is not there yet; the full path of the cached file, empty when the song has
// no picture or it cannot be cached.
std::string FindCoverArt(const std::string& songPath, const std::string& cacheFolder);

// Pictures unused for 30 days are removed at start-up.
inline constexpr std::time_t kCoverArtUnusedSeconds = 30 * 24 * 60 * 60;

// Removes from the cache folder the pictures (and the left-overs of pictures being
// written) last modified more than maxAge seconds before now; other files are left
// alone. The number of files removed.
int CleanCoverArtCache(const std::string& cacheFolder, std::time_t now, std::time_t maxAge = kCoverArtUnusedSeconds);
