// A slow disk for the UI thread benchmark: a read-only FUSE mirror of a folder that
// waits a fixed time before answering every read.
//   bench_slowfs SOURCE MOUNTPOINT DELAY_MS [fuse options...]
// Every read of a file's data reaches this program (direct I/O: the kernel keeps no copy
// of the data in its page cache), and each waits DELAY_MS before it is answered; reads
// wait side by side, as requests to a disk with a long access time do. Names, folder
// listings and file attributes answer at once. Runs in the foreground until unmounted
// (fusermount3 -u MOUNTPOINT).
#define FUSE_USE_VERSION 35
#include <fuse.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

std::string g_source;
long g_delayMs = 200;

std::string real(const char* path)
{
    return g_source + path;
}

void pause()
{
    timespec ts { g_delayMs / 1000, (g_delayMs % 1000) * 1000000L };
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) { }
}

int slowGetattr(const char* path, struct stat* st, fuse_file_info*)
{
    return ::lstat(real(path).c_str(), st) == 0 ? 0 : -errno;
}

int slowReaddir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    DIR* dir = ::opendir(real(path).c_str());
    if (!dir)
        return -errno;
    while (const dirent* e = ::readdir(dir)) {
        struct stat st { };
        st.st_ino = e->d_ino;
        st.st_mode = static_cast<mode_t>(DTTOIF(e->d_type));
        if (fill(buf, e->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0)
            break;
    }
    ::closedir(dir);
    return 0;
}

int slowOpen(const char* path, fuse_file_info* fi)
{
    if ((fi->flags & O_ACCMODE) != O_RDONLY)
        return -EROFS;
    const int fd = ::open(real(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    fi->direct_io = 1; // every read comes here; nothing is kept in the page cache
    fi->keep_cache = 0;
    return 0;
}

int slowRead(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi)
{
    pause();
    const ssize_t n = ::pread(static_cast<int>(fi->fh), buf, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int slowRelease(const char*, fuse_file_info* fi)
{
    ::close(static_cast<int>(fi->fh));
    return 0;
}

int slowReadlink(const char* path, char* buf, size_t size)
{
    const ssize_t n = ::readlink(real(path).c_str(), buf, size - 1);
    if (n < 0)
        return -errno;
    buf[n] = '\0';
    return 0;
}

void* slowInit(fuse_conn_info*, fuse_config* cfg)
{
    cfg->direct_io = 1;
    cfg->kernel_cache = 0;
    cfg->use_ino = 1;
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SOURCE MOUNTPOINT DELAY_MS [fuse options...]\n", argv[0]);
        return 2;
    }
    char resolved[PATH_MAX];
    if (!::realpath(argv[1], resolved)) {
        std::perror(argv[1]);
        return 1;
    }
    g_source = resolved;
    g_delayMs = std::atol(argv[3]);

    fuse_operations ops {};
    ops.init = slowInit;
    ops.getattr = slowGetattr;
    ops.readdir = slowReaddir;
    ops.open = slowOpen;
    ops.read = slowRead;
    ops.release = slowRelease;
    ops.readlink = slowReadlink;

    // fuse_main's own arguments: the mount point, in the foreground, read-only, and
    // whatever the caller adds.
    std::vector<char*> args = { argv[0], argv[2], const_cast<char*>("-f"), const_cast<char*>("-o"),
        const_cast<char*>("ro,default_permissions,fsname=zk-slowfs") };
    for (int i = 4; i < argc; ++i)
        args.push_back(argv[i]);
    return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
