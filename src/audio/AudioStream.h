#pragma once
// One open file stream of the engine: the decoder, the PCM decoded ahead of playback, the
// decoder thread that keeps it filled, and the state the output callback reads.
//
// Threads: everything but render() and endsWithin() belongs to the engine's (UI) thread.
// Those two run on SDL's audio thread while the engine has bound this stream to the device
// or queued it to follow the bound one; they touch nothing but the ring and atomics. The decoder thread and the UI thread share the
// decoder through m_decodeMutex; the UI thread holds it only for a seek or a short prefill.
#include "Mpg123Decoder.h"
#include "PcmRing.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore.h>
#include <string>
#include <thread>

class AudioStream {
public:
    enum class State { Stopped, Playing, Paused };

    // Opens and measures the file and starts its decoder thread; null with a reason on failure.
    static std::unique_ptr<AudioStream> open(const char* path, std::string& error);
    ~AudioStream();
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    int rate() const { return m_rate; }
    int channels() const { return m_channels; }
    size_t frameBytes() const { return m_frameBytes; }

    // Byte length: exact from the start; it shrinks only when decoding ends early because
    // the file changed or could not be read, to where decoding ended.
    uint64_t length() const { return m_length.load(std::memory_order_acquire); }
    // Byte position of what render() has handed out.
    uint64_t position() const { return m_base + m_ring.consumed(); }

    // Drops the decoded PCM and moves decoding to the frame holding pos; at or past the
    // length the stream has run out and nothing more is decoded. outputDevice is the open
    // SDL device (0 when none): it is locked while the ring is emptied, so that render()
    // and endsWithin() are not inside it then.
    void seek(uint64_t pos, uint32_t outputDevice);
    // Decodes on the calling thread until a short start of playback is queued, so that
    // the first output blocks after a start or seek do not wait for the decoder thread.
    void prefill();

    State state() const { return m_state.load(std::memory_order_acquire); }
    void setState(State s) { m_state.store(s, std::memory_order_release); }
    int volume() const { return m_volume.load(std::memory_order_relaxed); }
    void setVolume(int v) { m_volume.store(v, std::memory_order_relaxed); }
    // Left level in the low 16 bits, right in the high 16 bits, 0..128 each.
    uint32_t level() const { return m_level.load(std::memory_order_relaxed); }

    // SDL's audio thread: fills out (bytes long, whole frames) with the next PCM while the
    // stream plays, silence otherwise, and returns the bytes of the stream's own sound at
    // the start of out (the rest is silence). Never blocks, sleeps or allocates.
    size_t render(uint8_t* out, size_t bytes);
    // SDL's audio thread: true when at most `bytes` of sound are left before the length and
    // all of them are decoded, so that the next render() of that size hands out the last of
    // the stream. It asks the length rather than whether the decoder has finished, which
    // the decoder may say a moment after it queued its last byte.
    bool endsWithin(size_t bytes) const
    {
        const uint64_t length = m_length.load(std::memory_order_acquire);
        const uint64_t pos = position();
        const uint64_t left = length > pos ? length - pos : 0;
        return left <= bytes && m_ring.readable() >= left;
    }

private:
    AudioStream(std::unique_ptr<Mpg123Decoder> decoder);
    void decoderLoop();
    // Decodes one chunk into the ring; m_decodeMutex must be held. False when the ring is
    // full or decoding has ended.
    bool decodeChunk();
    void wakeDecoder();

    std::unique_ptr<Mpg123Decoder> m_decoder; // guarded by m_decodeMutex once the thread runs
    const int m_rate;
    const int m_channels;
    const size_t m_frameBytes;
    const size_t m_chunkBytes;
    const size_t m_prefillBytes;
    PcmRing m_ring;
    // The byte position of the ring's first byte. Written by the UI thread with both the
    // decode mutex and the device lock held, so any of the three threads may read it.
    uint64_t m_base = 0;

    std::mutex m_decodeMutex;
    std::atomic<bool> m_decodeDone { false };
    std::atomic<uint64_t> m_length { 0 };

    std::atomic<State> m_state { State::Stopped };
    std::atomic<int> m_volume { 100 };
    std::atomic<uint32_t> m_level { 0 };

    // Waking the decoder: render() posts only when the decoder said it sleeps and half the
    // ring is free, so a playing stream wakes it about twice a second.
    sem_t m_wake;
    std::atomic<bool> m_decoderIdle { false };
    std::atomic<int> m_uiWaiting { 0 };
    std::atomic<bool> m_quit { false };
    std::thread m_thread;
};
