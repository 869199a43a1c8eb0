#pragma once
// What libmpg123 reads a file through: positioned reads (pread) behind a 64 KiB buffer.
// A handle reading straight from a descriptor makes two system calls per frame, which
// dominated the time to scan a long song; with positioned reads every reader has a position
// of its own, so several handles can share one descriptor.
//
// The reader does not own the descriptor. One thread at a time may use an object.
#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

class FileReader {
public:
    explicit FileReader(int fd);

    // Copies up to count bytes from the current position; the number copied, 0 at the end
    // of the file, -1 on a read error with nothing copied.
    ssize_t read(void* dst, size_t count);
    // Moves the position like lseek; the new position, or -1.
    off_t seek(off_t offset, int whence);
    off_t position() const { return m_pos; }

    // The two callbacks of mpg123_replace_reader_handle; self is a FileReader.
    static ssize_t readCallback(void* self, void* dst, size_t count);
    static off_t seekCallback(void* self, off_t offset, int whence);

private:
    int m_fd;
    std::vector<char> m_buf;
    // The buffer holds the file's bytes [m_pos - m_bufPos, m_pos - m_bufPos + m_bufLen).
    size_t m_bufPos = 0;
    size_t m_bufLen = 0;
    off_t m_pos = 0; // file position of the next byte handed out
};

// Opens a song's file for reading, without waiting (a FIFO given as a song cannot hang the
// caller), and makes sure it is a regular file: the descriptor, for the caller to close, or -1
// with the reason in error.
int openSongFile(const char* path, std::string& error);

// For the engine's tests: a function called on the reading thread right before each read of
// a file's data from the file system, with the descriptor, the offset and the byte count. It
// may block, standing for a disk that takes its time. The program sets none.
using FileReadHook = void (*)(int fd, off_t offset, size_t count);
void SetFileReadHook(FileReadHook hook);
