#include "MPEGaudio.h"

#include "TagFile.h"

#include <array>
#include <cmath>
#include <cstring>

namespace {

// kbit/s by version, layer and bit rate index. Layer rows: 0 reserved,
// 1 Layer III, 2 Layer II, 3 Layer I. MPEG 2.5 uses the MPEG 2 rows; the
// reserved version and layer have rows of zeros.
using RateRow = std::array<std::uint16_t, 16>;
constexpr RateRow kNone = {};
constexpr RateRow kMpeg1Layer1 = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0};
constexpr RateRow kMpeg1Layer2 = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
constexpr RateRow kMpeg1Layer3 = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr RateRow kMpeg2Layer1 = {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0};
constexpr RateRow kMpeg2Layer23 = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};

constexpr std::array<std::array<RateRow, 4>, 4> kBitRates = {{
    {kNone, kMpeg2Layer23, kMpeg2Layer23, kMpeg2Layer1}, // MPEG 2.5
    {kNone, kNone, kNone, kNone},                        // reserved
    {kNone, kMpeg2Layer23, kMpeg2Layer23, kMpeg2Layer1}, // MPEG 2
    {kNone, kMpeg1Layer3, kMpeg1Layer2, kMpeg1Layer1},   // MPEG 1
}};

constexpr std::array<std::array<std::uint16_t, 4>, 4> kSampleRates = {{
    {11025, 12000, 8000, 0}, // MPEG 2.5
    {0, 0, 0, 0},            // reserved
    {22050, 24000, 16000, 0}, // MPEG 2
    {44100, 48000, 32000, 0}, // MPEG 1
}};

constexpr std::array<const char*, 4> kVersionTexts = {"MPEG 2.5", "MPEG ?", "MPEG 2", "MPEG 1"};
constexpr std::array<const char*, 4> kLayerTexts = {"Layer ?", "Layer III", "Layer II", "Layer I"};
constexpr std::array<const char*, 5> kChannelModeTexts = {"Stereo", "Joint Stereo", "Dual Channel", "Mono", "Unknown"};

constexpr std::uint8_t kMpeg1 = 3, kReservedVersion = 1;
constexpr std::uint8_t kLayer1 = 3, kLayer2 = 2, kLayer3 = 1;
constexpr std::uint8_t kMono = 3;

std::int64_t BigEndian32(const unsigned char* p)
{
    return (std::int64_t(p[0]) << 24) | (std::int64_t(p[1]) << 16) | (std::int64_t(p[2]) << 8) | std::int64_t(p[3]);
}

// The same four bytes as a signed 32-bit count (two's complement).
std::int32_t SignedBigEndian32(const unsigned char* p)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(BigEndian32(p)));
}

// Looks for a Xing or VBRI header at offset within the buffer. Both are looked
// for at the same, channel-mode-dependent offset. The Xing flags are not
// consulted: frames and bytes always come from the same two places.
TVbrHeader FindVbrHeader(const unsigned char* buffer, int size, int offset)
{
    TVbrHeader vbr;
    if (offset < 0 || offset + 4 > size)
        return vbr;
    const unsigned char* p = buffer + offset;
    if (offset + 16 <= size && std::memcmp(p, "Xing", 4) == 0) {
        vbr.Found = true;
        vbr.Frames = SignedBigEndian32(p + 8);
        vbr.Bytes = BigEndian32(p + 12);
    }
    if (offset + 18 <= size && std::memcmp(p, "VBRI", 4) == 0) {
        vbr.Found = true;
        vbr.Bytes = BigEndian32(p + 10);
        vbr.Frames = SignedBigEndian32(p + 14);
    }
    return vbr;
}

// Scans candidate positions 0 to size - 1729 for a header whose frame is
// followed by another header. A following header that would reach past the
// end of the buffer does not count. On success the VBR header of the frame,
// found or not, replaces vbr; without a frame vbr is left as it was.
TFrameHeader FindFrame(const unsigned char* buffer, int size, TVbrHeader& vbr)
{
    TFrameHeader frame;
    for (int i = 0; i + mpeg::kMaxFrameLength <= size; ++i) {
        if (!mpeg::IsFrameHeader(buffer + i))
            continue;
        TFrameHeader candidate = mpeg::DecodeFrameHeader(buffer + i);
        const int next = i + mpeg::FrameLength(candidate);
        if (next + 4 > size || !mpeg::IsFrameHeader(buffer + next))
            continue;
        candidate.Found = true;
        candidate.Position = i;
        vbr = FindVbrHeader(buffer, size, i + mpeg::VbrHeaderOffset(candidate));
        return candidate;
    }
    return frame;
}

} // namespace

namespace mpeg {

bool IsFrameHeader(const unsigned char* h)
{
    return h[0] == 0xFF && (h[1] & 0xE0) == 0xE0 && ((h[1] >> 3) & 3) != 1 && ((h[1] >> 1) & 3) != 0 &&
           (h[2] >> 4) != 0 && (h[2] >> 4) != 15 && ((h[2] >> 2) & 3) != 3 && (h[3] & 3) != 2;
}

TFrameHeader DecodeFrameHeader(const unsigned char* h)
{
    TFrameHeader f;
    f.VersionId = (h[1] >> 3) & 3;
    f.LayerId = (h[1] >> 1) & 3;
    f.Protected = (h[1] & 1) == 0;
    f.BitRateIndex = h[2] >> 4;
    f.SampleRateIndex = (h[2] >> 2) & 3;
    f.Padding = (h[2] & 2) != 0;
    f.Private = (h[2] & 1) != 0;
    f.ChannelMode = h[3] >> 6;
    f.ModeExtension = (h[3] >> 4) & 3;
    f.Copyright = (h[3] & 8) != 0;
    f.Original = (h[3] & 4) != 0;
    f.Emphasis = h[3] & 3;
    return f;
}

std::uint16_t TableBitRate(const TFrameHeader& f)
{
    return kBitRates[f.VersionId & 3][f.LayerId & 3][f.BitRateIndex & 15];
}

std::uint16_t TableSampleRate(const TFrameHeader& f)
{
    return kSampleRates[f.VersionId & 3][f.SampleRateIndex & 3];
}

int Coefficient(const TFrameHeader& f)
{
    if (f.VersionId == kReservedVersion)
        return 0;
    switch (f.LayerId) {
    case kLayer1: return 48;
    case kLayer2: return 144;
    case kLayer3: return f.VersionId == kMpeg1 ? 144 : 72;
    default: return 0;
    }
}

int PaddingSize(const TFrameHeader& f)
{
    if (!f.Padding)
        return 0;
    return f.LayerId == kLayer1 ? 4 : 1;
}

std::uint16_t FrameLength(const TFrameHeader& f)
{
    const std::int64_t sampleRate = TableSampleRate(f);
    if (sampleRate == 0)
        return 0;
    const std::int64_t length = std::int64_t(Coefficient(f)) * TableBitRate(f) * 1000 / sampleRate + PaddingSize(f);
    return static_cast<std::uint16_t>(length);
}

int VbrHeaderOffset(const TFrameHeader& f)
{
    const bool mono = f.ChannelMode == kMono;
    if (f.VersionId == kMpeg1)
        return mono ? 21 : 36;
    return mono ? 13 : 21;
}

double RoundHalfEven(double value)
{
    const double lower = std::floor(value);
    const double fraction = value - lower;
    if (fraction > 0.5)
        return lower + 1;
    if (fraction < 0.5)
        return lower;
    return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}

} // namespace mpeg

void TMPEGaudio::Clear()
{
    FileSize = 0;
    Vbr = TVbrHeader{};
    Frame = TFrameHeader{};
    Frame.VersionId = 1;
    Frame.SampleRateIndex = 3;
    Frame.ChannelMode = 4;
    Frame.ModeExtension = 4;
    Frame.Emphasis = 2;
    Tag1.Clear();
    Tag2.Clear();
}

bool TMPEGaudio::LoadFromFile(const std::string& path)
{
    Clear();
    bool result = false;
    // One open file serves the two tag readers and the stream search.
    TTagFile file(path);
    if (Tag1.LoadFromFile(file) && Tag2.LoadFromFile(file)) {
        FileSize = file.Length();
        unsigned char buffer[mpeg::kBufferSize] = {};
        // Bytes the file did not fill stay zero.
        const std::int64_t got = file.ReadAt(Tag2.Size, buffer, sizeof buffer);
        if (got >= 0) {
            Frame = FindFrame(buffer, mpeg::kBufferSize, Vbr);
            result = true;
            // A full first buffer without a frame pair: try the middle of the
            // file, counted from its start.
            if (!Frame.Found && got == mpeg::kBufferSize) {
                std::memset(buffer, 0, sizeof buffer);
                if (file.ReadAt((FileSize - Tag2.Size) / 2, buffer, sizeof buffer) >= 0)
                    Frame = FindFrame(buffer, mpeg::kBufferSize, Vbr);
                else
                    result = false;
            }
        }
    }
    if (!Frame.Found)
        Clear();
    return result;
}

std::string TMPEGaudio::VersionText() const
{
    return kVersionTexts[Frame.VersionId & 3];
}

std::string TMPEGaudio::LayerText() const
{
    return kLayerTexts[Frame.LayerId & 3];
}

std::string TMPEGaudio::ChannelModeText() const
{
    return kChannelModeTexts[Frame.ChannelMode < kChannelModeTexts.size() ? Frame.ChannelMode : 4];
}

std::uint16_t TMPEGaudio::BitRate() const
{
    if (!(Vbr.Found && Vbr.Frames > 0))
        return mpeg::TableBitRate(Frame);
    const int coefficient = mpeg::Coefficient(Frame);
    const double sampleRate = mpeg::TableSampleRate(Frame);
    if (coefficient == 0 || sampleRate == 0)
        return 0;
    const double average = (double(Vbr.Bytes) / double(Vbr.Frames) - mpeg::PaddingSize(Frame)) * sampleRate /
                           coefficient / 1000;
    const double rounded = mpeg::RoundHalfEven(average);
    // A hostile header can give any average; it is held to the range of the
    // result instead of wrapping round into a plausible-looking rate.
    if (rounded <= 0)
        return 0;
    if (rounded >= 65535)
        return 65535;
    return static_cast<std::uint16_t>(rounded);
}

std::uint16_t TMPEGaudio::SampleRate() const
{
    return mpeg::TableSampleRate(Frame);
}

double TMPEGaudio::Duration() const
{
    if (!Frame.Found)
        return 0;
    const double sampleRate = mpeg::TableSampleRate(Frame);
    if (Vbr.Found && Vbr.Frames > 0) {
        if (sampleRate == 0)
            return 0;
        return double(mpeg::Coefficient(Frame)) * double(Vbr.Frames) * 8 / sampleRate;
    }
    const double bitRate = mpeg::TableBitRate(Frame);
    if (bitRate == 0)
        return 0;
    return double(FileSize - Tag2.Size - Frame.Position) * 8 / bitRate / 1000;
}

bool TMPEGaudio::IsValid() const
{
    if (!Frame.Found)
        return false;
    const std::uint16_t bitRate = BitRate();
    return bitRate >= 8 && bitRate <= 448 && Duration() >= 0.1;
}
