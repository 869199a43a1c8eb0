#include "ZKMaxInstance.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting check looks at the slots again.
constexpr std::chrono::milliseconds kPollStep(5);

// The folder of the lock files below the cache folder.
constexpr const char* kPrivateFolderName = "zkamp-instance";

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd)
        : m_fd(fd)
    { }
    ~Descriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Descriptor(Descriptor&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    { }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// The folder chosen for the lock files, open, or why none will do.
struct SlotPlace {
    Descriptor folder; // not valid when no folder qualifies
    std::string path; // the folder; without one, the last one refused (empty when none was named)
    int error = 0; // without a folder: an errno value
    std::string why; // without a folder: what is wrong with it
};

// A path without the slashes at its end, "/" itself kept.
std::string Trimmed(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string Join(const std::string& folder, const std::string& name)
{
    return folder == "/" ? folder + name : folder + "/" + name;
}

// Records that place cannot serve: error and the text that says why.
void Refuse(SlotPlace& place, int error, std::string why = {})
{
    place.folder = Descriptor();
    place.error = error;
    place.why = why.empty() ? std::string(std::strerror(error)) : std::move(why);
}

// Checks that the open folder may hold the lock files: it is a folder of this
// user's own, the user can make files in it, and nobody else may write to
// it. A folder others may write to would let them take the slots, or put
// something of theirs where a lock file belongs, and so end or block every
// start.
bool Qualifies(SlotPlace& place)
{
    struct stat st { };
    if (fstat(place.folder.get(), &st) != 0) {
        Refuse(place, errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        Refuse(place, ENOTDIR);
        return false;
    }
    if (st.st_uid != geteuid()) {
        Refuse(place, EACCES, "it belongs to another user");
        return false;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        Refuse(place, EACCES, "others may write to it");
        return false;
    }
    if ((st.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR)) {
        Refuse(place, EACCES, "the user may not make files in it");
        return false;
    }
    return true;
}

// The runtime folder, when it names a folder that qualifies. The session
// names it, so a link there is followed.
SlotPlace OpenRuntimeFolder()
{
    SlotPlace place;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') {
        Refuse(place, ENOENT);
        return place;
    }
    place.path = Trimmed(runtime);
    place.folder = Descriptor(open(place.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!place.folder.valid())
        Refuse(place, errno);
    else
        Qualifies(place);
    return place;
}

// The user's cache folder: $XDG_CACHE_HOME when it is an absolute path, else
// .cache in the home folder; empty when neither can be had.
std::string CacheFolder()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/')
        return Trimmed(cache);
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return Join(Trimmed(home), ".cache");
    return {};
}

// The private folder below the cache folder, made with mode 0700 when
// missing. What is found in its place must qualify as it stands: a link is
// not followed, and the folder is not repaired, since it may be someone
// else's.
SlotPlace OpenPrivateFolder()
{
    SlotPlace place;
    const std::string cache = CacheFolder();
    if (cache.empty()) {
        Refuse(place, ENOENT, "no cache folder: neither XDG_CACHE_HOME nor HOME is an absolute path");
        return place;
    }
    place.path = cache;
    if (mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) {
        Refuse(place, errno);
        return place;
    }
    const Descriptor parent(open(cache.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent.valid()) {
        Refuse(place, errno);
        return place;
    }
    place.path = Join(cache, kPrivateFolderName);
    if (mkdirat(parent.get(), kPrivateFolderName, 0700) != 0 && errno != EEXIST) {
        Refuse(place, errno);
        return place;
    }
    place.folder
        = Descriptor(openat(parent.get(), kPrivateFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!place.folder.valid()) {
        // With O_DIRECTORY the kernel reports a link as ENOTDIR; it is told
        // apart here, as a link is what someone may have planted.
        const int error = errno;
        struct stat st { };
        if (fstatat(parent.get(), kPrivateFolderName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            Refuse(place, ELOOP, "it is a symbolic link, which is not followed");
        else
            Refuse(place, error);
        return place;
    }
    Qualifies(place);
    return place;
}

// The folder of the lock files: the runtime folder when it qualifies, else
// the private folder below the cache folder.
SlotPlace OpenSlotFolder()
{
    SlotPlace runtime = OpenRuntimeFolder();
    if (runtime.folder.valid())
        return runtime;
    return OpenPrivateFolder();
}

bool IsValidName(const std::string& name)
{
    return name != "." && name != ".." && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// A lock file this user can hold: a regular file of the user's own. Root may open
// anyone's file, but another user's file is not the user's to lock: its owner could
// take it away or hold it.
bool IsOwnRegularFile(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

// Opens, making it when missing, the lock file name in the open folder. 1: file is
// open and the user's own; 0: what stands there cannot be used (another user's
// file, one the user may not open, a FIFO or a device); -1: the open failed, errno
// tells why (a folder or a link in its place among others).
int TryOpenSlotFile(int folder, const char* name, int& file)
{
    file = -1;
    struct stat st { };
    if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)
        && !IsOwnRegularFile(st))
        return 0;
    file = openat(folder, name, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (file < 0)
        return errno == EACCES || errno == EPERM ? 0 : -1;
    // Looked at through the descriptor: the name may have been given to another file
    // since it was looked at above.
    if (fstat(file, &st) == 0 && IsOwnRegularFile(st))
        return 1;
    close(file);
    file = -1;
    return 0;
}

// Opens the lock file name in the open folder as TryOpenSlotFile does. What stands
// in its place and cannot be used is replaced: the folder is the user's own, so the
// file is removed and made again. The replacement runs under a lock on the folder,
// so that of two copies that start together only one replaces the file; the other
// then finds the new one, which is the user's. The descriptor, or -1 with errno.
int OpenSlotFile(int folder, const std::string& name, Clock::time_point deadline)
{
    int file = -1;
    const int found = TryOpenSlotFile(folder, name.c_str(), file);
    if (found != 0)
        return found > 0 ? file : -1;
    const Descriptor lock(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!lock.valid())
        return -1;
    while (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return -1;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            errno = EWOULDBLOCK;
            return -1;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(kPollStep, deadline - now));
    }
    // Looked at again: another copy may have made it anew meanwhile.
    const int again = TryOpenSlotFile(folder, name.c_str(), file);
    if (again != 0)
        return again > 0 ? file : -1;
    if (unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT)
        return -1;
    // Made anew; or, when a copy that found no file there made it first, that one,
    // which is the user's own too.
    const int made = TryOpenSlotFile(folder, name.c_str(), file);
    if (made == 0)
        errno = EACCES;
    return made > 0 ? file : -1;
}

// Takes the lock on one slot file without waiting. 1: taken; 0: another open
// file holds it; -1: the lock failed, errno tells why.
int TryLock(int file)
{
    for (;;) {
        if (flock(file, LOCK_EX | LOCK_NB) == 0)
            return 1;
        if (errno == EWOULDBLOCK)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

// One line for the user on standard error.
void Say(const std::string& text)
{
    const std::string line = "zkamp: " + text + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace

TZKMaxInstance::TZKMaxInstance(QObject* parent)
    : QObject(parent)
    , m_terminate([] { std::exit(0); })
{ }

TZKMaxInstance::~TZKMaxInstance()
{
    Close();
}

std::string TZKMaxInstance::SlotFolder(int& error)
{
    const SlotPlace place = OpenSlotFolder();
    error = place.folder.valid() ? 0 : place.error;
    return place.folder.valid() ? place.path : std::string();
}

void TZKMaxInstance::CheckInstance()
{
    Close();
    m_errorCode = 0;

    // An unnamed semaphore is this guard's own, so its slot is always free.
    if (m_semaphoreName.empty()) {
        m_acquired = true;
        return;
    }
    if (m_maxInstance < 1 || !IsValidName(m_semaphoreName)) {
        Fail(EINVAL, {});
        return;
    }
    // Without a folder fit for the lock files the start goes on unguarded:
    // better two copies than none, and better said than silent.
    const SlotPlace place = OpenSlotFolder();
    if (!place.folder.valid()) {
        Say("cannot tell whether another copy of ZK AMP is running ("
            + (place.path.empty() ? place.why : place.path + ": " + place.why) + "); this one starts anyway.");
        m_acquired = true;
        return;
    }
    // Opening a slot's file makes that part of the semaphore; a file that
    // exists already keeps the lock another copy holds on it. The files are
    // opened as the first pass reaches them, so a free first slot is taken
    // without opening the others. They are opened in the folder checked above,
    // whatever its path names by now.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_timeOut);
    for (;;) {
        for (std::int32_t slot = 0; slot < m_maxInstance; ++slot) {
            const std::string fileName = m_semaphoreName + "." + std::to_string(slot) + ".lock";
            if (std::size_t(slot) == m_files.size()) {
                const int file = OpenSlotFile(place.folder.get(), fileName, deadline);
                if (file < 0) {
                    const int openError = errno;
                    Close();
                    Fail(openError, Join(place.path, fileName));
                    return;
                }
                m_files.push_back(file);
            }
            const int result = TryLock(m_files[std::size_t(slot)]);
            if (result < 0) {
                const int lockError = errno;
                Close();
                Fail(lockError, Join(place.path, fileName));
                return;
            }
            if (result > 0) {
                // Only the held slot's file stays open; closing the others
                // gives nothing back, as this process holds no lock on them.
                const int held = m_files[std::size_t(slot)];
                m_files[std::size_t(slot)] = -1;
                Close();
                m_files.push_back(held);
                m_acquired = true;
                return;
            }
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            break;
        std::this_thread::sleep_for(std::min<Clock::duration>(kPollStep, deadline - now));
    }

    // Every slot is held by other copies. The files stay open, as the handle of
    // the semaphore would, until the guard is destroyed or checks again.
    emit OnTooManyInstance();
    if (m_autoTerminate) {
        Say("another copy of ZK AMP is running; this one ends.");
        EndProcess();
    }
}

void TZKMaxInstance::Fail(int error, const std::string& file)
{
    m_errorCode = std::uint32_t(error);
    emit OnSemaphoreFailure();
    if (m_autoTerminate) {
        Say("cannot tell whether another copy of ZK AMP is running (" + (file.empty() ? std::string() : file + ": ")
            + std::strerror(error) + "); this one ends.");
        EndProcess();
    }
}

void TZKMaxInstance::EndProcess()
{
    if (m_terminate)
        m_terminate();
}

void TZKMaxInstance::Close()
{
    // Closing the held slot's only descriptor drops its lock, which is how the
    // slot is given back.
    for (int file : m_files) {
        if (file >= 0)
            close(file);
    }
    m_files.clear();
    m_acquired = false;
}
