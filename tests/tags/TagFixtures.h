#pragma once
// Byte-by-byte builders for the reader tests: MPEG audio frame headers and
// frames, Xing and VBRI headers, ID3v2 tags and frames, ID3v1 tags.
//
// The frame lengths here are worked out from the ISO/IEC 11172-3 and 13818-3
// tables on their own, not taken from the reader under test.
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fixture {

using Bytes = std::string;

inline Bytes BE32(std::uint32_t v)
{
    return Bytes{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

inline Bytes Zeros(std::size_t n)
{
    return Bytes(n, '\0');
}

// Values of the MPEG header fields, as they stand in the header.
enum Version { kMpeg25 = 0, kReservedVersion = 1, kMpeg2 = 2, kMpeg1 = 3 };
enum Layer { kReservedLayer = 0, kLayer3 = 1, kLayer2 = 2, kLayer1 = 3 };
enum Mode { kStereo = 0, kJointStereo = 1, kDualChannel = 2, kMono = 3 };

struct Header {
    int version = kMpeg1;
    int layer = kLayer3;
    bool crc = false;        // protection bit 0
    int bitRateIndex = 9;    // 128 kbit/s for MPEG 1 Layer III
    int sampleRateIndex = 0; // 44100 Hz for MPEG 1
    bool padding = false;
    bool privateBit = false;
    int mode = kJointStereo;
    int modeExtension = 0;
    bool copyright = false;
    bool original = false;
    int emphasis = 0;
};

inline Bytes HeaderBytes(const Header& h)
{
    const unsigned b1 = 0xE0u | unsigned(h.version & 3) << 3 | unsigned(h.layer & 3) << 1 | (h.crc ? 0u : 1u);
    const unsigned b2 = unsigned(h.bitRateIndex & 15) << 4 | unsigned(h.sampleRateIndex & 3) << 2 |
                        (h.padding ? 2u : 0u) | (h.privateBit ? 1u : 0u);
    const unsigned b3 = unsigned(h.mode & 3) << 6 | unsigned(h.modeExtension & 3) << 4 | (h.copyright ? 8u : 0u) |
                        (h.original ? 4u : 0u) | unsigned(h.emphasis & 3);
    return Bytes{char(0xFF), char(b1), char(b2), char(b3)};
}

// kbit/s from the standards' tables; 0 for free format, forbidden and reserved.
inline int StandardBitRate(int version, int layer, int index)
{
    static const int mpeg1[3][16] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}, // Layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},    // Layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},     // Layer III
    };
    static const int lsf[2][16] = {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0}, // Layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},      // Layers II, III
    };
    if (version == kReservedVersion || layer == kReservedLayer || index < 0 || index > 15)
        return 0;
    const int layerNumber = 4 - layer; // 1, 2 or 3
    if (version == kMpeg1)
        return mpeg1[layerNumber - 1][index];
    return lsf[layerNumber == 1 ? 0 : 1][index];
}

inline int StandardSampleRate(int version, int index)
{
    static const int rates[4][4] = {{11025, 12000, 8000, 0}, {0, 0, 0, 0}, {22050, 24000, 16000, 0}, {44100, 48000, 32000, 0}};
    return rates[version & 3][index & 3];
}

// Samples per frame: 384 for Layer I, 1152 for Layer II and for MPEG 1
// Layer III, 576 for Layer III of MPEG 2 and 2.5.
inline int SamplesPerFrame(int version, int layer)
{
    if (layer == kLayer1)
        return 384;
    if (layer == kLayer3 && version != kMpeg1)
        return 576;
    return 1152;
}

// The player's frame length: samples / 8 × bit rate / sample rate, truncated,
// plus the padding (4 bytes for Layer I, 1 byte otherwise).
inline int FrameLength(const Header& h)
{
    const long long num = (long long)SamplesPerFrame(h.version, h.layer) / 8 *
                          StandardBitRate(h.version, h.layer, h.bitRateIndex) * 1000;
    const int rate = StandardSampleRate(h.version, h.sampleRateIndex);
    if (rate == 0)
        throw std::logic_error("fixture header without a sample rate");
    return int(num / rate) + (h.padding ? (h.layer == kLayer1 ? 4 : 1) : 0);
}

// Where a Xing or VBRI header stands in the first frame.
inline int VbrOffset(const Header& h)
{
    const bool mono = h.mode == kMono;
    if (h.version == kMpeg1)
        return mono ? 21 : 36;
    return mono ? 13 : 21;
}

// One frame: the header, then zeros up to the frame length; extra bytes (a
// Xing or VBRI header) may be laid in at an offset from the frame's start.
inline Bytes Frame(const Header& h, std::string_view extra = {}, std::size_t extraOffset = 0)
{
    Bytes frame = HeaderBytes(h) + Zeros(std::size_t(FrameLength(h)) - 4);
    if (!extra.empty()) {
        if (extraOffset + extra.size() > frame.size())
            frame.resize(extraOffset + extra.size(), '\0');
        frame.replace(extraOffset, extra.size(), extra);
    }
    return frame;
}

inline Bytes Frames(const Header& h, int count)
{
    Bytes out;
    for (int i = 0; i < count; ++i)
        out += Frame(h);
    return out;
}

// "Xing", flags (frames and bytes present), frame count, byte count.
inline Bytes Xing(std::uint32_t frames, std::uint32_t bytes)
{
    return "Xing" + BE32(3) + BE32(frames) + BE32(bytes);
}

// "VBRI", version 1, delay, quality, byte count, frame count.
inline Bytes Vbri(std::uint32_t bytes, std::uint32_t frames)
{
    return Bytes("VBRI") + Bytes{0, 1, 0, 0, 0, 75} + BE32(bytes) + BE32(frames);
}

// A stream that opens with a frame carrying a VBR header at the header's own
// offset, followed by count - 1 plain frames.
inline Bytes VbrStream(const Header& h, std::string_view vbrHeader, int count)
{
    return Frame(h, vbrHeader, std::size_t(VbrOffset(h))) + Frames(h, count - 1);
}

// ID3v2 ---------------------------------------------------------------------

// One frame: identifier, 32-bit big-endian content size, two flag bytes.
inline Bytes Id3Frame(std::string_view id, std::string_view content)
{
    return Bytes(id) + BE32(std::uint32_t(content.size())) + Bytes(2, '\0') + Bytes(content);
}

// A text frame with encoding byte 0.
inline Bytes Id3Text(std::string_view id, std::string_view text)
{
    return Id3Frame(id, Bytes(1, '\0') + Bytes(text));
}

// A comment frame: encoding 0, language "eng", description, zero, text.
inline Bytes Id3Comment(std::string_view description, std::string_view text)
{
    return Id3Frame("COMM", Bytes(1, '\0') + "eng" + Bytes(description) + Bytes(1, '\0') + Bytes(text));
}

// A tag header with its four size bytes as given.
inline Bytes Id3Header(int majorVersion, unsigned char s0, unsigned char s1, unsigned char s2, unsigned char s3)
{
    return Bytes("ID3") + char(majorVersion) + Bytes(2, '\0') + Bytes{char(s0), char(s1), char(s2), char(s3)};
}

// A whole tag of the given version around the frames, with zero padding
// after them; the size is written in the usual 7-bits-per-byte form.
inline Bytes Id3Tag(int majorVersion, std::string_view frames, std::size_t padding = 0)
{
    const std::uint32_t body = std::uint32_t(frames.size() + padding);
    if (body >= (1u << 28))
        throw std::logic_error("fixture tag too large");
    return Id3Header(majorVersion, (body >> 21) & 0x7F, (body >> 14) & 0x7F, (body >> 7) & 0x7F, body & 0x7F) +
           Bytes(frames) + Zeros(padding);
}

// ID3v1 ---------------------------------------------------------------------

// A field of exactly width bytes: the text, then fill bytes.
inline Bytes Field(std::string_view text, std::size_t width, char fill = '\0')
{
    Bytes out(text.substr(0, width));
    out.resize(width, fill);
    return out;
}

struct V1 {
    std::string marker = "TAG";
    std::string title, artist, album, year;
    std::string comment;   // 30 bytes as written, bytes 125 and 126 of the tag included
    unsigned char genre = 255;
    char fill = '\0';
};

inline Bytes Id3v1(const V1& t)
{
    Bytes tag = Field(t.marker, 3) + Field(t.title, 30, t.fill) + Field(t.artist, 30, t.fill) +
                Field(t.album, 30, t.fill) + Field(t.year, 4, t.fill) + Field(t.comment, 30, t.fill) +
                char(t.genre);
    if (tag.size() != 128)
        throw std::logic_error("ID3v1 fixture is not 128 bytes");
    return tag;
}

} // namespace fixture
