/*
 * Picks a file's decoder by its extension and gives every decoder one read(): a seek that decodes
 * forward leaves frames in m_skip, which read() drops into the scratch buffer in bounded shares
 * before any frames reach the caller.
 */
#include "Decoder.h"

#include "Mpg123Decoder.h"
#include "SndfileDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

// Only the ASCII letters fold, whatever the locale.
bool sameFolded(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

size_t Decoder::read(uint8_t* dst, size_t maxBytes, bool& atEnd)
{
    // The share is a second of frames or one scratch buffer, whichever is more: at 44,100 Hz, up
    // to 44,100 frames per call in steps of at most 4,608.
    if (m_skip > 0) {
        // A seek that decodes its way forward: a bounded share per call, so that the caller
        // stays responsive and another seek can replace this one.
        uint64_t budget = std::max<uint64_t>(static_cast<uint64_t>(rate()), kScratchFrames);
        while (m_skip > 0 && budget > 0 && !m_atEnd) {
            const uint64_t n = produce(m_scratch.data(), std::min({ m_skip, kScratchFrames, budget }));
            m_skip -= n;
            budget -= std::min(budget, n);
        }
        if (m_skip > 0 && !m_atEnd) {
            atEnd = false;
            return 0;
        }
        m_skip = 0;
    }
    // Whole frames only: 10 bytes of stereo, 4 to a frame, asks for 2 frames and returns 8.
    const uint64_t got = produce(dst, maxBytes / frameBytes());
    atEnd = m_atEnd;
    return static_cast<size_t>(got) * frameBytes();
}

bool opensWithSndfile(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    // Only a dot after the last slash counts.
    const char* dot = std::strrchr(slash ? slash + 1 : path, '.');
    if (!dot)
        return false;
    for (const char* ext : { ".flac", ".ogg", ".oga", ".opus", ".wav", ".aif", ".aiff" })
        if (sameFolded(dot, ext))
            return true;
    return false;
}

std::unique_ptr<Decoder> openDecoder(const char* path, std::string& error)
{
    if (opensWithSndfile(path))
        return SndfileDecoder::open(path, error);
    return Mpg123Decoder::open(path, error);
}

uint32_t averageKbps(uint64_t fileBytes, uint64_t frames, int rate)
{
    if (frames == 0 || rate <= 0)
        return 0;
    // 5,000,000 bytes over 11,025,000 frames at 44,100 Hz (250 s) is 160 kbit/s; the clamp keeps
    // huge values within uint32_t.
    const double kbps = static_cast<double>(fileBytes) * 8 * rate / static_cast<double>(frames) / 1000;
    const double most = std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(std::lround(std::min(kbps, most)));
}
