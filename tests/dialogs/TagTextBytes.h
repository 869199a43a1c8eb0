#pragma once
// Byte-by-byte builders of ID3v2 texts in each of the four text encodings, from
// code points (U"..." literals), for the tests of what the About dialog shows.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tagtextbytes {

using Bytes = std::string;

// The encoding bytes of ID3v2 text frames.
enum Encoding : std::uint8_t { kLatin1 = 0, kUtf16 = 1, kUtf16BigEndian = 2, kUtf8 = 3 };

inline Bytes Unit(char16_t unit, bool bigEndian)
{
    const char hi = char(unit >> 8), lo = char(unit & 0xFF);
    return bigEndian ? Bytes { hi, lo } : Bytes { lo, hi };
}

// UTF-16 code units, surrogate pairs above U+FFFF; no byte-order mark.
inline Bytes Utf16(std::u32string_view text, bool bigEndian)
{
    Bytes out;
    for (const char32_t c : text) {
        if (c >= 0x10000) {
            const char32_t v = c - 0x10000;
            out += Unit(char16_t(0xD800 + (v >> 10)), bigEndian);
            out += Unit(char16_t(0xDC00 + (v & 0x3FF)), bigEndian);
        } else {
            out += Unit(char16_t(c), bigEndian);
        }
    }
    return out;
}

inline Bytes Bom(bool bigEndian)
{
    return bigEndian ? Bytes { char(0xFE), char(0xFF) } : Bytes { char(0xFF), char(0xFE) };
}

inline Bytes Utf8(std::u32string_view text)
{
    Bytes out;
    for (const char32_t c : text) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

inline Bytes Latin1(std::u32string_view text)
{
    Bytes out;
    for (const char32_t c : text) {
        if (c > 0xFF)
            throw std::logic_error("not a Latin-1 character");
        out += char(c);
    }
    return out;
}

// One string of a frame as the usual writers lay it down: with a byte-order
// mark where the encoding has one (encoding 1), and with the encoding's
// terminator when terminated.
inline Bytes Encoded(Encoding encoding, std::u32string_view text, bool bigEndian = false, bool terminated = true)
{
    switch (encoding) {
    case kLatin1:
        return Latin1(text) + (terminated ? Bytes(1, '\0') : Bytes());
    case kUtf16:
        return Bom(bigEndian) + Utf16(text, bigEndian) + (terminated ? Bytes(2, '\0') : Bytes());
    case kUtf16BigEndian:
        return Utf16(text, true) + (terminated ? Bytes(2, '\0') : Bytes());
    case kUtf8:
        return Utf8(text) + (terminated ? Bytes(1, '\0') : Bytes());
    }
    throw std::logic_error("unknown encoding");
}

// A text frame's content: the encoding byte, then the text.
inline Bytes TextContent(Encoding encoding, std::u32string_view text, bool bigEndian = false)
{
    return Bytes(1, char(encoding)) + Encoded(encoding, text, bigEndian);
}

// A comment frame's content: the encoding byte, "eng", the description, then
// the text, each string encoded on its own.
inline Bytes CommentContent(
    Encoding encoding, std::u32string_view description, std::u32string_view text, bool bigEndian = false)
{
    return Bytes(1, char(encoding)) + "eng" + Encoded(encoding, description, bigEndian)
        + Encoded(encoding, text, bigEndian, false);
}

} // namespace tagtextbytes
