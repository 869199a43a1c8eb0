#include "Bass.h"

#include "AudioStream.h"
#include "BassDiagnostics.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace {

// The output volume is kept in steps of 1/kFullGain: a sample times at most kFullGain stays
// far inside an int.
constexpr int kFullGain = 32768;

// The one engine. Everything in it belongs to the UI thread (the one that called BASS_Init),
// except what the output callback reads or writes: `started`, `current` and `queued` (at a
// seam `queued` becomes `current`), `gain`, `silentBytes`, `handed` and the output clock; and the
// table of streams, which a thread that opens a stream adds to. `current`, `queued` and
// `started` change only while the device is closed or locked, by the UI thread or by the
// callback. `streams`, `lastHandle`, `generation`, `owner` and the writes of `initialized` are
// guarded by `table`; the UI thread, the only one that removes streams or changes
// `initialized`, reads `initialized` freely.
//
// What is heard: the callback counts every byte it hands to the device (`handed`, over every
// device since BASS_Init) and notes, at each call, the count before its block, the block's
// size and the moment it was called (the output clock). SDL says nothing of what the device
// and the sound server behind it still hold, so the engine reckons it from how SDL's drivers
// work: a driver that plays in real time asks for the next block when it can take one, at
// which moment it holds what it was handed less one block's worth of sound; what it holds
// then plays on at the device's rate. `heardBytes()` is the count of bytes played at this
// moment; each stream maps that count to its own position and level through its heard
// record. The clock is read with a sequence lock (the reader retries), so the callback
// never waits for a reader.
struct Engine {
    bool initialized = false;
    std::thread::id owner; // the thread that called BASS_Init
    uint64_t generation = 0; // raised by every BASS_Free: a stream opened across it is not kept
    std::atomic<bool> started { false }; // false: BASS_Stop holds all output
    int deviceIndex = -1; // -1: SDL's default output device
    SDL_AudioDeviceID device = 0;
    // Closes the device BASS_Init opened to see that it opens (see probeDevice).
    std::thread probeClose;
    int deviceRate = 0;
    int deviceChannels = 0;
    std::atomic<AudioStream*> current { nullptr }; // the stream the output plays (the one played last)
    // The stream that follows `current` without a gap when `current` has handed out its
    // last byte (BASS_ChannelSetNext), and its handle; null when nothing is queued.
    std::atomic<AudioStream*> queued { nullptr };
    uint32_t queuedHandle = 0;
    // The output volume (BASS_SetVolume) in steps of 1/kFullGain; kFullGain leaves the
    // samples alone.
    std::atomic<int> gain { kFullGain };
    // The silence the callback has handed to the open device since the last byte of any
    // stream's sound, in bytes of the device's format: the device's own time since the
    // last sound. Once it reaches idleCloseBytes everything before it has been heard.
    std::atomic<uint64_t> silentBytes { 0 };
    uint64_t idleCloseBytes = 0;

    // Every byte handed to a device since BASS_Init; only the callback writes it while a
    // device is open.
    std::atomic<uint64_t> handed { 0 };
    // The output clock, written by the callback at every block and by a command that settles
    // a seam (while the callback is held off); see heardBytes().
    std::atomic<uint32_t> clockSeq { 0 };
    std::atomic<uint64_t> blockAt { 0 }; // `handed` before the last block
    std::atomic<uint64_t> blockBytes { 0 }; // its size; 0 before the device's first block
    std::atomic<uint64_t> blockTicks { 0 }; // SDL's performance counter when it was asked for
    // The last seam the callback passed until it is heard: the stream it left and the count
    // of bytes handed to the device before the first byte of the one it moved on to.
    std::atomic<AudioStream*> seamFrom { nullptr };
    std::atomic<uint64_t> seamAt { 0 };
    // How the open device plays (set before it starts): how many blocks it holds right after
    // the callback has handed it one, its byte rate, and `handed` when it opened.
    int heldBlocks = 0;
    uint64_t deviceBytesPerSecond = 0;
    uint64_t openedAt = 0;
    std::mutex table;
    std::unordered_map<uint32_t, std::shared_ptr<AudioStream>> streams;
    uint32_t lastHandle = 0;

    // A program that ends without BASS_Free still lets the trial device close.
    ~Engine()
    {
        if (probeClose.joinable())
            probeClose.join();
    }
};

Engine g;

// Why the calling thread's last failing call failed: a thread that opens streams has its own.
thread_local std::string t_error;

int fail(std::string why)
{
    t_error = std::move(why);
    return 0;
}

// Ends a stream's decoder thread and lets go of the engine's reference: the stream is freed
// at once, or by its decoder thread once a read in progress has finished.
void release(std::shared_ptr<AudioStream>& s)
{
    if (s)
        s->close();
    s.reset();
}

// SDL's reason for the call that just failed, as SDL words it: the player shows it as it is,
// under a line of its own that says what could not be done.
std::string sdlReason()
{
    const char* why = SDL_GetError();
    return why && *why ? why : "The sound system gave no reason.";
}

// The streams' part of an output block: the current stream, and at a seam the end of the
// current one and the start of the queued one. at is `handed` before out[0]. Returns the
// bytes of stream sound at the start of out; the rest is silence. A seam is noted in
// seamFrom and seamAt, for the clock's write that follows.
size_t renderStreams(Engine* e, uint8_t* out, size_t bytes, uint64_t at)
{
    AudioStream* s = e->current.load(std::memory_order_acquire);
    if (!s) {
        std::memset(out, 0, bytes);
        return 0;
    }
    AudioStream* next = e->queued.load(std::memory_order_acquire);
    if (!next || s->state() != AudioStream::State::Playing || !s->endsWithin(bytes))
        return s->render(out, bytes, at);
    // The seam: the last of `s` and the first of `next` go out in this one block. `next`
    // plays before the last byte of `s` is handed out, so whoever sees the position of `s`
    // at its length also sees `next` playing.
    next->setState(AudioStream::State::Playing);
    e->queued.store(nullptr, std::memory_order_release);
    e->current.store(next, std::memory_order_release);
    const size_t n = s->render(out, bytes, at);
    s->setState(AudioStream::State::Stopped);
    e->seamFrom.store(s, std::memory_order_relaxed);
    e->seamAt.store(at + n, std::memory_order_relaxed);
    return n + next->render(out + n, bytes - n, at + n);
}

// The output clock's writes: the callback's at every block, and a command's while the callback
// is held off. Readers retry while the count is odd or has changed (heardBytes).
void beginClockWrite(Engine* e)
{
    e->clockSeq.store(e->clockSeq.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
}

void endClockWrite(Engine* e)
{
    e->clockSeq.store(e->clockSeq.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

// The output volume on the first `bytes` of a block: each sample times gain / kFullGain,
// rounded toward zero, in a loop the compiler can vectorise. gain never exceeds kFullGain, so
// a sample only ever gets smaller.
void applyGain(uint8_t* out, size_t bytes, int gain)
{
    if (gain == kFullGain)
        return;
    if (gain == 0) {
        std::memset(out, 0, bytes);
        return;
    }
    auto* pcm = reinterpret_cast<int16_t*>(out); // SDL's buffers are aligned for any sample type
    const size_t samples = bytes / 2;
    for (size_t i = 0; i < samples; ++i)
        pcm[i] = static_cast<int16_t>(pcm[i] * gain / kFullGain);
}

// SDL calls this with the device locked, so it never runs while the UI thread holds the
// lock (OutputLock). While output is held (BASS_Stop) it hands out silence and no stream
// moves.
void SDLCALL outputCallback(void* userdata, Uint8* out, int len)
{
    auto* e = static_cast<Engine*>(userdata);
    // The device asks for a block when it can take one: from this moment it plays what it held.
    const uint64_t ticks = SDL_GetPerformanceCounter();
    const size_t bytes = static_cast<size_t>(len);
    const uint64_t at = e->handed.load(std::memory_order_relaxed);
    beginClockWrite(e);
    size_t sound = 0;
    if (e->started.load(std::memory_order_acquire))
        sound = renderStreams(e, out, bytes, at);
    else
        std::memset(out, 0, bytes);
    // After the streams' own volumes and their levels; the rest of the block is silence.
    applyGain(out, sound, e->gain.load(std::memory_order_relaxed));
    e->blockAt.store(at, std::memory_order_relaxed);
    e->blockBytes.store(bytes, std::memory_order_relaxed);
    e->blockTicks.store(ticks, std::memory_order_relaxed);
    e->handed.store(at + bytes, std::memory_order_relaxed);
    endClockWrite(e);
    // Only this thread writes the count while the device is open.
    e->silentBytes.store(sound ? 0 : e->silentBytes.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
}

// Holds the output callback off: while it lives, the callback is not running and does not
// start (the device's lock, when a device is open; with none there is no callback). Never
// open or close the device while holding it.
class OutputLock {
public:
    OutputLock()
        : m_device(g.device)
    {
        if (m_device)
            SDL_LockAudioDevice(m_device);
    }
    ~OutputLock()
    {
        if (m_device)
            SDL_UnlockAudioDevice(m_device);
    }
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;

private:
    SDL_AudioDeviceID m_device;
};

// Empties the queue; the caller holds the output lock (or the device is closed).
void clearQueue()
{
    g.queued.store(nullptr);
    g.queuedHandle = 0;
}

// A seam the output has passed but the device has not yet played: a call that changes what
// plays takes it as heard, so that it meets the streams as the output left them (the earlier
// one played out, the next one the stream bound to the output) and never a stream that
// plays on behind a stopped one. The caller holds the output lock (or the device is closed).
void settleSeam()
{
    AudioStream* from = g.seamFrom.load(std::memory_order_relaxed);
    if (!from)
        return;
    from->heardToEnd();
    beginClockWrite(&g);
    g.seamFrom.store(nullptr, std::memory_order_relaxed);
    endClockWrite(&g);
}

// Drops the queue when s is the playing stream or the queued one. The caller holds an
// OutputLock; once the queue is empty the callback changes no stream's state.
void dropQueueFor(const AudioStream* s)
{
    const AudioStream* q = g.queued.load();
    if (q && (s == q || s == g.current.load()))
        clearQueue();
}

AudioStream* find(uint32_t handle)
{
    if (!g.initialized || handle == 0) {
        fail(g.initialized ? "handle 0" : "the engine is not initialised");
        return nullptr;
    }
    // The UI thread alone removes streams, so the stream outlives the lock for it; the lock
    // keeps the table whole while a thread that opens a stream adds to it.
    std::lock_guard<std::mutex> lock(g.table);
    auto it = g.streams.find(handle);
    if (it == g.streams.end()) {
        fail("no such stream");
        return nullptr;
    }
    return it->second.get();
}

// 0: the engine's own choice below (blockFrames); set by a benchmark that compares block sizes.
std::atomic<int> g_blockFramesOverride { 0 };

// The output block: the largest power of two of sample frames that lasts at most 25 ms
// (1,024 frames at 44.1 and 48 kHz). Every block wakes the audio thread and the sound server,
// so the larger the lighter; but SDL cannot take back what it was handed, and a real device
// holds two blocks (SDL's and the sound server's, which SDL sizes from it), so this is what
// keeps a pause, a stop or a seek heard within 50 ms.
Uint16 blockFrames(int rate)
{
    if (const int frames = g_blockFramesOverride.load())
        return static_cast<Uint16>(frames);
    Uint16 frames = 64;
    while (frames < 8192 && frames * 2 * 40 <= rate)
        frames *= 2;
    return frames;
}

// How many blocks the device holds right after the callback has handed it one (see Engine):
// SDL's disk driver writes each block to its file at once; its dummy driver plays the block
// in its own time; a real device plays SDL's block after the one it already holds (SDL's
// PulseAudio, PipeWire and ALSA drivers size the server's or the hardware's buffer from
// SDL's block).
int heldBlocksOf(const char* driver)
{
    if (driver && std::strcmp(driver, "disk") == 0)
        return 0;
    if (driver && std::strcmp(driver, "dummy") == 0)
        return 1;
    return 2;
}

// The count of bytes handed to the device that it has played by now: what was handed out
// less what the device still holds, reckoned from the last callback's moment at the device's
// rate, never before the device opened and never past what was handed out. With no device
// open, everything handed out has been played (a close lets SDL's thread drain the device).
uint64_t heardBytes()
{
    if (!g.device)
        return g.handed.load(std::memory_order_acquire);
    uint64_t at = 0, bytes = 0, ticks = 0;
    for (;;) {
        const uint32_t seq = g.clockSeq.load(std::memory_order_acquire);
        if (seq & 1) {
            std::this_thread::yield();
            continue;
        }
        at = g.blockAt.load(std::memory_order_relaxed);
        bytes = g.blockBytes.load(std::memory_order_relaxed);
        ticks = g.blockTicks.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (g.clockSeq.load(std::memory_order_relaxed) == seq)
            break;
    }
    if (bytes == 0)
        return g.openedAt; // the device has not asked for anything yet
    const uint64_t end = at + bytes;
    const uint64_t now = SDL_GetPerformanceCounter();
    const double seconds = now > ticks ? static_cast<double>(now - ticks) / static_cast<double>(SDL_GetPerformanceFrequency()) : 0.0;
    const uint64_t frameBytes = static_cast<uint64_t>(g.deviceChannels) * 2;
    uint64_t played = static_cast<uint64_t>(seconds * static_cast<double>(g.deviceBytesPerSecond));
    played -= played % frameBytes;
    const uint64_t heldAfter = static_cast<uint64_t>(g.heldBlocks) * bytes;
    // A device that holds blocks has not played the last frame of one before it asks for the
    // next; a late callback means a device that is late, not one that ran dry.
    const uint64_t heldAtLeast = g.heldBlocks > 0 ? heldAfter - bytes + frameBytes : 0;
    const uint64_t held = std::max(heldAtLeast, heldAfter > played ? heldAfter - played : 0);
    const uint64_t heard = end > held ? end - held : 0;
    return std::max(heard, g.openedAt);
}

// What is heard of s now.
AudioStream::Heard heardOf(const AudioStream* s)
{
    return s->heardAt(heardBytes());
}

// The handle of a stream in the table, 0 for none.
uint32_t handleOf(const AudioStream* s)
{
    if (!s)
        return 0;
    // A handful of streams at most: the player's current one and its next.
    std::lock_guard<std::mutex> lock(g.table);
    for (const auto& [handle, stream] : g.streams)
        if (stream.get() == s)
            return handle;
    return 0;
}

// Takes SDL's audio-device events (a device added or removed) off SDL's event queue and tells
// whether one of them says that the open output device is gone. Other events stay queued.
// The engine is the queue's only reader for these: taken at every look, they never pile up,
// and a removal of a device closed earlier (SDL gives a new device the id of a closed one)
// is gone before the next device opens.
bool takeDeviceEvents()
{
    bool removed = false;
    SDL_Event events[16];
    int n;
    while ((n = SDL_PeepEvents(events, 16, SDL_GETEVENT, SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEREMOVED)) > 0) {
        for (int i = 0; i < n; ++i) {
            const SDL_AudioDeviceEvent& ev = events[i].adevice;
            if (ev.type == SDL_AUDIODEVICEREMOVED && !ev.iscapture && g.device != 0 && ev.which == g.device)
                removed = true;
        }
    }
    return removed;
}

// Waits for the close of BASS_Init's trial device: SDL's audio calls are made one at a time.
void settleProbe()
{
    if (g.probeClose.joinable())
        g.probeClose.join();
}

void closeDevice()
{
    settleProbe();
    if (!g.device)
        return;
    // SDL's thread lets the device play what it holds before the close returns: everything
    // handed out has been heard, a seam too.
    SDL_CloseAudioDevice(g.device);
    g.device = 0;
    g.deviceRate = g.deviceChannels = 0;
    settleSeam();
}

// SDL's name of the chosen output device in name, null for the default one. False with
// the reason in t_error when there is no such device.
bool deviceName(const char*& name)
{
    name = nullptr;
    if (g.deviceIndex < 1)
        return true;
    SDL_ClearError();
    if (g.deviceIndex <= SDL_GetNumAudioDevices(0))
        name = SDL_GetAudioDeviceName(g.deviceIndex - 1, 0);
    if (!name)
        t_error = "There is no sound output device " + std::to_string(g.deviceIndex) + ".";
    return name != nullptr;
}

void probeCallback(void*, Uint8* stream, int len)
{
    std::memset(stream, 0, static_cast<std::size_t>(len));
}

// Sees that the device opens at the given format, as BASS_Init must, without letting it
// play. SDL takes two of its blocks (about 50 ms) to close a device, on a real server as on
// its dummy driver, and the start-up need not wait for that: the trial device is closed on
// a thread of its own, which the next use of the device waits for (settleProbe). False with
// the reason in t_error when it cannot be opened.
bool probeDevice(int rate, int channels)
{
    const char* name = nullptr;
    if (!deviceName(name))
        return false;
    SDL_AudioSpec want {};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(channels);
    want.samples = blockFrames(rate);
    want.callback = probeCallback;
    SDL_AudioSpec have {};
    SDL_ClearError();
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (!device) {
        t_error = sdlReason();
        return false;
    }
    g.probeClose = std::thread([device] { SDL_CloseAudioDevice(device); });
    return true;
}

// Opens the device at the given format and lets it run; SDL converts if the hardware wants
// another one, so the callback always sees exactly this format. False with the reason in
// t_error when it cannot be opened; no device is open then.
bool openDevice(int rate, int channels)
{
    closeDevice();
    takeDeviceEvents(); // what they say is about devices closed before
    const char* name = nullptr;
    if (!deviceName(name))
        return false;
    SDL_AudioSpec want {};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(channels);
    want.samples = blockFrames(rate);
    want.callback = outputCallback;
    want.userdata = &g;
    SDL_AudioSpec have {};
    g.silentBytes.store(0);
    // The callback does not run before the device is let run below.
    beginClockWrite(&g);
    g.blockBytes.store(0, std::memory_order_relaxed);
    endClockWrite(&g);
    g.openedAt = g.handed.load();
    g.heldBlocks = heldBlocksOf(SDL_GetCurrentAudioDriver());
    g.deviceBytesPerSecond = static_cast<uint64_t>(rate) * static_cast<uint64_t>(channels) * 2;
    SDL_ClearError();
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (!device) {
        t_error = sdlReason();
        return false;
    }
    g.device = device;
    g.deviceRate = rate;
    g.deviceChannels = channels;
    g.idleCloseBytes = static_cast<uint64_t>(kBassIdleCloseSeconds) * static_cast<uint64_t>(rate)
        * static_cast<uint64_t>(channels) * 2;
    // From here on the device runs until it closes: when nothing plays the callback hands it
    // silence. SDL's own pause would write the same silence, and would stop the count of it.
    SDL_PauseAudioDevice(g.device, 0);
    return true;
}

// Whether a stream is to be heard now: output runs and the current stream plays.
bool wantsSound()
{
    const AudioStream* cur = g.current.load();
    return g.started.load() && cur && cur->state() == AudioStream::State::Playing;
}

// Makes sure the device is open at s's format before s is heard. A device that is open at
// another format is closed first, so that no block of s ever goes out at the wrong format.
// False with SDL's reason in t_error when it cannot be opened; no device is open then.
bool openFor(const AudioStream* s)
{
    if (g.device && g.deviceRate == s->rate() && g.deviceChannels == s->channels())
        return true;
    return openDevice(s->rate(), s->channels());
}

// The output device is gone (unplugged, switched off, the sound server ended): SDL says so
// with a device-removed event, or by reporting the device as no longer playing, and from then
// on calls the callback as if it played, so positions would run on in silence. The playing
// stream is paused where the callback left it (what it handed out counts as heard) and the
// device is closed, so that the next play or resume opens the default device anew.
void outputLost()
{
    {
        OutputLock lock;
        clearQueue();
        AudioStream* cur = g.current.load();
        if (cur && cur->state() == AudioStream::State::Playing)
            cur->setState(AudioStream::State::Paused);
    }
    // The close ends the device's thread, which is where SDL announces a failing device; its
    // late announcements are taken off the queue with it.
    closeDevice();
    takeDeviceEvents();
}

// Runs at the start of every engine call, on the UI thread: notices an output device that
// is gone, and closes one that has been idle long enough for everything handed to it to be
// heard. The player's caption tick calls the engine every half second, which bounds how long
// either takes to be noticed.
void tend()
{
    if (!g.initialized)
        return;
    const bool removed = takeDeviceEvents();
    if (!g.device)
        return;
    if (removed || SDL_GetAudioDeviceStatus(g.device) != SDL_AUDIO_PLAYING) {
        outputLost();
        return;
    }
    if (!wantsSound() && g.silentBytes.load() >= g.idleCloseBytes)
        closeDevice();
}

// The stream of a handle, after tend(); null with the reason in t_error.
AudioStream* enter(uint32_t handle)
{
    tend();
    return find(handle);
}

} // namespace

uint32_t BassDiagnosticOpenDevice()
{
    return g.device;
}

uint64_t BassDiagnosticHandedOut(uint32_t handle)
{
    if (!g.initialized || handle == 0)
        return 0;
    std::lock_guard<std::mutex> lock(g.table);
    auto it = g.streams.find(handle);
    return it == g.streams.end() ? 0 : it->second->handedPosition();
}

int BassDiagnosticBlockFrames(int rate)
{
    return blockFrames(rate);
}

void BassDiagnosticSetBlockFrames(int frames)
{
    g_blockFramesOverride.store(frames >= 64 && frames <= 32768 ? frames : 0);
}

int BASS_Init(int device, uint32_t freq, uint32_t /*flags*/, void* /*window*/)
{
    if (g.initialized)
        return fail("the engine is already initialised");
    if (device != -1 && device < 1)
        return fail("There is no sound output device " + std::to_string(device) + ".");
    // SDL would otherwise take SIGINT and SIGTERM for quit events that nobody reads, and
    // the program could no longer be ended by them; the program handles signals itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SDL announces a device that goes away as an event on its event queue. SDL 2.26 starts
    // the queue with its audio part; asked for by name it does not depend on that.
    SDL_ClearError();
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0)
        return fail(sdlReason());
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::string why = sdlReason();
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        return fail(why);
    }
    g.deviceIndex = device;
    // It opens: it is opened again when something plays.
    if (!probeDevice(freq ? static_cast<int>(freq) : 44100, 2)) {
        std::string why = t_error;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        g.deviceIndex = -1;
        return fail(why);
    }
    takeDeviceEvents(); // the devices SDL found as it started
    {
        std::lock_guard<std::mutex> lock(g.table);
        g.initialized = true;
        g.owner = std::this_thread::get_id();
    }
    g.started.store(false);
    g.gain.store(kFullGain);
    return 1;
}

int BASS_Start()
{
    if (!g.initialized)
        return fail("the engine is not initialised");
    tend();
    AudioStream* cur = g.current.load();
    const bool playing = cur && cur->state() == AudioStream::State::Playing;
    const bool heard = g.started.load() || !playing || openFor(cur);
    OutputLock lock;
    if (!heard) {
        // Nothing can be heard: the stream waits, paused where it is, for a resume.
        clearQueue();
        cur->setState(AudioStream::State::Paused);
    }
    g.started.store(true);
    return heard ? 1 : 0;
}

int BASS_Stop()
{
    if (!g.initialized)
        return fail("the engine is not initialised");
    tend();
    OutputLock lock;
    g.started.store(false);
    return 1;
}

int BASS_Free()
{
    if (!g.initialized)
        return fail("the engine is not initialised");
    closeDevice(); // stops the callback before any stream goes away
    g.current.store(nullptr);
    clearQueue(); // the callback is stopped: no lock is needed
    std::unordered_map<uint32_t, std::shared_ptr<AudioStream>> streams;
    {
        // From here on a stream that another thread is opening is not kept.
        std::lock_guard<std::mutex> lock(g.table);
        streams.swap(g.streams);
        g.initialized = false;
        ++g.generation;
    }
    for (auto& entry : streams)
        release(entry.second);
    takeDeviceEvents();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    g.started.store(false);
    g.deviceIndex = -1;
    return 1;
}

uint32_t BASS_StreamCreateFile(bool mem, const char* file, uint64_t offset, uint64_t length, uint32_t /*flags*/)
{
    // Any thread may open a stream; only the UI thread looks at the output device.
    uint64_t generation = 0;
    bool ownerThread = false;
    {
        std::lock_guard<std::mutex> lock(g.table);
        if (!g.initialized)
            return fail("the engine is not initialised");
        generation = g.generation;
        ownerThread = std::this_thread::get_id() == g.owner;
    }
    if (ownerThread)
        tend();
    if (mem || offset != 0 || length != 0)
        return fail("only whole files can be opened");
    if (!file || !*file)
        return fail("no file name");
    std::string why;
    auto s = AudioStream::open(file, why);
    if (!s)
        return fail(why);
    std::unique_lock<std::mutex> lock(g.table);
    if (!g.initialized || g.generation != generation) {
        lock.unlock();
        release(s);
        return fail("the engine was ended while the file was opened");
    }
    // Handles are never reused, so a stale handle cannot reach a newer stream.
    do {
        ++g.lastHandle;
    } while (g.lastHandle == 0 || g.streams.count(g.lastHandle));
    g.streams.emplace(g.lastHandle, std::move(s));
    return g.lastHandle;
}

int BASS_StreamFree(uint32_t handle)
{
    AudioStream* s = enter(handle);
    if (!s)
        return 0;
    {
        // Also waits for a callback that may still be finishing a seam away from s.
        OutputLock lock;
        settleSeam();
        dropQueueFor(s);
        if (g.current.load() == s)
            g.current.store(nullptr);
    }
    std::shared_ptr<AudioStream> gone;
    {
        std::lock_guard<std::mutex> lock(g.table);
        auto it = g.streams.find(handle);
        gone = std::move(it->second);
        g.streams.erase(it);
    }
    release(gone);
    return 1;
}

uint64_t BASS_StreamGetLength(uint32_t handle)
{
    AudioStream* s = enter(handle);
    return s ? s->length() : 0;
}

int BASS_StreamPlay(uint32_t handle, int flush, uint32_t /*flags*/)
{
    AudioStream* s = enter(handle);
    if (!s)
        return 0;
    {
        OutputLock lock;
        settleSeam();
        clearQueue(); // any play ends the queue
        AudioStream* cur = g.current.load();
        if (cur && cur != s)
            cur->setState(AudioStream::State::Stopped); // one stream plays at a time
        g.current.store(s);
    }
    if (flush)
        s->seek(0, g.device);
    // A stream that cannot be heard keeps its state: stopped, or paused.
    if (g.started.load() && !openFor(s))
        return 0;
    s->setState(AudioStream::State::Playing);
    return 1;
}

int BASS_ChannelPause(uint32_t handle)
{
    AudioStream* s = enter(handle);
    if (!s)
        return 0;
    // The device keeps running: what it was handed before plays out, then silence. Nothing
    // handed to it is lost, and a resume goes on with the first sample frame not handed out.
    // A stream that has just passed its seam is no longer playing.
    OutputLock lock;
    settleSeam();
    if (s->state() != AudioStream::State::Playing)
        return fail("the stream is not playing");
    dropQueueFor(s);
    s->setState(AudioStream::State::Paused);
    return 1;
}

int BASS_ChannelResume(uint32_t handle)
{
    AudioStream* s = enter(handle);
    if (!s)
        return 0;
    if (s->state() != AudioStream::State::Paused)
        return fail("the stream is not paused");
    // Only the current stream can be paused: playing another one stops it.
    if (g.started.load() && !openFor(s))
        return 0;
    s->setState(AudioStream::State::Playing);
    return 1;
}

int BASS_ChannelStop(uint32_t handle)
{
    AudioStream* s = enter(handle);
    if (!s)
        return 0;
    OutputLock lock;
    settleSeam();
    dropQueueFor(s);
    s->setState(AudioStream::State::Stopped);
    return 1;
}

uint64_t BASS_ChannelGetPosition(uint32_t handle)
{
    AudioStream* s = enter(handle);
    return s ? heardOf(s).position : 0;
}

int BASS_ChannelSetPosition(uint32_t handle, uint64_t pos)
{
    AudioStream* s = enter(handle);
    if (!s)
        return 0;
    {
        OutputLock lock;
        settleSeam();
        dropQueueFor(s);
    }
    s->seek(pos, g.device);
    return 1;
}

int BASS_ChannelSetNext(uint32_t handle, uint32_t next)
{
    AudioStream* s = enter(handle);
    if (!s)
        return 0;
    if (next == 0) {
        OutputLock lock;
        settleSeam();
        if (g.current.load() == s)
            clearQueue();
        return 1;
    }
    AudioStream* n = find(next);
    if (!n)
        return fail("no such next stream");
    if (n == s)
        return fail("a stream cannot follow itself");
    if (n->rate() != s->rate() || n->channels() != s->channels())
        return fail("the next stream's format (" + std::to_string(n->rate()) + " Hz, "
            + std::to_string(n->channels()) + " channels) differs from the playing stream's ("
            + std::to_string(s->rate()) + " Hz, " + std::to_string(s->channels())
            + " channels): the output would have to be opened again");
    if (n->state() != AudioStream::State::Stopped || n->handedPosition() != 0)
        return fail("the next stream must be stopped at its start");
    // Nothing is decoded here: a stream has its first 200 ms decoded from the moment it
    // opens (and again, by its decoder thread, soon after a seek), long before its seam.
    OutputLock lock;
    settleSeam();
    if (g.current.load() != s || s->state() != AudioStream::State::Playing)
        return fail("the stream is not playing");
    // Handed out to its end: the next block could only begin with silence.
    if (s->handedPosition() >= s->length())
        return fail("the stream has already played to its end");
    g.queued.store(n);
    g.queuedHandle = next;
    return 1;
}

uint32_t BASS_ChannelGetNext(uint32_t handle)
{
    AudioStream* s = enter(handle);
    if (!s)
        return 0;
    OutputLock lock;
    if (g.queued.load() && g.current.load() == s)
        return g.queuedHandle;
    // The output has moved on from s, and the device has not yet played the seam: to the
    // caller the queue still stands.
    if (g.seamFrom.load() == s && heardBytes() < g.seamAt.load())
        return handleOf(g.current.load());
    return 0;
}

uint32_t BASS_ChannelGetPlaying()
{
    if (!g.initialized)
        return fail("the engine is not initialised");
    tend();
    const AudioStream* heard = g.current.load(std::memory_order_acquire);
    {
        // Until the device has played the seam, the stream it left is the one heard.
        OutputLock lock;
        const AudioStream* from = g.seamFrom.load();
        if (from && heardBytes() < g.seamAt.load())
            heard = from;
    }
    return handleOf(heard);
}

uint32_t BASS_ChannelIsActive(uint32_t handle)
{
    AudioStream* s = enter(handle);
    if (!s)
        return BASS_ACTIVE_STOPPED;
    switch (s->state()) {
    case AudioStream::State::Paused:
        return BASS_ACTIVE_PAUSED;
    case AudioStream::State::Playing:
        return heardOf(s).position < s->length() ? BASS_ACTIVE_PLAYING : BASS_ACTIVE_STOPPED;
    case AudioStream::State::Stopped:
        break;
    }
    return BASS_ACTIVE_STOPPED;
}

uint32_t BASS_ChannelGetLevel(uint32_t handle)
{
    AudioStream* s = enter(handle);
    if (!s || !g.started.load())
        return 0;
    // Paused, or stopped before its end: the meter rests. A stream that played out, at a seam
    // too, is measured until its last block has been heard.
    const AudioStream::State state = s->state();
    if (state == AudioStream::State::Paused
        || (state == AudioStream::State::Stopped && s->handedPosition() < s->length()))
        return 0;
    return heardOf(s).level;
}

int BASS_ChannelGetAttributes(uint32_t handle, int* freq, int* volume, int* pan)
{
    AudioStream* s = enter(handle);
    if (!s)
        return 0;
    if (freq)
        *freq = s->rate();
    if (volume)
        *volume = s->volume();
    if (pan)
        *pan = 0;
    return 1;
}

int BASS_ChannelSetAttributes(uint32_t handle, int freq, int volume, int pan)
{
    AudioStream* s = enter(handle);
    if (!s)
        return 0;
    if (freq != -1 && freq != s->rate())
        return fail("the rate cannot change");
    if (volume != -1 && (volume < 0 || volume > 100))
        return fail("the volume is out of range");
    if (pan != -1 && pan != 0)
        return fail("the pan cannot change");
    if (volume != -1)
        s->setVolume(volume);
    return 1;
}

int BASS_SetVolume(float volume)
{
    if (!g.initialized)
        return fail("the engine is not initialised");
    tend();
    // Written so that a value that is not a number fails too.
    if (!(volume >= 0.0f && volume <= 1.0f))
        return fail("the volume is out of range");
    // Under the device's lock: the block in the making keeps the volume it began with,
    // every later one has this one.
    OutputLock lock;
    g.gain.store(static_cast<int>(std::lround(volume * kFullGain)), std::memory_order_relaxed);
    return 1;
}

float BASS_GetVolume()
{
    if (!g.initialized) {
        fail("the engine is not initialised");
        return -1.0f;
    }
    tend();
    return static_cast<float>(g.gain.load(std::memory_order_relaxed)) / kFullGain;
}

int BASS_ChannelGetInfo(uint32_t handle, BASS_CHANNELINFO* info)
{
    AudioStream* s = enter(handle);
    if (!s)
        return 0;
    if (!info)
        return fail("no place for the information");
    const SourceFormat& f = s->source();
    info->freq = static_cast<uint32_t>(s->rate());
    info->chans = static_cast<uint32_t>(s->channels());
    info->origchans = static_cast<uint32_t>(f.channels);
    info->origres = static_cast<uint32_t>(f.bits) | (f.floating ? BASS_ORIGRES_FLOAT : 0);
    info->bitrate = f.kbps;
    info->codec = f.codec;
    return 1;
}

double BASS_ChannelBytes2Seconds(uint32_t handle, uint64_t bytes)
{
    AudioStream* s = enter(handle);
    if (!s)
        return 0.0;
    return static_cast<double>(bytes) / (static_cast<double>(s->rate()) * static_cast<double>(s->frameBytes()));
}

const char* BASS_ErrorText()
{
    return t_error.c_str();
}
