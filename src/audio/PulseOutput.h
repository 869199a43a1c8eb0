#pragma once
// The engine's output on a PulseAudio server (PipeWire's pipewire-pulse too), spoken to
// through libpulse on a threaded main loop of its own.
//
// The server keeps a long buffer of the engine's sound (kBufferMs), and asks for more only
// when a large part of it has played (kRequestMs), so the engine and the server wake a few
// times a second instead of at every short block. What that buffer holds can be taken back:
// a pause corks the stream (the sound stops at once, the buffer is kept and plays on at the
// resume), and the engine's stop, seek and play of another stream flush it (discard), so they
// are heard as soon as the server's own sink has played what it had already mixed.
//
// Only sound is written, never silence: a stream that waits for its decoder, or has played
// out, leaves the server without data, and the server stops the stream until more comes (a
// pre-buffer of one sample frame). The decoder threads wake the output when it waited for them
// (fed), through an event file that the main loop watches.
//
// What is heard comes from the server's timing of the stream: its read index (what the sink
// took), less the sink's latency (what the sink holds), plus the time since the server said
// so while the stream plays; never past the read index while it does not, nor past the end of
// what was written when the server ran out of it, until the server's timing after the restart
// is in. The output volume is
// the stream's own volume in the server (setGain), applied as the server mixes, so a change
// is heard once the sink has played what it had mixed, without taking the buffer back.
#include "Output.h"

#include <atomic>
#include <chrono>
#include <functional>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_io_event;

class PulseOutput final : public Output {
public:
    // The server's buffer of the engine's sound, and how much of it must have played before
    // the server asks for more. The sink is asked to keep its own latency at the buffer less
    // twice the request (libpulse's rule for a stream that does not ask for a latency), so
    // that a flush is heard within a few tens of milliseconds where the sink cannot rewind.
    static constexpr int kBufferMs = 500;
    static constexpr int kRequestMs = 235;
    // How long the engine waits for the server's answer to a connection, a new stream or a
    // flush before it takes the server as not there.
    static constexpr int kAnswerMs = 3000;

    explicit PulseOutput(OutputRender render);
    ~PulseOutput() override;

    // Connects to the server (PULSE_SERVER, or the desktop's): false with libpulse's reason
    // when none answers.
    bool start(std::string& why);

    bool open(int rate, int channels, int blockFrames, uint64_t handed, std::string& why) override;
    void close() override;
    bool isOpen() const override { return m_stream != nullptr; }
    uint32_t deviceId() const override { return m_stream ? 1 : 0; }
    void lock() override;
    void unlock() override;
    uint64_t heardBytes(uint64_t handed) override;
    bool lost() override;
    bool idle(uint64_t handed) override;
    bool takesBack() const override { return true; }
    bool discard(uint64_t& to) override;
    void hold(bool held) override;
    void wake() override;
    bool appliesGain() const override { return true; }
    void setGain(int gain, int fullGain) override;

    // A decoder thread has decoded more: wakes the output if it waited for sound. Any thread;
    // never blocks.
    static void fed();

private:
    bool connectContext(std::string& why);
    bool await(const std::function<bool()>& done);
    void dropContext();
    void dropStream();
    void fill();
    // Asks the server for the stream's timing; endsDrySpell: its answer ends a dry spell (m_dry).
    void requestTiming(bool endsDrySpell = false);
    uint64_t streamBytes(uint64_t usec) const;

    static void contextChanged(pa_context* c, void* self);
    static void streamChanged(pa_stream* s, void* self);
    static void writable(pa_stream* s, size_t bytes, void* self);
    static void ranDry(pa_stream* s, void* self);
    static void started(pa_stream* s, void* self);
    static void timed(pa_stream* s, int success, void* self);
    static void done(pa_stream* s, int success, void* self);

    const OutputRender m_render;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    pa_io_event* m_wakeEvent = nullptr;
    size_t m_frameBytes = 0;
    size_t m_blockBytes = 0;
    uint32_t m_volume = 0x10000U; // the output volume as a pa_volume_t (PA_VOLUME_NORM: 100 %)
    // The device count of the stream's index 0, and the last count heard (it never goes
    // back, but for a discard).
    uint64_t m_offset = 0;
    uint64_t m_lastHeard = 0;
    uint64_t m_written = 0; // the device count after the last byte written
    // The server ran out of sound at m_dryAt: nothing after it is heard until the server's
    // timing after the restart is in (the timing before would run on through the silence).
    bool m_dry = false;
    uint64_t m_dryAt = 0;
    // A discard took the server's sound back: the next write asks for the timing that ends
    // the dry spell above.
    bool m_restarting = false;
    bool m_flushing = false; // a discard waits for the server: nothing is written meanwhile
    bool m_corked = false;
    // Since when nothing has been heard or held: the start of the idle time.
    std::chrono::steady_clock::time_point m_quietSince {};
};
