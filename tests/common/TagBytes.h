#pragma once
// Byte-by-byte builders of the tags the metadata reader decodes: ID3v2.2, 2.3 and
// 2.4 tags with their text frames, APE tags and ID3v1 tags, and a few frames of
// silent MPEG audio for them to sit around. Every length here is worked out from
// the tag formats themselves.
#include <cstdint>
#include <string>
#include <string_view>

namespace tagbytes {

using Bytes = std::string;

inline Bytes BigEndian(std::uint32_t v, int width)
{
    Bytes out;
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
    return out;
}

inline Bytes LittleEndian32(std::uint32_t v)
{
    return Bytes { char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF) };
}

// Seven bits a byte, most significant first.
inline Bytes SyncSafe32(std::uint32_t v)
{
    return Bytes { char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F) };
}

// The text encodings of ID3v2 text frames.
enum Encoding : char { kLatin1 = 0, kUtf16Bom = 1, kUtf16BE = 2, kUtf8 = 3 };

// UTF-16 of a text of ASCII and Latin-1 letters given as UTF-8 (only what the
// tests use: one- and two-byte sequences), big- or little-endian.
inline Bytes Utf16(std::string_view utf8, bool bigEndian)
{
    Bytes out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        auto c = static_cast<unsigned char>(utf8[i]);
        unsigned unit = c;
        if (c >= 0xC0 && i + 1 < utf8.size()) {
            unit = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            ++i;
        }
        const char hi = char(unit >> 8), lo = char(unit & 0xFF);
        out += bigEndian ? Bytes { hi, lo } : Bytes { lo, hi };
    }
    return out;
}

// A text frame's content: the encoding byte, then the text as given (already in
// that encoding).
inline Bytes TextContent(Encoding encoding, std::string_view encoded)
{
    return Bytes(1, encoding) + Bytes(encoded);
}

// Frames of each version: 2.2 has three-letter names and three-byte sizes, 2.3
// four-byte sizes and two flag bytes, 2.4 the same with seven-bit sizes.
inline Bytes FrameV22(std::string_view id, std::string_view content)
{
    return Bytes(id) + BigEndian(static_cast<std::uint32_t>(content.size()), 3) + Bytes(content);
}
inline Bytes FrameV23(std::string_view id, std::string_view content)
{
    return Bytes(id) + BigEndian(static_cast<std::uint32_t>(content.size()), 4) + Bytes(2, '\0') + Bytes(content);
}
inline Bytes FrameV24(std::string_view id, std::string_view content)
{
    return Bytes(id) + SyncSafe32(static_cast<std::uint32_t>(content.size())) + Bytes(2, '\0') + Bytes(content);
}

// "ID3", the version, no flags, the seven-bit size of frames plus padding.
inline Bytes Id3v2Tag(int majorVersion, std::string_view frames, std::size_t padding = 16)
{
    return Bytes("ID3") + char(majorVersion) + '\0' + '\0'
        + SyncSafe32(static_cast<std::uint32_t>(frames.size() + padding)) + Bytes(frames) + Bytes(padding, '\0');
}

// Picture types of APIC frames.
constexpr char kOtherPicture = 0x00;
constexpr char kFrontCover = 0x03;
constexpr char kBackCover = 0x04;
constexpr char kArtistPicture = 0x08;

// An ID3v2.3/2.4 APIC frame's content: text encoding, MIME type, picture type,
// description, the picture.
inline Bytes ApicContent(char type, std::string_view mime, std::string_view picture)
{
    return Bytes(1, kLatin1) + Bytes(mime) + '\0' + type + "a picture" + '\0' + Bytes(picture);
}

// One APE item: value size, flags 0 (UTF-8 text), the key ending in a zero byte,
// the value (several values separated by zero bytes).
inline Bytes ApeItem(std::string_view key, std::string_view value)
{
    return LittleEndian32(static_cast<std::uint32_t>(value.size())) + LittleEndian32(0) + Bytes(key) + '\0'
        + Bytes(value);
}

// An APE version 2 tag of the given items with a footer and no header: the footer
// counts the items and their bytes plus its own 32.
inline Bytes ApeTag(std::string_view items, std::uint32_t itemCount)
{
    return Bytes(items) + "APETAGEX" + LittleEndian32(2000) + LittleEndian32(static_cast<std::uint32_t>(items.size() + 32))
        + LittleEndian32(itemCount) + LittleEndian32(0) + Bytes(8, '\0');
}

// A field of an ID3v1 tag, padded with zero bytes.
inline Bytes Padded(std::string_view text, std::size_t width)
{
    Bytes out(text.substr(0, width));
    out.resize(width, '\0');
    return out;
}

// An ID3v1.1 tag: 128 bytes, the track in the last byte of the comment.
inline Bytes Id3v1Tag(std::string_view title, std::string_view artist, std::string_view album, int track)
{
    return Bytes("TAG") + Padded(title, 30) + Padded(artist, 30) + Padded(album, 30) + Padded("2001", 4)
        + Padded("", 28) + '\0' + char(track) + char(12);
}

// MPEG 1 Layer III frames at 48 kHz, 32 kbit/s, stereo, all side information zero:
// 96 bytes each, silence.
inline Bytes SilentFrames(int count)
{
    Bytes frame(96, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(0x14);
    Bytes out;
    for (int i = 0; i < count; ++i)
        out += frame;
    return out;
}

} // namespace tagbytes
