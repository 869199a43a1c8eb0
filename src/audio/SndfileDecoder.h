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
// a few milliseconds. For Ogg the count must also fit the last page: the library takes the last
// page's granule position on trust, and a lie there would pass the check of the last frame.
// Otherwise (a truncated Ogg file, which the library counts as unknown, a FLAC without a count
// or with one beyond its real end, a FLAC whose seek table sends every seek astray) the file is
// decoded once at the open and the frames counted.
//
// The sequence is what reading from the start gives, whatever the sizes of the reads and
// whatever seeks came before: a seek continues with exactly the frames reading through gives
// from there. The library is read in chunks of kChunkFrames on a fixed grid, so that where it
// stops or stumbles never depends on how much was asked for at a time.
//   - FLAC and Ogg Vorbis and Opus whose count held have their sound in place: frame n of the
//     sequence is frame n of the stream. Damage would move the library's frames out of place
//     without a word (it drops what it cannot decode, and plays a stray copy of a frame or page
//     as if it belonged there), so the engine checks the stream itself, without decoding, as
//     far as reading or a seek needs it (FlacFrames.h, OggPages.h). A chunk that a run of whole
//     FLAC frames does not hold, or that an Ogg gap reaches (up to a pre-roll past the page
//     that closes it), is silence; so is one where the library reports an error or gives too
//     few frames. After silence the next chunk finds its place afresh, as a seek does: the
//     library gets the stream's header followed by a whole frame or page in its place (FLAC:
//     the frame that holds the chunk's start; Ogg: a page a pre-roll before it that begins with
//     a packet of its own, with no gap after it) and decodes its way to the chunk, which leaves
//     it as reading through does; the library's own seek is not used there, since it can land
//     on a copy or decode across damage. Where no such frame or page is, the chunk is silence
//     too. So damage costs a stretch of silence around it and the rest plays in its place.
//   - A seek in such a file goes to its chunk: silence, or found afresh as above. Where the
//     place cannot be found so, the seek tries the chunks before it in the same stretch of
//     sound, then decodes its way forward from the start of the stretch, a bounded share per
//     read.
//   - The Opus decoder's state does not come out the same bit for bit however long it has
//     decoded from wherever it started (its speech coding carries its past along), so for
//     Opus the decoder's start is fixed too: reading finds its place afresh at the start of
//     every cell of kOpusCellChunks chunks, and a seek decodes its way forward from the start
//     of its cell, as reading does.
//   - WAV and AIFF samples sit at fixed places: seeks land directly.
//   - A file whose length had to be decoded, and MPEG audio read by the library (which finds
//     its frames by searching): the sequence is the library's frames one after the other, and a
//     seek decodes its way forward from the start, or from where reading stands.
// Where the library's own seek is used (the check of the last frame at the open, WAV and AIFF),
// an Ogg target is landed a little before and decoded up to, since the library's Vorbis seek can
// give wrong samples for its first block, and a target on the last page is decoded up to from
// the page before, since the library misplaces those by the stream's end trim.
#include "Decoder.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

struct sf_private_tag; // libsndfile's SNDFILE
class FlacFrameWalk;
class OggPageWalk;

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

    // The sample frames of the chunks the library is read in.
    static constexpr uint64_t kChunkFrames = 4096;
    // A seek this many chunks ahead of where reading stands, or less, reads on from there.
    static constexpr uint64_t kReadOnChunks = 4;
    // The chunks before its own that a seek tries to find the place at, where it cannot find
    // its own.
    static constexpr uint64_t kLookBackChunks = 4;
    // Opus: the chunks of a cell, at whose start reading finds its place afresh.
    static constexpr uint64_t kOpusCellChunks = 32;
    // What the library reads the file through (its virtual I/O).
    struct Input;

private:
    // How the file's sequence is read and how a seek finds its place (see the top).
    enum class Layout {
        Fixed, // samples at fixed places: seeks land directly
        Checked, // compressed with the count holding: sound in place, seeks checked
        Sequential, // the library's frames one after the other: seeks decode forward
    };

    SndfileDecoder();
    // A new library handle at the start of the file, or on a stream whose header goes on with
    // the frame or page at file offset `from` (0: the plain file); false (reading at its end,
    // and with m_error when the file no longer opens as it did) otherwise.
    bool restart(uint64_t from = 0);
    void closeLibrary();
    // Where the library's seek to file frame `frame` lands, to decode its way to the frame.
    uint64_t preRollStart(uint64_t frame) const;
    // Moves the library to file frame `frame` and checks that it landed there.
    bool librarySeek(uint64_t frame);
    // True when the library can seek to frame `count - 1` and read it.
    bool reaches(uint64_t count);
    // True when an Ogg stream's last page (of the stream with serial number `serial`, or any
    // when negative) can hold what the library's count makes of it; notes where that page
    // starts and its granule position.
    bool oggCountHolds(uint64_t count, bool opus, int64_t serial);
    // Up to `frames` sample frames from the library, converted and mixed into dst; 0 only
    // where the library gives nothing more. Sets m_libraryError when the library reported an
    // error meanwhile.
    uint64_t decodeFile(uint8_t* dst, uint64_t frames);
    // Checked: true when the library gives chunk `chunk` in its place, that is when a run of
    // whole FLAC frames holds it, or no gap in the Ogg pages leaves its frames out of place or is
    // in the way of the seek that finds its place afresh.
    bool chunkSound(uint64_t chunk);
    // True when reading goes on into chunk `chunk` from the one before, or from the start of
    // the file (FLAC: one run holds both sides of the border, or the first frame follows the
    // header).
    bool goesOnInto(uint64_t chunk);
    // Ogg: the sample frame of granule position `granule`, and the other way round.
    int64_t frameOfGranule(int64_t granule) const;
    int64_t granuleOf(uint64_t frame) const;
    // A fresh handle in the state reading through leaves the library in at the start of sound
    // chunk `chunk`; false where the library cannot be brought there.
    bool findPlace(uint64_t chunk);
    // Makes m_chunk hold chunk `chunk` of the sequence, the one reading stands at.
    void readChunk(uint64_t chunk);
    uint64_t chunkLength(uint64_t chunk) const;
    uint64_t produce(uint8_t* dst, uint64_t frames) override;
    // Reading stands at chunk `chunk`, in step with the library when inStep, and decodes its
    // way forward to sample frame `target` of the sequence.
    void readFrom(uint64_t chunk, bool inStep, uint64_t target);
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
    Layout m_layout = Layout::Fixed;
    // Checked Opus: the chunks of a cell (kOpusCellChunks); 0 for the rest.
    uint64_t m_cellChunks = 0;
    uint64_t m_preroll = 0; // Ogg: how far before its target the library's seek lands
    int64_t m_startGranules = 0; // Ogg: how far before a place found afresh decoding starts
    // Ogg: the sample frame where the last page starts, when the count held up; the last
    // granule position and how many of them make a sample frame.
    uint64_t m_lastPageStart = std::numeric_limits<uint64_t>::max();
    int64_t m_lastGranule = 0;
    int64_t m_granulesPerFrame = 1;
    // Checked: FLAC's frames, or the Ogg pages, as far as they are walked.
    std::unique_ptr<FlacFrameWalk> m_frames;
    std::unique_ptr<OggPageWalk> m_pages;
    uint64_t m_length = 0;
    uint64_t m_fileBytes = 0;
    bool m_lengthDecoded = false;
    SourceFormat m_source;
    // The mix-down, when the file has more than two channels: the left weights of every file
    // channel, then the right ones.
    std::vector<float> m_weights;
    size_t m_readFrames = 0; // file frames per library read through the buffers below
    std::vector<int16_t> m_samples; // one read in the file's channels
    std::vector<float> m_floats;
    bool m_libraryError = false; // the library reported an error since this was last cleared
    int64_t m_libraryFrames = 0; // the library's count of what its handle reads

    // One chunk of the sequence, and which (none: max).
    std::vector<uint8_t> m_chunk;
    uint64_t m_chunkAt = std::numeric_limits<uint64_t>::max();
    uint64_t m_outPos = 0; // sample frame of the sequence produced next
    // Where reading stands: the chunk it reads next, and whether the library stands at that
    // chunk's start as reading through leaves it; otherwise the chunk finds its place afresh.
    uint64_t m_nextChunk = 0;
    bool m_inStep = true;
    std::string m_error;
};
