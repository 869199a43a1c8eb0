#include "DropMissingFiles.h"

#include "WorkPool.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Entries of one folder in a row: from this many on, the folder's listing answers
// for them, instead of one lookup a file.
constexpr std::size_t kListedRun = 2;

// Fewer entries than this are looked at on the calling thread alone.
constexpr std::size_t kSmallList = 64;

// Bytes asked of the kernel per read of a folder's entries.
constexpr std::size_t kEntryBufferSize = 32 * 1024;

bool isPlayableFile(const std::string& path)
{
    if (path.empty() || path.find('\0') != std::string::npos)
        return false;
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folder part of a path, up to and including its last '/'; empty without one.
std::string_view folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash + 1);
}

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// One entry of a folder's listing.
struct Listed {
    std::string_view name; // into the listing's buffer
    unsigned char type;    // d_type
    bool operator<(const Listed& other) const { return name < other.name; }
};

// What one thread keeps from folder to folder.
struct Scratch {
    std::vector<char> bytes;
    std::vector<Listed> entries;
};

// Reads the whole listing of the open folder fd into scratch, sorted by name.
// False when the listing could not be read to its end.
bool readListing(int fd, Scratch& scratch)
{
    scratch.entries.clear();
    std::size_t used = 0;
    for (;;) {
        if (scratch.bytes.size() - used < kEntryBufferSize)
            scratch.bytes.resize(used + kEntryBufferSize);
        const ssize_t n = ::getdents64(fd, scratch.bytes.data() + used, scratch.bytes.size() - used);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    // The names point into the buffer, which no longer grows.
    for (std::size_t at = 0; at < used;) {
        const auto* e = reinterpret_cast<const dirent64*>(scratch.bytes.data() + at);
        at += e->d_reclen;
        scratch.entries.push_back({ std::string_view(e->d_name), e->d_type });
    }
    std::sort(scratch.entries.begin(), scratch.entries.end());
    return true;
}

// Looks at entries [begin, end), which all lie in one folder, and sets keep for each,
// from one listing of that folder. The answers are those of a lookup of each path on
// its own: a name the listing gives as a regular file is one; as a folder, a FIFO, a
// device or a socket it is none; a link, a name of unknown type and a name the listing
// lacks (a file system that finds names in any letter case) are looked up. False when
// the listing cannot answer (the folder cannot be read, or may be read but not
// searched), and the entries are to be looked up one by one.
bool checkListedRun(const std::vector<std::string>& list, std::size_t begin, std::size_t end,
                    std::vector<char>& keep, Scratch& scratch)
{
    const std::string_view folder = folderOf(list[begin]);
    const std::string folderPath(folder);
    const Descriptor opened(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int dir = opened.get();
    if (dir < 0) {
        // A folder that is gone, or is not a folder: no file below it can be there.
        // Any other failure (no right to read it, out of descriptors) leaves the
        // answer to the lookups.
        if (errno != ENOENT && errno != ENOTDIR)
            return false;
        std::fill(keep.begin() + static_cast<std::ptrdiff_t>(begin), keep.begin() + static_cast<std::ptrdiff_t>(end), 0);
        return true;
    }
    if (!readListing(dir, scratch))
        return false;
    // A folder that may be read but not searched lists its files, but no lookup
    // reaches them: the first file the listing names is looked up for real.
    bool searched = false;
    for (std::size_t i = begin; i < end; ++i) {
        const std::string& path = list[i];
        const std::string_view name = std::string_view(path).substr(folder.size());
        // An empty name ("folder/") names the folder itself: missing, as a folder is.
        if (name.empty() || name.find('\0') != std::string_view::npos) {
            keep[i] = 0;
            continue;
        }
        const auto found = std::lower_bound(scratch.entries.begin(), scratch.entries.end(), Listed { name, 0 });
        const bool listed = found != scratch.entries.end() && found->name == name;
        const unsigned char type = listed ? found->type : static_cast<unsigned char>(DT_UNKNOWN);
        if (type == DT_REG && searched) {
            keep[i] = 1;
        } else if (listed && type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) {
            keep[i] = 0;
        } else {
            struct stat st;
            const bool there = ::fstatat(dir, path.c_str() + folder.size(), &st, 0) == 0;
            if (!there && (errno == EACCES || errno == EPERM))
                return false;
            keep[i] = there && S_ISREG(st.st_mode);
            searched = searched || there;
        }
    }
    return true;
}

// Looks at entries [begin, end), which all lie in one folder, and sets keep for each.
void checkRun(const std::vector<std::string>& list, std::size_t begin, std::size_t end, std::vector<char>& keep,
              Scratch& scratch)
{
    if (end - begin >= kListedRun && folderOf(list[begin]).find('\0') == std::string_view::npos
        && !folderOf(list[begin]).empty() && checkListedRun(list, begin, end, keep, scratch))
        return;
    // Few entries, or a folder whose listing cannot answer: each path on its own,
    // which always gives the right answer.
    for (std::size_t i = begin; i < end; ++i)
        keep[i] = isPlayableFile(list[i]);
}

// One flag per entry of list: set where it names a regular file at this moment.
std::vector<char> existingFiles(const std::vector<std::string>& list)
{
    const std::size_t n = list.size();
    std::vector<char> keep(n, 0);
    if (n == 0)
        return keep;
    // Runs of entries in one folder, as a saved play list keeps them: its order is
    // play-list order, folder by folder. Each run is one listing.
    std::vector<std::size_t> runs; // the first entry of each run, then n
    runs.reserve(n / 8 + 2);
    runs.push_back(0);
    for (std::size_t i = 1; i < n; ++i)
        if (folderOf(list[i]) != folderOf(list[runs.back()]))
            runs.push_back(i);
    runs.push_back(n);

    // Each thread takes the next run from a shared index; every entry is looked at
    // by exactly one thread, and its answer has a place of its own.
    std::atomic<std::size_t> nextRun{0};
    const std::size_t runCount = runs.size() - 1;
    RunOnWorkPool([&] {
        Scratch scratch;
        for (;;) {
            const std::size_t r = nextRun.fetch_add(1, std::memory_order_relaxed);
            if (r >= runCount)
                return;
            checkRun(list, runs[r], runs[r + 1], keep, scratch);
        }
    }, n < kSmallList ? 1 : WorkPoolWidth);
    return keep;
}

// Removes from list the entries whose flag in keep is not set.
void keepFlagged(std::vector<std::string>& list, const std::vector<char>& keep)
{
    std::size_t out = 0;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (keep[i]) {
            if (out != i)
                list[out] = std::move(list[i]);
            ++out;
        }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(out), list.end());
}

} // namespace

void DropMissingFiles(std::vector<std::string>& list)
{
    keepFlagged(list, existingFiles(list));
}

bool DropMissingSavedFiles(std::vector<std::string>& list)
{
    const std::vector<char> keep = existingFiles(list);
    if (std::find(keep.begin(), keep.end(), 1) == keep.end())
        return !list.empty();
    keepFlagged(list, keep);
    return false;
}
