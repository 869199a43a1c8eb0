#include "Bass.h"

#include "AudioStream.h"
#include "BassDiagnostics.h"
#include "PulseOutput.h"
#include "SdlOutput.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace {

// The output volume's gain on the samples is kept in steps of 1/kFullGain: a sample times at
// most kFullGain stays far inside an int.
constexpr int kFullGain = 32768;

// The one engine. Everything in it belongs to the UI thread (the one that called BASS_Init),
// except what the output's thread reads or writes through the render function: `started`,
// `current` and `queued` (at a seam `queued` becomes `current`), `gain`, `handed` and the
// seam; the output volume and mute, which the server output's thread reports as the desktop's
// mixer sets them (`volume`, `muted`, under `mixerLock` the caller's `mixerProc`); and the table
// of streams, which a thread that opens a stream adds to. `current`,
// `queued` and `started` change only while the output is closed or locked, by the UI thread
// or by the render function. `streams`, `lastHandle`, `generation`, `owner` and the writes of
// `initialized` are guarded by `table`; the UI thread, the only one that removes streams or
// changes `initialized`, reads `initialized` freely.
//
// What is heard: the render function counts every byte it hands to the device (`handed`, the
// device count, over every device since BASS_Init) and notes in each stream's heard record at
// which count each piece of its sound went out. The output says which count its device has
// played by now (Output::heardBytes: SdlOutput reckons it from SDL's block and the moments of
// its callbacks, PulseOutput takes it from the server's timing); each stream maps that count
// to its own position and level.
struct Engine {
    bool initialized = false;
    std::thread::id owner; // the thread that called BASS_Init
    uint64_t generation = 0; // raised by every BASS_Free: a stream opened across it is not kept
    std::atomic<bool> started { false }; // false: BASS_Stop holds all output
    // The output: PulseOutput where the desktop's sound goes through a PulseAudio server that
    // answers, SdlOutput everywhere else. Made by BASS_Init, ended by BASS_Free.
    std::unique_ptr<Output> output;
    std::atomic<bool> outputAppliesVolume { false };
    std::atomic<AudioStream*> current { nullptr }; // the stream the output plays (the one played last)
    // The stream that follows `current` without a gap when `current` has handed out its
    // last byte (BASS_ChannelSetNext), and its handle; null when nothing is queued.
    std::atomic<AudioStream*> queued { nullptr };
    uint32_t queuedHandle = 0;
    // The output volume (BASS_SetVolume) on the mixer's scale, kOutputVolumeNorm for 100 %,
    // and the output's mute (BASS_SetMute), as set or as the desktop's mixer set them since.
    std::atomic<uint32_t> volume { kOutputVolumeNorm };
    std::atomic<bool> muted { false };
    // Their gain on the samples where the engine applies it (SDL), in steps of 1/kFullGain;
    // kFullGain leaves the samples alone.
    std::atomic<int> gain { kFullGain };
    // Told when the mixer changed the volume or the mute (BASS_SetMixerProc).
    std::mutex mixerLock;
    BASS_MIXERPROC mixerProc = nullptr;
    void* mixerUser = nullptr;
    // Every byte handed to a device since BASS_Init; only the render function writes it while
    // a device is open, and a command that takes back what the device held (the output locked).
    std::atomic<uint64_t> handed { 0 };
    // The last seam the render function passed until it is heard: the stream it left and the
    // device count before the first byte of the one it moved on to.
    std::atomic<AudioStream*> seamFrom { nullptr };
    std::atomic<uint64_t> seamAt { 0 };
    std::mutex table;
    std::unordered_map<uint32_t, std::shared_ptr<AudioStream>> streams;
    uint32_t lastHandle = 0;
};

Engine g;

// Set by the engine's tests: the next BASS_Init plays through SDL even where a sound server
// answers.
std::atomic<bool> g_sdlOnly { false };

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

Output* out()
{
    return g.output.get();
}

// The streams' part of an output block: the current stream, and at a seam the end of the
// current one and the start of the queued one. at is `handed` before out[0]. Returns the
// bytes of stream sound at the start of out; the rest is silence. A seam is noted in
// seamFrom and seamAt.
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
    auto* pcm = reinterpret_cast<int16_t*>(out); // the outputs' buffers are aligned for any sample type
    const size_t samples = bytes / 2;
    for (size_t i = 0; i < samples; ++i)
        pcm[i] = static_cast<int16_t>(pcm[i] * gain / kFullGain);
}

// The output's thread, with the output locked (so never while a command holds it): the next
// block. While output is held (BASS_Stop) it hands out silence and no stream moves.
size_t renderBlock(uint8_t* out, size_t bytes, bool soundOnly, uint64_t& at)
{
    Engine* e = &g;
    at = e->handed.load(std::memory_order_relaxed);
    size_t sound = 0;
    if (e->started.load(std::memory_order_acquire))
        sound = renderStreams(e, out, bytes, at);
    else
        std::memset(out, 0, bytes);
    // After the streams' own volumes and their levels; the rest of the block is silence.
    if (!e->outputAppliesVolume.load(std::memory_order_relaxed))
        applyGain(out, sound, e->gain.load(std::memory_order_relaxed));
    e->handed.store(at + (soundOnly ? sound : bytes), std::memory_order_release);
    return sound;
}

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
    g.seamFrom.store(nullptr, std::memory_order_relaxed);
}

// Drops the queue when s is the playing stream or the queued one. The caller holds an
// OutputLock; once the queue is empty the render function changes no stream's state.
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
// (1,024 frames at 44.1 and 48 kHz). On SDL every block wakes the audio thread and the sound
// server, so the larger the lighter; but SDL cannot take back what it was handed, and a real
// device holds two blocks (SDL's and the sound server's, which SDL sizes from it), so this is
// what keeps a pause, a stop or a seek heard within 50 ms. On the server output a block is
// the grain of the heard records (positions and levels), written many at a time.
int blockFrames(int rate)
{
    if (const int frames = g_blockFramesOverride.load())
        return frames;
    int frames = 64;
    while (frames < 8192 && frames * 2 * 40 <= rate)
        frames *= 2;
    return frames;
}

// The device count that the device has played by now. With no device open, everything handed
// out has been played (a close lets SDL's thread drain the device; the server output takes
// back what it held first).
uint64_t heardBytes()
{
    const uint64_t handed = g.handed.load(std::memory_order_acquire);
    Output* o = out();
    if (!o || !o->isOpen())
        return handed;
    return o->heardBytes(handed);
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

// Everything handed out from device count `to` on was dropped unheard (the server output took
// it back, or went away): the streams go back to where their sound stopped, so that nothing is
// lost and nothing is heard twice. A seam not heard yet is undone: the earlier stream is the
// current one again, in the state the later one had, and the later one waits in the queue at
// its start. `moved`, a stream the caller moves elsewhere at once, is left alone. The caller
// holds the output lock once, or no device is open.
void rewindTo(uint64_t to, const AudioStream* moved = nullptr)
{
    if (to >= g.handed.load())
        return;
    AudioStream* from = g.seamFrom.load();
    AudioStream* cur = g.current.load();
    if (from && to < g.seamAt.load()) {
        const AudioStream::State state = cur ? cur->state() : AudioStream::State::Playing;
        from->seek(from->heardAt(to).position, out());
        from->setState(state);
        g.seamFrom.store(nullptr);
        g.current.store(from);
        if (cur) {
            cur->setState(AudioStream::State::Stopped);
            cur->seek(0, out());
            g.queued.store(cur);
            g.queuedHandle = handleOf(cur);
        }
    } else {
        settleSeam();
        if (cur && cur != moved) {
            const uint64_t pos = cur->heardAt(to).position;
            if (pos != cur->handedPosition())
                cur->seek(pos, out());
        }
    }
    g.handed.store(to, std::memory_order_release);
}

// Takes back what the device holds and has not played, where the output can: a stop, a seek,
// another stream or a new volume is then heard at once. `moved` as for rewindTo: the caller
// seeks it before it lets go of the lock, so that the output never hands out a moment of the
// place in between. The caller holds the output lock once.
void takeBack(const AudioStream* moved = nullptr)
{
    Output* o = out();
    if (!o || !o->isOpen() || !o->takesBack())
        return;
    uint64_t to = 0;
    if (!o->discard(to))
        return;
    rewindTo(to, moved);
    o->wake();
}

// What a command finds of a seam the output has passed. Where the device can take back what
// it holds and has not played the seam yet (the server holds up to half a second), the seam is
// undone: the earlier stream, still the one heard, is the current one again, so that a pause,
// a stop or a seek of it acts on it and not on a stream that has already played out. Anywhere
// else the seam is taken as heard (settleSeam). The caller holds the output lock once.
void meetSeam()
{
    Output* o = out();
    if (g.seamFrom.load() && o && o->isOpen() && o->takesBack() && heardBytes() < g.seamAt.load())
        takeBack();
    settleSeam();
}

// A stream plays (again): the device may have been held or waiting for sound.
void letPlay()
{
    Output* o = out();
    if (o && o->isOpen()) {
        o->hold(false);
        o->wake();
    }
}

// The server output's stream closes, and what the server still held goes with it: the
// streams move back to what was heard.
void closeServerStream()
{
    const uint64_t heard = heardBytes();
    out()->close();
    rewindTo(heard);
}

void closeDevice()
{
    Output* o = out();
    if (!o || !o->isOpen()) {
        settleSeam();
        return;
    }
    if (o->takesBack()) {
        closeServerStream();
    } else {
        // SDL's thread lets the device play what it holds before the close returns:
        // everything handed out has been heard, a seam too.
        o->close();
    }
    settleSeam();
}

// Opens the device at the given format and lets it run; the render function always sees
// exactly this format (SDL and the server convert if the hardware wants another one). False
// with the reason in t_error when it cannot be opened; no device is open then.
bool openDevice(int rate, int channels)
{
    closeDevice();
    std::string why;
    if (!out()->open(rate, channels, blockFrames(rate), g.handed.load(), why))
        return fail(why);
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
// False with the reason in t_error when it cannot be opened; no device is open then.
bool openFor(const AudioStream* s)
{
    Output* o = out();
    if (o->isOpen() && o->rate() == s->rate() && o->channels() == s->channels())
        return true;
    return openDevice(s->rate(), s->channels());
}

// The output device is gone (unplugged, switched off, the sound server ended): SDL says so
// with a device-removed event, or by reporting the device as no longer playing, and from then
// on calls the callback as if it played, so positions would run on in silence; the server's
// connection or stream fails. The playing stream is paused where the sound stopped (on SDL
// where the callback left it: what it handed out counts as heard) and the device is closed,
// so that the next play or resume opens the default device anew.
void outputLost()
{
    Output* o = out();
    if (o->takesBack())
        closeServerStream();
    {
        OutputLock lock(o);
        clearQueue();
        AudioStream* cur = g.current.load();
        if (cur && cur->state() == AudioStream::State::Playing)
            cur->setState(AudioStream::State::Paused);
    }
    closeDevice();
}

// Runs at the start of every engine call, on the UI thread: notices an output device that
// is gone, and closes one that has been idle long enough for everything handed to it to be
// heard. The player's caption tick calls the engine every half second, which bounds how long
// either takes to be noticed.
void tend()
{
    if (!g.initialized)
        return;
    Output* o = out();
    if (o->lost()) {
        outputLost();
        return;
    }
    if (o->isOpen() && !wantsSound() && o->idle(g.handed.load()))
        closeDevice();
}

// The stream of a handle, after tend(); null with the reason in t_error.
AudioStream* enter(uint32_t handle)
{
    tend();
    return find(handle);
}

// The samples' gain for an output volume and mute: the cube of the volume's fraction, as a
// desktop's mixer scales a stream (PulseAudio's pa_sw_volume_to_linear), in steps of
// 1/kFullGain, never above full.
int gainOf(uint32_t volume, bool muted)
{
    if (muted)
        return 0;
    const double fraction = std::min(1.0, static_cast<double>(volume) / kOutputVolumeNorm);
    return static_cast<int>(std::lround(fraction * fraction * fraction * kFullGain));
}

// The output's thread: the desktop's mixer set the engine's stream to this volume and mute.
void mixerReport(uint32_t volume, bool muted)
{
    g.volume.store(volume);
    g.muted.store(muted);
    g.gain.store(gainOf(volume, muted), std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(g.mixerLock);
    if (g.mixerProc)
        g.mixerProc(g.mixerUser);
}

// Hands the output volume and mute to the output (or, on SDL, to the render function).
void applyVolume()
{
    OutputLock lock(out());
    const uint32_t volume = g.volume.load();
    const bool muted = g.muted.load();
    g.gain.store(gainOf(volume, muted), std::memory_order_relaxed);
    out()->setVolume(volume, muted);
}

// SDL_AUDIODRIVER's driver names, in lower case and in order; none when it is unset.
std::vector<std::string> namedDrivers()
{
    std::vector<std::string> names;
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    std::string all = driver ? driver : "";
    for (char& c : all)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t at = 0;
    while (at <= all.size() && !all.empty()) {
        const size_t comma = std::min(all.find(',', at), all.size());
        if (comma > at)
            names.push_back(all.substr(at, comma - at));
        at = comma + 1;
    }
    return names;
}

// SDL's drivers that speak to the desktop's sound server (PipeWire's too, whose pipewire-pulse
// is the server the engine's own output speaks to).
bool isServerDriver(const std::string& name)
{
    return name == "pulseaudio" || name == "pulse" || name == "pipewire";
}

// Whether the desktop's sound goes through a PulseAudio server (PipeWire's pipewire-pulse
// too): SDL_AUDIODRIVER is unset or names SDL's driver for one first.
bool throughServer()
{
    if (g_sdlOnly.load())
        return false;
    const std::vector<std::string> names = namedDrivers();
    return names.empty() || isServerDriver(names.front());
}

// The drivers SDL_AUDIODRIVER names after the server's, comma-separated: where the user wants
// sound to go when the server does not answer. Empty when it names none.
std::string otherDrivers()
{
    std::string others;
    for (const std::string& name : namedDrivers())
        if (!isServerDriver(name))
            others += (others.empty() ? "" : ",") + name;
    return others;
}

bool isSocket(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Whether this desktop has a sound server, whether or not it answers now: SDL_AUDIODRIVER
// names its driver, PULSE_SERVER names it, or its socket stands where libpulse looks for it
// (a server that is stopped, or killed and about to be started again, leaves it there).
bool serverExpected()
{
    for (const std::string& name : namedDrivers())
        if (isServerDriver(name))
            return true;
    const char* address = std::getenv("PULSE_SERVER");
    if (address && *address)
        return true;
    const char* runtime = std::getenv("PULSE_RUNTIME_PATH");
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return isSocket(std::string(runtime) + "/native");
    return (xdg && *xdg && isSocket(std::string(xdg) + "/pulse/native")) || isSocket("/var/run/pulse/native");
}

// How long BASS_Init waits for a server that nothing says is there: one that is up answers
// within milliseconds, and a refusal comes at once.
constexpr int kStartAnswerMs = 500;

// The server output, where the desktop's sound goes through a server: null where SDL is to
// play instead. A server that is there but does not answer yet (not up, stopped) is the
// output all the same, met at the first play; it is not waited for here. A server that is
// silent or not there gives way to SDL only where SDL_AUDIODRIVER names drivers after it, or
// where nothing says the desktop has one.
std::unique_ptr<Output> serverOutput(std::string& why)
{
    auto server = std::make_unique<PulseOutput>(renderBlock, mixerReport);
    if (!server->start(why))
        return nullptr;
    const bool others = !otherDrivers().empty();
    if (!others && serverExpected())
        return server;
    switch (server->answer(kStartAnswerMs, why)) {
    case PulseOutput::Answer::Ready:
        return server;
    case PulseOutput::Answer::Silent:
        if (!others)
            return server;
        break;
    case PulseOutput::Answer::Refused:
        break;
    }
    return nullptr;
}

} // namespace

uint32_t BassDiagnosticOpenDevice()
{
    return g.output && g.output->isOpen() ? g.output->deviceId() : 0;
}

void BassDiagnosticUseSdlOutput(bool sdlOnly)
{
    g_sdlOnly.store(sdlOnly);
}

bool BassDiagnosticServerOutput()
{
    return g.output && g.output->takesBack();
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
    (void)freq; // streams play at their own rates, and the device opens at theirs
    g.volume.store(kOutputVolumeNorm);
    g.muted.store(false);
    g.gain.store(kFullGain);
    std::unique_ptr<Output> output;
    std::string why;
    // The server output where the desktop's sound goes through a server; otherwise SDL, whose
    // reason is the one shown when no driver of it can be used. A server that did not answer
    // is kept from SDL: its drivers for it would wait on it without a limit.
    if (device == -1 && throughServer())
        output = serverOutput(why);
    if (!output) {
        auto sdl = std::make_unique<SdlOutput>(device, renderBlock);
        if (!sdl->start(throughServer() ? otherDrivers() : std::string(), why))
            return fail(why);
        output = std::move(sdl);
    }
    g.outputAppliesVolume.store(output->appliesVolume());
    output->setVolume(kOutputVolumeNorm, false);
    AudioStream::setFedHook(output->takesBack() ? PulseOutput::fed : nullptr);
    {
        std::lock_guard<std::mutex> lock(g.table);
        g.output = std::move(output);
        g.initialized = true;
        g.owner = std::this_thread::get_id();
    }
    g.started.store(false);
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
    {
        OutputLock lock(out());
        if (!heard) {
            // Nothing can be heard: the stream waits, paused where it is, for a resume.
            clearQueue();
            cur->setState(AudioStream::State::Paused);
        }
        g.started.store(true);
    }
    letPlay();
    return heard ? 1 : 0;
}

int BASS_Stop()
{
    if (!g.initialized)
        return fail("the engine is not initialised");
    tend();
    OutputLock lock(out());
    g.started.store(false);
    return 1;
}

int BASS_Free()
{
    if (!g.initialized)
        return fail("the engine is not initialised");
    closeDevice(); // stops the output's thread before any stream goes away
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
    AudioStream::setFedHook(nullptr);
    g.output.reset(); // SDL's audio ends, or the server's connection
    g.started.store(false);
    {
        // The output's thread has ended: nobody is told of the mixer any more.
        std::lock_guard<std::mutex> lock(g.mixerLock);
        g.mixerProc = nullptr;
        g.mixerUser = nullptr;
    }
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
        OutputLock lock(out());
        meetSeam();
        dropQueueFor(s);
        if (g.current.load() == s) {
            takeBack();
            g.current.store(nullptr);
        }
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
        OutputLock lock(out());
        meetSeam();
        clearQueue(); // any play ends the queue
        AudioStream* cur = g.current.load();
        // What the device holds of another stream, or of the place before, is not heard.
        if (cur != s || flush)
            takeBack(flush ? s : nullptr);
        if (cur && cur != s)
            cur->setState(AudioStream::State::Stopped); // one stream plays at a time
        g.current.store(s);
        if (flush)
            s->seek(0, out());
    }
    // A stream that cannot be heard keeps its state: stopped, or paused.
    if (g.started.load() && !openFor(s))
        return 0;
    s->setState(AudioStream::State::Playing);
    letPlay();
    return 1;
}

int BASS_ChannelPause(uint32_t handle)
{
    AudioStream* s = enter(handle);
    if (!s)
        return 0;
    // On SDL the device keeps running: what it was handed before plays out, then silence.
    // The server output holds its stream, and what the server holds waits for the resume.
    // Nothing handed to the device is lost, and a resume goes on with the first sample frame
    // not heard. A stream that has just passed its seam is no longer playing.
    OutputLock lock(out());
    meetSeam();
    if (s->state() != AudioStream::State::Playing)
        return fail("the stream is not playing");
    dropQueueFor(s);
    s->setState(AudioStream::State::Paused);
    if (out()->isOpen() && g.current.load() == s)
        out()->hold(true);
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
    letPlay();
    return 1;
}

int BASS_ChannelStop(uint32_t handle)
{
    AudioStream* s = enter(handle);
    if (!s)
        return 0;
    OutputLock lock(out());
    meetSeam();
    dropQueueFor(s);
    if (g.current.load() == s)
        takeBack();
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
    OutputLock lock(out());
    meetSeam();
    dropQueueFor(s);
    if (g.current.load() == s)
        takeBack(s);
    s->seek(pos, out());
    return 1;
}

int BASS_ChannelSetNext(uint32_t handle, uint32_t next)
{
    AudioStream* s = enter(handle);
    if (!s)
        return 0;
    if (next == 0) {
        OutputLock lock(out());
        meetSeam();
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
    OutputLock lock(out());
    meetSeam();
    if (g.current.load() != s || s->state() != AudioStream::State::Playing)
        return fail("the stream is not playing");
    // Handed out to its end, the next block could only begin with silence on SDL. The server
    // output writes only sound and still holds the end unheard: what follows it there runs
    // on without a gap until the end has been heard.
    Output* o = out();
    const bool heldUnheard = o->isOpen() && o->takesBack() && s->heardAt(heardBytes()).position < s->length();
    if (s->handedPosition() >= s->length() && !heldUnheard)
        return fail("the stream has already played to its end");
    g.queued.store(n);
    g.queuedHandle = next;
    if (o->isOpen())
        o->wake();
    return 1;
}

uint32_t BASS_ChannelGetNext(uint32_t handle)
{
    AudioStream* s = enter(handle);
    if (!s)
        return 0;
    OutputLock lock(out());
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
        OutputLock lock(out());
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
    if (volume != -1 && volume != s->volume()) {
        OutputLock lock(out());
        s->setVolume(volume);
        // What the server holds of the stream was made at the volume before: made again.
        if (s == g.current.load() || s == g.seamFrom.load())
            takeBack();
    }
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
    // every later one has this one. The server output has the server apply it instead.
    g.volume.store(static_cast<uint32_t>(std::lround(volume * kOutputVolumeNorm)));
    applyVolume();
    return 1;
}

float BASS_GetVolume()
{
    if (!g.initialized) {
        fail("the engine is not initialised");
        return -1.0f;
    }
    tend();
    return static_cast<float>(g.volume.load()) / kOutputVolumeNorm;
}

int BASS_SetMute(int mute)
{
    if (!g.initialized)
        return fail("the engine is not initialised");
    tend();
    g.muted.store(mute != 0);
    applyVolume();
    return 1;
}

int BASS_GetMute()
{
    if (!g.initialized)
        return fail("the engine is not initialised");
    tend();
    return g.muted.load() ? 1 : 0;
}

void BASS_SetMixerProc(BASS_MIXERPROC proc, void* user)
{
    std::lock_guard<std::mutex> lock(g.mixerLock);
    g.mixerProc = g.initialized ? proc : nullptr;
    g.mixerUser = g.initialized ? user : nullptr;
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
