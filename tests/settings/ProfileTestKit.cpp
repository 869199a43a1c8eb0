/*
 * Helpers for the settings tests. profileOf writes bytes to a scratch file and loads it, and
 * folderNames and modeOf inspect the results afterwards. runAsUser forks a child whose exit code
 * carries the result, and saveOutcome turns a save's result into a SaveOutcome code so that it can
 * cross that process boundary.
 */
#include "ProfileTestKit.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TPrivateProfile profileOf(const TempDir& dir, std::string_view bytes)
{
    return TPrivateProfile(dir.write("ZKApps.ini", bytes));
}

std::vector<std::string> folderNames(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(d);
    }
    // Sorted so that tests can compare against fixed name lists whatever order readdir returns.
    std::sort(names.begin(), names.end());
    return names;
}

int modeOf(const std::string& path)
{
    struct stat st;
    // The 07777 mask drops the file-type bits, so a regular file with mode 0644 yields 0644.
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

int runAsUser(const std::function<int()>& body, bool dropPrivileges)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // The group is dropped first, because once the user is no longer root, setgid would fail.
        if (dropPrivileges && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(99);
        // An exception must not unwind into the test runner, which would go on
        // running the other tests in this copy of the process.
        int code = 98;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    // A child killed by a signal, such as SIGXFSZ in the crash test, reports 100 plus the signal
    // number.
    if (WIFSIGNALED(status))
        return 100 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int saveOutcome(const TPrivateProfile& profile)
{
    try {
        profile.Save();
        return SavedWithoutError;
    } catch (const EProfileWriteError& e) {
        return std::string(e.what()) == "Unable to write to " + profile.FileName() ? FailedWithTheRightText
                                                                                   : FailedWithAnotherText;
    } catch (...) {
        return FailedOtherwise;
    }
}
