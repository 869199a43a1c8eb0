#include "Mpg123Decoder.h"

#include "FileReader.h"

#include <algorithm>
#include <limits>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// libmpg123's decoder delay for Layer III, which its gapless decoding adds to the
// encoder's delay and padding read from the info frame.
constexpr uint64_t kDecoderDelay = 529;
// Frames decoded before a seek target so that the bit reservoir and the synthesis state
// are complete there.
constexpr long kPreFrames = 16;

// Libraries older than 1.27 need one mpg123_init per process; later ones ignore it.
bool initLibrary()
{
    static const int rc = mpg123_init();
    return rc == MPG123_OK;
}

struct HandleFree {
    void operator()(mpg123_handle* h) const { mpg123_delete(h); }
};
using HandlePtr = std::unique_ptr<mpg123_handle, HandleFree>;

std::string handleError(mpg123_handle* h, int rc)
{
    return rc == MPG123_ERR ? mpg123_strerror(h) : mpg123_plain_strerror(rc);
}

// A quiet handle that decodes to signed 16-bit PCM. rate 0 allows every rate and both
// channel counts, so that the first frame decides the format; otherwise only the given
// format is produced and libmpg123 converts frames of another format into it. Damaged
// data is skipped by libmpg123's own resync, which searches a limited distance for the
// next frame: an unlimited search would take random bytes (a long non-audio file, junk
// after the last frame) for frames and play them as noise.
HandlePtr newHandle(bool gapless, long rate, int channels, std::string& error)
{
    int rc = MPG123_OK;
    HandlePtr h(mpg123_new(nullptr, &rc));
    if (!h) {
        error = mpg123_plain_strerror(rc);
        return nullptr;
    }
    mpg123_param(h.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0.);
    mpg123_param(h.get(), gapless ? MPG123_ADD_FLAGS : MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.);
    mpg123_param(h.get(), MPG123_PREFRAMES, kPreFrames, 0.);
    mpg123_format_none(h.get());
    if (rate == 0) {
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i)
            mpg123_format(h.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    } else {
        mpg123_format(h.get(), rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    return h;
}

// Opens h on the file through reader and reads up to its first audio frame.
bool openHandle(mpg123_handle* h, FileReader& reader, long& rate, int& channels, std::string& error)
{
    int rc = mpg123_replace_reader_handle(h, &FileReader::readCallback, &FileReader::seekCallback, nullptr);
    if (rc == MPG123_OK)
        rc = mpg123_open_handle(h, &reader);
    if (rc != MPG123_OK) {
        error = handleError(h, rc);
        return false;
    }
    int encoding = 0;
    if ((rc = mpg123_getformat(h, &rate, &channels, &encoding)) != MPG123_OK) {
        error = "no MPEG audio frame: " + handleError(h, rc);
        return false;
    }
    if (encoding != MPG123_ENC_SIGNED_16 || (channels != 1 && channels != 2) || rate <= 0) {
        error = "unsupported output format";
        return false;
    }
    return true;
}

// The frame format that decides whether a file is of one format: what the decoded
// samples of a frame look like, how many there are, and the layer that codes them. The
// layer counts because a seek in a file of one format lets libmpg123 rebuild the decoder
// state from the frames before the target, and libmpg123 decodes as many of those as the
// layer of the frame it decoded last needs: a Layer II frame needs few, a Layer III frame
// (bit reservoir, overlapping synthesis) more. A Layer III song after a Layer II song at
// the same rate would then be entered with too little of it rebuilt.
struct FrameFormat {
    long rate = 0;
    int channels = 0;
    int samples = 0;
    int layer = 0;
    bool operator==(const FrameFormat&) const = default;
};

FrameFormat currentFormat(mpg123_handle* h)
{
    mpg123_frameinfo info {};
    mpg123_info(h, &info);
    return { info.rate, info.mode == MPG123_M_MONO ? 1 : 2, mpg123_spf(h), info.layer };
}

// What libmpg123's gapless decoding keeps of a file of one format, in raw sample frames:
// it drops the frames before the one holding `begin`, cuts the samples outside
// [begin, end) from the frames the info frame announced, and keeps every frame beyond
// those whole. `announced` is the info frame's frame count (0: none, no cut at all),
// delay and padding the encoder's (-1: not recorded, taken as 0), `frames` the frames the
// file really holds and `spf` the sample frames per frame.
void keptSpans(uint64_t announced, long delay, long padding, uint64_t frames, uint64_t spf, uint64_t (&out)[4])
{
    const uint64_t total = frames * spf;
    if (announced == 0) {
        out[0] = 0;
        out[1] = total;
        out[2] = out[3] = total;
        return;
    }
    const uint64_t announcedEnd = announced * spf;
    const uint64_t begin = static_cast<uint64_t>(std::max(delay, 0L)) + kDecoderDelay;
    // An end at or before the start of the file means no end cut at all.
    const int64_t end = static_cast<int64_t>(announcedEnd) - std::max(padding, 0L) + static_cast<int64_t>(kDecoderDelay);
    const uint64_t cutEnd = end > 0 ? static_cast<uint64_t>(end) : std::numeric_limits<uint64_t>::max();
    const uint64_t firstFrameStart = begin / spf * spf;
    out[0] = std::min(begin, total);
    out[1] = std::max(out[0], std::min({ cutEnd, announcedEnd, total }));
    out[2] = std::min(std::max(announcedEnd, firstFrameStart), total);
    out[3] = total;
}

} // namespace

void Mpg123Decoder::HandleDeleter::operator()(mpg123_handle_struct* h) const
{
    mpg123_delete(h);
}

Mpg123Decoder::~Mpg123Decoder()
{
    m_handle.reset();
    m_reader.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

void Mpg123Decoder::noteError(int code)
{
    if (code == MPG123_ERR && m_handle)
        m_error = mpg123_strerror(m_handle.get());
    else
        m_error = mpg123_plain_strerror(code);
}

std::unique_ptr<Mpg123Decoder> Mpg123Decoder::open(const char* path, std::string& error)
{
    if (!initLibrary()) {
        error = "libmpg123 cannot start";
        return nullptr;
    }
    std::unique_ptr<Mpg123Decoder> d(new Mpg123Decoder);

    d->m_fd = openSongFile(path, error);
    if (d->m_fd < 0)
        return nullptr;
    struct stat st { };
    if (::fstat(d->m_fd, &st) == 0)
        d->m_fileBytes = static_cast<uint64_t>(st.st_size);

    // What the info frame announces, as libmpg123 reads it: the frame count and the
    // encoder's delay and padding. With the file length hidden, mpg123_length answers only
    // from the info frame's count and fails without one.
    long rate = 0;
    int channels = 0;
    long delay = -1, padding = -1;
    uint64_t announced = 0;
    {
        FileReader reader(d->m_fd);
        HandlePtr probe = newHandle(false, 0, 0, error);
        if (!probe || !openHandle(probe.get(), reader, rate, channels, error))
            return nullptr;
        mpg123_getstate(probe.get(), MPG123_ENC_DELAY, &delay, nullptr);
        mpg123_getstate(probe.get(), MPG123_ENC_PADDING, &padding, nullptr);
        const int spf = mpg123_spf(probe.get());
        mpg123_set_filesize(probe.get(), -1);
        const off_t samples = mpg123_length(probe.get());
        if (spf > 0 && samples > 0 && samples % spf == 0)
            announced = static_cast<uint64_t>(samples / spf);
    }

    // Walk every frame header without decoding: the frame count, whether the format stays
    // the same, and libmpg123's frame index for direct seeks.
    FrameFormat first;
    uint64_t frames = 0;
    {
        FileReader reader(d->m_fd);
        HandlePtr walk = newHandle(false, 0, 0, error);
        long walkRate = 0;
        int walkChannels = 0;
        if (!walk || !openHandle(walk.get(), reader, walkRate, walkChannels, error))
            return nullptr;
        if (walkRate != rate || walkChannels != channels) {
            error = "the file changed while it was opened";
            return nullptr;
        }
        first = currentFormat(walk.get());
        frames = 1;
        for (;;) {
            const int rc = mpg123_framebyframe_next(walk.get());
            if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT)
                break;
            ++frames;
            if (!d->m_mixed && !(currentFormat(walk.get()) == first))
                d->m_mixed = true;
        }
        off_t* offsets = nullptr;
        size_t fill = 0;
        if (!d->m_mixed && mpg123_index(walk.get(), &offsets, &d->m_indexStep, &fill) == MPG123_OK && offsets)
            d->m_index.assign(offsets, offsets + fill);
    }
    if (first.samples <= 0) {
        error = "the file holds no decodable audio";
        return nullptr;
    }

    d->m_rate = static_cast<int>(rate);
    d->m_channels = channels;
    d->m_scratch.resize(kScratchFrames * d->frameBytes());
    if (!d->m_mixed) {
        uint64_t kept[4];
        keptSpans(announced, delay, padding, frames, static_cast<uint64_t>(first.samples), kept);
        d->m_keep[0] = { kept[0], kept[1] };
        d->m_keep[1] = { kept[2], kept[3] };
        d->m_length = d->m_keep[0].size() + d->m_keep[1].size();
    } else {
        // Count by decoding, through the very code that plays the file afterwards.
        d->m_length = std::numeric_limits<uint64_t>::max();
        if (!d->restart()) {
            error = d->m_error;
            return nullptr;
        }
        uint64_t counted = 0;
        while (!d->m_atEnd)
            counted += d->produce(d->m_scratch.data(), kScratchFrames);
        d->m_length = counted;
    }
    if (d->m_length == 0) {
        error = "the file holds no decodable audio";
        return nullptr;
    }
    if (!d->restart()) {
        error = d->m_error;
        return nullptr;
    }
    d->m_error.clear();
    return d;
}

SourceFormat Mpg123Decoder::source() const
{
    SourceFormat f;
    f.codec = "MPEG";
    f.channels = m_channels;
    f.kbps = averageKbps(m_fileBytes, m_length, m_rate);
    return f;
}

bool Mpg123Decoder::restart()
{
    m_handle.reset();
    m_reader = std::make_unique<FileReader>(m_fd);
    m_rawPos = m_outPos = m_skip = 0;
    m_empty = 0;
    m_atEnd = true; // until the handle is open
    // A file of one format decodes every frame and cuts delay and padding here, where the
    // seek arithmetic can see them; a file that changes format uses libmpg123's own cut.
    HandlePtr h = newHandle(m_mixed, m_rate, m_channels, m_error);
    if (!h)
        return false;
    long rate = 0;
    int channels = 0;
    if (!openHandle(h.get(), *m_reader, rate, channels, m_error))
        return false;
    if (rate != m_rate || channels != m_channels) {
        m_error = "the file changed while it was open";
        return false;
    }
    if (!m_index.empty())
        mpg123_set_index(h.get(), m_index.data(), m_indexStep, m_index.size());
    m_handle.reset(h.release());
    m_atEnd = false;
    return true;
}

uint64_t Mpg123Decoder::decodeRaw(uint8_t* dst, uint64_t frames)
{
    const size_t fb = frameBytes();
    uint64_t got = 0;
    while (!m_atEnd && got < frames) {
        size_t done = 0;
        const int rc = mpg123_read(m_handle.get(), dst + got * fb, (frames - got) * fb, &done);
        got += done / fb;
        if (rc == MPG123_OK || rc == MPG123_NEW_FORMAT) {
            // The handle allows one format only, so a format notice changes nothing. A
            // decoder that keeps answering with nothing is taken as finished rather than
            // spun on.
            if (done == 0 && ++m_empty >= 64) {
                m_error = "the decoder gives no more audio";
                m_atEnd = true;
            }
            if (done)
                m_empty = 0;
            if (got)
                break; // some frames' worth; the caller asks again when it wants more
        } else if (rc == MPG123_DONE || rc == MPG123_NEED_MORE) {
            // NEED_MORE from a file reader also means the file has no more data.
            m_atEnd = true;
        } else {
            noteError(rc);
            m_atEnd = true;
        }
    }
    return got;
}

uint64_t Mpg123Decoder::produce(uint8_t* dst, uint64_t frames)
{
    const size_t fb = frameBytes();
    uint64_t produced = 0;
    while (produced < frames && !m_atEnd) {
        if (m_outPos >= m_length) {
            m_atEnd = true;
            break;
        }
        uint64_t want = std::min(frames - produced, m_length - m_outPos);
        if (!m_mixed) {
            const Span* span = nullptr;
            for (const Span& s : m_keep)
                if (s.size() > 0 && m_rawPos < s.end) {
                    span = &s;
                    break;
                }
            if (!span) {
                m_atEnd = true;
                break;
            }
            if (m_rawPos < span->begin) {
                const uint64_t dropped
                    = decodeRaw(m_scratch.data(), std::min(span->begin - m_rawPos, kScratchFrames));
                m_rawPos += dropped;
                continue;
            }
            want = std::min(want, span->end - m_rawPos);
        }
        const uint64_t got = decodeRaw(dst + produced * fb, want);
        m_rawPos += got;
        m_outPos += got;
        produced += got;
    }
    return produced;
}

uint64_t Mpg123Decoder::rawFrameOf(uint64_t frame) const
{
    const uint64_t first = m_keep[0].size();
    return frame < first ? m_keep[0].begin + frame : m_keep[1].begin + (frame - first);
}

void Mpg123Decoder::seek(uint64_t frame)
{
    m_skip = 0;
    m_empty = 0;
    if (frame >= m_length) {
        // The end: nothing follows, and the decoder is not moved at all.
        m_outPos = m_length;
        m_atEnd = true;
        return;
    }
    if (!m_mixed && m_handle) {
        const uint64_t raw = rawFrameOf(frame);
        const off_t at = mpg123_seek(m_handle.get(), static_cast<off_t>(raw), SEEK_SET);
        if (at >= 0 && static_cast<uint64_t>(at) == raw) {
            m_rawPos = raw;
            m_outPos = frame;
            m_atEnd = false;
            return;
        }
        // libmpg123 could not land there (the file changed since it was opened): start
        // again from the beginning and decode up to the target.
    }
    if (restart())
        m_skip = frame;
}
