#include "ScanFolder.h"

#include "WorkPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>

namespace {

constexpr unsigned char lower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// What a folder is, whatever the path it was reached by.
struct DirId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const DirId&) const = default;
};

struct DirIdHash {
    std::size_t operator()(const DirId& id) const noexcept
    {
        return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.ino) * 0x9E3779B97F4A7C15ull
                                          ^ static_cast<std::uint64_t>(id.dev));
    }
};

// Sub-folders kept open at once for their own sub-folders to be opened relative to
// them; past this, a folder is closed as soon as it is read and its sub-folders are
// opened by their full paths, so a deep or wide tree never runs out of descriptors.
constexpr int kMaxOpenParents = 128;

// Bytes asked of the kernel per read of a folder's entries.
constexpr std::size_t kEntryBufferSize = 32 * 1024;

// A folder read that took longer than this may have waited for the disk; the
// thread's voluntary context switches tell whether it did (a thread that the
// machine's other work took the core from was switched involuntarily).
constexpr std::chrono::microseconds kSlowRead{20};

// Notes the folder reads of one thread that waited for the disk.
class WaitWatch {
public:
    // From now on: after a wait for work, which switches voluntarily too.
    void restart() { m_switches = voluntarySwitches(); }

    // Whether the read that began at start waited.
    bool waited(std::chrono::steady_clock::time_point start)
    {
        if (std::chrono::steady_clock::now() - start < kSlowRead)
            return false;
        const long switches = voluntarySwitches();
        const bool waited = switches > m_switches;
        m_switches = switches;
        return waited;
    }

private:
    static long voluntarySwitches()
    {
        rusage usage {};
        ::getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_nvcsw;
    }

    long m_switches = 0;
};

// A folder that has been read and whose sub-folders are still to be opened relative
// to it. Closed when the last of them has been opened.
class OpenParent {
public:
    OpenParent(int fd, std::atomic<int>& open) : m_fd(fd), m_open(open) { ++m_open; }
    ~OpenParent()
    {
        ::close(m_fd);
        --m_open;
    }
    OpenParent(const OpenParent&) = delete;
    OpenParent& operator=(const OpenParent&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
    std::atomic<int>& m_open;
};

// A folder waiting to be read.
struct Pending {
    std::shared_ptr<const OpenParent> parent; // null: opened by its full path
    std::string path;                         // the full path, as the files' paths begin
    std::size_t nameAt = 0;                   // where its own name begins in path
    bool throughLink = false;                 // may be a link, opened following it
    bool claimed = false;                     // its identity was taken before the round began
    DirId id;                                 // that identity
};

// A link to a folder, met during a round and followed in the next one.
struct FolderLink {
    std::string path; // with the trailing '/'
    DirId target;
};

// The search. Each round walks real folders only, from the round's starting folders,
// on the pool's threads, which share a stack of folders to read; links to folders
// are noted on the way. Between rounds the links noted are taken in the order of
// their paths' bytes, and each one whose folder has not been entered yet starts the
// next round. So a folder reachable both directly and through links is listed by its
// direct path, one reachable only through links by the link path that comes first,
// and the result never depends on which thread got where first.
class Scanner {
public:
    Scanner(std::vector<std::string_view> masks, bool recurse, std::vector<std::string>& list, ScanWalkers walkers)
        : m_masks(std::move(masks)), m_recurse(recurse), m_list(list), m_walkers(walkers)
    {
    }

    std::size_t scan(const std::string& folder)
    {
        const std::size_t before = m_list.size();
        Pending root;
        root.path = folder;
        root.throughLink = true;
        m_stack.push_back(std::move(root));
        unsigned width = m_recurse ? std::max(1u, m_walkers.start) : 1;
        m_mayWiden = m_recurse && m_walkers.widened > width
                     && (m_walkers.waitsToWiden > 0 || m_walkers.foldersToWiden > 0);
        for (;;) {
            // The round, on width threads; a walk that widens stops with its
            // folders on the shared stack and goes on from there on more threads.
            for (;;) {
                if (width > 1)
                    RunOnWorkPool([this] { walk(); }, width);
                else
                    walk();
                if (!m_widen)
                    break;
                m_widen = false;
                m_mayWiden = false;
                width = m_walkers.widened;
            }
            if (m_links.empty())
                break;
            std::sort(m_links.begin(), m_links.end(),
                      [](const FolderLink& a, const FolderLink& b) { return a.path < b.path; });
            for (FolderLink& link : m_links) {
                if (!claim(link.target))
                    continue;
                Pending start;
                start.path = std::move(link.path);
                start.throughLink = true;
                start.claimed = true;
                start.id = link.target;
                m_stack.push_back(std::move(start));
            }
            m_links.clear();
        }
        return m_list.size() - before;
    }

private:
    // One thread's share of a round: folders from its own stack first, from the
    // shared one when its own is empty; half of its own goes to the shared stack
    // whenever another thread waits for work. When the walk widens, each thread puts
    // what it still holds on the shared stack and returns.
    void walk()
    {
        std::vector<char> buffer(kEntryBufferSize);
        std::vector<std::string> found;
        std::vector<FolderLink> links;
        std::vector<Pending> own;
        WaitWatch watch;
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_waiting;
            m_work.wait(lock, [this] { return !m_stack.empty() || m_busy == 0 || m_failed || m_widen; });
            --m_waiting;
            if (m_failed || m_widen || m_stack.empty())
                break;
            own.push_back(std::move(m_stack.back()));
            m_stack.pop_back();
            ++m_busy;
            lock.unlock();
            if (m_mayWiden)
                watch.restart();
            try {
                while (!own.empty()) {
                    if (m_mayWiden && m_widenAsked.load(std::memory_order_relaxed))
                        break;
                    Pending folder = std::move(own.back());
                    own.pop_back();
                    if (!own.empty() && m_waiting.load(std::memory_order_relaxed) > 0) {
                        share(own);
                        if (m_mayWiden)
                            watch.restart();
                    }
                    const auto start = std::chrono::steady_clock::now();
                    read(folder, found, own, links, buffer);
                    if (m_mayWiden)
                        noteRead(watch.waited(start));
                }
            } catch (...) {
                lock.lock();
                m_failed = true;
                --m_busy;
                lock.unlock();
                m_work.notify_all();
                throw;
            }
            lock.lock();
            for (Pending& rest : own)
                m_stack.push_back(std::move(rest));
            own.clear();
            if (--m_busy == 0 && m_stack.empty())
                m_work.notify_all();
        }
        if (m_list.empty())
            m_list.reserve(found.size());
        std::move(found.begin(), found.end(), std::back_inserter(m_list));
        std::move(links.begin(), links.end(), std::back_inserter(m_links));
    }

    // Counts a folder read; once enough of them waited for the disk (or enough were
    // read, where the walkers say so), asks the walk to widen.
    void noteRead(bool waited)
    {
        const bool enoughWaits = waited && m_walkers.waitsToWiden > 0
                                 && m_waits.fetch_add(1, std::memory_order_relaxed) + 1 >= m_walkers.waitsToWiden;
        const bool enoughFolders = m_walkers.foldersToWiden > 0
                                   && m_folders.fetch_add(1, std::memory_order_relaxed) + 1 >= m_walkers.foldersToWiden;
        if (!(enoughWaits || enoughFolders) || m_widenAsked.exchange(true))
            return;
        {
            const std::lock_guard lock(m_mutex);
            m_widen = true;
        }
        m_work.notify_all();
    }

    // Moves the older half of own, the folders nearest the top of the tree, to the
    // shared stack.
    void share(std::vector<Pending>& own)
    {
        const std::size_t n = (own.size() + 1) / 2;
        {
            const std::lock_guard lock(m_mutex);
            for (std::size_t i = 0; i < n; ++i)
                m_stack.push_back(std::move(own[i]));
        }
        own.erase(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(n));
        if (n == 1)
            m_work.notify_one();
        else
            m_work.notify_all();
    }

    bool claim(const DirId& id)
    {
        const std::lock_guard lock(m_visitedMutex);
        return m_visited.insert(id).second;
    }

    int open(Pending& folder) const
    {
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (folder.throughLink ? 0 : O_NOFOLLOW);
        if (!folder.parent)
            return ::open(folder.path.c_str(), flags);
        // The name ends where its '/' stands; the path is this thread's alone.
        char& slash = folder.path.back();
        slash = '\0';
        const int fd = ::openat(folder.parent->fd(), folder.path.c_str() + folder.nameAt, flags);
        slash = '/';
        return fd;
    }

    // Reads one folder: its matching files into found, its sub-folders onto own,
    // its links to folders into links.
    void read(Pending& folder, std::vector<std::string>& found, std::vector<Pending>& own,
              std::vector<FolderLink>& links, std::vector<char>& buffer)
    {
        const int fd = open(folder);
        folder.parent.reset();
        if (fd < 0)
            return; // unreadable, or gone: nothing from it
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return;
        }
        const DirId id{st.st_dev, st.st_ino};
        if (!(folder.claimed && folder.id == id) && !claim(id)) {
            ::close(fd);
            return; // entered already, by another way
        }

        const std::size_t firstSub = own.size();
        for (;;) {
            const ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
            if (n <= 0)
                break; // the end, or a folder that vanished while it was read
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const dirent64*>(buffer.data() + at);
                at += e->d_reclen;
                entry(fd, folder.path, e->d_name, e->d_type, found, own, links);
            }
        }

        if (own.size() == firstSub || m_open.load(std::memory_order_relaxed) >= kMaxOpenParents) {
            ::close(fd);
            return;
        }
        std::shared_ptr<const OpenParent> parent;
        try {
            parent = std::make_shared<const OpenParent>(fd, m_open);
        } catch (...) {
            ::close(fd);
            throw;
        }
        for (std::size_t i = firstSub; i < own.size(); ++i)
            own[i].parent = parent;
    }

    void entry(int fd, const std::string& folder, const char* name, unsigned char type,
               std::vector<std::string>& found, std::vector<Pending>& own, std::vector<FolderLink>& links)
    {
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            return;
        if (type == DT_UNKNOWN) {
            // The file system does not say: ask, without following a link yet.
            struct stat st {};
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                return;
            type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_LNK) {
            // Follow it; a link that dangles or vanished is left out.
            struct stat target {};
            if (::fstatat(fd, name, &target, 0) != 0)
                return;
            if (S_ISDIR(target.st_mode)) {
                if (m_recurse && name[0] != '.')
                    links.push_back({folder + name + '/', {target.st_dev, target.st_ino}});
                return;
            }
            type = S_ISREG(target.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            if (m_recurse && name[0] != '.') {
                Pending sub;
                sub.nameAt = folder.size();
                sub.path.reserve(folder.size() + std::strlen(name) + 1);
                sub.path.append(folder).append(name).push_back('/');
                own.push_back(std::move(sub));
            }
        } else if (type == DT_REG) {
            const std::string_view n(name);
            for (std::string_view mask : m_masks) {
                if (MatchesMask(n, mask)) {
                    std::string path;
                    path.reserve(folder.size() + n.size());
                    path.append(folder).append(n);
                    found.push_back(std::move(path));
                }
            }
        }
    }

    const std::vector<std::string_view> m_masks;
    const bool m_recurse;
    std::vector<std::string>& m_list;     // appended to under m_mutex
    const ScanWalkers m_walkers;
    bool m_mayWiden = false;               // set between the round's walks only
    std::atomic<unsigned> m_waits{0};      // folder reads that waited for the disk
    std::atomic<std::size_t> m_folders{0}; // folders read while the walk may widen
    std::atomic<bool> m_widenAsked{false}; // once: a thread asked the walk to widen
    std::vector<FolderLink> m_links;       // appended to under m_mutex

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::vector<Pending> m_stack;          // folders any thread may take
    unsigned m_busy = 0;                   // threads reading folders of their own
    std::atomic<unsigned> m_waiting{0};    // threads waiting for a folder
    bool m_failed = false;                 // a thread failed (out of memory): all stop
    bool m_widen = false;                  // the walk widens: all stop, to go on wider

    std::mutex m_visitedMutex;
    std::unordered_set<DirId, DirIdHash> m_visited;
    std::atomic<int> m_open{0};            // folders held open for their sub-folders
};

} // namespace

bool MatchesMask(std::string_view name, std::string_view mask)
{
    // The masks the player loads with are a star and an ending ("*.mp3"): a comparison of
    // the name's end, letter case ignored, with no walk through the name.
    if (mask.size() > 1 && mask[0] == '*' && mask.find_first_of("*?", 1) == std::string_view::npos) {
        const std::string_view ending = mask.substr(1);
        if (name.size() < ending.size())
            return false;
        const std::string_view tail = name.substr(name.size() - ending.size());
        for (std::size_t i = 0; i < ending.size(); ++i)
            if (lower(static_cast<unsigned char>(ending[i])) != lower(static_cast<unsigned char>(tail[i])))
                return false;
        return true;
    }
    // Greedy match with backtracking to the last '*': linear for masks with one star.
    std::size_t n = 0, m = 0, starMask = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (m < mask.size()
                   && (mask[m] == '?'
                       || lower(static_cast<unsigned char>(mask[m])) == lower(static_cast<unsigned char>(name[n])))) {
            ++m;
            ++n;
        } else if (starMask != std::string_view::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

std::vector<std::string_view> SplitMasks(std::string_view masks)
{
    std::vector<std::string_view> out;
    std::size_t pos;
    while ((pos = masks.find(';')) != std::string_view::npos) {
        out.push_back(masks.substr(0, pos));
        masks.remove_prefix(pos + 1);
    }
    out.push_back(masks);
    return out;
}

std::size_t ScanFolder(const std::string& folder, std::string_view masks, bool includeSubFolders,
                       std::vector<std::string>& list, const ScanWalkers& walkers)
{
    std::vector<std::string_view> split = SplitMasks(masks);
    // An empty mask matches nothing, as a search for an empty pattern finds no file.
    std::erase_if(split, [](std::string_view m) { return m.empty(); });
    Scanner scanner(std::move(split), includeSubFolders, list, walkers);
    return scanner.scan(folder);
}

std::size_t ScanFolder(const std::string& folder, std::string_view masks, bool includeSubFolders,
                       std::vector<std::string>& list)
{
    return ScanFolder(folder, masks, includeSubFolders, list, includeSubFolders ? MachineScanWalkers() : ScanWalkers());
}
