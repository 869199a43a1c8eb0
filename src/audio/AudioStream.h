#pragma once
// One open file stream of the engine: the decoder, the PCM decoded ahead of playback, the
// decoder thread that keeps it filled, and the state the output callback reads.
//
// Threads
//  - The engine's threads (the UI thread, and a thread that opens a stream) own the
//    commands: seek(), the state and the volume, close(). None of them ever reads the
//    file or waits for the decoder thread.
//  - The output's thread calls render() and endsWithin() while the engine has bound this
//    stream to the device or queued it to follow the bound one; they touch nothing but the
//    ring and atomics. render() also notes, block by block, where in the device's sequence of
//    bytes each piece of the stream's sound went and how loud it was (the heard record), so
//    that the engine's threads can tell the position and the level of what is heard now
//    without holding the audio thread off (a sequence lock that the reader retries).
//  - The decoder thread alone uses the decoder (and so reads the file) once the stream is
//    open, and writes the ring. It and the commands meet under m_ctl, a lock that is held
//    only for a few assignments and never across a read or a decode: a seek is a request
//    (a target and a new generation) that the decoder thread carries out, and PCM decoded
//    for an older generation is dropped instead of queued.
//
// Lifetime: open() returns a shared stream; the decoder thread holds a reference of its
// own. close() asks the thread to end (a read in progress finishes first) and it lets go
// of its reference when it does, so a stream closed while its thread waits for the disk
// is freed by that thread, and nobody waits for it.
#include "Decoder.h"
#include "Output.h"
#include "PcmRing.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore.h>
#include <string>

class AudioStream {
public:
    enum class State { Stopped, Playing, Paused };

    // Opens and measures the file, decodes its first 200 ms on the calling thread (so the
    // stream can be heard, or queued to follow another, at once) and starts its decoder
    // thread; null with a reason on failure. Any thread may call it.
    static std::shared_ptr<AudioStream> open(const char* path, std::string& error);
    // Ends the decoder thread. The stream stays valid for as long as the caller holds it;
    // call it once, before letting go of the engine's reference.
    void close();
    ~AudioStream();
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    int rate() const { return m_rate; }
    int channels() const { return m_channels; }
    size_t frameBytes() const { return m_frameBytes; }
    // What the file holds, as the decoder found it at the open.
    const SourceFormat& source() const { return m_source; }

    // Byte length: exact from the start; it shrinks only when decoding ends early because
    // the file changed or could not be read, to where decoding ended.
    uint64_t length() const { return m_length.load(std::memory_order_acquire); }
    // Byte position of what render() has handed out.
    uint64_t handedPosition() const { return m_base + m_ring.consumed(); }

    // What is heard when the output device has played `deviceBytes` bytes of everything handed
    // to it (the engine's count, over every device opened since it started): the stream's byte
    // position there, and the level of the part of a block heard there, 0 when the device plays
    // something else (silence, or another stream) at that moment.
    struct Heard {
        uint64_t position = 0;
        uint32_t level = 0;
    };
    Heard heardAt(uint64_t deviceBytes) const;
    // Everything handed out counts as heard and the stream stands at its length: a seam that
    // the output has passed is taken as heard before the device has played it (see Bass.cpp).
    // Call with the output callback held off.
    void heardToEnd();

    // Drops the decoded PCM and has the decoder thread move to the frame holding pos; at or
    // past the length the stream has run out and nothing more is decoded. Returns at once:
    // the position (handed out and heard) is pos from now on, and render() hands out silence without moving it
    // until the decoder thread has the first 200 ms from there (or the rest of the stream,
    // if shorter) ready. output is the engine's output (null when none): it is locked while
    // the ring is emptied, so that render() and endsWithin() are not inside it then.
    void seek(uint64_t pos, Output* output);

    // Called by decoder threads each time they have decoded more (any thread, never blocking):
    // an output that waits for sound is woken by it. Set by the engine.
    static void setFedHook(void (*hook)());

    State state() const { return m_state.load(std::memory_order_acquire); }
    void setState(State s) { m_state.store(s, std::memory_order_release); }
    int volume() const { return m_volume.load(std::memory_order_relaxed); }
    void setVolume(int v) { m_volume.store(v, std::memory_order_relaxed); }

    // The output's thread: fills out (bytes long, whole frames) with the next PCM while the
    // stream plays, silence otherwise, and returns the bytes of the stream's own sound at
    // the start of out (the rest is silence). deviceAt is the engine's count of bytes handed
    // to the device before out[0]; the sound is noted in the heard record there. Never
    // blocks, sleeps or allocates.
    size_t render(uint8_t* out, size_t bytes, uint64_t deviceAt);
    // The output's thread: true when at most `bytes` of sound are left before the length and
    // all of them are decoded, so that the next render() of that size hands out the last of
    // the stream. It asks the length rather than whether the decoder has finished, which
    // the decoder may say a moment after it queued its last byte.
    bool endsWithin(size_t bytes) const
    {
        if (!m_ready.load(std::memory_order_acquire))
            return false;
        const uint64_t length = m_length.load(std::memory_order_acquire);
        const uint64_t pos = handedPosition();
        const uint64_t left = length > pos ? length - pos : 0;
        return left <= bytes && m_ring.readable() >= left;
    }

private:
    AudioStream(std::unique_ptr<Decoder> decoder);
    void decoderLoop();
    // What one step of decoding did.
    enum class Step { Decoded, NothingToDo, Superseded };
    // Decodes one chunk into the ring for seek generation gen, on the thread that owns the
    // decoder; the read itself runs outside m_ctl.
    Step decodeChunk(uint64_t gen);
    void wakeDecoder();

    std::unique_ptr<Decoder> m_decoder; // the decoder thread's alone once it runs
    const SourceFormat m_source;
    const int m_rate;
    const int m_channels;
    const size_t m_frameBytes;
    const size_t m_chunkBytes;
    const size_t m_prefillBytes;
    PcmRing m_ring;
    // The byte position of the ring's first byte. Written by a command with m_ctl and the
    // device lock held, so any of the three threads may read it.
    uint64_t m_base = 0;

    // Guards the seek request, m_base and the ring's reset and commits; see the top.
    std::mutex m_ctl;
    uint64_t m_seekGen = 0; // raised by every seek
    uint64_t m_seekFrame = 0; // the sample frame the latest seek asked for
    bool m_seekToEnd = false; // the latest seek went to the end: nothing to decode
    std::atomic<bool> m_decodeDone { false };
    // The ring holds what must be ready before the sound starts after a seek (or at the
    // open): 200 ms, or everything up to the end. render() waits for it.
    std::atomic<bool> m_ready { false };
    std::atomic<uint64_t> m_length { 0 };

    std::atomic<State> m_state { State::Stopped };
    std::atomic<int> m_volume { 100 };

    // The heard record: the stream's pieces of the last output blocks. A device holds at most
    // two blocks that it has not played, a sound server's buffer at most half a second of
    // blocks of 20-odd ms, so 64 pieces always reach back to what is heard. Written by render() on the audio thread, and by seek() and heardToEnd() while
    // the callback is held off; read by heardAt() on the engine's threads, which retries when
    // m_heardSeq says that a write was under way (odd) or came in between (changed).
    static constexpr size_t kHeardPieces = 64;
    // Each piece keeps the peak of this many equal parts, so that the meter, polled every
    // 10 ms, follows the sound within a block of 20-odd ms.
    static constexpr size_t kLevelParts = 4;
    struct HeardPiece {
        std::atomic<uint64_t> deviceAt { 0 }; // the device's byte count where the piece starts
        std::atomic<uint64_t> position { 0 }; // the stream's byte position at its start
        std::atomic<uint64_t> bytes { 0 };
        std::atomic<uint32_t> level[kLevelParts] {};
    };
    void noteHeard(uint64_t deviceAt, uint64_t position, size_t bytes, const uint32_t* levels);
    // Starts the record over: nothing since is handed out, and `from` is heard.
    void resetHeard(uint64_t from);
    HeardPiece m_heard[kHeardPieces];
    std::atomic<uint64_t> m_heardCount { 0 }; // pieces written since the last reset
    std::atomic<uint64_t> m_heardFrom { 0 }; // the position before the first piece
    std::atomic<uint32_t> m_heardSeq { 0 };

    // Waking the decoder: render() posts only when the decoder said it sleeps and half the
    // ring is free, so a playing stream wakes it about twice a second; a seek and close()
    // post too.
    sem_t m_wake;
    std::atomic<bool> m_decoderIdle { false };
    std::atomic<bool> m_quit { false };
};
