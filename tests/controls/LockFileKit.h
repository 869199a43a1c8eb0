#pragma once
// What the guard's tests put in its folders: files of another user, where this user
// can make them.
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Gives path to another user, when this process may: only root can.
inline bool GiveAway(const std::string& path)
{
    return geteuid() == 0 && ::chown(path.c_str(), 65534, 65534) == 0;
}

// A lock file as a run as another user (root with this user's home, say) leaves it,
// which this user cannot use: root gives it to another user; anyone else makes one
// of their own that they may not open.
inline bool PlantAnotherUsersLockFile(const std::string& path)
{
    const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file < 0)
        return false;
    ::close(file);
    return geteuid() == 0 ? GiveAway(path) : ::chmod(path.c_str(), 0) == 0;
}
