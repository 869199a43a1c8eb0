#include "SndfileDecoder.h"

#include "FileReader.h"
#include "FlacFrames.h"
#include "OggPages.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Frames an Ogg seek lands before its target and decodes up to it: more than the longest
// Vorbis block, whose samples the library's seek can get wrong.
constexpr uint64_t kOggPreroll = 16384;
// What the decoder decodes, at least, before the first frame it gives when it starts on a page
// of its own: Vorbis' longest block (its frames are exact from the second packet on), and
// 80 ms of Opus (in granule positions, at 48 kHz), after which its sound has settled.
constexpr int64_t kVorbisStartGranules = 8192;
constexpr int64_t kOpusStartGranules = 3840;
// The most sample frames one packet decodes to: half of Vorbis' longest block, and 120 ms of
// Opus (whose granule positions count at 48 kHz).
constexpr int64_t kVorbisPacketFrames = 4096;
constexpr int64_t kOpusPacketFrames = 5760;
// The samples a library read through the buffers takes at most, whatever the channel count.
constexpr size_t kChunkSamples = 9216;
// The sample rates played; a header that claims another is not believed.
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 768000;

// The library reads the file through a FileReader (positioned reads behind a buffer, seen by
// the engine's read hook), and this notes what it saw.
sf_count_t inputLength(void* user);
sf_count_t inputSeek(sf_count_t offset, int whence, void* user);
sf_count_t inputRead(void* ptr, sf_count_t count, void* user);
sf_count_t inputTell(void* user);

SF_VIRTUAL_IO g_io = { inputLength, inputSeek, inputRead, nullptr, inputTell };

// Where a channel goes in the mix-down: to the left, to the right, or to both.
struct Place {
    float left;
    float right;
};

constexpr float kHalfPower = 0.70710678f;

Place placeOf(int channelMap)
{
    switch (channelMap) {
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
        return { 1, 0 };
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
        return { 0, 1 };
    case SF_CHANNEL_MAP_REAR_LEFT:
    case SF_CHANNEL_MAP_SIDE_LEFT:
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
    case SF_CHANNEL_MAP_TOP_REAR_LEFT:
        return { kHalfPower, 0 };
    case SF_CHANNEL_MAP_REAR_RIGHT:
    case SF_CHANNEL_MAP_SIDE_RIGHT:
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
        return { 0, kHalfPower };
    case SF_CHANNEL_MAP_LFE:
        return { 0, 0 };
    default: // the centres, mono, and places that are neither left nor right
        return { kHalfPower, kHalfPower };
    }
}

// The channel places of a file whose places the library does not know: the order of Vorbis
// (Ogg Vorbis and Ogg Opus) or of WAV (FLAC and the rest), for up to eight channels; any
// further channel counts as a centre one.
std::vector<int> defaultMap(int channels, bool vorbisOrder)
{
    constexpr int L = SF_CHANNEL_MAP_FRONT_LEFT, R = SF_CHANNEL_MAP_FRONT_RIGHT, C = SF_CHANNEL_MAP_FRONT_CENTER,
                  LFE = SF_CHANNEL_MAP_LFE, BL = SF_CHANNEL_MAP_REAR_LEFT, BR = SF_CHANNEL_MAP_REAR_RIGHT,
                  BC = SF_CHANNEL_MAP_REAR_CENTER, SL = SF_CHANNEL_MAP_SIDE_LEFT, SR = SF_CHANNEL_MAP_SIDE_RIGHT;
    // Row n - 1 holds the places of n channels.
    static constexpr int wav[8][8] = { { C }, { L, R }, { L, R, C }, { L, R, BL, BR }, { L, R, C, BL, BR },
        { L, R, C, LFE, BL, BR }, { L, R, C, LFE, BC, SL, SR }, { L, R, C, LFE, BL, BR, SL, SR } };
    static constexpr int vorbis[8][8] = { { C }, { L, R }, { L, C, R }, { L, R, BL, BR }, { L, C, R, BL, BR },
        { L, C, R, BL, BR, LFE }, { L, C, R, SL, SR, BC, LFE }, { L, C, R, SL, SR, BL, BR, LFE } };
    const int(&order)[8][8] = vorbisOrder ? vorbis : wav;
    const int known = std::min(channels, 8);
    std::vector<int> map;
    map.reserve(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c)
        map.push_back(c < known ? order[known - 1][c] : C);
    return map;
}

// The left weights of every channel, then the right ones, each side's summing to 1 so that
// the mix cannot clip.
std::vector<float> mixWeights(const std::vector<int>& map)
{
    const size_t n = map.size();
    std::vector<float> w(2 * n);
    float sum[2] = { 0, 0 };
    for (size_t c = 0; c < n; ++c) {
        const Place p = placeOf(map[c]);
        w[c] = p.left;
        w[n + c] = p.right;
        sum[0] += p.left;
        sum[1] += p.right;
    }
    for (size_t side = 0; side < 2; ++side) {
        for (size_t c = 0; c < n; ++c) {
            float& x = w[side * n + c];
            // A side no channel reaches (say only LFE channels) takes them all alike.
            x = sum[side] > 0 ? x / sum[side] : 1.0f / static_cast<float>(n);
        }
    }
    return w;
}

// A sample in 16 bits, rounded half away from zero and clipped: a value past full scale
// stays at full scale, and one that is not a number is silence. The rounding takes the
// sign by copying it, not by a branch: a sound's samples change sign all the time, and a
// branch on it would be mispredicted about every other sample.
inline int16_t toSample(float x)
{
    if (!(x >= -32768.0f && x <= 32767.0f))
        return x > 0 ? int16_t(32767) : x < 0 ? int16_t(-32768) : int16_t(0);
    return static_cast<int16_t>(x + std::copysign(0.5f, x));
}

// Floating-point samples to 16 bits, scaled by 32767 as the library's own 16-bit reads of
// Vorbis and Opus are, but clipped instead of wrapped.
void floatsToSamples(const float* in, size_t count, int16_t* out)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = toSample(in[i] * 32767.0f);
}

const char* codecName(int format)
{
    const int major = format & SF_FORMAT_TYPEMASK;
    const int sub = format & SF_FORMAT_SUBMASK;
    switch (major) {
    case SF_FORMAT_FLAC:
        return "FLAC";
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
        return "WAV";
    case SF_FORMAT_AIFF:
        return "AIFF";
    case SF_FORMAT_OGG:
        return sub == SF_FORMAT_VORBIS ? "Vorbis" : sub == SF_FORMAT_OPUS ? "Opus" : "Ogg";
    default:
        break;
    }
    // Another kind the library found inside a file of one of those names: its own name for
    // it, a text it keeps for the life of the program.
    SF_FORMAT_INFO info {};
    info.format = major;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name)
        return info.name;
    return "audio";
}

// Bits per sample of an uncompressed or lossless file, and whether they are floating point;
// 0 for a lossy coding.
int bitsOf(int format, bool& floating)
{
    floating = false;
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    case SF_FORMAT_PCM_32:
        return 32;
    case SF_FORMAT_FLOAT:
        floating = true;
        return 32;
    case SF_FORMAT_DOUBLE:
        floating = true;
        return 64;
    default:
        return 0;
    }
}

// The codings the library decodes to floating point, whose own 16-bit reads wrap what
// overshoots; and the floating-point files themselves, whose 16-bit reads it does not scale.
bool readsAsFloat(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
        return true;
    default:
        return false;
    }
}

} // namespace

// The file as the library sees it: whole, or with the bytes [headerEnd, headerEnd + left) left
// out, so that the stream goes on from a frame of the engine's choosing right after its header,
// and with bytes of the header in place of the file's where the engine changed them.
struct SndfileDecoder::Input {
    Input(int fd, uint64_t headerEnd, uint64_t left)
        : reader(fd)
        , fd(fd)
        , headerEnd(headerEnd)
        , left(left)
    { }
    uint64_t fileOffset(uint64_t at) const { return at < headerEnd ? at : at + left; }
    FileReader reader;
    int fd;
    uint64_t headerEnd;
    uint64_t left;
    const std::vector<unsigned char>* changed = nullptr; // the bytes from file offset changedAt
    uint64_t changedAt = 0;
    uint64_t pos = 0; // the library's position in what it sees
    bool failed = false; // a read of the file failed
};

namespace {

sf_count_t inputLength(void* user)
{
    const auto* in = static_cast<SndfileDecoder::Input*>(user);
    struct stat st { };
    if (::fstat(in->fd, &st) != 0)
        return -1;
    return static_cast<sf_count_t>(static_cast<uint64_t>(st.st_size) - std::min<uint64_t>(in->left, st.st_size));
}

sf_count_t inputSeek(sf_count_t offset, int whence, void* user)
{
    auto* in = static_cast<SndfileDecoder::Input*>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<sf_count_t>(in->pos);
    else if (whence == SEEK_END && (base = inputLength(user)) < 0)
        return -1;
    if (base + offset < 0)
        return -1;
    in->pos = static_cast<uint64_t>(base + offset);
    return static_cast<sf_count_t>(in->pos);
}

sf_count_t inputRead(void* ptr, sf_count_t count, void* user)
{
    auto* in = static_cast<SndfileDecoder::Input*>(user);
    auto* dst = static_cast<unsigned char*>(ptr);
    sf_count_t done = 0;
    while (done < count) {
        // Up to the end of the header, or on from the chosen frame.
        uint64_t want = static_cast<uint64_t>(count - done);
        if (in->pos < in->headerEnd)
            want = std::min(want, in->headerEnd - in->pos);
        const auto at = static_cast<off_t>(in->fileOffset(in->pos));
        if (in->reader.position() != at && in->reader.seek(at, SEEK_SET) != at) {
            in->failed = true;
            break;
        }
        const ssize_t n = in->reader.read(dst + done, static_cast<size_t>(want));
        if (n < 0) {
            in->failed = true;
            break;
        }
        if (n == 0)
            break;
        if (in->changed) {
            // The changed bytes that this read holds.
            const uint64_t from = std::max<uint64_t>(static_cast<uint64_t>(at), in->changedAt);
            const uint64_t to = std::min<uint64_t>(static_cast<uint64_t>(at) + static_cast<uint64_t>(n), in->changedAt + in->changed->size());
            if (from < to)
                std::memcpy(dst + done + (from - static_cast<uint64_t>(at)), in->changed->data() + (from - in->changedAt), static_cast<size_t>(to - from));
        }
        in->pos += static_cast<uint64_t>(n);
        done += n;
    }
    return done;
}

sf_count_t inputTell(void* user)
{
    return static_cast<sf_count_t>(static_cast<SndfileDecoder::Input*>(user)->pos);
}

} // namespace

SndfileDecoder::SndfileDecoder() = default;

SndfileDecoder::~SndfileDecoder()
{
    closeLibrary();
    if (m_fd >= 0)
        ::close(m_fd);
}

void SndfileDecoder::closeLibrary()
{
    if (m_file)
        sf_close(m_file);
    m_file = nullptr;
    m_input.reset();
}

std::unique_ptr<SndfileDecoder> SndfileDecoder::open(const char* path, std::string& error)
{
    std::unique_ptr<SndfileDecoder> d(new SndfileDecoder);
    d->m_fd = openSongFile(path, error);
    if (d->m_fd < 0)
        return nullptr;
    struct stat st { };
    if (::fstat(d->m_fd, &st) == 0)
        d->m_fileBytes = static_cast<uint64_t>(st.st_size);

    d->m_input = std::make_unique<Input>(d->m_fd, 0, 0);
    SF_INFO info {};
    d->m_file = sf_open_virtual(&g_io, SFM_READ, &info, d->m_input.get());
    if (!d->m_file) {
        error = std::string("libsndfile cannot read the file: ") + sf_error_number(sf_error(nullptr));
        return nullptr;
    }
    if (info.channels < 1) {
        error = "the file holds no channels";
        return nullptr;
    }
    if (info.samplerate < kMinRate || info.samplerate > kMaxRate) {
        error = "unsupported sample rate " + std::to_string(info.samplerate);
        return nullptr;
    }
    d->m_rate = info.samplerate;
    d->m_fileChannels = info.channels;
    d->m_channels = std::min(info.channels, 2);
    d->m_format = info.format;
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const int sub = info.format & SF_FORMAT_SUBMASK;
    d->m_readFloat = readsAsFloat(info.format);
    d->m_preroll = major == SF_FORMAT_OGG ? kOggPreroll : 0;
    if (info.channels > 2) {
        std::vector<int> map(static_cast<size_t>(info.channels));
        const bool known
            = sf_command(d->m_file, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int)))
                == SF_TRUE
            && std::none_of(map.begin(), map.end(), [](int m) { return m == SF_CHANNEL_MAP_INVALID; });
        if (!known)
            map = defaultMap(info.channels, major == SF_FORMAT_OGG);
        d->m_weights = mixWeights(map);
    }
    d->m_readFrames = std::max<size_t>(1, kChunkSamples / static_cast<size_t>(info.channels));
    d->m_samples.resize(d->m_readFrames * static_cast<size_t>(info.channels));
    if (d->m_readFloat)
        d->m_floats.resize(d->m_samples.size());
    d->m_scratch.resize(kScratchFrames * d->frameBytes());
    d->m_chunk.resize(kChunkFrames * d->frameBytes());

    // The library's count, when it has one and its last frame is there; otherwise every frame
    // the library decodes from the start, read as the sequence will be read.
    const bool oggCodec = major == SF_FORMAT_OGG && (sub == SF_FORMAT_VORBIS || sub == SF_FORMAT_OPUS);
    int32_t serial = 0;
    const bool serialKnown = oggCodec
        && sf_command(d->m_file, SFC_GET_OGG_STREAM_SERIALNO, &serial, static_cast<int>(sizeof serial)) == SF_TRUE;
    const sf_count_t count = info.frames;
    bool plausible = count > 0 && count != SF_COUNT_MAX;
    if (plausible && major == SF_FORMAT_OGG)
        plausible = d->oggCountHolds(static_cast<uint64_t>(count), sub == SF_FORMAT_OPUS,
            serialKnown ? int64_t(static_cast<uint32_t>(serial)) : int64_t(-1));
    if (plausible && d->reaches(static_cast<uint64_t>(count))) {
        d->m_length = static_cast<uint64_t>(count);
        if (major == SF_FORMAT_FLAC || (oggCodec && serialKnown))
            d->m_layout = Layout::Checked;
        else if (major == SF_FORMAT_OGG || sub == SF_FORMAT_MPEG_LAYER_I || sub == SF_FORMAT_MPEG_LAYER_II
            || sub == SF_FORMAT_MPEG_LAYER_III)
            d->m_layout = Layout::Sequential;
        else
            d->m_layout = Layout::Fixed;
        if (d->m_layout == Layout::Checked && sub == SF_FORMAT_OPUS)
            d->m_cellChunks = kOpusCellChunks;
        d->m_startGranules = sub == SF_FORMAT_OPUS ? kOpusStartGranules : kVorbisStartGranules;
        if (d->m_layout == Layout::Checked && oggCodec)
            d->m_pages = std::make_unique<OggPageWalk>(
                d->m_fd, static_cast<uint32_t>(serial), sub == SF_FORMAT_OPUS ? 2 : 3);
        if (d->m_layout == Layout::Checked && major == SF_FORMAT_FLAC
            && !(d->m_frames = FlacFrameWalk::open(d->m_fd, d->m_length)))
            d->m_layout = Layout::Sequential; // no frames where the metadata leads
    } else {
        d->m_lengthDecoded = true;
        d->m_layout = Layout::Sequential;
        if (!d->restart()) {
            error = d->m_error;
            return nullptr;
        }
        uint64_t counted = 0;
        for (uint64_t n = kChunkFrames; n == kChunkFrames;) {
            n = d->decodeFile(d->m_chunk.data(), kChunkFrames);
            counted += n;
        }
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
    bool floating = false;
    d->m_source.codec = codecName(info.format);
    d->m_source.channels = info.channels;
    d->m_source.bits = bitsOf(info.format, floating);
    d->m_source.floating = floating;
    d->m_source.kbps = averageKbps(d->m_fileBytes, d->m_length, d->m_rate);
    d->m_error.clear();
    return d;
}

bool SndfileDecoder::restart(uint64_t from)
{
    closeLibrary();
    m_atEnd = true; // until the handle is open
    const uint64_t headerEnd = !from ? 0 : m_frames ? m_frames->audioStart() : m_pages->headerEnd();
    m_input = std::make_unique<Input>(m_fd, headerEnd, from ? from - headerEnd : 0);
    if (from && m_pages && !m_pages->headWithoutPreSkip().empty() && m_pages->headAt() < headerEnd) {
        m_input->changed = &m_pages->headWithoutPreSkip();
        m_input->changedAt = m_pages->headAt();
    }
    SF_INFO info {};
    m_file = sf_open_virtual(&g_io, SFM_READ, &info, m_input.get());
    if (!m_file || info.samplerate != m_rate || info.channels != m_fileChannels || info.format != m_format) {
        closeLibrary();
        if (from)
            return false; // the stream does not go on from there as it should
        m_error = "the file changed while it was open";
        return false;
    }
    m_libraryFrames = info.frames;
    m_atEnd = false;
    return true;
}

uint64_t SndfileDecoder::preRollStart(uint64_t frame) const
{
    // The library's Vorbis seek places a target on the last page off by the stream's end trim:
    // such a target is decoded up to from the page before.
    const uint64_t seekTo = m_preroll && frame >= m_lastPageStart ? m_lastPageStart : frame;
    return seekTo > m_preroll ? seekTo - m_preroll : 0;
}

bool SndfileDecoder::librarySeek(uint64_t frame)
{
    if (!m_file)
        return false;
    const uint64_t from = preRollStart(frame);
    if (sf_seek(m_file, static_cast<sf_count_t>(from), SEEK_SET) != static_cast<sf_count_t>(from))
        return false;
    for (uint64_t left = frame - from; left > 0;) {
        const uint64_t n = decodeFile(m_scratch.data(), std::min(left, kScratchFrames));
        if (n == 0)
            return false;
        left -= n;
    }
    return true;
}

bool SndfileDecoder::oggCountHolds(uint64_t count, bool opus, int64_t serial)
{
    // The library counts up to the last page's granule position, which nothing checks: a
    // last page that claims more frames than its packets can hold is a lie.
    const OggEnd end = readOggEnd(m_fd, serial);
    if (end.last < 0 || end.before < 0 || end.last < end.before)
        return false;
    const int64_t span = end.last - end.before;
    if (span > (end.packets + 1) * (opus ? kOpusPacketFrames : kVorbisPacketFrames))
        return false;
    // The last page's frames at the stream's rate (Opus counts at 48 kHz).
    m_granulesPerFrame = opus ? std::max(1, 48000 / m_rate) : 1;
    const auto frames = static_cast<uint64_t>(span / m_granulesPerFrame);
    m_lastPageStart = count > frames ? count - frames : 0;
    m_lastGranule = end.last;
    return true;
}

bool SndfileDecoder::reaches(uint64_t count)
{
    return librarySeek(count - 1) && decodeFile(m_scratch.data(), 1) == 1;
}

uint64_t SndfileDecoder::decodeFile(uint8_t* dst, uint64_t frames)
{
    if (!m_file || frames == 0)
        return 0;
    auto* out = reinterpret_cast<int16_t*>(dst); // whole sample frames into 16-bit buffers
    if (!m_readFloat && m_weights.empty()) {
        const sf_count_t n = sf_readf_short(m_file, out, static_cast<sf_count_t>(frames));
        m_libraryError |= sf_error(m_file) != SF_ERR_NO_ERROR;
        return n > 0 ? static_cast<uint64_t>(n) : 0;
    }
    const size_t fileChannels = static_cast<size_t>(m_fileChannels);
    uint64_t done = 0;
    while (done < frames) {
        const uint64_t want = std::min<uint64_t>(frames - done, m_readFrames);
        // Without a mix-down the converted samples go straight to dst.
        int16_t* samples = m_weights.empty() ? out + done * fileChannels : m_samples.data();
        sf_count_t n;
        if (m_readFloat) {
            n = sf_readf_float(m_file, m_floats.data(), static_cast<sf_count_t>(want));
            if (n > 0)
                floatsToSamples(m_floats.data(), static_cast<size_t>(n) * fileChannels, samples);
        } else {
            n = sf_readf_short(m_file, samples, static_cast<sf_count_t>(want));
        }
        m_libraryError |= sf_error(m_file) != SF_ERR_NO_ERROR;
        if (n <= 0)
            break;
        if (!m_weights.empty())
            mixDown(samples, static_cast<uint64_t>(n), out + done * 2);
        done += static_cast<uint64_t>(n);
        if (static_cast<uint64_t>(n) < want)
            break;
    }
    return done;
}

void SndfileDecoder::mixDown(const int16_t* in, uint64_t frames, int16_t* out) const
{
    const size_t n = static_cast<size_t>(m_fileChannels);
    const float* left = m_weights.data();
    const float* right = left + n;
    for (uint64_t f = 0; f < frames; ++f) {
        const int16_t* frame = in + f * n;
        float l = 0, r = 0;
        for (size_t c = 0; c < n; ++c) {
            l += left[c] * frame[c];
            r += right[c] * frame[c];
        }
        out[2 * f] = toSample(l);
        out[2 * f + 1] = toSample(r);
    }
}

bool SndfileDecoder::fileFailed()
{
    if (m_input && m_input->failed) {
        m_error = "the file could not be read";
        return true;
    }
    struct stat st { };
    if (::fstat(m_fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < m_fileBytes) {
        m_error = "the file shrank while it was open";
        return true;
    }
    return false;
}

bool SndfileDecoder::chunkSound(uint64_t chunk)
{
    const uint64_t from = chunk * kChunkFrames;
    const uint64_t to = from + chunkLength(chunk);
    if (m_frames)
        return m_frames->inOneRun(from, to);
    if (!m_pages)
        return true;
    // Every gap whose first lost frame comes before the chunk's end is found once the walk
    // passes a page that ends beyond it.
    const int64_t last = granuleOf(to) + m_granulesPerFrame;
    m_pages->walkTo(last);
    for (const OggPageWalk::Gap& gap : m_pages->gaps()) {
        // A gap the walk meets only past the chunk is not counted, however far the walk went:
        // what a chunk is never depends on that.
        if (gap.before > last)
            continue;
        // The library's sound is in place up to the end of the page before the gap, and can be
        // found again a pre-roll after the page that closes it (see findPlace).
        const int64_t lost = frameOfGranule(gap.low) - (gap.high == INT64_MAX ? 0 : 1);
        const int64_t found
            = gap.high == INT64_MAX ? INT64_MAX : frameOfGranule(gap.high + m_startGranules) + 1;
        if (lost < static_cast<int64_t>(to) && found > static_cast<int64_t>(from))
            return false;
    }
    return true;
}

bool SndfileDecoder::goesOnInto(uint64_t chunk)
{
    if (!m_frames)
        return true;
    const uint64_t at = chunk * kChunkFrames;
    if (chunk > 0)
        return m_frames->inOneRun(at - 1, at + 1);
    // From the start, where the first frame must follow the header.
    const FlacFrameWalk::Frame* first = m_frames->frameAt(0);
    return first && first->offset == m_frames->audioStart();
}

int64_t SndfileDecoder::frameOfGranule(int64_t granule) const
{
    // Exact for Vorbis; for Opus below 48 kHz at most one frame late.
    return static_cast<int64_t>(m_length) - (m_lastGranule - granule) / m_granulesPerFrame;
}

int64_t SndfileDecoder::granuleOf(uint64_t frame) const
{
    return m_lastGranule - (static_cast<int64_t>(m_length) - static_cast<int64_t>(frame)) * m_granulesPerFrame;
}

uint64_t SndfileDecoder::chunkLength(uint64_t chunk) const
{
    const uint64_t from = chunk * kChunkFrames;
    return from < m_length ? std::min(kChunkFrames, m_length - from) : 0;
}

bool SndfileDecoder::findPlace(uint64_t chunk)
{
    m_libraryError = false;
    const uint64_t at = chunk * kChunkFrames;
    if (chunk == 0)
        return restart();
    // The library reads on from a whole frame or page in its place, right after the stream's
    // header, and drops what comes before the chunk. Reading through leaves it just so at the
    // chunk's start: FLAC frames do not depend on each other, and an Ogg stream's decoder is
    // on its way from a page a pre-roll's worth before the chunk, which no gap follows.
    uint64_t from = 0;
    int64_t first = 0; // the sample frame the library's frames then start with
    if (m_frames) {
        const FlacFrameWalk::Frame* frame = m_frames->frameAt(at);
        if (!frame)
            return false;
        from = frame->offset == m_frames->audioStart() ? 0 : frame->offset;
        first = static_cast<int64_t>(frame->first);
    } else {
        const int64_t target = granuleOf(at);
        const OggPageWalk::Page* page
            = m_pages->freshPageBefore(target - m_startGranules);
        const uint64_t headerEnd = m_pages->headerEnd();
        if (!page || headerEnd == 0 || page->start < headerEnd)
            return false;
        for (const OggPageWalk::Gap& gap : m_pages->gaps())
            if (gap.from > page->start && gap.before < target)
                return false;
        from = page->start == headerEnd ? 0 : page->start;
    }
    if (!restart(from)) {
        restart(); // the plain file, for the next chunk; m_atEnd when it no longer opens
        return false;
    }
    if (m_pages && from) {
        // The library counts the frames from the start of what it reads to the stream's end.
        if (m_libraryFrames <= 0 || m_libraryFrames == SF_COUNT_MAX)
            return false;
        first = static_cast<int64_t>(m_length) - m_libraryFrames;
    }
    if (first > static_cast<int64_t>(at) || (from && first + m_libraryFrames < static_cast<int64_t>(at + chunkLength(chunk))))
        return false; // the frames the library would give do not hold the chunk
    for (uint64_t left = at - static_cast<uint64_t>(first); left > 0;) {
        const uint64_t n = decodeFile(m_scratch.data(), std::min(left, kScratchFrames));
        if (n == 0)
            return false;
        left -= n;
    }
    return !m_libraryError;
}

void SndfileDecoder::readChunk(uint64_t chunk)
{
    const size_t fb = frameBytes();
    const uint64_t length = chunkLength(chunk);
    m_chunkAt = chunk;
    m_nextChunk = chunk + 1;
    if (m_layout == Layout::Sequential) {
        // The library's frames one after the other, read as at the open; the count held them.
        const uint64_t got = m_atEnd ? 0 : decodeFile(m_chunk.data(), kChunkFrames);
        if (got < length) {
            std::memset(m_chunk.data() + got * fb, 0, (length - got) * fb);
            if (fileFailed())
                m_atEnd = true;
        }
        return;
    }
    bool sound = m_layout == Layout::Fixed || chunkSound(chunk);
    const bool cellStarts = m_cellChunks && chunk > 0 && chunk % m_cellChunks == 0;
    if (sound && (!(m_inStep && goesOnInto(chunk)) || cellStarts)) {
        sound = m_layout == Layout::Fixed ? librarySeek(chunk * kChunkFrames) : findPlace(chunk);
        if (!sound && !m_file)
            return; // the file no longer opens: reading ends (m_atEnd)
    }
    if (sound) {
        m_libraryError = false;
        sound = decodeFile(m_chunk.data(), length) == length && !m_libraryError;
    }
    m_inStep = sound;
    if (!sound) {
        // Damage: silence, and the next chunk finds its place afresh.
        std::memset(m_chunk.data(), 0, length * fb);
        if (fileFailed())
            m_atEnd = true;
    }
}

uint64_t SndfileDecoder::produce(uint8_t* dst, uint64_t frames)
{
    const size_t fb = frameBytes();
    uint64_t produced = 0;
    while (produced < frames && !m_atEnd && m_outPos < m_length) {
        const uint64_t chunk = m_outPos / kChunkFrames;
        if (chunk != m_chunkAt) {
            readChunk(chunk);
            if (m_atEnd)
                break;
        }
        const uint64_t offset = m_outPos - chunk * kChunkFrames;
        const uint64_t n = std::min(frames - produced, chunkLength(chunk) - offset);
        std::memcpy(dst + produced * fb, m_chunk.data() + offset * fb, n * fb);
        m_outPos += n;
        produced += n;
    }
    if (m_outPos >= m_length)
        m_atEnd = true;
    return produced;
}

void SndfileDecoder::readFrom(uint64_t chunk, bool inStep, uint64_t target)
{
    m_nextChunk = chunk;
    m_inStep = inStep;
    m_outPos = chunk * kChunkFrames;
    m_skip = target - m_outPos;
    if (m_chunkAt >= chunk)
        m_chunkAt = std::numeric_limits<uint64_t>::max();
}

void SndfileDecoder::seek(uint64_t frame)
{
    m_skip = 0;
    if (frame >= m_length) {
        // The end: nothing follows, and the library is not moved at all.
        m_outPos = m_length;
        m_atEnd = true;
        return;
    }
    m_atEnd = !m_file;
    const uint64_t chunk = frame / kChunkFrames;
    if (chunk == m_chunkAt) {
        // The chunk at hand holds the target.
        m_outPos = frame;
        return;
    }
    // Reading can go on from where it stands: a short way ahead, or anywhere ahead where the
    // sequence is the library's frames one after the other.
    const uint64_t stands = m_nextChunk;
    if (stands <= chunk && (m_layout == Layout::Sequential || chunk - stands <= kReadOnChunks)) {
        readFrom(stands, m_inStep, frame);
        return;
    }
    switch (m_layout) {
    case Layout::Sequential:
        // The start is the one other place the sequence can be found again.
        if (restart())
            readFrom(0, true, frame);
        return;
    case Layout::Fixed:
        readFrom(chunk, librarySeek(chunk * kChunkFrames), frame);
        return;
    case Layout::Checked:
        break;
    }
    if (m_cellChunks) {
        // Opus: reading finds its place afresh at the start of every cell, and goes on from
        // there as it does.
        const uint64_t cell = chunk - chunk % m_cellChunks;
        if (cell == 0 && restart())
            readFrom(0, true, frame);
        else
            readFrom(cell, false, frame);
        return;
    }
    // A chunk at damage is silence whatever came before; any other one is found afresh as
    // reading finds it after silence, or is where reading through leaves the library.
    if (!chunkSound(chunk)) {
        readFrom(chunk, false, frame);
        return;
    }
    // Where the library cannot be brought there (no whole frame or page to start from close
    // enough), reading may still come into the chunk from the one before: try a few of the
    // chunks before it in the same stretch of sound, then decode forward from the start of the
    // stretch, as reading does.
    uint64_t from = chunk;
    for (uint64_t tries = 0;; ++tries) {
        if (tries <= kLookBackChunks && findPlace(from)) {
            readFrom(from, true, frame);
            return;
        }
        if (!m_file)
            return; // the file no longer opens: reading ends (m_atEnd)
        if (from == 0 || !goesOnInto(from) || !chunkSound(from - 1))
            break;
        --from;
    }
    if (from == 0 && restart())
        readFrom(0, true, frame);
    else
        readFrom(from, false, frame);
}
