#pragma once
// A single-producer, single-consumer ring of PCM bytes. The decoder thread writes, the
// output callback reads; neither side ever waits for the other, and reading never
// allocates. reset() is the one call that touches both ends: the caller must make sure
// that neither side reads or moves the counters at that time. A producer may still be
// writing into the space writePtr() gave it, as long as it does not commit that space
// afterwards (the stream drops such a chunk: it was decoded for the place before).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class PcmRing {
public:
    explicit PcmRing(size_t capacity);

    size_t capacity() const { return m_buf.size(); }

    // Producer side.
    size_t freeBytes() const;
    // The contiguous free space at the write end; its size may be less than freeBytes().
    uint8_t* writePtr(size_t& contiguous);
    void commit(size_t bytes);
    // Total bytes ever committed since the last reset.
    uint64_t written() const { return m_head.load(std::memory_order_acquire); }

    // Consumer side: copies up to maxBytes, a whole multiple of granule, into dst.
    size_t read(uint8_t* dst, size_t maxBytes, size_t granule);
    size_t readable() const;
    // Total bytes ever read since the last reset.
    uint64_t consumed() const { return m_tail.load(std::memory_order_acquire); }

    // Empties the ring; see the note above.
    void reset();

private:
    std::vector<uint8_t> m_buf;
    std::atomic<uint64_t> m_head { 0 }; // bytes written, only the producer stores it
    std::atomic<uint64_t> m_tail { 0 }; // bytes read, only the consumer stores it
};
