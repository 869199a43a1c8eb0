#include "PulseOutput.h"

#include "BassDiagnostics.h"

#include <pulse/pulseaudio.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// The one wake-up file of the process: decoder threads may outlive the engine that started
// them, so it is never closed, and each output's main loop watches it while the output lives.
int wakeFile()
{
    static const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd;
}

// Set while the output waits for sound a decoder thread has not decoded yet.
std::atomic<bool> g_starved { false };

void poke()
{
    const uint64_t one = 1;
    const int fd = wakeFile();
    if (fd >= 0)
        [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof one);
}

const char* const kNoAnswer = "The sound server did not answer.";

std::string pulseReason(pa_context* c)
{
    const char* why = c ? pa_strerror(pa_context_errno(c)) : nullptr;
    return why && *why ? why : "The sound server gave no reason.";
}

} // namespace

void PulseOutput::fed()
{
    if (g_starved.load(std::memory_order_relaxed) && g_starved.exchange(false))
        poke();
}

PulseOutput::PulseOutput(OutputRender render, OutputMixerReport report)
    : m_render(render)
    , m_report(report)
{
}

PulseOutput::~PulseOutput()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    dropStream();
    dropContext();
    if (m_wakeEvent) {
        pa_threaded_mainloop_get_api(m_loop)->io_free(m_wakeEvent);
        m_wakeEvent = nullptr;
    }
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

bool PulseOutput::start(std::string& why)
{
    if (wakeFile() < 0) {
        why = std::strerror(errno);
        return false;
    }
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) {
        why = "libpulse could not make its main loop.";
        return false;
    }
    pa_threaded_mainloop_set_name(m_loop, "zk-pulse");
    m_wakeEvent = pa_threaded_mainloop_get_api(m_loop)->io_new(
        pa_threaded_mainloop_get_api(m_loop), wakeFile(), PA_IO_EVENT_INPUT, [](pa_mainloop_api* api, pa_io_event* e, int fd, pa_io_event_flags_t f, void* self) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = read(fd, &count, sizeof count);
            (void)api;
            (void)e;
            (void)f;
            static_cast<PulseOutput*>(self)->fill();
        },
        this);
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        why = "libpulse could not start its main loop.";
        return false;
    }
    // A server that refuses at once is no failure here: answer() and every open try again.
    lock();
    std::string refused;
    beginConnect(refused);
    unlock();
    return true;
}

PulseOutput::Answer PulseOutput::answer(int ms, std::string& why)
{
    lock();
    if (!m_context && !beginConnect(why)) {
        unlock();
        return Answer::Refused;
    }
    const bool answered = await(
        [&] {
            const pa_context_state_t state = pa_context_get_state(m_context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        ms);
    Answer a = Answer::Silent;
    if (pa_context_get_state(m_context) == PA_CONTEXT_READY) {
        a = Answer::Ready;
    } else if (answered) {
        why = pulseReason(m_context);
        dropContext();
        a = Answer::Refused;
    } else {
        why = kNoAnswer;
    }
    unlock();
    return a;
}

bool PulseOutput::connected(std::string& why)
{
    if (m_context && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context))) {
        if (pa_context_get_state(m_context) == PA_CONTEXT_READY)
            return true;
    } else {
        // Never made, refused, or gone with its server: a new attempt, which finds the server
        // that came up since.
        dropContext();
        if (!beginConnect(why))
            return false;
    }
    const bool answered = await(
        [&] {
            const pa_context_state_t state = pa_context_get_state(m_context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        kConnectMs);
    if (pa_context_get_state(m_context) == PA_CONTEXT_READY)
        return true;
    // A server that took the connection and is silent (stopped) may answer it later: the
    // attempt stays, and the next open looks again.
    why = answered ? pulseReason(m_context) : kNoAnswer;
    if (answered)
        dropContext();
    return false;
}

// With the lock held.
bool PulseOutput::beginConnect(std::string& why)
{
    dropContext();
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "ZK AMP");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "zkamp");
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "ZK AMP", props);
    pa_proplist_free(props);
    if (!m_context) {
        why = "libpulse could not make a connection.";
        return false;
    }
    pa_context_set_state_callback(m_context, contextChanged, this);
    m_subscribed = false;
    m_setsInFlight = 0;
    // No server of its own: a desktop without one is played through SDL.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        why = pulseReason(m_context);
        dropContext();
        return false;
    }
    return true;
}

void PulseOutput::dropContext()
{
    if (!m_context)
        return;
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

void PulseOutput::dropStream()
{
    if (!m_stream)
        return;
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    pa_stream_set_started_callback(m_stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
    m_rate = m_channels = 0;
}

void PulseOutput::contextChanged(pa_context* c, void* self)
{
    auto* o = static_cast<PulseOutput*>(self);
    // Once connected, the server tells of every change of a stream: the mixer's among them.
    if (!o->m_subscribed && pa_context_get_state(c) == PA_CONTEXT_READY) {
        o->m_subscribed = true;
        pa_context_set_subscribe_callback(
            c,
            [](pa_context*, pa_subscription_event_type_t t, uint32_t index, void* self) {
                const auto kind = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
                if ((t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK_INPUT
                    && (kind == PA_SUBSCRIPTION_EVENT_CHANGE || kind == PA_SUBSCRIPTION_EVENT_NEW))
                    static_cast<PulseOutput*>(self)->streamNews(index);
            },
            o);
        if (pa_operation* op = pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
            pa_operation_unref(op);
    }
    pa_threaded_mainloop_signal(o->m_loop, 0);
}

void PulseOutput::streamNews(uint32_t index)
{
    if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY || index != pa_stream_get_index(m_stream))
        return;
    pa_operation* op = pa_context_get_sink_input_info(
        m_context, index,
        [](pa_context*, const pa_sink_input_info* info, int eol, void* self) {
            if (eol == 0 && info)
                static_cast<PulseOutput*>(self)->streamVolume(info->index, pa_cvolume_max(&info->volume), info->mute != 0);
        },
        this);
    if (op)
        pa_operation_unref(op);
}

void PulseOutput::streamVolume(uint32_t index, uint32_t volume, bool muted)
{
    // The server answers in order: while a change of the engine's own is on its way, this
    // tells of the stream before it, and the change's own news follows.
    if (m_setsInFlight > 0 || !m_stream || index != pa_stream_get_index(m_stream))
        return;
    if (volume == m_volume && muted == m_muted)
        return;
    m_volume = volume;
    m_muted = muted;
    if (m_report)
        m_report(volume, muted);
}

void PulseOutput::streamChanged(pa_stream*, void* self)
{
    pa_threaded_mainloop_signal(static_cast<PulseOutput*>(self)->m_loop, 0);
}

void PulseOutput::writable(pa_stream*, size_t, void* self)
{
    static_cast<PulseOutput*>(self)->fill();
}

// The stream ran out of sound (a song's end, or a decoder or a thread that fell behind on a
// busy machine): the sound stops where the server says it ran out, and the timing from before
// would run on through the silence. (What was written after that, by the time this is read,
// plays only once the server has started again.)
void PulseOutput::ranDry(pa_stream* s, void* self)
{
    auto* o = static_cast<PulseOutput*>(self);
    const int64_t at = pa_stream_get_underflow_index(s);
    o->m_dry = true;
    o->m_dryAt = at >= 0 ? std::min(o->m_offset + static_cast<uint64_t>(at), o->m_written) : o->m_written;
    o->requestTiming();
}

// The stream plays again after a wait for sound: the timing that follows says from when.
void PulseOutput::started(pa_stream*, void* self)
{
    static_cast<PulseOutput*>(self)->requestTiming(true);
}

void PulseOutput::timed(pa_stream*, int, void* self)
{
    static_cast<PulseOutput*>(self)->m_dry = false;
}

void PulseOutput::done(pa_stream*, int, void* self)
{
    pa_threaded_mainloop_signal(static_cast<PulseOutput*>(self)->m_loop, 0);
}

void PulseOutput::requestTiming(bool endsDrySpell)
{
    if (pa_operation* op = pa_stream_update_timing_info(m_stream, endsDrySpell ? timed : nullptr, this))
        pa_operation_unref(op);
}

// With the lock held: waits on the main loop until done() holds, at most ms; false when the
// server did not answer by then (a server that is stuck is taken as one that is not there, and
// nothing waits on it for longer).
bool PulseOutput::await(const std::function<bool()>& done, int ms)
{
    if (done())
        return true;
    struct Deadline {
        pa_threaded_mainloop* loop;
        bool passed = false;
    } deadline { m_loop };
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
    timeval at {};
    pa_timeval_add(pa_gettimeofday(&at), static_cast<pa_usec_t>(ms) * 1000);
    pa_time_event* timer = api->time_new(
        api, &at,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* d) {
            auto* deadline = static_cast<Deadline*>(d);
            deadline->passed = true;
            pa_threaded_mainloop_signal(deadline->loop, 0);
        },
        &deadline);
    bool held = done();
    while (!held && !deadline.passed) {
        pa_threaded_mainloop_wait(m_loop);
        held = done();
    }
    if (timer)
        api->time_free(timer);
    return held;
}

bool PulseOutput::open(int rate, int channels, int blockFrames, uint64_t handed, std::string& why)
{
    close();
    lock();
    // Not connected yet, or the server went away since: try it (or its successor) again.
    if (!connected(why)) {
        unlock();
        return false;
    }
    pa_sample_spec sample {};
    sample.format = PA_SAMPLE_S16NE;
    sample.rate = static_cast<uint32_t>(rate);
    sample.channels = static_cast<uint8_t>(channels);
    m_frameBytes = static_cast<size_t>(channels) * 2;
    m_blockBytes = static_cast<size_t>(blockFrames) * m_frameBytes;
    m_stream = pa_stream_new(m_context, "ZK AMP", &sample, nullptr);
    if (!m_stream) {
        why = pulseReason(m_context);
        unlock();
        return false;
    }
    pa_stream_set_state_callback(m_stream, streamChanged, this);
    pa_stream_set_write_callback(m_stream, writable, this);
    pa_stream_set_started_callback(m_stream, started, this);
    pa_stream_set_underflow_callback(m_stream, ranDry, this);
    const auto bytesOf = [&](int ms) { return static_cast<uint32_t>(static_cast<size_t>(rate) * static_cast<size_t>(ms) / 1000 * m_frameBytes); };
    pa_buffer_attr attr {};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = bytesOf(kBufferMs);
    // Sound plays as soon as there is any: the engine writes only sound, so there is no
    // silence to wait through and a song's last few milliseconds still play.
    attr.prebuf = static_cast<uint32_t>(m_frameBytes);
    attr.minreq = bytesOf(kRequestMs);
    attr.fragsize = static_cast<uint32_t>(-1);
    pa_cvolume volume;
    pa_cvolume_set(&volume, sample.channels, m_volume);
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_AUTO_TIMING_UPDATE | (m_muted ? PA_STREAM_START_MUTED : PA_STREAM_START_UNMUTED));
    m_offset = m_lastHeard = m_written = handed;
    m_dry = false;
    m_flushing = m_corked = m_restarting = false;
    m_quietSince = {};
    bool ok = pa_stream_connect_playback(m_stream, nullptr, &attr, flags, &volume, nullptr) == 0;
    bool answered = true;
    if (ok) {
        answered = await([&] { return pa_stream_get_state(m_stream) != PA_STREAM_CREATING; });
        ok = answered && pa_stream_get_state(m_stream) == PA_STREAM_READY;
    }
    if (!ok) {
        why = answered ? pulseReason(m_context) : kNoAnswer;
        dropStream();
        unlock();
        return false;
    }
    m_rate = rate;
    m_channels = channels;
    unlock();
    return true;
}

void PulseOutput::close()
{
    if (!m_stream)
        return;
    lock();
    dropStream();
    unlock();
}

void PulseOutput::lock()
{
    pa_threaded_mainloop_lock(m_loop);
}

void PulseOutput::unlock()
{
    pa_threaded_mainloop_unlock(m_loop);
}

void PulseOutput::wake()
{
    poke();
}

// Writes as much of what the server asked for as the engine has sound for, in the engine's
// blocks (each one a piece of the streams' heard records). On the main loop's thread.
void PulseOutput::fill()
{
    if (!m_stream || m_flushing || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return;
    size_t room = pa_stream_writable_size(m_stream);
    if (room == static_cast<size_t>(-1))
        return;
    // Set first, so that a decoder that commits while the blocks are made wakes the loop again.
    g_starved.store(true);
    while (room >= m_frameBytes) {
        void* data = nullptr;
        size_t n = room;
        if (pa_stream_begin_write(m_stream, &data, &n) < 0 || !data)
            return;
        n = std::min(n, room);
        n -= n % m_frameBytes;
        size_t done = 0;
        bool ranShort = false;
        while (done < n) {
            const size_t want = std::min(m_blockBytes, n - done);
            uint64_t at = 0;
            const size_t got = m_render(static_cast<uint8_t*>(data) + done, want, true, at);
            done += got;
            if (got < want) {
                ranShort = true;
                break;
            }
        }
        if (done == 0) {
            pa_stream_cancel_write(m_stream);
            return;
        }
        pa_stream_write(m_stream, data, done, nullptr, 0, PA_SEEK_RELATIVE);
        m_written += done;
        if (m_restarting) {
            m_restarting = false;
            requestTiming(true);
        }
        room -= done;
        if (ranShort)
            return;
    }
    g_starved.store(false);
}

uint64_t PulseOutput::streamBytes(uint64_t usec) const
{
    // To the nearest frame: a frame's time in whole microseconds comes back as that frame.
    const uint64_t frames = (usec * static_cast<uint64_t>(m_rate) + 500000) / 1000000;
    return frames * m_frameBytes;
}

uint64_t PulseOutput::heardBytes(uint64_t handed)
{
    lock();
    if (m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY && !m_flushing) {
        const pa_timing_info* t = pa_stream_get_timing_info(m_stream);
        if (t && !t->read_index_corrupt && t->read_index >= 0) {
            const auto read = static_cast<uint64_t>(t->read_index);
            const uint64_t latency = streamBytes(t->sink_usec);
            const uint64_t since = t->playing ? streamBytes(pa_timeval_age(&t->timestamp)) : 0;
            // While the stream plays the sink plays on from what it had mixed; while it does
            // not (corked, run out), the sink plays what it holds and then nothing of it.
            uint64_t at = read + since > latency ? read + since - latency : 0;
            if (!t->playing)
                at = std::min<uint64_t>(at + streamBytes(pa_timeval_age(&t->timestamp)), read);
            uint64_t heard = m_offset + at;
            if (m_dry)
                heard = std::min(heard, m_dryAt);
            m_lastHeard = std::max(m_lastHeard, heard);
        }
    }
    const uint64_t heard = std::min(m_lastHeard, handed);
    unlock();
    return heard;
}

bool PulseOutput::lost()
{
    if (!m_stream)
        return false;
    lock();
    const bool gone = !m_context || !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context))
        || !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream));
    unlock();
    return gone;
}

bool PulseOutput::idle(uint64_t handed)
{
    lock();
    const bool playing = !m_corked && heardBytes(handed) < handed;
    if (playing) {
        m_quietSince = {};
        unlock();
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (m_quietSince == std::chrono::steady_clock::time_point {}) {
        m_quietSince = now;
        // Nothing plays: a corked stream lets the server's sink rest.
        hold(true);
    }
    unlock();
    return now - m_quietSince >= std::chrono::seconds(kBassIdleCloseSeconds);
}

bool PulseOutput::discard(uint64_t& to)
{
    if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return false;
    m_flushing = true;
    if (pa_operation* op = pa_stream_flush(m_stream, nullptr, nullptr))
        pa_operation_unref(op);
    // The server answers in order: the timing that follows the flush has its write index.
    pa_operation* op = pa_stream_update_timing_info(m_stream, done, this);
    if (op) {
        await([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING || !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)); });
        if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
            pa_operation_cancel(op);
            pa_operation_unref(op);
            op = nullptr;
        } else {
            pa_operation_unref(op);
        }
    }
    m_flushing = false;
    const pa_timing_info* t = op ? pa_stream_get_timing_info(m_stream) : nullptr;
    if (!t || t->write_index_corrupt || t->write_index < 0)
        return false;
    to = m_offset + static_cast<uint64_t>(t->write_index);
    m_lastHeard = std::min(m_lastHeard, to);
    m_written = to;
    // The server's timing still runs on as if the stream played, but nothing after `to` is
    // heard before the sound written next has reached the server: the position stands there
    // until a timing taken after that first write is in.
    m_dry = true;
    m_dryAt = to;
    m_restarting = true;
    m_quietSince = {};
    return true;
}

void PulseOutput::hold(bool held)
{
    lock();
    if (m_stream && held != m_corked && pa_stream_get_state(m_stream) == PA_STREAM_READY) {
        if (pa_operation* op = pa_stream_cork(m_stream, held ? 1 : 0, nullptr, nullptr))
            pa_operation_unref(op);
        requestTiming();
        m_corked = held;
        if (!held)
            m_quietSince = {};
    }
    unlock();
}

void PulseOutput::setVolume(uint32_t volume, bool muted)
{
    lock();
    const bool volumeChanged = volume != m_volume;
    const bool muteChanged = muted != m_muted;
    m_volume = volume;
    m_muted = muted;
    if (m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY) {
        const auto answered = [](pa_context*, int, void* self) { --static_cast<PulseOutput*>(self)->m_setsInFlight; };
        const uint32_t index = pa_stream_get_index(m_stream);
        pa_operation* ops[2] = { nullptr, nullptr };
        if (volumeChanged) {
            pa_cvolume cv;
            pa_cvolume_set(&cv, static_cast<unsigned>(m_channels), m_volume);
            ops[0] = pa_context_set_sink_input_volume(m_context, index, &cv, answered, this);
        }
        if (muteChanged)
            ops[1] = pa_context_set_sink_input_mute(m_context, index, m_muted ? 1 : 0, answered, this);
        for (pa_operation* op : ops) {
            if (op) {
                ++m_setsInFlight;
                pa_operation_unref(op);
            }
        }
    }
    unlock();
}
