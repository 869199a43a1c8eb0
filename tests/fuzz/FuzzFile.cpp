/*
 * Keeps one scratch file for each name ending, created on first use and kept open for the whole
 * run, and rewrites it for each input so the reader can open it by path; FuzzCheckFailed prints
 * the broken rule and aborts, ending the run with a crash report.
 */
#include "FuzzFile.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace {

struct ScratchFile {
    std::string path;
    int fd = -1;

    explicit ScratchFile(const std::string& suffix)
    {
        // mkstemps replaces the six X's and keeps the suffix's characters, so the ending that
        // picks the reader survives.
        const char* folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        path = std::string(folder) + "/zkamp-fuzz-XXXXXX" + suffix;
        fd = ::mkstemps(path.data(), static_cast<int>(suffix.size()));
        if (fd < 0) {
            std::perror("mkstemps");
            std::abort();
        }
    }
    ~ScratchFile()
    {
        ::close(fd);
        ::unlink(path.c_str());
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
};

} // namespace

const std::string& WriteFuzzInput(const std::uint8_t* data, std::size_t size, const std::string& suffix)
{
    static std::map<std::string, ScratchFile> files;
    const ScratchFile& file = files.try_emplace(suffix, suffix).first->second;
    if (::ftruncate(file.fd, 0) != 0 || ::pwrite(file.fd, data, size, 0) != ssize_t(size)) {
        std::perror("writing the fuzz input");
        std::abort();
    }
    return file.path;
}

void FuzzCheckFailed(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: rule broken: %s\n", file, line, condition);
    std::abort();
}
