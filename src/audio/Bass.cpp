#include "Bass.h"

#include "AudioStream.h"

#include <SDL.h>

#include <atomic>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

// The one engine. Everything in it belongs to the UI thread, except `current` and `queued`,
// which the output callback reads and, at a seam, changes: `queued` becomes `current`. Both
// change only while the device is closed or locked, by the UI thread or by the callback.
struct Engine {
    bool initialized = false;
    bool started = false;
    int deviceIndex = -1; // -1: SDL's default output device
    SDL_AudioDeviceID device = 0;
    int deviceRate = 0;
    int deviceChannels = 0;
    std::atomic<AudioStream*> current { nullptr }; // the stream the output plays (the one played last)
    // The stream that follows `current` without a gap when `current` has handed out its
    // last byte (BASS_ChannelSetNext), and its handle; null when nothing is queued.
    std::atomic<AudioStream*> queued { nullptr };
    uint32_t queuedHandle = 0;
    std::unordered_map<uint32_t, std::unique_ptr<AudioStream>> streams;
    uint32_t lastHandle = 0;
    std::string error;
};

Engine g;

int fail(std::string why)
{
    g.error = std::move(why);
    return 0;
}

// SDL calls this with the device locked, so it never runs while the UI thread holds the
// lock (OutputLock).
void SDLCALL outputCallback(void* userdata, Uint8* out, int len)
{
    auto* e = static_cast<Engine*>(userdata);
    const size_t bytes = static_cast<size_t>(len);
    AudioStream* s = e->current.load(std::memory_order_acquire);
    if (!s) {
        std::memset(out, 0, bytes);
        return;
    }
    AudioStream* next = e->queued.load(std::memory_order_acquire);
    if (!next || s->state() != AudioStream::State::Playing || !s->endsWithin(bytes)) {
        s->render(out, bytes);
        return;
    }
    // The seam: the last of `s` and the first of `next` go out in this one block. `next`
    // plays before the last byte of `s` is handed out, so whoever sees the position of `s`
    // at its length also sees `next` playing.
    next->setState(AudioStream::State::Playing);
    e->queued.store(nullptr, std::memory_order_release);
    e->current.store(next, std::memory_order_release);
    const size_t n = s->render(out, bytes);
    s->setState(AudioStream::State::Stopped);
    next->render(out + n, bytes - n);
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

// Drops the queue when s is the playing stream or the queued one. The caller holds an
// OutputLock; once the queue is empty the callback changes no stream's state.
// Empties the queue; the caller holds the output lock (or the device is closed).
void clearQueue()
{
    g.queued.store(nullptr);
    g.queuedHandle = 0;
}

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

void closeDevice()
{
    if (!g.device)
        return;
    SDL_CloseAudioDevice(g.device);
    g.device = 0;
}

// Opens the device at the given format; SDL converts if the hardware wants another one, so
// the callback always sees exactly this format.
bool openDevice(int rate, int channels)
{
    closeDevice();
    const char* name = nullptr;
    if (g.deviceIndex >= 1) {
        if (g.deviceIndex <= SDL_GetNumAudioDevices(0))
            name = SDL_GetAudioDeviceName(g.deviceIndex - 1, 0);
        if (!name) {
            g.error = std::string("no output device ") + std::to_string(g.deviceIndex) + ": " + SDL_GetError();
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
    g.device = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (!g.device) {
        g.error = std::string("cannot open audio output: ") + SDL_GetError();
        return false;
    }
    g.deviceRate = rate;
    g.deviceChannels = channels;
    return true;
}

// The device is open exactly while the engine is started and its current stream plays, at
// that stream's format; otherwise it is closed. A device left open while nothing plays
// would have SDL's audio thread wake some ninety times a second to write silence, and keep
// the sound server from letting the hardware rest. False when the device cannot be opened.
bool updateOutput()
{
    const AudioStream* cur = g.current.load();
    const bool run = g.started && cur && cur->state() == AudioStream::State::Playing;
    if (!run) {
        closeDevice();
        return true;
    }
    if (!g.device || g.deviceRate != cur->rate() || g.deviceChannels != cur->channels()) {
        if (!openDevice(cur->rate(), cur->channels()))
            return false;
    }
    SDL_PauseAudioDevice(g.device, 0);
    return true;
}

void bind(AudioStream* s)
{
    if (g.current.load() == s)
        return;
    OutputLock lock;
    g.current.store(s);
}

} // namespace

int BASS_Init(int device, uint32_t freq, uint32_t /*flags*/, void* /*window*/)
{
    if (g.initialized)
        return fail("the engine is already initialised");
    if (device != -1 && device < 1)
        return fail("no such device");
    // SDL would otherwise take SIGINT and SIGTERM for quit events that nobody reads, and
    // the program could no longer be ended by them; the program handles signals itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return fail(std::string("cannot initialise SDL audio: ") + SDL_GetError());
    g.deviceIndex = device;
    if (!openDevice(freq ? static_cast<int>(freq) : 44100, 2)) {
        std::string why = g.error;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        g.deviceIndex = -1;
        return fail(why);
    }
    closeDevice(); // it opened: open again when something plays
    g.initialized = true;
    g.started = false;
    return 1;
}

int BASS_Start()
{
    if (!g.initialized)
        return fail("the engine is not initialised");
    g.started = true;
    updateOutput();
    return 1;
}

int BASS_Stop()
{
    if (!g.initialized)
        return fail("the engine is not initialised");
    g.started = false;
    updateOutput();
    return 1;
}

int BASS_Free()
{
    if (!g.initialized)
        return fail("the engine is not initialised");
    closeDevice(); // stops the callback before any stream goes away
    g.current.store(nullptr);
    clearQueue(); // the callback is stopped: no lock is needed
    g.streams.clear();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g.initialized = false;
    g.started = false;
    g.deviceIndex = -1;
    g.deviceRate = g.deviceChannels = 0;
    return 1;
}

uint32_t BASS_StreamCreateFile(bool mem, const char* file, uint64_t offset, uint64_t length, uint32_t /*flags*/)
{
    if (!g.initialized)
        return fail("the engine is not initialised");
    if (mem || offset != 0 || length != 0)
        return fail("only whole files can be opened");
    if (!file || !*file)
        return fail("no file name");
    std::string why;
    auto s = AudioStream::open(file, why);
    if (!s)
        return fail(why);
    // Handles are never reused, so a stale handle cannot reach a newer stream.
    do {
        ++g.lastHandle;
    } while (g.lastHandle == 0 || g.streams.count(g.lastHandle));
    g.streams.emplace(g.lastHandle, std::move(s));
    return g.lastHandle;
}

int BASS_StreamFree(uint32_t handle)
{
    AudioStream* s = find(handle);
    if (!s)
        return 0;
    {
        // Also waits for a callback that may still be finishing a seam away from s.
        OutputLock lock;
        dropQueueFor(s);
        if (g.current.load() == s)
            g.current.store(nullptr);
    }
    updateOutput();
    g.streams.erase(handle);
    return 1;
}

uint64_t BASS_StreamGetLength(uint32_t handle)
{
    AudioStream* s = find(handle);
    return s ? s->length() : 0;
}

int BASS_StreamPlay(uint32_t handle, int flush, uint32_t /*flags*/)
{
    AudioStream* s = find(handle);
    if (!s)
        return 0;
    {
        OutputLock lock;
        clearQueue(); // any play ends the queue
    }
    if (flush)
        s->seek(0, g.device);
    AudioStream* cur = g.current.load();
    if (cur && cur != s)
        cur->setState(AudioStream::State::Stopped); // one stream plays at a time
    bind(s);
    s->prefill();
    s->setState(AudioStream::State::Playing);
    if (!updateOutput()) {
        s->setState(AudioStream::State::Stopped);
        return 0;
    }
    return 1;
}

int BASS_ChannelPause(uint32_t handle)
{
    AudioStream* s = find(handle);
    if (!s)
        return 0;
    {
        // A stream that has just passed its seam is no longer playing.
        OutputLock lock;
        if (s->state() != AudioStream::State::Playing)
            return fail("the stream is not playing");
        dropQueueFor(s);
        s->setState(AudioStream::State::Paused);
    }
    updateOutput();
    return 1;
}

int BASS_ChannelResume(uint32_t handle)
{
    AudioStream* s = find(handle);
    if (!s)
        return 0;
    if (s->state() != AudioStream::State::Paused)
        return fail("the stream is not paused");
    s->prefill();
    s->setState(AudioStream::State::Playing);
    if (!updateOutput()) {
        s->setState(AudioStream::State::Paused);
        return 0;
    }
    return 1;
}

int BASS_ChannelStop(uint32_t handle)
{
    AudioStream* s = find(handle);
    if (!s)
        return 0;
    {
        OutputLock lock;
        dropQueueFor(s);
        s->setState(AudioStream::State::Stopped);
    }
    updateOutput();
    return 1;
}

uint64_t BASS_ChannelGetPosition(uint32_t handle)
{
    AudioStream* s = find(handle);
    return s ? s->position() : 0;
}

int BASS_ChannelSetPosition(uint32_t handle, uint64_t pos)
{
    AudioStream* s = find(handle);
    if (!s)
        return 0;
    {
        OutputLock lock;
        dropQueueFor(s);
    }
    s->seek(pos, g.device);
    if (s->state() == AudioStream::State::Playing)
        s->prefill();
    return 1;
}

int BASS_ChannelSetNext(uint32_t handle, uint32_t next)
{
    AudioStream* s = find(handle);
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
    // Its first block is decoded here, on the caller's thread, so that the seam finds it
    // ready even if the machine's load holds the stream's decoder thread back.
    n->prefill();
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
    AudioStream* s = find(handle);
    if (!s)
        return 0;
    OutputLock lock;
    return g.queued.load() && g.current.load() == s ? g.queuedHandle : 0;
}

uint32_t BASS_ChannelIsActive(uint32_t handle)
{
    AudioStream* s = find(handle);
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
    AudioStream* s = find(handle);
    if (!s || !g.started || s != g.current.load() || s->state() != AudioStream::State::Playing)
        return 0;
    return s->level();
}

int BASS_ChannelGetAttributes(uint32_t handle, int* freq, int* volume, int* pan)
{
    AudioStream* s = find(handle);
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
    AudioStream* s = find(handle);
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

double BASS_ChannelBytes2Seconds(uint32_t handle, uint64_t bytes)
{
    AudioStream* s = find(handle);
    if (!s)
        return 0.0;
    return static_cast<double>(bytes) / (static_cast<double>(s->rate()) * static_cast<double>(s->frameBytes()));
}

const char* BASS_ErrorText()
{
    return g.error.c_str();
}
