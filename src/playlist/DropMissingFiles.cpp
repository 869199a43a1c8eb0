#include "DropMissingFiles.h"

#include "WorkPool.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Entries of one folder in a row: from this many on, the folder is opened once and
// its files are looked at relative to it, instead of walking every full path.
constexpr std::size_t kSharedFolderRun = 3;

// A run of one folder's entries is cut into pieces of at most this many, so that
// the threads share a large folder too.
constexpr std::size_t kMaxRun = 256;

// Fewer entries than this are looked at on the calling thread alone.
constexpr std::size_t kSmallList = 64;

bool isRegular(const struct stat& st)
{
    return S_ISREG(st.st_mode);
}

bool isPlayableFile(const std::string& path)
{
    if (path.empty() || path.find('\0') != std::string::npos)
        return false;
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && isRegular(st);
}

// The folder part of a path, up to and including its last '/'; empty without one.
std::string_view folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash + 1);
}

// Looks at entries [begin, end), which all lie in one folder, and sets keep for each.
void checkRun(const std::vector<std::string>& list, std::size_t begin, std::size_t end, std::vector<char>& keep)
{
    const std::string_view folder = folderOf(list[begin]);
    int dir = -1;
    if (end - begin >= kSharedFolderRun && folder.find('\0') == std::string_view::npos)
        dir = ::open(std::string(folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        // Few entries, or a folder that cannot be opened (gone, a file, out of
        // descriptors): each path on its own, which always gives the right answer.
        for (std::size_t i = begin; i < end; ++i)
            keep[i] = isPlayableFile(list[i]);
        return;
    }
    for (std::size_t i = begin; i < end; ++i) {
        const std::string& path = list[i];
        const char* name = path.c_str() + folder.size();
        struct stat st;
        // An empty name ("folder/") names the folder itself: missing, as a folder is.
        keep[i] = *name != '\0' && path.find('\0') == std::string::npos && ::fstatat(dir, name, &st, 0) == 0
                  && isRegular(st);
    }
    ::close(dir);
}

// One flag per entry of list: set where it names a regular file at this moment.
std::vector<char> existingFiles(const std::vector<std::string>& list)
{
    const std::size_t n = list.size();
    std::vector<char> keep(n, 0);
    if (n == 0)
        return keep;
    // Runs of entries in one folder, as a saved play list keeps them: its order is
    // play-list order, folder by folder.
    std::vector<std::size_t> runs; // the first entry of each run, then n
    runs.reserve(n / 8 + 2);
    runs.push_back(0);
    for (std::size_t i = 1; i < n; ++i)
        if (i - runs.back() >= kMaxRun || folderOf(list[i]) != folderOf(list[runs.back()]))
            runs.push_back(i);
    runs.push_back(n);

    // Each thread takes the next run from a shared index; every entry is looked at
    // by exactly one thread, and its answer has a place of its own.
    std::atomic<std::size_t> nextRun{0};
    const std::size_t runCount = runs.size() - 1;
    RunOnWorkPool([&] {
        for (;;) {
            const std::size_t r = nextRun.fetch_add(1, std::memory_order_relaxed);
            if (r >= runCount)
                return;
            checkRun(list, runs[r], runs[r + 1], keep);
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
