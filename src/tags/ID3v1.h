#pragma once
// TID3v1 reads the ID3v1 or ID3v1.1 tag in the last 128 bytes of an audio file.
//
// The stream reader (TMPEGaudio) loads one first: whether the last 128 bytes
// could be read decides whether the stream is examined at all. No display of
// the player shows these fields; the song information takes its texts from
// the ID3v2 tag. The reader never throws and never shows anything.
#include <cstdint>
#include <string>

class TTagFile;

class TID3v1 {
public:
    TID3v1() { Clear(); }

    // Every member back to its value in the comments below.
    void Clear();
    // True when the last 128 bytes of the file could be read, whether or not
    // they hold a tag; false (and the reader cleared) when that read failed,
    // including for files shorter than 128 bytes.
    bool LoadFromFile(const std::string& path);
    // The same on a file the caller already opened (the stream reader shares
    // its one open file with its tag readers).
    bool LoadFromFile(TTagFile& file);

    bool TagFound = false;        // the file ends with "TAG" + 125 bytes
    std::uint8_t TagVersion = 1;  // 1 for ID3v1, 2 for ID3v1.1
    std::string Title;            // at most 30 bytes, trailing blanks removed
    std::string Artist;           // at most 30 bytes
    std::string Album;            // at most 30 bytes
    std::string Year;             // at most 4 bytes
    std::string Comment;          // at most 30 bytes (28 in ID3v1.1)
    std::uint8_t Track = 0;       // ID3v1.1 only
    std::uint8_t GenreId = 255;   // 255: none
};
