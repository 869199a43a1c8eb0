#pragma once
// What a stream decodes its file with: one object per open file, producing the stream's
// fixed sequence of signed 16-bit native-endian sample frames (one or two channels) at the
// file's own sample rate. Not thread-safe: one thread at a time may use an object (the
// opening thread, then the stream's decoder thread).
//
// The sequence is fixed when the file opens and lengthFrames() is its exact length: reading
// from the start produces exactly that many sample frames, and a seek continues with the
// frame asked for. Only a file that changes or cannot be read while it is open makes reading
// end earlier; atEnd then tells.
//
// Which decoder opens a file is decided by its name alone (openDecoder): .flac, .ogg, .oga,
// .opus, .wav, .aif and .aiff, in any case, go to libsndfile (SndfileDecoder); every other
// name, .mp1, .mp2 and .mp3 among them, to libmpg123 (Mpg123Decoder). A file that its decoder
// cannot read is not tried with the other one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What the file holds, for the player's display (BASS_ChannelGetInfo).
struct SourceFormat {
    const char* codec = ""; // a static text: "MPEG", "FLAC", "Vorbis", "Opus", "WAV", "AIFF", ...
    int channels = 0; // the file's own channel count, before any mix-down
    int bits = 0; // bits per sample of an uncompressed or lossless file; 0 for a lossy one
    bool floating = false; // the file's samples are floating point
    uint32_t kbps = 0; // the file's size over its playing time, in kbit/s, rounded
};

class Decoder {
public:
    virtual ~Decoder() = default;

    virtual int rate() const = 0;
    // 1 or 2: the channels of the sequence (a file with more is mixed down to two).
    virtual int channels() const = 0;
    size_t frameBytes() const { return static_cast<size_t>(channels()) * 2; }
    // The number of sample frames from the start to the end of the sequence.
    virtual uint64_t lengthFrames() const = 0;
    virtual SourceFormat source() const = 0;

    // Decodes the next sample frames into dst, up to maxBytes (rounded down to whole sample
    // frames), and returns the bytes written. atEnd turns true once the sequence is complete
    // or the file can no longer be read; further calls then return 0. While a seek decodes
    // its way forward the call does a bounded share of that work and may return 0 without
    // atEnd.
    size_t read(uint8_t* dst, size_t maxBytes, bool& atEnd);
    // Moves to sample frame `frame` of the sequence; at or past lengthFrames() nothing
    // follows.
    virtual void seek(uint64_t frame) = 0;
    // True while a seek still decodes its way to its target; read() does that work.
    bool skipping() const { return m_skip > 0; }

protected:
    // The sample frames a step of dropping decodes at most (a gap, or a seek that decodes its
    // way forward), and what the scratch buffer they go to holds; a read() drops at most a
    // second's worth, and at least this many, while a seek decodes its way forward.
    static constexpr uint64_t kScratchFrames = 4608;

    // Up to `frames` sample frames of the sequence into dst; fewer only at its end, where
    // m_atEnd turns true.
    virtual uint64_t produce(uint8_t* dst, uint64_t frames) = 0;

    uint64_t m_skip = 0; // sample frames still to drop before a seek's target
    bool m_atEnd = false; // the sequence is complete, or the file can no longer be read
    std::vector<uint8_t> m_scratch; // what a seek (or a gap) drops goes here
};

// True when the file's name sends it to libsndfile (see the top).
bool opensWithSndfile(const char* path);

// Opens and measures the file with the decoder its name picks. Returns null with a reason in
// error when there is no audio that decoder can read.
std::unique_ptr<Decoder> openDecoder(const char* path, std::string& error);

// The average bit rate of a file of `fileBytes` bytes that plays `frames` sample frames at
// `rate`, in kbit/s, rounded; 0 when it plays nothing.
uint32_t averageKbps(uint64_t fileBytes, uint64_t frames, int rate);
