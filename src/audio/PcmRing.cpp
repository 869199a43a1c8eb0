/*
 * Keeps two ever-growing byte counters, head for what the producer committed and tail for what the
 * consumer read, and finds each end's place in the buffer as its counter modulo the capacity. The
 * bytes held are head less tail, so a full ring and an empty one never look alike.
 */
#include "PcmRing.h"

#include <algorithm>
#include <cstring>

PcmRing::PcmRing(size_t capacity)
    : m_buf(capacity)
{ }

size_t PcmRing::freeBytes() const
{
    const uint64_t head = m_head.load(std::memory_order_relaxed);
    const uint64_t tail = m_tail.load(std::memory_order_acquire);
    return m_buf.size() - static_cast<size_t>(head - tail);
}

uint8_t* PcmRing::writePtr(size_t& contiguous)
{
    const uint64_t head = m_head.load(std::memory_order_relaxed);
    const size_t at = static_cast<size_t>(head % m_buf.size());
    // The run stops at the buffer's end: capacity 8, head 14, tail 10 gives place 6 and 4 free,
    // but only 2 contiguous.
    contiguous = std::min(freeBytes(), m_buf.size() - at);
    return m_buf.data() + at;
}

void PcmRing::commit(size_t bytes)
{
    m_head.store(m_head.load(std::memory_order_relaxed) + bytes, std::memory_order_release);
}

size_t PcmRing::readable() const
{
    const uint64_t head = m_head.load(std::memory_order_acquire);
    return static_cast<size_t>(head - m_tail.load(std::memory_order_relaxed));
}

size_t PcmRing::read(uint8_t* dst, size_t maxBytes, size_t granule)
{
    const uint64_t tail = m_tail.load(std::memory_order_relaxed);
    size_t n = std::min(readable(), maxBytes);
    // Whole granules only: 10 readable with granule 4 reads 8.
    n -= n % granule;
    if (n == 0)
        return 0;
    const size_t at = static_cast<size_t>(tail % m_buf.size());
    const size_t first = std::min(n, m_buf.size() - at);
    std::memcpy(dst, m_buf.data() + at, first);
    // Copies the wrapped part from the buffer's start; when nothing wraps, n - first is 0.
    std::memcpy(dst + first, m_buf.data(), n - first);
    // Published only after both copies, so the producer never reuses space still being read.
    m_tail.store(tail + n, std::memory_order_release);
    return n;
}

void PcmRing::reset()
{
    m_head.store(0, std::memory_order_release);
    m_tail.store(0, std::memory_order_release);
}
