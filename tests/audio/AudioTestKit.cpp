#include "AudioTestKit.h"

#include "Bass.h"

#include <cstdlib>
#include <cstring>
#include <mpg123.h>
#include <thread>

std::string fixturePath(const std::string& name)
{
    return std::string(ZK_TEST_DATA_DIR) + "/audio/" + name;
}

RefPcm referenceDecode(const std::string& path)
{
    RefPcm ref;
    mpg123_init();
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    if (!h)
        return ref;
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.);
    mpg123_format_none(h);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open(h, path.c_str()) == MPG123_OK) {
        unsigned char buf[16384];
        for (;;) {
            size_t done = 0;
            const int rc = mpg123_read(h, buf, sizeof buf, &done);
            ref.pcm.append(reinterpret_cast<const char*>(buf), done);
            if (rc == MPG123_NEW_FORMAT) {
                long rate = 0;
                int enc = 0;
                mpg123_getformat(h, &rate, &ref.channels, &enc);
                ref.rate = static_cast<int>(rate);
            } else if (rc != MPG123_OK) {
                break;
            }
        }
    }
    mpg123_delete(h);
    return ref;
}

namespace {

// Appends bits to a byte string, most significant bit first.
struct BitWriter {
    std::string bytes;
    int used = 8;
    void put(unsigned value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (used == 8) {
                bytes.push_back('\0');
                used = 0;
            }
            if ((value >> i) & 1U)
                bytes.back() = static_cast<char>(bytes.back() | (0x80 >> used));
            ++used;
        }
    }
};

} // namespace

std::string layer1File(int frames)
{
    constexpr size_t kFrameBytes = 128; // 12 * 128000 / 48000 slots of 4 bytes
    std::string file;
    for (int f = 0; f < frames; ++f) {
        BitWriter w;
        w.put(0xFFF, 12); // sync
        w.put(1, 1); // MPEG 1
        w.put(3, 2); // Layer I
        w.put(1, 1); // no CRC
        w.put(4, 4); // 128 kbit/s
        w.put(1, 2); // 48 kHz
        w.put(0, 1); // no padding
        w.put(0, 1); // private
        w.put(3, 2); // mono
        w.put(0, 2); // mode extension
        w.put(0, 4); // copyright, original, emphasis
        for (int sb = 0; sb < 32; ++sb)
            w.put(sb == 1 ? 3 : 0, 4); // 4 bits per sample in subband 1 only
        w.put(12, 6); // its scale factor
        for (int s = 0; s < 12; ++s)
            w.put(static_cast<unsigned>((s * 5 + f) % 15), 4);
        w.bytes.resize(kFrameBytes, '\0');
        file += w.bytes;
    }
    return file;
}

EnvVar::EnvVar(const char* name, const std::string& value)
    : m_name(name)
{
    if (const char* old = std::getenv(name))
        m_old = old;
    setenv(name, value.c_str(), 1);
}

EnvVar::~EnvVar()
{
    if (m_old)
        setenv(m_name.c_str(), m_old->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool waitForEnd(uint32_t handle, std::chrono::milliseconds limit)
{
    return waitUntil([&] { return BASS_ChannelGetPosition(handle) == BASS_StreamGetLength(handle); }, limit);
}

DiskEngine::DiskEngine(int delayMs)
    : m_driver("SDL_AUDIODRIVER", "disk")
    , m_file("SDL_DISKAUDIOFILE", m_dir.at("out.raw"))
    , m_delay("SDL_DISKAUDIODELAY", std::to_string(delayMs))
{
    m_ok = BASS_Init(-1, 44100, 32, nullptr) && BASS_Start();
    m_running = m_ok;
}

DiskEngine::~DiskEngine()
{
    if (m_running)
        BASS_Free();
}

std::string DiskEngine::finish()
{
    if (m_running)
        BASS_Free();
    m_running = false;
    return readFile(m_dir.at("out.raw"));
}

DummyEngine::DummyEngine()
    : m_driver("SDL_AUDIODRIVER", "dummy")
{
    m_ok = BASS_Init(-1, 44100, 32, nullptr) && BASS_Start();
}

DummyEngine::~DummyEngine()
{
    if (m_ok)
        BASS_Free();
}

namespace {

struct Matcher {
    const std::string& out;
    const std::string& ref;
    size_t fb;
    const std::vector<Piece>& pieces;

    bool zeroFrame(size_t at) const
    {
        for (size_t i = 0; i < fb; ++i)
            if (out[at + i] != '\0')
                return false;
        return true;
    }

    bool same(size_t at, const Piece& pc, size_t len) const
    {
        if (at + len > out.size())
            return false;
        if (pc.tolerance == 0)
            return out.compare(at, len, ref, pc.start, len) == 0;
        for (size_t i = 0; i + 1 < len; i += 2) {
            int16_t a, b;
            std::memcpy(&a, &out[at + i], 2);
            std::memcpy(&b, &ref[pc.start + i], 2);
            if (std::abs(a - b) > pc.tolerance)
                return false;
        }
        return true;
    }

    bool restIsSilent(size_t at) const { return out.find_first_not_of('\0', at) == std::string::npos; }

    bool from(size_t k, size_t at) const
    {
        if (k == pieces.size())
            return restIsSilent(at);
        const Piece& pc = pieces[k];
        // The piece may follow any number of silent frames; try each, nearest first.
        for (size_t p = at;; p += fb) {
            if (pc.end != kOpenEnd) {
                const size_t len = pc.end - pc.start;
                if (same(p, pc, len) && from(k + 1, p + len))
                    return true;
            } else {
                size_t lcp = 0;
                while (p + lcp < out.size() && pc.start + lcp < ref.size() && out[p + lcp] == ref[pc.start + lcp])
                    ++lcp;
                lcp -= lcp % fb;
                // The next piece may begin like the reference goes on; step back a little.
                for (size_t back = 0; back <= lcp && back <= 4096 * fb; back += fb)
                    if (from(k + 1, p + lcp - back))
                        return true;
            }
            if (p + fb > out.size() || !zeroFrame(p))
                return false;
        }
    }
};

} // namespace

::testing::AssertionResult outputIsPieces(
    const std::string& out, const std::string& ref, size_t frameBytes, const std::vector<Piece>& pieces)
{
    if (out.size() % frameBytes != 0)
        return ::testing::AssertionFailure() << "output of " << out.size() << " bytes is not whole frames";
    if (Matcher { out, ref, frameBytes, pieces }.from(0, 0))
        return ::testing::AssertionSuccess();
    // Say where the output first leaves the reference, for the first piece.
    const size_t lead = out.find_first_not_of('\0');
    size_t same = 0;
    if (lead != std::string::npos && !pieces.empty())
        while (lead + same < out.size() && pieces[0].start + same < ref.size()
            && out[lead + same] == ref[pieces[0].start + same])
            ++same;
    return ::testing::AssertionFailure() << "output (" << out.size() << " bytes, sound from byte " << lead
                                         << ") is not the expected pieces of the reference (" << ref.size()
                                         << " bytes); the first piece agrees for " << same << " bytes";
}
