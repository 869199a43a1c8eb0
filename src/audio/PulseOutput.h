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
// is in. The output volume and mute are
// the stream's own in the server (setVolume), applied as the server mixes, so a change
// is heard once the sink has played what it had mixed, without taking the buffer back; the
// desktop's mixer shows them and may change them, and what it sets is reported to the engine
// (OutputMixerReport) as it happens.
//
// The server comes and goes: it may not be up yet when the engine starts, be stopped (its
// socket there, the process not answering) or end and start again. No wait on it is
// unbounded: the connection is made on the main loop's thread, and a caller waits for it at
// most kConnectMs, after which the attempt goes on behind the scenes for the next open.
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
    // How long the engine waits for the server's answer to a new stream or a flush before it
    // takes the server as not there.
    static constexpr int kAnswerMs = 3000;
    // How long an open waits for a connection to the server; one still unanswered then fails
    // the open and goes on, so that a server that was stopped answers a later open.
    static constexpr int kConnectMs = 1500;

    // How the server answered the connection.
    enum class Answer { Ready, Refused, Silent };

    PulseOutput(OutputRender render, OutputMixerReport report);
    ~PulseOutput() override;

    // Starts the main loop and begins to connect to the server (PULSE_SERVER, or the
    // desktop's); it does not wait. False with the reason when libpulse has no main loop.
    bool start(std::string& why);
    // Waits at most ms for the server's answer to the connection under way: Ready, Refused
    // (nobody takes the connection: libpulse's reason in why), or Silent (the server took it
    // and has not answered; the attempt goes on).
    Answer answer(int ms, std::string& why);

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
    bool appliesVolume() const override { return true; }
    void setVolume(uint32_t volume, bool muted) override;

    // A decoder thread has decoded more: wakes the output if it waited for sound. Any thread;
    // never blocks.
    static void fed();

private:
    // With the lock held: begins a connection; false with libpulse's reason when it cannot.
    bool beginConnect(std::string& why);
    // With the lock held: a connection that is ready, or one begun (or found under way) and
    // answered within kConnectMs; false with the reason otherwise.
    bool connected(std::string& why);
    bool await(const std::function<bool()>& done, int ms = kAnswerMs);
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
    // On the main loop's thread: the server's news of a stream, and what it says of the
    // engine's own (its volume and mute as the mixer has them).
    void streamNews(uint32_t index);
    void streamVolume(uint32_t index, uint32_t volume, bool muted);

    const OutputRender m_render;
    const OutputMixerReport m_report;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    pa_io_event* m_wakeEvent = nullptr;
    size_t m_frameBytes = 0;
    size_t m_blockBytes = 0;
    // The stream's volume (a pa_volume_t; PA_VOLUME_NORM is 100 %) and mute: as the engine
    // set them last, or as the mixer set them since.
    uint32_t m_volume = kOutputVolumeNorm;
    bool m_muted = false;
    // The engine's changes of them sent to the server and not yet answered: an answer about
    // the stream asked before they were made is not news of the mixer.
    int m_setsInFlight = 0;
    bool m_subscribed = false; // to the server's news of streams, on this connection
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
