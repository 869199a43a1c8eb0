#include "TagFile.h"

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
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    m_file = ::fdopen(fd, "rb");
    if (!m_file) {
        ::close(fd);
        return;
    }
    m_length = static_cast<std::int64_t>(st.st_size);
}

TTagFile::~TTagFile()
{
    if (m_file)
        std::fclose(m_file);
}

std::int64_t TTagFile::ReadAt(std::int64_t offset, void* buffer, std::size_t count)
{
    if (!m_file || offset < 0)
        return -1;
    if (::fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) != 0)
        return -1;
    if (count == 0)
        return 0;
    std::size_t got = std::fread(buffer, 1, count, m_file);
    if (got < count && std::ferror(m_file)) {
        std::clearerr(m_file);
        return -1;
    }
    return static_cast<std::int64_t>(got);
}
