#include "FileReader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<FileReadHook> g_readHook { nullptr };

} // namespace

void SetFileReadHook(FileReadHook hook)
{
    g_readHook.store(hook);
}

int openSongFile(const char* path, std::string& error)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = std::string("cannot open the file: ") + std::strerror(errno);
        return -1;
    }
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "not a regular file";
        return -1;
    }
    // Reads wait for the disk as usual from here on.
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl != -1)
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

FileReader::FileReader(int fd)
    : m_fd(fd)
    , m_buf(64 * 1024)
{ }

ssize_t FileReader::read(void* dst, size_t count)
{
    char* out = static_cast<char*>(dst);
    size_t done = 0;
    while (done < count) {
        if (m_bufPos < m_bufLen) {
            const size_t n = std::min(count - done, m_bufLen - m_bufPos);
            std::memcpy(out + done, m_buf.data() + m_bufPos, n);
            m_bufPos += n;
            m_pos += static_cast<off_t>(n);
            done += n;
            continue;
        }
        // Large reads go straight to the caller; small ones refill the buffer. A direct
        // read leaves the buffer describing bytes before the new position, so it is
        // emptied: a later seek must not take those bytes for the ones at its target.
        const bool direct = count - done >= m_buf.size();
        char* to = direct ? out + done : m_buf.data();
        const size_t want = direct ? count - done : m_buf.size();
        if (const FileReadHook hook = g_readHook.load(std::memory_order_relaxed))
            hook(m_fd, m_pos, want);
        ssize_t got;
        do {
            got = ::pread(m_fd, to, want, m_pos);
        } while (got < 0 && errno == EINTR);
        if (got < 0)
            return done ? static_cast<ssize_t>(done) : -1;
        if (got == 0)
            break; // end of file
        if (direct) {
            m_bufPos = m_bufLen = 0;
            m_pos += got;
            done += static_cast<size_t>(got);
        } else {
            m_bufPos = 0;
            m_bufLen = static_cast<size_t>(got);
        }
    }
    return static_cast<ssize_t>(done);
}

off_t FileReader::seek(off_t offset, int whence)
{
    off_t target = offset;
    if (whence == SEEK_CUR) {
        target = m_pos + offset;
    } else if (whence == SEEK_END) {
        struct stat st { };
        if (::fstat(m_fd, &st) != 0)
            return -1;
        target = st.st_size + offset;
    } else if (whence != SEEK_SET) {
        return -1;
    }
    if (target < 0)
        return -1;
    // Keep the buffer when the target lies inside it, as short skips forward do.
    const off_t bufStart = m_pos - static_cast<off_t>(m_bufPos);
    if (target >= bufStart && target <= bufStart + static_cast<off_t>(m_bufLen))
        m_bufPos = static_cast<size_t>(target - bufStart);
    else
        m_bufPos = m_bufLen = 0;
    m_pos = target;
    return m_pos;
}

ssize_t FileReader::readCallback(void* self, void* dst, size_t count)
{
    return static_cast<FileReader*>(self)->read(dst, count);
}

off_t FileReader::seekCallback(void* self, off_t offset, int whence)
{
    return static_cast<FileReader*>(self)->seek(offset, whence);
}
