#pragma once
// TID3v2 reads the ID3v2 tag at the start of an audio file.
//
// It always reports whether a tag is there, its major version and its total
// size; the stream reader uses the size to find where the audio begins. From
// version 3 tags (ID3v2.3) it also reads seven text frames. Tags of other
// versions are measured, their frames are not read.
//
// Texts are byte strings: the frame's text-encoding byte is not interpreted and
// every byte is kept as it is, so a 16-bit text keeps its zero bytes. Beside
// the texts the reader keeps each of the seven frames as the file holds it,
// encoding byte included, for a display that decodes the texts. The reader
// never throws and never shows anything.
#include <cstdint>
#include <string>

class TTagFile;

// The content of each frame read, as the file holds it: the text-encoding
// byte first, then the text, at most the first 250 bytes of the content. Empty
// when the tag has no such frame.
struct TID3v2Frames {
    std::string Title;    // TIT2
    std::string Artist;   // TPE1
    std::string Album;    // TALB
    std::string Track;    // TRCK
    std::string Year;     // TYER
    std::string Genre;    // TCON
    std::string Comment;  // COMM: encoding byte, language, description, text
};

class TID3v2 {
public:
    TID3v2() { Clear(); }

    // Every member back to its value in the comments below.
    void Clear();
    // False (and the reader cleared) when the first 10 bytes of the file could
    // not be read; true otherwise, whether or not a tag was found.
    bool LoadFromFile(const std::string& path);
    // The same on a file the caller already opened.
    bool LoadFromFile(TTagFile& file);

    bool TagFound = false;        // the file starts with "ID3"
    std::uint8_t TagVersion = 0;  // major version of the tag
    // Total tag size in bytes, 10-byte header included; 0 without a usable tag
    // (no tag, or a declared size beyond the end of the file).
    std::int64_t Size = 0;
    std::string Title;
    std::string Artist;
    std::string Album;
    std::string Year;
    std::string Genre;
    std::string Comment;
    std::uint8_t Track = 0;       // 0 when absent or unreadable
    // The frames the members above were made from.
    TID3v2Frames Frames;
};

namespace id3v2 {

// The rules that turn a frame's raw text into the reader's members. Each
// takes the whole 250-byte frame text (or an empty text when the frame was
// absent). Exposed for the tests.
std::string PlainText(const std::string& raw);   // TIT2, TPE1, TALB, TYER
std::uint8_t TrackNumber(const std::string& raw); // TRCK
std::string GenreText(const std::string& raw);    // TCON
std::string CommentText(const std::string& raw);  // COMM

} // namespace id3v2
