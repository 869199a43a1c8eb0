#pragma once
// Read-only access to one audio file for the tag and stream readers.
//
// The file is opened once with buffered stdio and read at absolute offsets.
// Offsets and lengths are 64-bit, so files of 2 GiB and more are read like any
// other. Nothing here throws: failures are reported through return values.
#include <cstddef>
#include <cstdint>
#include <cstdio>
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

    bool IsOpen() const { return m_file != nullptr; }
    // Length of the file in bytes as it was when it was opened; -1 when not open.
    std::int64_t Length() const { return m_length; }
    // Reads up to count bytes starting at offset into buffer. Returns the number
    // of bytes read (fewer at the end of the file), or -1 when the seek or the
    // read failed or the file is not open.
    std::int64_t ReadAt(std::int64_t offset, void* buffer, std::size_t count);

private:
    std::FILE* m_file = nullptr;
    std::int64_t m_length = -1;
};
