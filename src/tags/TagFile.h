#pragma once
// Read-only access to one audio file for the tag and stream readers.
//
// The file is opened once and read at absolute offsets through a read buffer
// of its own: the readers go through a tag in many small steps (10-byte frame
// headers, runs of padding), which the buffer serves without asking the kernel
// each time. Offsets and lengths are 64-bit, so files of 2 GiB and more are
// read like any other. Nothing here throws: failures are reported through
// return values.
#include <cstddef>
#include <cstdint>
#include <string>

class TTagFile {
public:
    // Opens the file for reading. Only regular files are opened: a folder, a
    // FIFO or a device is treated as a file that cannot be opened, so a reader
    // never blocks on it.
    explicit TTagFile(const std::string& path);
    ~TTagFile();
    TTagFile(const TTagFile&) = delete;
    TTagFile& operator=(const TTagFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // Length of the file in bytes as it was when it was opened; -1 when not open.
    std::int64_t Length() const { return m_length; }
    // Reads up to count bytes starting at offset into buffer. Returns the number
    // of bytes read (fewer at the end of the file), or -1 when the read failed,
    // the offset is negative or the file is not open.
    std::int64_t ReadAt(std::int64_t offset, void* buffer, std::size_t count);

    // The count bytes at offset, straight from the read buffer, or nullptr
    // when the file does not hold them all (or the read failed). count must be
    // at most half the buffer. The bytes stay valid until the next call.
    const unsigned char* Peek(std::int64_t offset, std::size_t count);

private:
    // Makes the buffer hold the bytes from offset on, as far as the file and
    // the buffer reach; returns how many of count bytes it holds, or -1 when
    // the read failed.
    std::int64_t Fill(std::int64_t offset, std::size_t count);
    // Reads straight from the file, going on after short reads until count
    // bytes came or the file ended.
    std::int64_t ReadFile(std::int64_t offset, unsigned char* buffer, std::size_t count);

    static constexpr std::size_t kBufferSize = 8192;
    int m_fd = -1;
    std::int64_t m_length = -1;
    std::int64_t m_bufferOffset = 0; // file offset of m_buffer[0]
    std::size_t m_bufferFill = 0;    // valid bytes in m_buffer
    unsigned char m_buffer[kBufferSize];
};
