#pragma once
// TMPEGaudio examines one MPEG audio file (MPEG 1, 2 and 2.5, Layers I to III)
// without decoding any audio.
//
// It skips a leading ID3v2 tag, finds the first frame header by a two-header
// test, looks inside that frame for a Xing or VBRI header, and derives the
// version, layer and channel mode texts, the bit rate, the sample rate, the
// playing time and a verdict on whether the file is a usable MPEG audio stream.
//
// Calling order: LoadFromFile, IsValid, then the texts and numbers. The getters
// change nothing and may be called in any order. The reader never throws and
// never shows anything.
#include "ID3v1.h"
#include "ID3v2.h"

#include <cstdint>
#include <string>

// The first frame header found, every field decoded.
struct TFrameHeader {
    bool Found = false;
    // Byte offset of the frame inside the buffer that was searched (not a file
    // offset: it counts from the end of the ID3v2 tag, or from the start of the
    // second buffer when the first one held no frame).
    std::int32_t Position = 0;
    std::uint8_t VersionId = 0;      // 0 MPEG 2.5, 1 reserved, 2 MPEG 2, 3 MPEG 1
    std::uint8_t LayerId = 0;        // 0 reserved, 1 Layer III, 2 Layer II, 3 Layer I
    bool Protected = false;          // a CRC follows the header
    std::uint16_t BitRateIndex = 0;
    std::uint16_t SampleRateIndex = 0;
    bool Padding = false;
    bool Private = false;
    std::uint8_t ChannelMode = 0;    // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    std::uint8_t ModeExtension = 0;
    bool Copyright = false;
    bool Original = false;
    std::uint8_t Emphasis = 0;
};

// A Xing or VBRI header in the first frame. The frame count is the header's
// 32-bit number taken as signed: a count with its top bit set is negative, so
// the reader falls back to the table bit rate and the file-size duration, as
// for a count of 0 (no file holds 2^31 frames). The byte count is taken
// unsigned, since streams of 2 GiB and more exist.
struct TVbrHeader {
    bool Found = false;
    std::int32_t Frames = 0;  // frames of the stream
    std::int64_t Bytes = 0;   // bytes of the stream, 0 .. 2^32 - 1
};

class TMPEGaudio {
public:
    TMPEGaudio() { Clear(); }

    // FileSize 0, Vbr all zero, Frame all zero except the reserved values
    // VersionId 1, SampleRateIndex 3, ChannelMode 4, ModeExtension 4 and
    // Emphasis 2; both tag readers cleared.
    void Clear();
    // True when the file could be read to the end of the analysis, whether or
    // not a frame was found. A file that cannot be opened or is shorter than
    // 128 bytes is not examined (false). When no frame is found the whole
    // reader is cleared again, tag readers included.
    bool LoadFromFile(const std::string& path);

    std::string VersionText() const;      // "MPEG 1", "MPEG 2", "MPEG 2.5", "MPEG ?"
    std::string LayerText() const;        // "Layer I" .. "Layer III", "Layer ?"
    std::string ChannelModeText() const;  // "Stereo", "Joint Stereo", "Dual Channel", "Mono", "Unknown"
    // kbit/s: the average of a Xing or VBRI header when it counts frames,
    // otherwise the table rate of the first frame. Held to 0..65535.
    std::uint16_t BitRate() const;
    std::uint16_t SampleRate() const;     // Hz, of the first frame
    double Duration() const;              // seconds
    // A frame was found, BitRate is 8 to 448 and Duration at least 0.1 s.
    bool IsValid() const;

    std::int64_t FileSize = 0;  // length of the whole file in bytes
    TVbrHeader Vbr;
    TFrameHeader Frame;
    TID3v1 Tag1;                // must load before the stream is examined
    TID3v2 Tag2;                // its Size tells where the audio starts
};

// The pieces of the frame analysis, exposed for the tests.
namespace mpeg {

// Bytes searched per buffer, and the last candidate position in it: 1729 is
// the longest MPEG 1 frame (Layer II, 384 kbit/s, 32000 Hz, padded).
constexpr int kBufferSize = 3458;
constexpr int kMaxFrameLength = 1729;

// The four bytes at header pass the test: sync, a known version and layer, a
// bit rate index other than free format (0) and 15, a known sample rate, and
// emphasis other than the reserved 2.
bool IsFrameHeader(const unsigned char* header);
TFrameHeader DecodeFrameHeader(const unsigned char* header);
std::uint16_t TableBitRate(const TFrameHeader& frame);    // kbit/s, 0 for reserved values
std::uint16_t TableSampleRate(const TFrameHeader& frame); // Hz, 0 for reserved values
int Coefficient(const TFrameHeader& frame);   // 48, 72 or 144; 0 for a reserved layer or version
int PaddingSize(const TFrameHeader& frame);   // 0, 1 or 4 bytes
// Coefficient × bit rate × 1000 / sample rate, truncated, plus the padding;
// 0 when the sample rate is unknown.
std::uint16_t FrameLength(const TFrameHeader& frame);
int VbrHeaderOffset(const TFrameHeader& frame);  // from the start of the frame
// Rounds to the nearest whole number, halves to the even neighbour.
double RoundHalfEven(double value);

} // namespace mpeg
