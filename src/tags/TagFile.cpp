/*
 * Gives the tag readers buffered, read-only access to one regular file at absolute 64-bit offsets.
 * The constructor opens the file and records its length. ReadAt and Peek both go through Fill,
 * which keeps one 8192-byte window of the file and refills it from the requested offset when the
 * window cannot serve the request.
 */
#include "TagFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TTagFile::TTagFile(const std::string& path)
{
    // O_NONBLOCK keeps open() from waiting for a writer should the path name a
    // FIFO; such files are refused right after by the regular-file check.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    // fstat checks the descriptor that was actually opened; a folder, FIFO or device is closed
    // again, leaving IsOpen false and Length -1.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    m_fd = fd;
    m_length = static_cast<std::int64_t>(st.st_size);
}

TTagFile::~TTagFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::int64_t TTagFile::ReadFile(std::int64_t offset, unsigned char* buffer, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        // pread leaves the file position untouched; an interrupted read is retried, and 0 means
        // end of file, so fewer than count bytes come back there.
        const ssize_t got = ::pread(m_fd, buffer + done, count - done, static_cast<off_t>(offset) + off_t(done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += std::size_t(got);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t TTagFile::Fill(std::int64_t offset, std::size_t count)
{
    const std::int64_t bufferEnd = m_bufferOffset + std::int64_t(m_bufferFill);
    const bool inBuffer = offset >= m_bufferOffset && offset + std::int64_t(count) <= bufferEnd;
    // A short buffer that reaches the end of the file also serves reads that
    // run past that end.
    const bool atEnd = offset >= m_bufferOffset && offset <= bufferEnd && bufferEnd >= m_length;
    // Otherwise a whole buffer is read starting at offset. Example: a 5000-byte file buffered from
    // 0 holds all 5000 bytes, so ReadAt(4995, 10) is served from it and returns 5.
    if (!inBuffer && !atEnd) {
        const std::int64_t got = ReadFile(offset, m_buffer, kBufferSize);
        if (got < 0) {
            m_bufferFill = 0;
            return -1;
        }
        m_bufferOffset = offset;
        m_bufferFill = std::size_t(got);
    }
    const std::size_t available = m_bufferFill - std::size_t(offset - m_bufferOffset);
    return std::int64_t(count < available ? count : available);
}

std::int64_t TTagFile::ReadAt(std::int64_t offset, void* buffer, std::size_t count)
{
    if (m_fd < 0 || offset < 0)
        return -1;
    if (count == 0)
        return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    // Reads over 4096 bytes go straight to the file and leave the buffer as it was.
    if (count > kBufferSize / 2)
        return ReadFile(offset, out, count);
    const std::int64_t n = Fill(offset, count);
    if (n > 0)
        std::memcpy(out, m_buffer + (offset - m_bufferOffset), std::size_t(n));
    return n;
}

const unsigned char* TTagFile::Peek(std::int64_t offset, std::size_t count)
{
    if (m_fd < 0 || offset < 0 || count > kBufferSize / 2)
        return nullptr;
    // A short read at the end of the file gives nullptr, not part of the bytes.
    if (Fill(offset, count) != std::int64_t(count))
        return nullptr;
    return m_buffer + (offset - m_bufferOffset);
}
