#include "SdlOutput.h"

#include "BassDiagnostics.h"

#include <algorithm>
#include <cstring>

namespace {

// SDL's reason for the call that just failed, as SDL words it: the player shows it as it is,
// under a line of its own that says what could not be done.
std::string sdlReason()
{
    const char* why = SDL_GetError();
    return why && *why ? why : "The sound system gave no reason.";
}

// How many blocks the device holds right after the callback has handed it one: SDL's disk
// driver writes each block to its file at once; its dummy driver plays the block in its own
// time; a real device plays SDL's block after the one it already holds (SDL's PulseAudio,
// PipeWire and ALSA drivers size the server's or the hardware's buffer from SDL's block).
int heldBlocksOf(const char* driver)
{
    if (driver && std::strcmp(driver, "disk") == 0)
        return 0;
    if (driver && std::strcmp(driver, "dummy") == 0)
        return 1;
    return 2;
}

SDL_AudioSpec wantedFormat(int rate, int channels, int blockFrames)
{
    SDL_AudioSpec want {};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(channels);
    want.samples = static_cast<Uint16>(blockFrames);
    return want;
}

} // namespace

SdlOutput::SdlOutput(int device, OutputRender render)
    : m_deviceIndex(device)
    , m_render(render)
{
}

SdlOutput::~SdlOutput()
{
    close();
    if (m_started) {
        takeDeviceEvents();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }
}

bool SdlOutput::start(const std::string& drivers, std::string& why)
{
    // SDL would otherwise take SIGINT and SIGTERM for quit events that nobody reads, and
    // the program could no longer be ended by them; the program handles signals itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SDL announces a device that goes away as an event on its event queue. SDL 2.26 starts
    // the queue with its audio part; asked for by name it does not depend on that.
    SDL_ClearError();
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
        why = sdlReason();
        return false;
    }
    // SDL picks its driver as its audio starts, from SDL_AUDIODRIVER unless told otherwise.
    if (!drivers.empty())
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
    const bool audio = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!audio)
        why = sdlReason();
    if (!drivers.empty())
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    const char* name = nullptr;
    if (!audio || !deviceName(name, why)) {
        if (audio)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        return false;
    }
    m_started = true;
    takeDeviceEvents(); // the devices SDL found as it started
    return true;
}

// SDL's name of the chosen output device in name, null for the default one. False with
// the reason in why when there is no such device.
bool SdlOutput::deviceName(const char*& name, std::string& why) const
{
    name = nullptr;
    if (m_deviceIndex < 1)
        return true;
    SDL_ClearError();
    if (m_deviceIndex <= SDL_GetNumAudioDevices(0))
        name = SDL_GetAudioDeviceName(m_deviceIndex - 1, 0);
    if (!name)
        why = "There is no sound output device " + std::to_string(m_deviceIndex) + ".";
    return name != nullptr;
}

// Takes SDL's audio-device events (a device added or removed) off SDL's event queue and tells
// whether one of them says that the open output device is gone. Other events stay queued.
// The engine is the queue's only reader for these: taken at every look, they never pile up,
// and a removal of a device closed earlier (SDL gives a new device the id of a closed one)
// is gone before the next device opens.
bool SdlOutput::takeDeviceEvents()
{
    bool removed = false;
    SDL_Event events[16];
    int n;
    while ((n = SDL_PeepEvents(events, 16, SDL_GETEVENT, SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEREMOVED)) > 0) {
        for (int i = 0; i < n; ++i) {
            const SDL_AudioDeviceEvent& ev = events[i].adevice;
            if (ev.type == SDL_AUDIODEVICEREMOVED && !ev.iscapture && m_device != 0 && ev.which == m_device)
                removed = true;
        }
    }
    return removed;
}

bool SdlOutput::open(int rate, int channels, int blockFrames, uint64_t handed, std::string& why)
{
    close();
    takeDeviceEvents(); // what they say is about devices closed before
    const char* name = nullptr;
    if (!deviceName(name, why))
        return false;
    SDL_AudioSpec want = wantedFormat(rate, channels, blockFrames);
    want.callback = callback;
    want.userdata = this;
    SDL_AudioSpec have {};
    m_silentBytes.store(0);
    // The callback does not run before the device is let run below.
    m_clockSeq.store(m_clockSeq.load() + 1);
    m_blockBytes.store(0);
    m_clockSeq.store(m_clockSeq.load() + 1);
    m_openedAt = handed;
    m_heldBlocks = heldBlocksOf(SDL_GetCurrentAudioDriver());
    m_bytesPerSecond = static_cast<uint64_t>(rate) * static_cast<uint64_t>(channels) * 2;
    SDL_ClearError();
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (!device) {
        why = sdlReason();
        return false;
    }
    m_device = device;
    m_rate = rate;
    m_channels = channels;
    m_idleCloseBytes = static_cast<uint64_t>(kBassIdleCloseSeconds) * m_bytesPerSecond;
    // From here on the device runs until it closes: when nothing plays the callback hands it
    // silence. SDL's own pause would write the same silence, and would stop the count of it.
    SDL_PauseAudioDevice(m_device, 0);
    return true;
}

void SdlOutput::close()
{
    if (!m_device)
        return;
    // SDL's thread lets the device play what it holds before the close returns: everything
    // handed out has been heard. The close ends the device's thread, which is where SDL
    // announces a failing device; its late announcements are taken off the queue with it.
    SDL_CloseAudioDevice(m_device);
    m_device = 0;
    m_rate = m_channels = 0;
    takeDeviceEvents();
}

void SdlOutput::lock()
{
    if (m_device)
        SDL_LockAudioDevice(m_device);
}

void SdlOutput::unlock()
{
    if (m_device)
        SDL_UnlockAudioDevice(m_device);
}

// SDL calls this with the device locked, so it never runs while the engine holds the lock.
void SDLCALL SdlOutput::callback(void* userdata, Uint8* out, int len)
{
    auto* o = static_cast<SdlOutput*>(userdata);
    // The device asks for a block when it can take one: from this moment it plays what it held.
    const uint64_t ticks = SDL_GetPerformanceCounter();
    const size_t bytes = static_cast<size_t>(len);
    o->m_clockSeq.store(o->m_clockSeq.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    uint64_t at = 0;
    const size_t sound = o->m_render(out, bytes, false, at);
    o->m_blockAt.store(at, std::memory_order_relaxed);
    o->m_blockBytes.store(bytes, std::memory_order_relaxed);
    o->m_blockTicks.store(ticks, std::memory_order_relaxed);
    o->m_clockSeq.store(o->m_clockSeq.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    // Only this thread writes the count while the device is open.
    o->m_silentBytes.store(sound ? 0 : o->m_silentBytes.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
}

// What was handed out less what the device still holds, reckoned from the last callback's
// moment at the device's rate, never before the device opened and never past what was handed
// out.
uint64_t SdlOutput::heardBytes(uint64_t /*handed*/)
{
    uint64_t at = 0, bytes = 0, ticks = 0;
    for (;;) {
        const uint32_t seq = m_clockSeq.load(std::memory_order_acquire);
        if (seq & 1) {
            std::this_thread::yield();
            continue;
        }
        at = m_blockAt.load(std::memory_order_relaxed);
        bytes = m_blockBytes.load(std::memory_order_relaxed);
        ticks = m_blockTicks.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (m_clockSeq.load(std::memory_order_relaxed) == seq)
            break;
    }
    if (bytes == 0)
        return m_openedAt; // the device has not asked for anything yet
    const uint64_t end = at + bytes;
    const uint64_t now = SDL_GetPerformanceCounter();
    const double seconds = now > ticks ? static_cast<double>(now - ticks) / static_cast<double>(SDL_GetPerformanceFrequency()) : 0.0;
    const uint64_t frameBytes = static_cast<uint64_t>(m_channels) * 2;
    uint64_t played = static_cast<uint64_t>(seconds * static_cast<double>(m_bytesPerSecond));
    played -= played % frameBytes;
    const uint64_t heldAfter = static_cast<uint64_t>(m_heldBlocks) * bytes;
    // A device that holds blocks has not played the last frame of one before it asks for the
    // next; a late callback means a device that is late, not one that ran dry.
    const uint64_t heldAtLeast = m_heldBlocks > 0 ? heldAfter - bytes + frameBytes : 0;
    const uint64_t held = std::max(heldAtLeast, heldAfter > played ? heldAfter - played : 0);
    const uint64_t heard = end > held ? end - held : 0;
    return std::max(heard, m_openedAt);
}

// SDL's device-removed event for the open device, or SDL reporting it as no longer playing;
// from then on SDL calls the callback as if it played.
bool SdlOutput::lost()
{
    const bool removed = takeDeviceEvents();
    return m_device && (removed || SDL_GetAudioDeviceStatus(m_device) != SDL_AUDIO_PLAYING);
}

// Once the device has been handed kBassIdleCloseSeconds of silence since the last sound (its
// own time, longer than any device or sound server holds), all of that sound has been heard.
bool SdlOutput::idle(uint64_t /*handed*/)
{
    return m_silentBytes.load() >= m_idleCloseBytes;
}
