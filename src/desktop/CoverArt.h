#pragma once
// The picture of a song for the desktop: the image of the album's folder or, where
// the folder has none, the picture inside the song (the ID3v2 tag of an MPEG file,
// the PICTURE block or Vorbis comment of a FLAC file, the Vorbis comment of an Ogg
// Vorbis, Opus or Ogg FLAC file). Desktop widgets read a picture by its file:// URI,
// so the picture found is written once into a folder of the player's own, the cover
// art cache, and handed out from there.
//
// The folder's image: the first readable file named cover, folder, front, album or
// albumart (in that order of names), each followed by .jpg, .jpeg or .png (in that
// order), letters of any case; else the folder's only image (.jpg, .jpeg or .png;
// hidden files do not count). The song's picture: its front cover, else its first
// picture (read with TagLib). Only JPEG and PNG pictures are taken, known by their
// first bytes; a file that cannot be read, or is no such picture, is passed over.
//
// What the cache holds, and so what the desktop is given, is never the file as found:
// the player decodes each picture itself, within bounds (PictureForCache), and writes
// it anew. A picture beyond the bounds counts as no picture and is passed over too,
// so that a picture bomb (a few kilobytes that decode to gigabytes) never reaches a
// desktop shell that would decode it.
//
// Each cached picture is named after the file it came from (the folder's image, or
// the song for a picture inside it): a hash of that file's path and modification
// time, so that a changed file gets a new picture while an unchanged one is read
// once. Every use of a cached picture sets its modification time, and the start-up
// removes pictures unused for 30 days.
//
// Paths are byte strings, passed to the file system unchanged. Only the decoding
// uses Qt (its image reader, QtGui); every function may run on any thread and never
// throws.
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

// The bounds of a picture the player decodes: at most this many pixels a side, and
// at most this many megabytes of decoded pixels (reckoned at 32 bits a pixel or the
// picture's own depth where that is more, as Qt's image reader reckons them).
inline constexpr int kPictureMaxSide = 4096;
inline constexpr int kPictureMaxMegabytes = 64;
// The cache keeps pictures at most this many pixels a side.
inline constexpr int kPictureCachedSide = 1200;

// The picture as the cache keeps it: a JPEG or PNG picture decoded by Qt's image
// reader once its header has shown it within the bounds (and checked again as
// decoded), turned upright as its orientation tag says, scaled down to
// kPictureCachedSide pixels a side where it is larger, and written anew in its own
// format. Empty when picture is no JPEG or PNG picture, cannot be decoded or written,
// or lies beyond the bounds.
std::string PictureForCache(std::string_view picture);

// The file name in the cache for a picture of the given kind taken from the file at
// path, last modified at mtime (seconds and nanoseconds since the epoch): sixteen
// lower-case hexadecimal digits of a 64-bit hash over the path's bytes and the time,
// then ".jpg" or ".png". The same for the same path and time, different when either
// changes. The hash also takes in the version of what the cache holds, so that the
// copies made as found by the player before it decoded its pictures are never handed
// out again; the cleaning takes them away.
std::string CoverArtCacheName(
    std::string_view path, std::int64_t mtimeSeconds, std::int64_t mtimeNanoseconds, TPictureType type);

// The images of the folder that may be its picture, full paths in the order they are
// tried: the named ones (see above), then the folder's only image when it has exactly
// one and it is not named. Regular files only (links to them count). Empty when the
// folder cannot be read.
std::vector<std::string> FolderImageCandidates(const std::string& folder);

// The JPEG and PNG pictures inside the song, in the order they are tried: its front
// covers, then its other pictures, each in the order the file holds them. The file's
// kind is known by its name (OtherFormatOf): .flac (PICTURE blocks, then pictures of
// the Vorbis comment), .ogg, .oga and .opus (the Vorbis comment of Opus, Vorbis or
// FLAC inside Ogg), .wav and .aif(f) none, any other name the ID3v2 tag of an MPEG
// file (APIC frames). Empty when the song holds none or cannot be read.
std::vector<std::string> EmbeddedPictures(const std::string& songPath);

// The song's picture in the cache folder (created when missing), decoded and written
// there first when it is not there yet (PictureForCache); the full path of the cached
// file, empty when the song has no picture within the bounds or it cannot be cached.
std::string FindCoverArt(const std::string& songPath, const std::string& cacheFolder);

// Pictures unused for 30 days are removed at start-up.
inline constexpr std::time_t kCoverArtUnusedSeconds = 30 * 24 * 60 * 60;

// Removes from the cache folder the pictures (and the left-overs of pictures being
// written) last modified more than maxAge seconds before now; other files are left
// alone. The number of files removed.
int CleanCoverArtCache(const std::string& cacheFolder, std::time_t now, std::time_t maxAge = kCoverArtUnusedSeconds);
