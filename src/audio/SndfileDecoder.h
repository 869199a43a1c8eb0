#pragma once
// A file read by libsndfile (FLAC, Ogg Vorbis, Ogg Opus, WAV and AIFF, through the reference
// codec libraries), decoding to signed 16-bit PCM at the file's own sample rate. Owns the
// file descriptor and the library's handle; the library reads the file through a FileReader,
// like libmpg123 does. Not thread-safe: one thread at a time may use an object.
//
// Samples: integer samples come out as the library converts them to 16 bits (wider ones are
// cut to their top 16 bits). Floating-point samples (float and double files, and the Vorbis
// and Opus decoders, which decode to floating point) are read as such and scaled by 32767 as
// the library's own 16-bit reads scale them, but clipped, where those reads wrap a sample
// that overshoots full scale round to the other end. A file of more than two channels is
// mixed down to two: each channel goes to its side (the centre ones to both at 1/sqrt 2, side
// and rear ones to their side at 1/sqrt 2, the LFE to neither), each side scaled so that it
// cannot clip; the channels' places come from the file where the library reads them (WAV's
// channel mask), else from the format's own order (Vorbis' for Ogg, WAV's for the rest).
//
// The length: the library's count of sample frames (FLAC's STREAMINFO, the last Ogg page's
// granule position, a WAV or AIFF data chunk, which the library clamps to the file's size) is
// taken when it is known and its last frame can be read: a seek there and a read of one frame,
// a few milliseconds. Otherwise (a truncated Ogg file, which the library counts as unknown, a
// FLAC without a count or with one beyond its real end, a FLAC whose seek table sends every
// seek astray) the file is decoded once at the open and the frames counted. Damage inside a
// file can still make the library give fewer frames than a count that passed that check, and
// no cheap look finds it, so reading holds the sequence to the length itself: it never goes
// past it, and fills whatever the library could not give with silence. Where the FLAC decoder
// stops at damage, reading moves it past the damage by seeks (FLAC frames carry their sample
// numbers), so the rest of the song plays in its place after a gap of silence; the Vorbis and
// Opus decoders step over a lost page themselves and go on with what follows, so their
// shortfall is silence at the end.
//
// Seeks: libsndfile's own seek, checked: one that fails or lands elsewhere (a broken seek
// table, damage) makes the seek decode its way forward from the start, a bounded share per
// read, as does every seek in a file whose length had to be decoded. An Ogg seek lands a
// little before its target and decodes up to it, since the library's Vorbis seek can give
// wrong samples for its first block, and a target on the last page is decoded up to from the
// page before, since the library misplaces those by the stream's end trim. For Ogg the count
// must also fit the last page: the library takes the last page's granule position on trust,
// and a lie there would pass the check of the last frame.
#include "Decoder.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

struct sf_private_tag; // libsndfile's SNDFILE

class SndfileDecoder final : public Decoder {
public:
    // Opens the file and measures it. Returns null with a reason in error when libsndfile
    // cannot read it or it holds no audio (not a regular file, empty, garbage, no frames).
    static std::unique_ptr<SndfileDecoder> open(const char* path, std::string& error);
    ~SndfileDecoder() override;
    SndfileDecoder(const SndfileDecoder&) = delete;
    SndfileDecoder& operator=(const SndfileDecoder&) = delete;

    int rate() const override { return m_rate; }
    int channels() const override { return m_channels; }
    uint64_t lengthFrames() const override { return m_length; }
    SourceFormat source() const override { return m_source; }
    void seek(uint64_t frame) override;

    // True when the length was found by decoding the whole file at the open, false when it is
    // the library's count, checked at its last frame.
    bool lengthDecoded() const { return m_lengthDecoded; }
    // Why reading ended early or the file could not be reopened; empty if it did not.
    const std::string& lastError() const { return m_error; }

    // What the library reads the file through (its virtual I/O).
    struct Input;

private:
    SndfileDecoder();
    // A new library handle at the start of the file (the positions in the sequence are the
    // caller's to set); false (with m_error, and reading at its end) when the file no longer
    // opens as it did.
    bool restart();
    void closeLibrary();
    // Moves the library to file frame `frame` and checks that it landed there.
    bool librarySeek(uint64_t frame);
    // True when the library can seek to frame `count - 1` and read it.
    bool reaches(uint64_t count);
    // True when an Ogg stream's last page can hold what the library's count makes of it; notes
    // where that page starts.
    bool oggCountHolds(uint64_t count, bool opus);
    // Up to `frames` sample frames from the library, converted and mixed into dst; 0 only
    // where the library gives nothing more.
    uint64_t decodeFile(uint8_t* dst, uint64_t frames);
    uint64_t produce(uint8_t* dst, uint64_t frames) override;
    // Where the sequence goes on with the library's frames after the library stopped at
    // `from` before the length (silence up to there); the length when nowhere.
    uint64_t resumeAfter(uint64_t from);
    // True (with m_error) when the file shrank or a read of it failed.
    bool fileFailed();
    void mixDown(const int16_t* in, uint64_t frames, int16_t* out) const;

    int m_fd = -1; // closed in the destructor, after the handle and the reader
    std::unique_ptr<Input> m_input;
    sf_private_tag* m_file = nullptr;
    int m_rate = 0;
    int m_channels = 0;
    int m_fileChannels = 0;
    int m_format = 0; // libsndfile's format code of the file, checked at every reopen
    bool m_readFloat = false; // the samples are read as floating point and converted here
    bool m_resumeBySeek = false; // FLAC: reading moves the library past damage by seeks
    uint64_t m_preroll = 0; // Ogg: how far before its target a seek lands
    // Ogg: the sample frame where the last page starts, when the count held up.
    uint64_t m_lastPageStart = std::numeric_limits<uint64_t>::max();
    uint64_t m_length = 0;
    uint64_t m_fileBytes = 0;
    bool m_lengthDecoded = false;
    SourceFormat m_source;
    // The mix-down, when the file has more than two channels: the left weights of every file
    // channel, then the right ones.
    std::vector<float> m_weights;
    size_t m_chunkFrames = 0; // file frames per library read through the buffers below
    std::vector<int16_t> m_samples; // one chunk in the file's channels
    std::vector<float> m_floats;

    uint64_t m_outPos = 0; // sample frame of the sequence produced next
    uint64_t m_silentUntil = 0; // the sequence is silence up to here (past damage)
    uint64_t m_resumeStep = 0; // how far the next look past damage goes
    std::string m_error;
};
