#include "FuzzFile.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct ScratchFile {
    std::string path;
    int fd = -1;

    ScratchFile()
    {
        const char* folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        path = std::string(folder) + "/zkamp-fuzz-XXXXXX";
        fd = ::mkstemp(path.data());
        if (fd < 0) {
            std::perror("mkstemp");
            std::abort();
        }
    }
    ~ScratchFile()
    {
        ::close(fd);
        ::unlink(path.c_str());
    }
};

} // namespace

const std::string& WriteFuzzInput(const std::uint8_t* data, std::size_t size)
{
    static ScratchFile file;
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
