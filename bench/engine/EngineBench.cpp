// Measures the audio engine. One mode per run, so that each measure has a process to itself:
//   zk_bench_engine tone SECONDS          raw 44.1 kHz stereo 16-bit PCM of a two-tone chord
//                                         on stdout (to encode the test songs with lame)
//   zk_bench_engine decode FILE [RUNS]    CPU seconds per minute of audio: the engine playing
//                                         FILE as fast as it can (SDL disk driver, no delay,
//                                         output to /dev/null), then `mpg123 -q -t FILE`
//   zk_bench_engine realtime FILE [RUNS]  CPU of this process, in percent of one core, over
//                                         10 s of real-time playback on the dummy driver
//                                         while a 10 ms level poll runs as the player's meter
//   zk_bench_engine bare FILE [RUNS]      the same for a bare libmpg123 + SDL2 loop, for scale
//   zk_bench_engine open FILE [RUNS]      milliseconds for BASS_StreamCreateFile (length scan
//                                         included) and BASS_StreamFree
// Each measure prints its median over RUNS runs (default 5).
#include "Bass.h"

#include <SDL.h>
#include <mpg123.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double cpuSeconds(const rusage& r)
{
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double selfCpu()
{
    rusage r {};
    getrusage(RUSAGE_SELF, &r);
    return cpuSeconds(r);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

[[noreturn]] void die(const std::string& why)
{
    std::fprintf(stderr, "zk_bench_engine: %s\n", why.c_str());
    std::exit(1);
}

int tone(double seconds)
{
    const int rate = 44100;
    const long frames = std::lround(seconds * rate);
    std::vector<int16_t> buf;
    buf.reserve(2 * 4096);
    for (long i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        // A slow swell keeps the encoder busy the way music would, more than a steady tone.
        const double swell = 0.6 + 0.4 * std::sin(2 * M_PI * 0.25 * t);
        const double l = std::sin(2 * M_PI * 440 * t) * 0.3 + std::sin(2 * M_PI * 1320 * t) * 0.1;
        const double r = std::sin(2 * M_PI * 554.37 * t) * 0.3 + std::sin(2 * M_PI * 3300 * t) * 0.05;
        buf.push_back(int16_t(32767 * swell * l));
        buf.push_back(int16_t(32767 * swell * r));
        if (buf.size() >= 2 * 4096) {
            std::fwrite(buf.data(), 2, buf.size(), stdout);
            buf.clear();
        }
    }
    std::fwrite(buf.data(), 2, buf.size(), stdout);
    return 0;
}

void initEngine(const char* driver)
{
    setenv("SDL_AUDIODRIVER", driver, 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 0); // may be set for an experiment
    if (!BASS_Init(-1, 44100, 32, nullptr) || !BASS_Start())
        die(std::string("cannot start the engine: ") + BASS_ErrorText());
}

uint32_t openStream(const char* file)
{
    const uint32_t h = BASS_StreamCreateFile(false, file, 0, 0, 0);
    if (!h)
        die(std::string("cannot open ") + file + ": " + BASS_ErrorText());
    return h;
}

// CPU seconds so far of this process's threads whose name starts with prefix.
double threadCpu(const std::string& prefix)
{
    double total = 0;
    const long ticks = sysconf(_SC_CLK_TCK);
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return 0;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/stat");
        std::string line;
        std::getline(in, line);
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        if (line.compare(open + 1, prefix.size(), prefix) != 0)
            continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14)
                utime = std::stoull(field);
            if (i == 15)
                stime = std::stoull(field);
        }
        total += double(utime + stime) / double(ticks);
    }
    closedir(dir);
    return total;
}

// CPU seconds of one `mpg123 -q -t FILE` run.
double mpg123Cpu(const char* file)
{
    const char* argv[] = { "mpg123", "-q", "-t", file, nullptr };
    pid_t pid = 0;
    if (posix_spawnp(&pid, "mpg123", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        die("cannot run mpg123 (is it installed?)");
    int status = 0;
    rusage r {};
    if (wait4(pid, &status, 0, &r) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die("mpg123 failed");
    return cpuSeconds(r);
}

int decode(const char* file, int runs)
{
    initEngine("disk");
    std::vector<double> engine, reference, decoder, output;
    double minutes = 0;
    for (int i = 0; i < runs; ++i) {
        const double before = selfCpu();
        const double outputBefore = threadCpu("SDLAudio");
        const uint32_t h = openStream(file);
        const uint64_t length = BASS_StreamGetLength(h);
        minutes = BASS_ChannelBytes2Seconds(h, length) / 60;
        BASS_StreamPlay(h, 0, 0);
        const auto limit = Clock::now() + std::chrono::minutes(5);
        while (BASS_ChannelGetPosition(h) != BASS_StreamGetLength(h)) {
            if (Clock::now() > limit)
                die("playback did not end");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        decoder.push_back(threadCpu("zk-decoder") / minutes);
        output.push_back((threadCpu("SDLAudio") - outputBefore) / minutes);
        BASS_StreamFree(h);
        engine.push_back((selfCpu() - before) / minutes);
        reference.push_back(mpg123Cpu(file) / minutes);
    }
    BASS_Free();
    std::printf("%s: %.2f min of audio\n", file, minutes);
    std::printf("  engine cpu per minute of audio: %.4f s\n", median(engine));
    std::printf("    of which the decoder thread: %.4f s\n", median(decoder));
    std::printf("    of which SDL's output thread: %.4f s\n", median(output));
    std::printf("  mpg123 -t cpu per minute of audio: %.4f s\n", median(reference));
    std::printf("  ratio: %.3f\n", median(engine) / median(reference));
    return 0;
}

// Polls the level twice every 10 ms for 10 s, as the player's meter does, and returns the
// process's CPU over that time in percent of one core.
template <typename LevelFn> double pollFor10s(LevelFn level)
{
    const double before = selfCpu();
    const auto start = Clock::now();
    auto next = start;
    uint32_t sink = 0;
    while (Clock::now() - start < std::chrono::seconds(10)) {
        sink += level() & 0xFFFF;
        sink += level() >> 16;
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    if (sink == 0)
        die("the level stayed at 0: nothing played");
    return 100 * (selfCpu() - before) / wall;
}

int realtime(const char* file, int runs)
{
    initEngine("dummy");
    std::vector<double> percent;
    for (int i = 0; i < runs; ++i) {
        const uint32_t h = openStream(file);
        BASS_StreamPlay(h, 0, 0);
        percent.push_back(pollFor10s([h] { return BASS_ChannelGetLevel(h); }));
        BASS_StreamFree(h);
    }
    BASS_Free();
    std::printf("%s: engine real-time playback with a 10 ms level poll: %.2f %% of one core\n", file, median(percent));
    return 0;
}

// The bare loop: libmpg123 decoding straight in SDL's callback, the level taken there too.
struct Bare {
    mpg123_handle* mh = nullptr;
    std::atomic<uint32_t> level { 0 };
};

void SDLCALL bareCallback(void* user, Uint8* out, int len)
{
    auto* b = static_cast<Bare*>(user);
    size_t done = 0;
    mpg123_read(b->mh, out, size_t(len), &done);
    std::memset(out + done, 0, size_t(len) - done);
    int peak[2] = { 0, 0 };
    for (size_t i = 0; i + 1 < done; i += 2) {
        int16_t v;
        std::memcpy(&v, out + i, 2);
        peak[(i / 2) & 1] = std::max(peak[(i / 2) & 1], std::abs(int(v)));
    }
    b->level = uint32_t(peak[0] * 128 / 32767) | (uint32_t(peak[1] * 128 / 32767) << 16);
}

int bare(const char* file, int runs)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        die("SDL audio");
    std::vector<double> percent;
    for (int i = 0; i < runs; ++i) {
        Bare b;
        b.mh = mpg123_new(nullptr, nullptr);
        mpg123_param(b.mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.);
        long rate = 0;
        int channels = 0, enc = 0;
        if (mpg123_open(b.mh, file) != MPG123_OK || mpg123_getformat(b.mh, &rate, &channels, &enc) != MPG123_OK)
            die("mpg123 cannot open the file");
        mpg123_format_none(b.mh);
        mpg123_format(b.mh, rate, channels, MPG123_ENC_SIGNED_16);
        SDL_AudioSpec want {};
        want.freq = int(rate);
        want.format = AUDIO_S16SYS;
        want.channels = Uint8(channels);
        want.samples = 512;
        want.callback = bareCallback;
        want.userdata = &b;
        const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (!dev)
            die("SDL cannot open audio");
        SDL_PauseAudioDevice(dev, 0);
        percent.push_back(pollFor10s([&b] { return b.level.load(); }));
        SDL_CloseAudioDevice(dev);
        mpg123_delete(b.mh);
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    std::printf("%s: bare libmpg123 + SDL2 loop with a 10 ms level poll: %.2f %% of one core\n", file, median(percent));
    return 0;
}

int open(const char* file, int runs)
{
    initEngine("dummy");
    BASS_StreamFree(openStream(file)); // once to bring the file into the page cache
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        const uint32_t h = openStream(file);
        const auto t1 = Clock::now();
        BASS_StreamFree(h);
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    BASS_Free();
    std::printf("%s: BASS_StreamCreateFile %.2f ms (median of %d)\n", file, median(ms), runs);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: zk_bench_engine tone SECONDS | decode|realtime|bare|open FILE [RUNS]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    if (mode == "tone")
        return tone(std::atof(argv[2]));
    if (mode == "decode")
        return decode(argv[2], runs);
    if (mode == "realtime")
        return realtime(argv[2], runs);
    if (mode == "bare")
        return bare(argv[2], runs);
    if (mode == "open")
        return open(argv[2], runs);
    die("unknown mode " + mode);
}
