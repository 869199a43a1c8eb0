#include "AudioStream.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <thread>

namespace {

// Decoded ahead: about one second. The decoder thread works in chunks of this many frames.
constexpr size_t kChunkFrames = 2304;
// Decoded before sound starts: at the open, on the opening thread, and after a seek, on the
// decoder thread, before render() hands any of it out. 200 ms, so that a decoder thread the
// machine's load holds back has that long to keep up. Decoding it costs well under a
// millisecond.
constexpr int kPrefillPerSecond = 5;
// How long the decoder sleeps when nobody wakes it; only a safety net.
constexpr long kIdleWaitNs = 250L * 1000 * 1000;

size_t ringBytes(int rate, size_t frameBytes)
{
    const size_t frames = std::max<size_t>(static_cast<size_t>(rate), 4 * kChunkFrames);
    return frames * frameBytes;
}

std::atomic<void (*)()> g_fedHook { nullptr };

uint32_t scaleLevel(int peak)
{
    return static_cast<uint32_t>(std::min(128, peak * 128 / 32767));
}

} // namespace

std::shared_ptr<AudioStream> AudioStream::open(const char* path, std::string& error)
{
    auto decoder = openDecoder(path, error);
    if (!decoder)
        return nullptr;
    std::shared_ptr<AudioStream> s(new AudioStream(std::move(decoder)));
    // The first 200 ms are decoded here, before the decoder thread exists: the stream can
    // be heard, or queued to follow another, the moment it is returned.
    while (s->decodeChunk(0) == Step::Decoded && !s->m_ready.load()) { }
    s->m_ready.store(true, std::memory_order_release);
    // The thread holds the stream until close() ends it.
    std::thread thread([s] { s->decoderLoop(); });
    pthread_setname_np(thread.native_handle(), "zk-decoder"); // as seen in top and gdb
    thread.detach();
    return s;
}

AudioStream::AudioStream(std::unique_ptr<Decoder> decoder)
    : m_decoder(std::move(decoder))
    , m_source(m_decoder->source())
    , m_rate(m_decoder->rate())
    , m_channels(m_decoder->channels())
    , m_frameBytes(m_decoder->frameBytes())
    , m_chunkBytes(kChunkFrames * m_frameBytes)
    , m_prefillBytes(static_cast<size_t>(m_rate / kPrefillPerSecond) * m_frameBytes)
    , m_ring(ringBytes(m_rate, m_frameBytes))
{
    m_length.store(m_decoder->lengthFrames() * m_frameBytes);
    sem_init(&m_wake, 0, 0);
}

AudioStream::~AudioStream()
{
    sem_destroy(&m_wake);
}

void AudioStream::close()
{
    m_quit.store(true);
    wakeDecoder();
}

void AudioStream::wakeDecoder()
{
    sem_post(&m_wake);
}

void AudioStream::setFedHook(void (*hook)())
{
    g_fedHook.store(hook);
}

AudioStream::Step AudioStream::decodeChunk(uint64_t gen)
{
    uint8_t* dst = nullptr;
    size_t want = 0;
    {
        std::lock_guard<std::mutex> lock(m_ctl);
        if (m_seekGen != gen)
            return Step::Superseded;
        if (m_decodeDone.load(std::memory_order_relaxed))
            return Step::NothingToDo;
        // The free space at the write end belongs to this thread: render() reads only what
        // was committed, and a seek that empties the ring meanwhile makes this chunk stale.
        size_t contiguous = 0;
        dst = m_ring.writePtr(contiguous);
        want = std::min(contiguous, m_chunkBytes);
        want -= want % m_frameBytes;
        if (want == 0)
            return Step::NothingToDo;
    }
    bool atEnd = false;
    const size_t got = m_decoder->read(dst, want, atEnd);
    std::unique_lock<std::mutex> lock(m_ctl);
    if (m_seekGen != gen)
        return Step::Superseded; // decoded for a place nobody wants any more: dropped
    m_ring.commit(got);
    if (atEnd) {
        // The decoder stops early only when the file changed or could not be read while it
        // played; from then on the length is where decoding really ended.
        const uint64_t decodedTo = m_base + m_ring.written();
        if (decodedTo < m_length.load(std::memory_order_relaxed))
            m_length.store(decodedTo, std::memory_order_release);
        m_decodeDone.store(true, std::memory_order_release);
    }
    if (!m_ready.load(std::memory_order_relaxed) && (atEnd || m_ring.readable() >= m_prefillBytes))
        m_ready.store(true, std::memory_order_release);
    lock.unlock();
    if (void (*hook)() = g_fedHook.load(std::memory_order_relaxed))
        hook();
    return Step::Decoded;
}

void AudioStream::decoderLoop()
{
    uint64_t gen = 0; // the seek generation the decoder stands at
    while (!m_quit.load()) {
        bool seekNow = false;
        bool toEnd = false;
        uint64_t frame = 0;
        {
            std::lock_guard<std::mutex> lock(m_ctl);
            if (m_seekGen != gen) {
                gen = m_seekGen;
                frame = m_seekFrame;
                toEnd = m_seekToEnd;
                seekNow = true;
            }
        }
        // At the end nothing is left to decode: the decoder is not moved at all. A seek
        // that decodes its way forward from the start does a bounded share per read, so
        // a newer seek soon takes its place.
        if (seekNow && !toEnd) {
            m_decoder->seek(frame);
            continue; // closed or sought again meanwhile: look first
        }
        const Step step = decodeChunk(gen);
        if (step != Step::NothingToDo)
            continue;
        m_decoderIdle.store(true);
        // render() may have freed space between the check above and the idle mark; it
        // posts only when it sees the mark, so look once more before sleeping.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (m_ring.readable() <= m_ring.capacity() / 2 && !m_decodeDone.load()) {
            m_decoderIdle.store(false);
            continue;
        }
        timespec until {};
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_nsec += kIdleWaitNs;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000L;
        }
        while (sem_clockwait(&m_wake, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) { }
        m_decoderIdle.store(false);
    }
}

void AudioStream::seek(uint64_t pos, Output* output)
{
    {
        // The output first, as everywhere: its thread never takes m_ctl.
        OutputLock hold(output);
        std::lock_guard<std::mutex> lock(m_ctl);
        uint64_t target = std::min(pos, length());
        target -= target % m_frameBytes;
        // At the end nothing is left to decode: the stream has simply run out.
        const bool atEnd = target >= length();
        m_ring.reset();
        m_base = target;
        // What the device still holds of the place before is not this place: the position
        // waits at the target until the sound from there is heard.
        resetHeard(target);
        // With the ring: the output callback must never see the emptied ring of a stream
        // that still has sound to come as the end of that stream.
        m_decodeDone.store(atEnd, std::memory_order_release);
        m_ready.store(atEnd, std::memory_order_release);
        ++m_seekGen;
        m_seekFrame = target / m_frameBytes;
        m_seekToEnd = atEnd;
    }
    wakeDecoder();
}

size_t AudioStream::render(uint8_t* out, size_t bytes, uint64_t deviceAt)
{
    // After a seek the sound waits, and the position with it, until the decoder thread has
    // the start of it ready, so that it does not begin with a stutter.
    if (state() != State::Playing || !m_ready.load(std::memory_order_acquire)) {
        std::memset(out, 0, bytes);
        return 0;
    }
    const uint64_t from = handedPosition();
    const size_t n = m_ring.read(out, bytes, m_frameBytes);
    if (n < bytes)
        std::memset(out + n, 0, bytes - n);

    // The volume first (full volume, the usual case, leaves the samples alone; 0 is
    // silence).
    const int vol = volume();
    const size_t samples = n / 2;
    auto* pcm = reinterpret_cast<int16_t*>(out); // the outputs' buffers are aligned for any sample type
    if (vol == 0) {
        std::memset(out, 0, n);
    } else if (vol != 100) {
        for (size_t i = 0; i < samples; ++i)
            pcm[i] = static_cast<int16_t>(pcm[i] * vol / 100);
    }
    // The peak of each channel in each part of the piece, in a loop the compiler can
    // vectorise.
    uint32_t levels[kLevelParts] = {};
    const size_t frames = n / m_frameBytes;
    for (size_t part = 0; part < kLevelParts; ++part) {
        const size_t first = frames * part / kLevelParts;
        const size_t last = frames * (part + 1) / kLevelParts;
        int peak[2] = { 0, 0 };
        if (m_channels == 2) {
            int left = 0, right = 0;
            for (size_t f = first; f < last; ++f) {
                left = std::max(left, std::abs(static_cast<int>(pcm[2 * f])));
                right = std::max(right, std::abs(static_cast<int>(pcm[2 * f + 1])));
            }
            peak[0] = left;
            peak[1] = right;
        } else {
            int mono = 0;
            for (size_t f = first; f < last; ++f)
                mono = std::max(mono, std::abs(static_cast<int>(pcm[f])));
            peak[0] = peak[1] = mono;
        }
        levels[part] = scaleLevel(peak[0]) | (scaleLevel(peak[1]) << 16);
    }
    if (n > 0)
        noteHeard(deviceAt, from, n, levels);

    // Wake the decoder once half the ring is free; see decoderLoop() for the other half of
    // this handshake. The plain load first keeps an output that runs ahead of the decoder
    // from writing to the flag, and so to the decoder's cache line, on every block.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!m_decodeDone.load(std::memory_order_relaxed) && m_ring.readable() <= m_ring.capacity() / 2
        && m_decoderIdle.load() && m_decoderIdle.exchange(false))
        sem_post(&m_wake);
    return n;
}

void AudioStream::noteHeard(uint64_t deviceAt, uint64_t position, size_t bytes, const uint32_t* levels)
{
    // One writer at a time: the audio thread, or a command while it is held off.
    const uint32_t seq = m_heardSeq.load(std::memory_order_relaxed);
    m_heardSeq.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    const uint64_t count = m_heardCount.load(std::memory_order_relaxed);
    HeardPiece& piece = m_heard[count % kHeardPieces];
    piece.deviceAt.store(deviceAt, std::memory_order_relaxed);
    piece.position.store(position, std::memory_order_relaxed);
    piece.bytes.store(bytes, std::memory_order_relaxed);
    for (size_t part = 0; part < kLevelParts; ++part)
        piece.level[part].store(levels[part], std::memory_order_relaxed);
    m_heardCount.store(count + 1, std::memory_order_relaxed);
    m_heardSeq.store(seq + 2, std::memory_order_release);
}

void AudioStream::resetHeard(uint64_t from)
{
    const uint32_t seq = m_heardSeq.load(std::memory_order_relaxed);
    m_heardSeq.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    m_heardCount.store(0, std::memory_order_relaxed);
    m_heardFrom.store(from, std::memory_order_relaxed);
    m_heardSeq.store(seq + 2, std::memory_order_release);
}

void AudioStream::heardToEnd()
{
    resetHeard(length());
}

AudioStream::Heard AudioStream::heardAt(uint64_t deviceBytes) const
{
    for (;;) {
        const uint32_t seq = m_heardSeq.load(std::memory_order_acquire);
        if (seq & 1) {
            std::this_thread::yield(); // a write is under way: a few stores
            continue;
        }
        Heard heard;
        const uint64_t count = m_heardCount.load(std::memory_order_relaxed);
        const uint64_t kept = std::min<uint64_t>(count, kHeardPieces);
        // Before every piece kept: where the record starts, or the start of the oldest piece
        // kept (the device has played everything before it long since).
        heard.position = m_heardFrom.load(std::memory_order_relaxed);
        for (uint64_t back = 1; back <= kept; ++back) {
            const HeardPiece& piece = m_heard[(count - back) % kHeardPieces];
            const uint64_t at = piece.deviceAt.load(std::memory_order_relaxed);
            const uint64_t pos = piece.position.load(std::memory_order_relaxed);
            const uint64_t bytes = piece.bytes.load(std::memory_order_relaxed);
            if (at > deviceBytes) {
                heard.position = pos; // not heard yet: what is heard comes before it
                continue;
            }
            const uint64_t into = deviceBytes - at;
            heard.position = pos + std::min(into, bytes);
            if (into < bytes && bytes > 0) {
                const size_t part = static_cast<size_t>(into * kLevelParts / bytes);
                heard.level = piece.level[part].load(std::memory_order_relaxed);
            }
            break;
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        if (m_heardSeq.load(std::memory_order_relaxed) == seq)
            return heard;
    }
}
