#include "SndfileDecoder.h"

#include "FileReader.h"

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
// The most sample frames one packet decodes to: half of Vorbis' longest block, and 120 ms of
// Opus (whose granule positions count at 48 kHz).
constexpr int64_t kVorbisPacketFrames = 4096;
constexpr int64_t kOpusPacketFrames = 5760;
// The samples a library read through the buffers takes at most, whatever the channel count.
constexpr size_t kChunkSamples = 9216;
// The sample rates played; a header that claims another is not believed.
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 768000;

// The end of an Ogg stream as its last two pages give it: their granule positions (the sample
// count up to the end of each) and how many packets end on the last one.
struct OggEnd {
    int64_t last = -1;
    int64_t before = -1;
    int packets = 0;
};

// The Ogg page checksum: CRC-32, polynomial 0x04c11db7, not reflected.
uint32_t oggCrc(const unsigned char* p, size_t n)
{
    static const auto table = [] {
        std::array<uint32_t, 256> t {};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ p[i]) & 0xFF];
    return crc;
}

uint64_t littleEndian(const unsigned char* p, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// The last two pages (with a granule position) of the file's last 128 KiB that are whole and
// whose checksums hold; a page is at most 65,307 bytes, so that holds the last two there are.
// The pages are read through a FileReader of their own.
OggEnd readOggEnd(int fd)
{
    OggEnd end;
    FileReader reader(fd);
    const off_t size = reader.seek(0, SEEK_END);
    if (size <= 0)
        return end;
    const off_t from = std::max<off_t>(0, size - 128 * 1024);
    std::vector<unsigned char> buf(static_cast<size_t>(size - from));
    if (reader.seek(from, SEEK_SET) != from || reader.read(buf.data(), buf.size()) != static_cast<ssize_t>(buf.size()))
        return end;
    std::vector<unsigned char> page;
    for (size_t at = 0; at + 27 <= buf.size();) {
        const unsigned char* p = &buf[at];
        const size_t segments = p[26];
        if (std::memcmp(p, "OggS", 4) != 0 || p[4] != 0 || at + 27 + segments > buf.size()) {
            ++at;
            continue;
        }
        size_t body = 0;
        int packets = 0;
        for (size_t i = 0; i < segments; ++i) {
            body += p[27 + i];
            packets += p[27 + i] < 255;
        }
        const size_t length = 27 + segments + body;
        if (at + length > buf.size()) {
            ++at;
            continue;
        }
        page.assign(p, p + length);
        std::memset(&page[22], 0, 4);
        if (oggCrc(page.data(), page.size()) != littleEndian(p + 22, 4)) {
            ++at;
            continue;
        }
        const auto granule = static_cast<int64_t>(littleEndian(p + 6, 8));
        if (granule >= 0) {
            end.before = end.last;
            end.last = granule;
            end.packets = packets;
        }
        at += length;
    }
    return end;
}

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

struct SndfileDecoder::Input {
    explicit Input(int fd)
        : reader(fd)
        , fd(fd)
    { }
    FileReader reader;
    int fd;
    bool failed = false; // a read of the file failed
};

namespace {

sf_count_t inputLength(void* user)
{
    struct stat st { };
    if (::fstat(static_cast<SndfileDecoder::Input*>(user)->fd, &st) != 0)
        return -1;
    return st.st_size;
}

sf_count_t inputSeek(sf_count_t offset, int whence, void* user)
{
    return static_cast<SndfileDecoder::Input*>(user)->reader.seek(static_cast<off_t>(offset), whence);
}

sf_count_t inputRead(void* ptr, sf_count_t count, void* user)
{
    auto* in = static_cast<SndfileDecoder::Input*>(user);
    if (count <= 0)
        return 0;
    const ssize_t n = in->reader.read(ptr, static_cast<size_t>(count));
    if (n < 0) {
        in->failed = true;
        return 0;
    }
    return n;
}

sf_count_t inputTell(void* user)
{
    return static_cast<SndfileDecoder::Input*>(user)->reader.position();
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

    d->m_input = std::make_unique<Input>(d->m_fd);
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
    d->m_readFloat = readsAsFloat(info.format);
    d->m_resumeBySeek = major == SF_FORMAT_FLAC;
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
    d->m_chunkFrames = std::max<size_t>(1, kChunkSamples / static_cast<size_t>(info.channels));
    d->m_samples.resize(d->m_chunkFrames * static_cast<size_t>(info.channels));
    if (d->m_readFloat)
        d->m_floats.resize(d->m_samples.size());
    d->m_scratch.resize(kScratchFrames * d->frameBytes());

    // The library's count, when it has one and its last frame is there; otherwise every frame
    // the library decodes from the start.
    const sf_count_t count = info.frames;
    bool plausible = count > 0 && count != SF_COUNT_MAX;
    if (plausible && major == SF_FORMAT_OGG)
        plausible = d->oggCountHolds(static_cast<uint64_t>(count), (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS);
    if (plausible && d->reaches(static_cast<uint64_t>(count))) {
        d->m_length = static_cast<uint64_t>(count);
    } else {
        d->m_lengthDecoded = true;
        if (!d->restart()) {
            error = d->m_error;
            return nullptr;
        }
        uint64_t counted = 0;
        while (const uint64_t n = d->decodeFile(d->m_scratch.data(), kScratchFrames))
            counted += n;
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

bool SndfileDecoder::restart()
{
    closeLibrary();
    m_atEnd = true; // until the handle is open
    m_input = std::make_unique<Input>(m_fd);
    SF_INFO info {};
    m_file = sf_open_virtual(&g_io, SFM_READ, &info, m_input.get());
    if (!m_file || info.samplerate != m_rate || info.channels != m_fileChannels || info.format != m_format) {
        closeLibrary();
        m_error = "the file changed while it was open";
        return false;
    }
    m_atEnd = false;
    return true;
}

bool SndfileDecoder::librarySeek(uint64_t frame)
{
    if (!m_file)
        return false;
    // The library's Vorbis seek places a target on the last page off by the stream's end trim:
    // such a target is decoded up to from the page before.
    const uint64_t seekTo = m_preroll && frame >= m_lastPageStart ? m_lastPageStart : frame;
    const uint64_t from = seekTo > m_preroll ? seekTo - m_preroll : 0;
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

bool SndfileDecoder::oggCountHolds(uint64_t count, bool opus)
{
    // The library counts up to the last page's granule position, which nothing checks: a
    // last page that claims more frames than its packets can hold is a lie.
    const OggEnd end = readOggEnd(m_fd);
    if (end.last < 0 || end.before < 0 || end.last < end.before)
        return false;
    const int64_t span = end.last - end.before;
    if (span > (end.packets + 1) * (opus ? kOpusPacketFrames : kVorbisPacketFrames))
        return false;
    // The last page's frames at the stream's rate (Opus counts at 48 kHz).
    const auto frames = static_cast<uint64_t>(opus ? span * m_rate / 48000 : span);
    m_lastPageStart = count > frames ? count - frames : 0;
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
        return n > 0 ? static_cast<uint64_t>(n) : 0;
    }
    const size_t fileChannels = static_cast<size_t>(m_fileChannels);
    uint64_t done = 0;
    while (done < frames) {
        const uint64_t want = std::min<uint64_t>(frames - done, m_chunkFrames);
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

uint64_t SndfileDecoder::resumeAfter(uint64_t from)
{
    if (!m_resumeBySeek)
        return m_length;
    // Further and further on, so that a stretch of damage costs a handful of looks.
    if (m_resumeStep == 0)
        m_resumeStep = static_cast<uint64_t>(m_rate / 4);
    while (from + m_resumeStep < m_length) {
        const uint64_t at = from + m_resumeStep;
        m_resumeStep *= 2;
        // The decoder that stopped may refuse every seek: a fresh one looks.
        if (!restart())
            return m_length; // the file no longer opens: reading ends (m_atEnd)
        if (librarySeek(at))
            return at;
    }
    return m_length;
}

uint64_t SndfileDecoder::produce(uint8_t* dst, uint64_t frames)
{
    const size_t fb = frameBytes();
    uint64_t produced = 0;
    while (produced < frames && !m_atEnd) {
        if (m_outPos >= m_length)
            break;
        const uint64_t want = std::min(frames - produced, m_length - m_outPos);
        uint8_t* to = dst + produced * fb;
        if (m_outPos < m_silentUntil) {
            const uint64_t n = std::min(want, m_silentUntil - m_outPos);
            std::memset(to, 0, n * fb);
            m_outPos += n;
            produced += n;
            continue;
        }
        if (const uint64_t got = decodeFile(to, want)) {
            m_outPos += got;
            produced += got;
            m_resumeStep = 0;
            continue;
        }
        // The library gives nothing more before the length.
        if (fileFailed()) {
            m_atEnd = true;
            break;
        }
        m_silentUntil = resumeAfter(m_outPos);
    }
    if (m_outPos >= m_length)
        m_atEnd = true;
    return produced;
}

void SndfileDecoder::seek(uint64_t frame)
{
    m_skip = m_silentUntil = m_resumeStep = 0;
    if (frame >= m_length) {
        // The end: nothing follows, and the library is not moved at all.
        m_outPos = m_length;
        m_atEnd = true;
        return;
    }
    m_atEnd = false;
    // In a file whose count did not hold up, the library's idea of where a frame lies does not
    // either.
    if (!m_lengthDecoded && librarySeek(frame)) {
        m_outPos = frame;
        return;
    }
    // The library cannot land there: start again from the beginning and decode up to the
    // target.
    m_outPos = 0;
    if (restart())
        m_skip = frame;
}
