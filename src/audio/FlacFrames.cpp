/*
 * Reads the stream header once in open(), then walks frames only as far as frameAt() and
 * inOneRun() ask, through walkTo() and step(). step() takes the frame at m_pos when its header
 * names the expected sample and frameEnd() finds its end, and otherwise scans on with nextSync()
 * for a new run. Every byte comes through bytes(), one window reread whenever a request leaves it,
 * so a pointer it returns holds only until the next call.
 */
#include "FlacFrames.h"

#include "MsbFirstCrc.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The most bytes a frame can take: 65,535 samples of eight 32-bit channels, and its header.
constexpr uint64_t kMostFrameBytes = 65535ull * 8 * 4 + 64;
// The bytes of the file kept at hand at a time.
constexpr size_t kWindowBytes = 256 * 1024;

uint8_t crc8(const unsigned char* p, size_t n)
{
    // Built once, on first use: one lookup per input byte for the header's CRC-8.
    static const auto table = [] {
        std::array<uint8_t, 256> t {};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i;
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80) ? (r << 1) ^ 0x07 : r << 1;
            t[i] = static_cast<uint8_t>(r);
        }
        return t;
    }();
    uint8_t crc = 0;
    for (size_t i = 0; i < n; ++i)
        crc = table[crc ^ p[i]];
    return crc;
}

uint64_t bigEndian(const unsigned char* p, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

FlacFrameWalk::FlacFrameWalk(int fd, uint64_t count)
    : m_reader(fd)
    , m_count(count)
{
}

std::unique_ptr<FlacFrameWalk> FlacFrameWalk::open(int fd, uint64_t count)
{
    std::unique_ptr<FlacFrameWalk> w(new FlacFrameWalk(fd, count));
    const off_t size = w->m_reader.seek(0, SEEK_END);
    if (size <= 0)
        return nullptr;
    w->m_fileSize = static_cast<uint64_t>(size);
    size_t got = 0;
    uint64_t at = 0;
    // An ID3v2 tag before the stream, as the library passes over it.
    const unsigned char* p = w->bytes(0, 10, got);
    if (got >= 10 && std::memcmp(p, "ID3", 3) == 0) {
        // The ID3v2 size is four 7-bit bytes, most significant first, after the 10-byte header: 00
        // 00 02 01 gives 257, so the stream starts at 267; flag 0x10 adds a 10-byte footer.
        at = 10 + ((uint64_t(p[6] & 0x7F) << 21) | (uint64_t(p[7] & 0x7F) << 14) | (uint64_t(p[8] & 0x7F) << 7) | (p[9] & 0x7F));
        if (p[5] & 0x10)
            at += 10;
    }
    p = w->bytes(at, 4 + 4 + 34, got);
    // The first metadata block must be STREAMINFO (type 0) of exactly 34 bytes.
    if (got < 42 || std::memcmp(p, "fLaC", 4) != 0 || (p[4] & 0x7F) != 0 || bigEndian(p + 5, 3) != 34)
        return nullptr;
    const unsigned char* info = p + 8;
    w->m_minBlock = static_cast<uint32_t>(bigEndian(info, 2));
    w->m_maxBlock = static_cast<uint32_t>(bigEndian(info + 2, 2));
    w->m_maxFrameBytes = static_cast<uint32_t>(bigEndian(info + 7, 3));
    // Channels and bits per sample are stored less one, packed across bytes 12 and 13: byte 12
    // 0x02 and byte 13 0xF0 give 2 channels of 16 bits.
    w->m_channels = ((info[12] >> 1) & 7) + 1;
    w->m_bits = (((info[12] & 1) << 4) | (info[13] >> 4)) + 1;
    w->m_variable = w->m_minBlock != w->m_maxBlock;
    // Fixed-blocking frame numbers are multiplied by this size to give sample numbers.
    if (w->m_minBlock == 0)
        return nullptr;
    // The metadata blocks, each with its length, up to the one marked last.
    at += 4;
    for (;;) {
        p = w->bytes(at, 4, got);
        if (got < 4 || (p[0] & 0x7F) == 127)
            return nullptr;
        const bool last = p[0] & 0x80;
        at += 4 + bigEndian(p + 1, 3);
        if (at > w->m_fileSize)
            return nullptr;
        if (last)
            break;
    }
    w->m_audioStart = w->m_pos = at;
    return w;
}

const unsigned char* FlacFrameWalk::bytes(uint64_t at, size_t need, size_t& got)
{
    const uint64_t windowEnd = m_windowAt + m_window.size();
    if (at < m_windowAt || at + need > windowEnd) {
        // A refill reads at least 256 KiB from at, clamped at the end of the file; a failed or
        // short read leaves the window empty, so got is 0.
        const uint64_t end = std::min(m_fileSize, at + std::max(need, kWindowBytes));
        m_window.resize(at < end ? static_cast<size_t>(end - at) : 0);
        m_windowAt = at;
        if (!m_window.empty()
            && (m_reader.seek(static_cast<off_t>(at), SEEK_SET) != static_cast<off_t>(at)
                || m_reader.read(m_window.data(), m_window.size()) != static_cast<ssize_t>(m_window.size())))
            m_window.clear();
    }
    got = m_windowAt + m_window.size() > at ? static_cast<size_t>(m_windowAt + m_window.size() - at) : 0;
    return m_window.data() + (at - m_windowAt);
}

bool FlacFrameWalk::headerAt(uint64_t at, Header& h)
{
    // A header takes 16 bytes at most; near the end of the file what is missing counts as 0.
    size_t got = 0;
    const unsigned char* bytesAt = bytes(at, 16, got);
    // Copied because later bytes() calls may move the window; the got checks below reject a header
    // cut short by the end of the file.
    unsigned char p[16] = {};
    std::memcpy(p, bytesAt, std::min<size_t>(got, sizeof p));
    if (got < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8)
        return false;
    const bool variable = (p[1] & 1) || m_variable;
    const int blockCode = p[2] >> 4;
    const int rateCode = p[2] & 0x0F;
    const int channelCode = p[3] >> 4;
    const int sizeCode = (p[3] >> 1) & 7;
    // Reserved or invalid codes: block size 0, rate 15, channel codes above 10, size code 3, and
    // the reserved bit.
    if (blockCode == 0 || rateCode == 15 || channelCode > 10 || sizeCode == 3 || (p[3] & 1))
        return false;
    if ((channelCode < 8 ? channelCode + 1 : 2) != m_channels)
        return false;
    static constexpr int kBits[8] = { 0, 8, 12, 0, 16, 20, 24, 32 };
    if (sizeCode != 0 && kBits[sizeCode] != m_bits)
        return false;
    // The frame's or its first sample's number, coded as UTF-8 is.
    size_t i = 4;
    const unsigned char lead = p[i++];
    int more = 0;
    uint64_t number = lead;
    if (lead >= 0x80) {
        while (more < 7 && (lead & (0x40 >> more)))
            ++more;
        if (more == 0 || more > (variable ? 6 : 5))
            return false;
        // The 1 bits after the lead's top bit count the continuation bytes: 0xC5 0x81 gives 5,
        // then (5 << 6) | 1 = 321.
        number = lead & (0x3F >> more);
    }
    for (int k = 0; k < more; ++k) {
        if ((p[i] & 0xC0) != 0x80)
            return false;
        number = (number << 6) | (p[i++] & 0x3F);
    }
    uint32_t samples;
    // Codes 6 and 7 store the size less one after the number, in 8 or 16 bits; only code 7 can
    // reach 65,536, which the next check rejects.
    if (blockCode == 1)
        samples = 192;
    else if (blockCode <= 5)
        samples = 576u << (blockCode - 2);
    else if (blockCode == 6)
        samples = p[i++] + 1u;
    else if (blockCode == 7) {
        samples = static_cast<uint32_t>(bigEndian(p + i, 2)) + 1;
        i += 2;
    } else
        samples = 256u << (blockCode - 8);
    if (samples > 65535)
        return false;
    // Rate codes 12 to 14 store the rate after the block size; at most 16 bytes are read, the
    // CRC-8 last.
    i += rateCode == 12 ? 1 : rateCode == 13 || rateCode == 14 ? 2 : 0;
    if (got < i + 1 || crc8(p, i) != p[i])
        return false;
    // Fixed blocking: frame 321 with a 4096-sample minimum block starts at sample 1,314,816.
    h.first = variable ? number : number * m_minBlock;
    h.samples = samples;
    h.length = i + 1;
    return true;
}

uint64_t FlacFrameWalk::frameEnd(uint64_t at, const Header& h, bool& whole)
{
    const uint64_t next = h.first + h.samples;
    const uint64_t limit = std::min(m_fileSize, at + kMostFrameBytes);
    uint64_t end = 0;
    // The CRC-16 of a frame, its own two CRC bytes included, is 0 at its end; the earliest end
    // accepted leaves room for the header and those two bytes.
    if (next >= m_count) {
        // The last frame: it ends where its CRC-16 holds, whatever follows.
        uint16_t crc = 0;
        for (uint64_t from = at; from < limit && end == 0;) {
            size_t got = 0;
            const unsigned char* p = bytes(from, 1, got);
            if (got == 0)
                break;
            for (size_t k = 0; k < got; ++k) {
                crc = FlacCrc16::update(crc, p + k, 1);
                if (crc == 0 && from + k + 1 >= at + h.length + 2) {
                    end = from + k + 1;
                    break;
                }
            }
            from += got;
        }
        whole = end != 0;
        return end;
    }
    // Any other frame ends where the frame in its place after it begins.
    for (uint64_t c = nextSync(at + h.length, limit); c < limit; c = nextSync(c + 1, limit)) {
        Header h2 {};
        if (headerAt(c, h2) && h2.first == next) {
            end = c;
            break;
        }
    }
    if (end == 0)
        return 0;
    uint16_t crc = 0;
    for (uint64_t from = at; from < end;) {
        size_t got = 0;
        const unsigned char* p = bytes(from, 1, got);
        got = static_cast<size_t>(std::min<uint64_t>(got, end - from));
        if (got == 0)
            return 0;
        crc = FlacCrc16::update(crc, p, got);
        from += got;
    }
    whole = crc == 0;
    return end;
}

void FlacFrameWalk::step()
{
    Header h {};
    if (headerAt(m_pos, h) && h.first == m_expect) {
        bool whole = false;
        const uint64_t end = frameEnd(m_pos, h, whole);
        if (end != 0) {
            // A broken frame still moves the walk on and its samples count as walked, in no frame;
            // the new run number keeps frames before and after it apart.
            if (whole)
                m_frames.push_back({ h.first, h.samples, m_pos, m_run });
            else
                ++m_run; // a broken frame: its samples are lost, and a run ends there
            m_pos = end;
            m_expect = m_walked = h.first + h.samples;
            m_done = m_expect >= m_count;
            return;
        }
    }
    // Nothing in its place: the next run starts with a whole frame further on that a frame
    // in its place follows (or that ends the stream).
    ++m_run;
    for (uint64_t c = nextSync(m_pos, m_fileSize); c < m_fileSize; c = nextSync(c + 1, m_fileSize)) {
        bool whole = false;
        uint64_t end = 0;
        // A candidate must lie at or past the expected sample, within the stream, and be whole;
        // frameEnd() must also find where it ends.
        if (headerAt(c, h) && h.first >= m_expect && h.first < m_count && (end = frameEnd(c, h, whole)) != 0
            && whole) {
            m_frames.push_back({ h.first, h.samples, c, m_run });
            m_pos = end;
            m_expect = m_walked = h.first + h.samples;
            m_done = m_expect >= m_count;
            return;
        }
    }
    // No run starts again before the end of the file: every remaining sample is known to be in no
    // frame.
    m_done = true;
    m_walked = m_count;
}

uint64_t FlacFrameWalk::nextSync(uint64_t from, uint64_t limit)
{
    while (from + 1 < limit) {
        size_t got = 0;
        const unsigned char* p = bytes(from, 2, got);
        const size_t span = static_cast<size_t>(std::min<uint64_t>(got, limit - from));
        if (span < 2)
            break;
        // Searching span - 1 bytes keeps q[1] inside the span; a byte 0xFF in the last place is
        // met again as the next step's first.
        const auto* q = static_cast<const unsigned char*>(std::memchr(p, 0xFF, span - 1));
        if (!q) {
            from += span - 1;
            continue;
        }
        if ((q[1] & 0xFE) == 0xF8)
            return from + static_cast<uint64_t>(q - p);
        from += static_cast<uint64_t>(q - p) + 1;
    }
    return limit;
}

void FlacFrameWalk::walkTo(uint64_t sample)
{
    while (!m_done && m_walked <= sample)
        step();
}

const FlacFrameWalk::Frame* FlacFrameWalk::frameAt(uint64_t sample)
{
    walkTo(sample);
    // m_frames is sorted by first sample, as each frame taken starts at or after m_expect; only
    // the frame before the first one starting past the sample can hold it, and a gap gives null.
    auto it = std::upper_bound(
        m_frames.begin(), m_frames.end(), sample, [](uint64_t s, const Frame& f) { return s < f.first; });
    if (it == m_frames.begin())
        return nullptr;
    --it;
    return sample < it->first + it->samples ? &*it : nullptr;
}

bool FlacFrameWalk::inOneRun(uint64_t from, uint64_t to)
{
    const Frame* last = frameAt(to - 1);
    if (!last)
        return false;
    // Copied first: a lookup that walks on grows m_frames and can move what last points to. Both
    // ends sharing a run means all between are in it, as a run has no gaps.
    const uint32_t run = last->run;
    const Frame* first = frameAt(from);
    return first && first->run == run;
}
