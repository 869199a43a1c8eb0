#pragma once
// One MPEG audio file opened with libmpg123, decoding to signed 16-bit PCM at the sample
// rate and channel count of its first audio frame. Owns the file descriptor and the
// libmpg123 handles. Not thread-safe: one thread at a time may use an object.
//
// The sequence of sample frames that reading from the start produces is fixed when the
// file is opened, and lengthFrames() is its exact length, counted in the format it is
// produced in:
//  - A file whose frames all share one sample rate, channel count, frame size and layer
//    (nearly every file) is measured by walking its frame headers without decoding. Its sequence is
//    every decoded sample frame, less the encoder's delay and padding where an info frame
//    records them, cut exactly as libmpg123's own gapless decoding cuts them.
//  - A file whose frames change format inside (songs joined into one file, a Layer III song
//    after a Layer II one among them, or damage that libmpg123 takes for frames of another
//    kind) is measured by decoding it once, since libmpg123 converts what follows into the
//    first format, and seeks by decoding from the start. Opening it takes as long as a
//    decode of the whole file.
// Reading never produces a sample frame past lengthFrames(). Only a file that changes or
// cannot be read while it is open makes reading end earlier; atEnd then tells.
#include "Decoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

struct mpg123_handle_struct;
class FileReader;

class Mpg123Decoder final : public Decoder {
public:
    // Opens the file and measures it. Returns null with a reason in error when there is no
    // audio that libmpg123 can decode (not a regular file, empty, garbage, only tags).
    static std::unique_ptr<Mpg123Decoder> open(const char* path, std::string& error);
    ~Mpg123Decoder();
    Mpg123Decoder(const Mpg123Decoder&) = delete;
    Mpg123Decoder& operator=(const Mpg123Decoder&) = delete;

    int rate() const override { return m_rate; }
    int channels() const override { return m_channels; }
    // The number of sample frames from the start to the end of the sequence.
    uint64_t lengthFrames() const override { return m_length; }
    SourceFormat source() const override;
    // True when the frames of the file change format inside (see above).
    bool mixedFormats() const { return m_mixed; }
    // The sample frame the next read() starts with.
    uint64_t position() const { return m_outPos + m_skip; }

    // Moves to sample frame `frame`, which must be below lengthFrames(). The samples that
    // follow are those of the sequence from that frame on; on a file of one format they
    // come from libmpg123's seek, which rebuilds the decoder's state from a few frames
    // before the target, so a few of them can differ from playing through by one step of
    // the least significant bit. On a file that changes format the seek starts decoding
    // from the beginning again and drops what lies before the target (see skipping()),
    // and the samples are exactly those of playing through.
    void seek(uint64_t frame) override;

    // libmpg123's text for the last error, empty if there was none.
    const std::string& lastError() const { return m_error; }

private:
    // A range of raw sample frames [begin, end): the frames libmpg123 decodes, counted
    // from the file's first audio frame, before any delay or padding is cut.
    struct Span {
        uint64_t begin = 0;
        uint64_t end = 0;
        uint64_t size() const { return end > begin ? end - begin : 0; }
    };
    struct HandleDeleter {
        void operator()(mpg123_handle_struct* h) const;
    };

    Mpg123Decoder() = default;
    // Opens a new decoding handle at the start of the file, configured as the sequence
    // needs; false (with m_error) when the file no longer opens.
    bool restart();
    // Produces up to `frames` sample frames of the sequence into dst; fewer only at its end.
    uint64_t produce(uint8_t* dst, uint64_t frames) override;
    // Decodes up to `frames` raw sample frames into dst; 0 only at the end of the file.
    uint64_t decodeRaw(uint8_t* dst, uint64_t frames);
    // The raw sample frame that sample frame `frame` of the sequence comes from.
    uint64_t rawFrameOf(uint64_t frame) const;
    void noteError(int code);

    int m_fd = -1; // closed in the destructor, after the handle and the reader
    uint64_t m_fileBytes = 0; // the file's size when it opened
    int m_rate = 0;
    int m_channels = 0;
    bool m_mixed = false;
    uint64_t m_length = 0;
    // One format: the raw frames kept, in order (the second span holds frames the info
    // frame did not announce, which libmpg123 keeps whole).
    Span m_keep[2];
    // One format: libmpg123's frame index from the measuring walk, so seeks are direct.
    std::vector<off_t> m_index;
    off_t m_indexStep = 0;

    std::unique_ptr<FileReader> m_reader;
    std::unique_ptr<mpg123_handle_struct, HandleDeleter> m_handle;
    uint64_t m_rawPos = 0; // raw frame the handle decodes next (one format only)
    uint64_t m_outPos = 0; // sample frame of the sequence produced next
    int m_empty = 0; // decoder answers in a row that gave nothing
    std::string m_error;
};
