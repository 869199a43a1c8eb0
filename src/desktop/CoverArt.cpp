#include "CoverArt.h"

#include "FormatInfo.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A picture larger than this is not a cover worth copying.
constexpr std::size_t kMaxPictureBytes = 64u << 20;

constexpr std::array<std::string_view, 5> kNames { "cover", "folder", "front", "album", "albumart" };
constexpr std::array<std::string_view, 3> kExtensions { "jpg", "jpeg", "png" };

// A picture on its way into the cache; the start-up also removes left-overs of it.
constexpr std::string_view kNewPrefix = ".new-";

// The version of what the cache holds, part of every name: 2 for pictures the player
// decoded and wrote itself (the names of the copies as found took in no version).
constexpr unsigned char kCacheVersion = 2;

std::string Folded(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool IsImageName(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    const std::string extension = Folded(name.substr(dot + 1));
    return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

bool IsRegularFile(const std::string& path, struct stat* out = nullptr)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (out)
        *out = st;
    return true;
}

std::string ParentFolder(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The whole file, when it is a regular file of at most kMaxPictureBytes that can be
// read; nothing otherwise.
bool ReadPictureFile(const std::string& path, std::string& out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    bool ok = false;
    struct stat st { };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= kMaxPictureBytes) {
        out.assign(static_cast<std::size_t>(st.st_size), '\0');
        std::size_t done = 0;
        ok = true;
        while (done < out.size()) {
            const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // Shorter than its size said: what was read is all there is.
                ok = n == 0;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        out.resize(done);
    }
    ::close(fd);
    return ok;
}

bool WriteAll(int fd, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Creates the folder and those above it, for the user alone.
bool MakeFolders(const std::string& folder)
{
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat st { };
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Marks a cached picture as used now; false when it is not there.
bool Touch(const std::string& path)
{
    return ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0;
}

// The cached picture taken from the file with this path and status, if the cache has
// it; marked as used.
std::string Cached(const std::string& cacheFolder, const std::string& source, const struct stat& st)
{
    for (const TPictureType type : { TPictureType::Jpeg, TPictureType::Png }) {
        const std::string cached
            = cacheFolder + '/' + CoverArtCacheName(source, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, type);
        if (Touch(cached))
            return cached;
    }
    return {};
}

// Writes the picture, as PictureForCache made it, into the cache under the name for
// its source: whole or not at all, since readers may look at any moment. The cached
// file's path, empty when it cannot be written.
std::string Store(
    const std::string& cacheFolder, const std::string& source, const struct stat& st, std::string_view picture)
{
    if (picture.empty() || !MakeFolders(cacheFolder))
        return {};
    const std::string cached
        = cacheFolder + '/' + CoverArtCacheName(source, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, PictureType(picture));
    std::string temporary = cacheFolder + '/' + std::string(kNewPrefix) + "XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return {};
    const bool written = WriteAll(fd, picture);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), cached.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return {};
    }
    return cached;
}

bool IsHex(std::string_view text)
{
    return std::all_of(
        text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A name this cache gives its pictures, or one of a picture being written.
bool IsCacheFileName(std::string_view name)
{
    if (name.size() > kNewPrefix.size() && name.substr(0, kNewPrefix.size()) == kNewPrefix)
        return true;
    return name.size() == 20 && IsHex(name.substr(0, 16)) && (name.substr(16) == ".jpg" || name.substr(16) == ".png");
}

} // namespace

std::string CoverArtCacheFolder()
{
    std::string base;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/') {
        base = cache;
    } else {
        std::string home;
        if (const char* env = std::getenv("HOME"); env && env[0] == '/') {
            home = env;
        } else {
            struct passwd entry { };
            struct passwd* found = nullptr;
            std::array<char, 4096> buffer {};
            if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir
                && found->pw_dir[0] == '/')
                home = found->pw_dir;
        }
        if (home.empty())
            return {};
        base = home + "/.cache";
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/zkamp/art";
}

TPictureType PictureType(std::string_view bytes)
{
    if (bytes.size() >= 3 && bytes.substr(0, 3) == std::string_view("\xFF\xD8\xFF", 3))
        return TPictureType::Jpeg;
    if (bytes.size() >= 8 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8))
        return TPictureType::Png;
    return TPictureType::None;
}

std::string CoverArtCacheName(
    std::string_view path, std::int64_t mtimeSeconds, std::int64_t mtimeNanoseconds, TPictureType type)
{
    // FNV-1a over the path, a zero byte (no path holds one), the two times' bytes and
    // the cache's version.
    std::uint64_t hash = 0xCBF29CE484222325ull;
    const auto mix = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 0x100000001B3ull;
    };
    for (const char c : path)
        mix(static_cast<unsigned char>(c));
    mix(0);
    for (const std::int64_t value : { mtimeSeconds, mtimeNanoseconds })
        for (int shift = 0; shift < 64; shift += 8)
            mix(static_cast<unsigned char>(static_cast<std::uint64_t>(value) >> shift));
    mix(kCacheVersion);
    static const char kHex[] = "0123456789abcdef";
    std::string name(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4)
        name[static_cast<std::size_t>(i)] = kHex[hash & 0xF];
    return name + (type == TPictureType::Png ? ".png" : ".jpg");
}

std::vector<std::string> FolderImageCandidates(const std::string& folder)
{
    std::vector<std::string> images;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name.empty() || name.front() == '.' || !IsImageName(name))
                continue;
            if (IsRegularFile(folder + '/' + std::string(name)))
                images.emplace_back(name);
        }
        ::closedir(dir);
    }
    // By their bytes, so that names differing only in case come in one order.
    std::sort(images.begin(), images.end());

    std::vector<std::string> candidates;
    const std::string prefix = folder == "/" ? folder : folder + '/';
    for (const std::string_view base : kNames)
        for (const std::string_view extension : kExtensions) {
            const std::string wanted = std::string(base) + '.' + std::string(extension);
            for (const std::string& image : images)
                if (Folded(image) == wanted)
                    candidates.push_back(prefix + image);
        }
    if (images.size() == 1 && candidates.empty())
        candidates.push_back(prefix + images.front());
    return candidates;
}

namespace {

// The song's pictures in the order they are tried: front covers first.
class TPictureList {
public:
    void Add(const TagLib::ByteVector& data, bool frontCover)
    {
        std::string bytes(data.data(), data.size());
        if (PictureType(bytes) == TPictureType::None)
            return;
        (frontCover ? m_front : m_other).push_back(std::move(bytes));
    }
    void Add(const TagLib::List<TagLib::FLAC::Picture*>& pictures)
    {
        for (const TagLib::FLAC::Picture* picture : pictures)
            if (picture)
                Add(picture->data(), picture->type() == TagLib::FLAC::Picture::FrontCover);
    }
    void Add(TagLib::Ogg::XiphComment* comment)
    {
        if (comment)
            Add(comment->pictureList());
    }
    std::vector<std::string> Ordered()
    {
        for (std::string& other : m_other)
            m_front.push_back(std::move(other));
        return std::move(m_front);
    }

private:
    std::vector<std::string> m_front, m_other;
};

// An Ogg file holds Opus, Vorbis or FLAC, whatever its name says; each reader checks
// the stream's own header. The audio properties are never needed, only the comment.
void AddOggPictures(TPictureList& list, const char* path)
{
    if (TagLib::Ogg::Opus::File file(path, false); file.isValid()) {
        list.Add(file.tag());
        return;
    }
    if (TagLib::Ogg::Vorbis::File file(path, false); file.isValid()) {
        list.Add(file.tag());
        return;
    }
    if (TagLib::Ogg::FLAC::File file(path, false); file.isValid())
        list.Add(file.tag());
}

void AddFlacPictures(TPictureList& list, const char* path)
{
    TagLib::FLAC::File file(path, false);
    if (!file.isValid())
        return;
    list.Add(file.pictureList());
    list.Add(file.xiphComment(false));
}

void AddId3v2Pictures(TPictureList& list, const char* path)
{
    TagLib::MPEG::File file(path, false);
    if (!file.isOpen())
        return;
    const TagLib::ID3v2::Tag* tag = file.ID3v2Tag(false);
    if (!tag)
        return;
    for (const TagLib::ID3v2::Frame* frame : tag->frameList("APIC"))
        if (const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame))
            list.Add(picture->picture(), picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover);
}

} // namespace

std::vector<std::string> EmbeddedPictures(const std::string& songPath)
{
    try {
        TPictureList list;
        switch (OtherFormatOf(songPath)) {
        case TOtherFormat::Flac:
            AddFlacPictures(list, songPath.c_str());
            break;
        case TOtherFormat::Ogg:
            AddOggPictures(list, songPath.c_str());
            break;
        case TOtherFormat::None:
            AddId3v2Pictures(list, songPath.c_str());
            break;
        case TOtherFormat::Wav:
        case TOtherFormat::Aiff:
            // Their pictures are not looked for.
            break;
        }
        return list.Ordered();
    } catch (const std::exception&) {
        return {};
    }
}

std::string FindCoverArt(const std::string& songPath, const std::string& cacheFolder)
{
    if (cacheFolder.empty() || songPath.empty())
        return {};
    try {
        std::string picture;
        for (const std::string& image : FolderImageCandidates(ParentFolder(songPath))) {
            struct stat st { };
            if (!IsRegularFile(image, &st))
                continue;
            if (std::string cached = Cached(cacheFolder, image, st); !cached.empty())
                return cached;
            if (!ReadPictureFile(image, picture))
                continue;
            // Beyond the bounds, or no picture after all: the next image is tried.
            if (const std::string made = PictureForCache(picture); !made.empty())
                return Store(cacheFolder, image, st, made);
        }
        struct stat st { };
        if (!IsRegularFile(songPath, &st))
            return {};
        if (std::string cached = Cached(cacheFolder, songPath, st); !cached.empty())
            return cached;
        for (const std::string& embedded : EmbeddedPictures(songPath))
            if (const std::string made = PictureForCache(embedded); !made.empty())
                return Store(cacheFolder, songPath, st, made);
        return {};
    } catch (const std::exception&) {
        // Out of memory for a picture: the song has none to show.
        return {};
    }
}

int CleanCoverArtCache(const std::string& cacheFolder, std::time_t now, std::time_t maxAge)
{
    DIR* dir = ::opendir(cacheFolder.c_str());
    if (!dir)
        return 0;
    const int fd = ::dirfd(dir);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsCacheFileName(entry->d_name))
            continue;
        struct stat st { };
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (st.st_mtim.tv_sec + maxAge < now && ::unlinkat(fd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}
