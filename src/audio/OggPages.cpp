#include "OggPages.h"

#include "MsbFirstCrc.h"

#include <algorithm>
#include <cstring>

namespace {

// The smallest page: its header without a segment table.
constexpr size_t kHeaderBytes = 27;

// The Ogg page checksum of the page at p, with the checksum's own field (bytes 22 to 25)
// counted as zero.
uint32_t oggCrc(const unsigned char* p, size_t n)
{
    static constexpr unsigned char kZeros[4] = {};
    uint32_t crc = OggCrc32::update(0, p, 22);
    crc = OggCrc32::update(crc, kZeros, 4);
    return OggCrc32::update(crc, p + 26, n - 26);
}

uint64_t littleEndian(const unsigned char* p, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// The length of the whole page at p, of which `avail` bytes are at hand: 0 when p holds no
// page (no capture pattern, or a checksum that fails), SIZE_MAX when more bytes are needed to
// tell.
size_t pageLength(const unsigned char* p, size_t avail)
{
    if (avail < kHeaderBytes)
        return SIZE_MAX;
    if (std::memcmp(p, "OggS", 4) != 0 || p[4] != 0)
        return 0;
    const size_t segments = p[26];
    if (avail < kHeaderBytes + segments)
        return SIZE_MAX;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i)
        body += p[kHeaderBytes + i];
    const size_t length = kHeaderBytes + segments + body;
    if (avail < length)
        return SIZE_MAX;
    return oggCrc(p, length) == littleEndian(p + 22, 4) ? length : 0;
}

int64_t granuleOf(const unsigned char* page)
{
    return static_cast<int64_t>(littleEndian(page + 6, 8));
}

int packetsEndingOn(const unsigned char* page)
{
    int packets = 0;
    for (size_t i = 0; i < page[26]; ++i)
        packets += page[kHeaderBytes + i] < 255;
    return packets;
}

} // namespace

OggEnd readOggEnd(int fd, int64_t serial)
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
    for (size_t at = 0; at < buf.size();) {
        const size_t length = pageLength(&buf[at], buf.size() - at);
        if (length == 0 || length == SIZE_MAX) {
            ++at;
            continue;
        }
        const int64_t granule = granuleOf(&buf[at]);
        if (granule >= 0 && (serial < 0 || littleEndian(&buf[at] + 14, 4) == static_cast<uint64_t>(serial))) {
            end.before = end.last;
            end.last = granule;
            end.packets = packetsEndingOn(&buf[at]);
        }
        at += length;
    }
    return end;
}

OggPageWalk::OggPageWalk(int fd, uint32_t serial, int headerPackets)
    : m_reader(fd)
    , m_serial(serial)
    , m_headerPacketsLeft(headerPackets)
{
}

void OggPageWalk::walkTo(int64_t granule)
{
    constexpr size_t kBlock = 64 * 1024;
    while (!m_done && (m_highest <= granule || m_broken)) {
        const size_t held = m_held.size();
        m_held.resize(held + kBlock);
        const ssize_t n = m_reader.read(m_held.data() + held, kBlock);
        m_held.resize(held + static_cast<size_t>(std::max<ssize_t>(n, 0)));
        if (n <= 0) {
            m_done = true;
            if (m_broken) {
                m_gap.high = INT64_MAX;
                m_gaps.push_back(m_gap);
            }
            break;
        }
        parse();
    }
}

void OggPageWalk::parse()
{
    for (;;) {
        const unsigned char* p = m_held.data() + m_from;
        const size_t avail = m_held.size() - m_from;
        const size_t length = pageLength(p, avail);
        if (length == SIZE_MAX)
            break;
        if (length == 0) {
            // No page here: on to the next capture pattern (one that may begin in the last
            // three bytes stays).
            size_t skip = 1;
            while (skip + 4 <= avail && std::memcmp(p + skip, "OggS", 4) != 0)
                ++skip;
            m_from += skip;
            continue;
        }
        m_from += length;
        if (static_cast<uint32_t>(littleEndian(p + 14, 4)) != m_serial)
            continue;
        const auto sequence = static_cast<int64_t>(littleEndian(p + 18, 4));
        const int64_t granule = granuleOf(p);
        const bool follows = m_lastSequence < 0 || sequence == m_lastSequence + 1;
        const bool continued = p[5] & 1;
        m_lastSequence = sequence;
        const uint64_t end = m_heldAt + m_from;
        if (m_headerPacketsLeft > 0) {
            // The header: its pages, up to the one its last packet ends on, which must hold
            // nothing else for the header to be read apart from the sound.
            const size_t segments = p[26];
            if (sequence == 0 && segments > 0 && p[27] >= 19 && std::memcmp(p + 27 + segments, "OpusHead", 8) == 0) {
                m_head.assign(p, p + length);
                m_headAt = end - length;
                m_head[27 + segments + 10] = m_head[27 + segments + 11] = 0;
                const uint32_t crc = oggCrc(m_head.data(), m_head.size());
                for (int i = 0; i < 4; ++i)
                    m_head[22 + static_cast<size_t>(i)] = static_cast<unsigned char>(crc >> (8 * i));
            }
            for (size_t i = 0; i < segments && m_headerPacketsLeft > 0; ++i) {
                if (p[27 + i] < 255 && --m_headerPacketsLeft == 0 && i + 1 == segments)
                    m_headerEnd = end;
            }
        }
        if (!follows || (granule >= 0 && granule < m_highest)) {
            if (!m_broken)
                m_gap = { m_highest, m_highest, m_highest, m_lastEnd };
            m_broken = true;
            m_pagesAfter = 0;
        }
        m_lastEnd = end;
        if (granule < 0)
            continue;
        const Page page { granule, m_heldAt + m_from - length, end, continued };
        if (m_broken) {
            m_gap.low = std::min(m_gap.low, granule);
            m_gap.high = std::max(m_gap.high, granule);
            // The first page after the gap may begin with the rest of a packet lost in it: then
            // the gap ends with the page after.
            if (granule >= m_highest && (++m_pagesAfter == 2 || !continued)) {
                m_gaps.push_back(m_gap);
                m_broken = false;
                m_pages.push_back(page);
            }
        } else {
            m_pages.push_back(page);
        }
        m_highest = std::max(m_highest, granule);
    }
    if (m_from > 0 && m_from * 2 >= m_held.size()) {
        m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(m_from));
        m_heldAt += m_from;
        m_from = 0;
    }
}

const OggPageWalk::Page* OggPageWalk::freshPageBefore(int64_t granule) const
{
    auto it = std::upper_bound(
        m_pages.begin(), m_pages.end(), granule, [](int64_t g, const Page& p) { return g < p.granule; });
    while (it != m_pages.begin()) {
        --it;
        if (!it->continued)
            return &*it;
    }
    return nullptr;
}
