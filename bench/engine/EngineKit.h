// What the engine benchmarks share: ending on a fault, starting the engine on
// one of SDL's drivers, opening a song, CPU clocks and the level poll of real-time playback,
// and the bare loop the engine is measured against.
#pragma once

#include "Bass.h"

#include <SDL.h>
#include <mpg123.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace bench {

// The benchmark's name for its messages; each program sets it first.
inline const char* programName = "zk_bench";

[[noreturn]] inline void die(const std::string& why)
{
    std::fprintf(stderr, "%s: %s\n", programName, why.c_str());
    std::exit(1);
}

// The disk driver writes where SDL_DISKAUDIOFILE says: set it before.
inline void initEngine(const char* driver)
{
    setenv("SDL_AUDIODRIVER", driver, 1);
    if (!BASS_Init(-1, 44100, 32, nullptr) || !BASS_Start())
        die(std::string("cannot start the engine: ") + BASS_ErrorText());
}

inline uint32_t openStream(const char* file)
{
    const uint32_t h = BASS_StreamCreateFile(false, file, 0, 0, 0);
    if (!h)
        die(std::string("cannot open ") + file + ": " + BASS_ErrorText());
    return h;
}

// CPU time: of the whole process, of one thread, of the threads of one name.
inline double cpuSeconds(const rusage& r)
{
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

inline double selfCpu()
{
    rusage r {};
    getrusage(RUSAGE_SELF, &r);
    return cpuSeconds(r);
}

// The CPU clock of one thread of this process, in seconds, from the scheduler's own
// nanosecond count.
inline double threadClock(clockid_t clock)
{
    timespec ts {};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// CPU seconds so far of this process's threads whose name starts with prefix.
inline double threadCpu(const std::string& prefix)
{
    double total = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return 0;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(in, name);
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // A thread's CPU clock: the kernel's encoding of a thread id as a clock id.
        const pid_t tid = pid_t(std::atol(e->d_name));
        const clockid_t clock = clockid_t((~clockid_t(tid) << 3) | 4 | 2);
        total += threadClock(clock);
    }
    closedir(dir);
    return total;
}

// Polls the level twice every 10 ms for 10 s, as the player's meter does, and returns the
// process's CPU over that time in percent of one core.
template <typename LevelFn> double pollFor10s(LevelFn level)
{
    const double before = selfCpu();
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    uint32_t sink = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        sink += level() & 0xFFFF;
        sink += level() >> 16;
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (sink == 0)
        die("the level stayed at 0: nothing played");
    return 100 * (selfCpu() - before) / wall;
}

// The bare loop: libmpg123 decoding straight in SDL's callback, the peak level and the bytes
// played taken there too. SDL's audio must be started (SDL_InitSubSystem) first.
class BareLoop {
public:
    // Opens file and the default device at its format with blocks of `samples` frames (0: SDL's
    // default size) and lets it run.
    BareLoop(const char* file, Uint16 samples)
    {
        m_mh = mpg123_new(nullptr, nullptr);
        mpg123_param(m_mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.);
        int channels = 0, enc = 0;
        if (mpg123_open(m_mh, file) != MPG123_OK || mpg123_getformat(m_mh, &m_rate, &channels, &enc) != MPG123_OK)
            die("mpg123 cannot open the file");
        mpg123_format_none(m_mh);
        mpg123_format(m_mh, m_rate, channels, MPG123_ENC_SIGNED_16);
        SDL_AudioSpec want {}, have {};
        want.freq = int(m_rate);
        want.format = AUDIO_S16SYS;
        want.channels = Uint8(channels);
        want.samples = samples;
        want.callback = callback;
        want.userdata = this;
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (!m_device)
            die(std::string("SDL cannot open audio: ") + SDL_GetError());
        m_frames = have.samples;
        SDL_PauseAudioDevice(m_device, 0);
    }
    ~BareLoop()
    {
        SDL_CloseAudioDevice(m_device);
        mpg123_delete(m_mh);
    }
    BareLoop(const BareLoop&) = delete;
    BareLoop& operator=(const BareLoop&) = delete;

    int frames() const { return m_frames; }
    long rate() const { return m_rate; }
    uint32_t level() const { return m_level.load(std::memory_order_relaxed); }
    uint64_t played() const { return m_played.load(std::memory_order_relaxed); }

private:
    static void SDLCALL callback(void* user, Uint8* out, int len)
    {
        auto* b = static_cast<BareLoop*>(user);
        size_t done = 0;
        mpg123_read(b->m_mh, out, size_t(len), &done);
        std::memset(out + done, 0, size_t(len) - done);
        int peak[2] = { 0, 0 };
        for (size_t i = 0; i + 1 < done; i += 2) {
            int16_t v;
            std::memcpy(&v, out + i, 2);
            peak[(i / 2) & 1] = std::max(peak[(i / 2) & 1], std::abs(int(v)));
        }
        b->m_level.store(uint32_t(peak[0] * 128 / 32767) | (uint32_t(peak[1] * 128 / 32767) << 16),
            std::memory_order_relaxed);
        b->m_played.fetch_add(done, std::memory_order_relaxed);
    }

    mpg123_handle* m_mh = nullptr;
    SDL_AudioDeviceID m_device = 0;
    long m_rate = 0;
    int m_frames = 0;
    std::atomic<uint32_t> m_level { 0 };
    std::atomic<uint64_t> m_played { 0 };
};

} // namespace bench
