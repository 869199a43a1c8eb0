#include "ZKMaxInstance.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting check looks at the slots again.
constexpr std::chrono::milliseconds kPollStep(5);

bool IsFolder(const char* path)
{
    struct stat st { };
    return path != nullptr && path[0] == '/' && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The runtime folder serves when it is a folder of this user's own that the
// user can make files in. One left behind by another user (a shell that
// switched users keeps the environment) would make every check fail, and the
// program would end quietly at every start.
bool IsOwnWritableFolder(const char* path)
{
    struct stat st { };
    return IsFolder(path) && stat(path, &st) == 0 && st.st_uid == getuid() && access(path, W_OK | X_OK) == 0;
}

bool IsValidName(const std::string& name)
{
    return name != "." && name != ".." && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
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
    error = 0;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (IsOwnWritableFolder(runtime))
        return runtime;

    // The temp folder is shared by every user, so the files go into a folder
    // that only this user can enter; a folder of that name that belongs to
    // someone else, or that others could write to, is not used.
    const char* temp = std::getenv("TMPDIR");
    std::string folder = IsFolder(temp) ? temp : "/tmp";
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    folder += "/ZKMaxInstance-" + std::to_string(getuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = errno;
        return {};
    }
    struct stat st { };
    if (lstat(folder.c_str(), &st) != 0) {
        error = errno;
        return {};
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error = EACCES;
        return {};
    }
    return folder;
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
        Fail(EINVAL);
        return;
    }
    int error = 0;
    const std::string folder = SlotFolder(error);
    if (folder.empty()) {
        Fail(error);
        return;
    }
    // Opening a slot's file makes that part of the semaphore; a file that
    // exists already keeps the lock another copy holds on it. The files are
    // opened as the first pass reaches them, so a free first slot is taken
    // without opening the others.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_timeOut);
    for (;;) {
        for (std::int32_t slot = 0; slot < m_maxInstance; ++slot) {
            if (std::size_t(slot) == m_files.size()) {
                const std::string path = folder + "/" + m_semaphoreName + "." + std::to_string(slot) + ".lock";
                const int file = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
                if (file < 0) {
                    const int openError = errno;
                    Close();
                    Fail(openError);
                    return;
                }
                m_files.push_back(file);
            }
            const int result = TryLock(m_files[std::size_t(slot)]);
            if (result < 0) {
                const int lockError = errno;
                Close();
                Fail(lockError);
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
    if (m_autoTerminate)
        EndProcess();
}

void TZKMaxInstance::Fail(int error)
{
    m_errorCode = std::uint32_t(error);
    emit OnSemaphoreFailure();
    if (m_autoTerminate)
        EndProcess();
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
