#include "Bass.h"

#include "AudioStream.h"
#include "BassDiagnostics.h"

#include <SDL.h>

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
// seam `queued` becomes `current`), `gain` and `silentBytes`; and the table of streams, which a
// thread that opens a stream adds to. `current`, `queued` and `started` change only while the
// device is closed or locked, by the UI thread or by the callback. `streams`, `lastHandle`,
// `generation`, `owner` and the writes of `initialized` are guarded by `table`; the UI
// thread, the only one that removes streams or changes `initialized`, reads `initialized`
// freely.
struct Engine {
    bool initialized = false;
    std::thread::id owner; // the thread that called BASS_Init
    uint64_t generation = 0; // raised by every BASS_Free: a stream opened across it is not kept
    std::atomic<bool> started { false }; // false: BASS_Stop holds all output
    int deviceIndex = -1; // -1: SDL's default output device
    SDL_AudioDeviceID device = 0;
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
    std::mutex table;
    std::unordered_map<uint32_t, std::shared_ptr<AudioStream>> streams;
    uint32_t lastHandle = 0;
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
// current one and the start of the queued one. Returns the bytes of stream sound at the
// start of out; the rest is silence.
size_t renderStreams(Engine* e, uint8_t* out, size_t bytes)
{
    AudioStream* s = e->current.load(std::memory_order_acquire);
    if (!s) {
        std::memset(out, 0, bytes);
        return 0;
    }
    AudioStream* next = e->queued.load(std::memory_order_acquire);
    if (!next || s->state() != AudioStream::State::Playing || !s->endsWithin(bytes))
        return s->render(out, bytes);
    // The seam: the last of `s` and the first of `next` go out in this one block. `next`
    // plays before the last byte of `s` is handed out, so whoever sees the position of `s`
    // at its length also sees `next` playing.
    next->setState(AudioStream::State::Playing);
    e->queued.store(nullptr, std::memory_order_release);
    e->current.store(next, std::memory_order_release);
    const size_t n = s->render(out, bytes);
    s->setState(AudioStream::State::Stopped);
    return n + next->render(out + n, bytes - n);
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
    const size_t bytes = static_cast<size_t>(len);
    size_t sound = 0;
    if (e->started.load(std::memory_order_acquire))
        sound = renderStreams(e, out, bytes);
    else
        std::memset(out, 0, bytes);
    // After the streams' own volumes and their levels; the rest of the block is silence.
    applyGain(out, sound, e->gain.load(std::memory_order_relaxed));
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

// About 10 ms of audio per output block, as a power of two: the level follows the sound
// as closely as the player's meter polls it.
Uint16 blockFrames(int rate)
{
    Uint16 frames = 64;
    while (frames < 4096 && frames * 100 < rate)
        frames *= 2;
    return frames;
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

void closeDevice()
{
    if (!g.device)
        return;
    SDL_CloseAudioDevice(g.device);
    g.device = 0;
    g.deviceRate = g.deviceChannels = 0;
}

// Opens the device at the given format and lets it run; SDL converts if the hardware wants
// another one, so the callback always sees exactly this format. False with the reason in
// t_error when it cannot be opened; no device is open then.
bool openDevice(int rate, int channels)
{
    closeDevice();
    takeDeviceEvents(); // what they say is about devices closed before
    const char* name = nullptr;
    if (g.deviceIndex >= 1) {
        SDL_ClearError();
        if (g.deviceIndex <= SDL_GetNumAudioDevices(0))
            name = SDL_GetAudioDeviceName(g.deviceIndex - 1, 0);
        if (!name) {
            t_error = "There is no sound output device " + std::to_string(g.deviceIndex) + ".";
            return false;
        }
    }
    SDL_AudioSpec want {};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(channels);
    want.samples = blockFrames(rate);
    want.callback = outputCallback;
    want.userdata = &g;
    SDL_AudioSpec have {};
    g.silentBytes.store(0);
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
    if (!openDevice(freq ? static_cast<int>(freq) : 44100, 2)) {
        std::string why = t_error;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        g.deviceIndex = -1;
        return fail(why);
    }
    closeDevice(); // it opened: open again when something plays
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
    dropQueueFor(s);
    s->setState(AudioStream::State::Stopped);
    return 1;
}

uint64_t BASS_ChannelGetPosition(uint32_t handle)
{
    AudioStream* s = enter(handle);
    return s ? s->position() : 0;
}

int BASS_ChannelSetPosition(uint32_t handle, uint64_t pos)
{
    AudioStream* s = enter(handle);
    if (!s)
        return 0;
    {
        OutputLock lock;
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
    if (n->state() != AudioStream::State::Stopped || n->position() != 0)
        return fail("the next stream must be stopped at its start");
    // Nothing is decoded here: a stream has its first 200 ms decoded from the moment it
    // opens (and again, by its decoder thread, soon after a seek), long before its seam.
    OutputLock lock;
    if (g.current.load() != s || s->state() != AudioStream::State::Playing)
        return fail("the stream is not playing");
    if (s->position() >= s->length())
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
    return g.queued.load() && g.current.load() == s ? g.queuedHandle : 0;
}

uint32_t BASS_ChannelGetPlaying()
{
    if (!g.initialized)
        return fail("the engine is not initialised");
    tend();
    const AudioStream* cur = g.current.load(std::memory_order_acquire);
    if (!cur)
        return 0;
    // A handful of streams at most: the player's current one and its next.
    std::lock_guard<std::mutex> lock(g.table);
    for (const auto& [handle, stream] : g.streams)
        if (stream.get() == cur)
            return handle;
    return 0;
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
        return s->position() < s->length() ? BASS_ACTIVE_PLAYING : BASS_ACTIVE_STOPPED;
    case AudioStream::State::Stopped:
        break;
    }
    return BASS_ACTIVE_STOPPED;
}

uint32_t BASS_ChannelGetLevel(uint32_t handle)
{
    AudioStream* s = enter(handle);
    if (!s || !g.started.load() || s != g.current.load() || s->state() != AudioStream::State::Playing)
        return 0;
    return s->level();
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
