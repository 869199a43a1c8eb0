// Measures the audio engine. One mode per run, so that each measure has a process to itself:
//   zk_bench_engine tone SECONDS          raw 44.1 kHz stereo 16-bit PCM of a two-tone chord
//                                         on stdout (to encode the test songs with lame)
//   zk_bench_engine decode FILE [RUNS]    CPU per minute of audio, in turns: the engine's
//                                         decoder thread while the engine plays FILE as fast
//                                         as SDL's disk driver takes it (output to /dev/null),
//                                         and a plain libmpg123 decode loop on a thread of
//                                         this process; each thread's own CPU clock (ns)
//   zk_bench_engine realtime FILE [RUNS]  CPU of this process, in percent of one core, over
//                                         10 s of real-time playback on the dummy driver
//                                         while a 10 ms level poll runs as the player's meter,
//                                         in turns: the engine, a bare libmpg123 + SDL2 loop
//                                         with SDL's default buffer size, and the same bare
//                                         loop with the engine's buffer size
//   zk_bench_engine open FILE [RUNS]      milliseconds for BASS_StreamCreateFile (length scan
//                                         included) and BASS_StreamFree
// Each measure prints its median (min-max) over RUNS runs (default 5), and the median
// (min-max) of the paired ratios.
#include "Bass.h"
#include "BassDiagnostics.h"
#include "BenchStats.h"
#include "EngineKit.h"

#include <SDL.h>
#include <mpg123.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <pthread.h>
#include <time.h>
#include <fstream>
#include <tuple>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using bench::die;
using bench::median;
using bench::openStream;
using bench::pollFor10s;
using bench::Stats;
using bench::stats;
using bench::threadClock;
using bench::threadCpu;


using Clock = std::chrono::steady_clock;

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
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 0); // may be set for an experiment
    bench::initEngine(driver);
}

// CPU seconds of a plain libmpg123 loop decoding the whole file to 16-bit PCM, on a
// thread of its own; the same output format as the engine's.
double plainDecodeCpu(const char* file)
{
    double cpu = 0;
    std::thread t([&] {
        clockid_t clock;
        pthread_getcpuclockid(pthread_self(), &clock);
        const double before = threadClock(clock);
        mpg123_handle* mh = mpg123_new(nullptr, nullptr);
        mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.);
        long rate = 0;
        int channels = 0, enc = 0;
        if (!mh || mpg123_open(mh, file) != MPG123_OK || mpg123_getformat(mh, &rate, &channels, &enc) != MPG123_OK)
            die("mpg123 cannot open the file");
        mpg123_format_none(mh);
        mpg123_format(mh, rate, channels, MPG123_ENC_SIGNED_16);
        std::vector<unsigned char> buf(64 * 1024);
        size_t done = 0, total = 0;
        int err;
        while ((err = mpg123_read(mh, buf.data(), buf.size(), &done)) == MPG123_OK || err == MPG123_NEW_FORMAT)
            total += done;
        mpg123_delete(mh);
        if (total == 0)
            die("the plain loop decoded nothing");
        cpu = threadClock(clock) - before;
    });
    t.join();
    return cpu;
}

// Decodes through the engine: returns the decoder thread's CPU seconds and the CPU
// seconds the opening (with its length scan) took on the calling thread.
std::pair<double, double> engineDecodeCpu(const char* file, double& minutes)
{
    clockid_t self;
    pthread_getcpuclockid(pthread_self(), &self);
    const double openBefore = threadClock(self);
    const uint32_t h = openStream(file);
    const double openCpu = threadClock(self) - openBefore;
    const uint64_t length = BASS_StreamGetLength(h);
    minutes = BASS_ChannelBytes2Seconds(h, length) / 60;
    BASS_StreamPlay(h, 0, 0);
    const auto limit = Clock::now() + std::chrono::minutes(5);
    while (BASS_ChannelGetPosition(h) != BASS_StreamGetLength(h)) {
        if (Clock::now() > limit)
            die("playback did not end");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double decoder = threadCpu("zk-decoder");
    BASS_StreamFree(h);
    return { decoder, openCpu };
}

int decode(const char* file, int runs)
{
    initEngine("disk");
    std::vector<double> engine, plain, ratio, open;
    double minutes = 0;
    for (int i = 0; i < runs; ++i) {
        double e = 0, p = 0, o = 0;
        for (int k = 0; k < 2; ++k) {
            if ((i + k) % 2 == 0)
                std::tie(e, o) = engineDecodeCpu(file, minutes);
            else
                p = plainDecodeCpu(file);
        }
        engine.push_back(e / minutes);
        plain.push_back(p / minutes);
        open.push_back(o / minutes);
        ratio.push_back(e / p);
    }
    BASS_Free();
    const Stats se = stats(engine), sp = stats(plain), so = stats(open), sr = stats(ratio);
    std::printf("%s: %.2f min of audio, %d runs\n", file, minutes, runs);
    std::printf("  engine decoder thread: %.4f s CPU per audio minute (%.4f-%.4f)\n", se.median, se.min, se.max);
    std::printf("  plain libmpg123 loop:  %.4f s CPU per audio minute (%.4f-%.4f)\n", sp.median, sp.min, sp.max);
    std::printf("  stream open with its length scan, calling thread: %.4f s per audio minute (%.4f-%.4f)\n", so.median,
        so.min, so.max);
    std::printf("  decoder/plain ratio: %.3f (%.3f-%.3f)\n", sr.median, sr.min, sr.max);
    return 0;
}

// The engine is started for the run and ended after it: the dummy driver has one output
// device, which the engine keeps open for a while after the sound, and the bare loop needs it.
double engineRealtime(const char* file)
{
    initEngine("dummy");
    const uint32_t h = openStream(file);
    BASS_StreamPlay(h, 0, 0);
    const double percent = pollFor10s([h] { return BASS_ChannelGetLevel(h); });
    BASS_StreamFree(h);
    BASS_Free();
    return percent;
}

// samples 0 lets SDL choose its default buffer size. Sets frames to the size SDL gave.
double bareRealtime(const char* file, Uint16 samples, int& frames, long& rateOut)
{
    bench::BareLoop bare(file, samples);
    frames = bare.frames();
    rateOut = bare.rate();
    return pollFor10s([&bare] { return bare.level(); });
}

int realtime(const char* file, int runs)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        die("SDL audio");
    std::vector<double> engine, bareDefault, bareSmall, vsDefault, vsSmall;
    int defaultFrames = 0, smallFrames = 0;
    long rate = 0;
    // The engine's own block: the size its output asks SDL for at this rate.
    const Uint16 engineFrames = Uint16(BassDiagnosticBlockFrames(44100));
    for (int i = 0; i < runs; ++i) {
        double t[3] = {};
        for (int k = 0; k < 3; ++k) {
            const int which = (i + k) % 3;
            if (which == 0)
                t[0] = engineRealtime(file);
            else if (which == 1)
                t[1] = bareRealtime(file, 0, defaultFrames, rate);
            else
                t[2] = bareRealtime(file, engineFrames, smallFrames, rate);
        }
        engine.push_back(t[0]);
        bareDefault.push_back(t[1]);
        bareSmall.push_back(t[2]);
        vsDefault.push_back(t[0] / t[1]);
        vsSmall.push_back(t[0] / t[2]);
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    const Stats e = stats(engine), d = stats(bareDefault), m = stats(bareSmall), rd = stats(vsDefault),
                rm = stats(vsSmall);
    std::printf("%s: real-time playback, dummy driver, 10 ms level poll, %d runs of 10 s\n", file, runs);
    std::printf("  engine:                                  %.2f %% of one core (%.2f-%.2f)\n", e.median, e.min, e.max);
    std::printf("  bare loop, SDL default buffer (%d frames, %.1f ms): %.2f %% (%.2f-%.2f)\n", defaultFrames,
        1000.0 * defaultFrames / double(rate), d.median, d.min, d.max);
    std::printf("  bare loop, engine's buffer (%d frames, %.1f ms):  %.2f %% (%.2f-%.2f)\n", smallFrames,
        1000.0 * smallFrames / double(rate), m.median, m.min, m.max);
    std::printf("  engine/bare-default ratio: %.2f (%.2f-%.2f)\n", rd.median, rd.min, rd.max);
    std::printf("  engine/bare-same-buffer ratio: %.2f (%.2f-%.2f)\n", rm.median, rm.min, rm.max);
    return 0;
}

int openTimes(const char* file, int runs)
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
    const Stats st = stats(ms);
    std::printf("%s: BASS_StreamCreateFile %.2f ms (%.2f-%.2f, median of %d)\n", file, st.median, st.min, st.max, runs);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bench::programName = "zk_bench_engine";
    if (argc < 3) {
        std::fprintf(stderr, "usage: zk_bench_engine tone SECONDS | decode|realtime|open FILE [RUNS]\n");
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
    if (mode == "open")
        return openTimes(argv[2], runs);
    die("unknown mode " + mode);
}
