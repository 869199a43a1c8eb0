// Measures the engine on a file of one of the formats libsndfile reads, in turns with the
// format's reference decoder (a command that decodes the same file to 16-bit PCM on its
// standard output, which goes to /dev/null). One mode per run:
//   zk_bench_formats open FILE RUNS -- COMMAND...
//       milliseconds for BASS_StreamCreateFile (the length found, the first 200 ms decoded)
//       and BASS_StreamFree, the file in the page cache, against the wall time of the
//       reference decoding the whole file
//   zk_bench_formats play FILE RUNS -- COMMAND...
//       CPU of this process, in percent of one core, over 10 s of real-time playback on SDL's
//       dummy driver while a 10 ms level poll runs as the player's meter does, against the
//       decoding floor: the reference's CPU time (user and system) for the whole file, per
//       second of audio; and the engine's decoder thread alone, its own CPU clock while the
//       engine plays the whole file as fast as SDL's disk driver takes it, per second of audio
// Each measure prints its median (min-max) over RUNS runs, and the median (min-max) of the
// paired ratios.
#include "Bass.h"
#include "BenchStats.h"
#include "EngineKit.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

using bench::die;
using bench::Stats;
using bench::stats;
using Clock = std::chrono::steady_clock;

struct Run {
    double wallMs = 0;
    double cpuSeconds = 0;
};

// Runs the reference decoder with its standard output (and errors) sent to /dev/null.
Run reference(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const std::string& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto t0 = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        die("cannot start " + command[0]);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR)
            die("wait4");
    const auto t1 = Clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die(command[0] + " failed");
    return { std::chrono::duration<double, std::milli>(t1 - t0).count(), bench::cpuSeconds(usage) };
}

double audioSeconds(const char* file)
{
    const uint32_t h = bench::openStream(file);
    const double seconds = BASS_ChannelBytes2Seconds(h, BASS_StreamGetLength(h));
    BASS_StreamFree(h);
    return seconds;
}

void print(const char* what, const std::vector<double>& v, const char* unit)
{
    const Stats s = stats(v);
    std::printf("  %-44s %9.3f %s (%.3f-%.3f)\n", what, s.median, unit, s.min, s.max);
}

int openTimes(const char* file, int runs, const std::vector<std::string>& command)
{
    bench::initEngine("dummy");
    BASS_StreamFree(bench::openStream(file)); // once to bring the file into the page cache
    reference(command);
    std::vector<double> engine, ref, ratio;
    for (int i = 0; i < runs; ++i) {
        double e = 0, r = 0;
        for (int k = 0; k < 2; ++k) {
            if ((i + k) % 2 == 0) {
                const auto t0 = Clock::now();
                const uint32_t h = bench::openStream(file);
                const auto t1 = Clock::now();
                BASS_StreamFree(h);
                e = std::chrono::duration<double, std::milli>(t1 - t0).count();
            } else {
                r = reference(command).wallMs;
            }
        }
        engine.push_back(e);
        ref.push_back(r);
        ratio.push_back(e / r);
    }
    BASS_Free();
    std::printf("%s: open, %d runs\n", file, runs);
    print("BASS_StreamCreateFile:", engine, "ms");
    print(("reference decode of the whole file (" + command[0] + "):").c_str(), ref, "ms");
    print("open/reference ratio:", ratio, "");
    return 0;
}

// The engine's decoder thread's CPU seconds for the whole file, played as fast as the disk
// driver takes it.
double decoderCpu(const char* file)
{
    const uint32_t h = bench::openStream(file);
    BASS_StreamPlay(h, 0, 0);
    const auto limit = Clock::now() + std::chrono::minutes(10);
    while (BASS_ChannelGetPosition(h) != BASS_StreamGetLength(h)) {
        if (Clock::now() > limit)
            die("playback did not end");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double cpu = bench::threadCpu("zk-decoder");
    BASS_StreamFree(h);
    return cpu;
}

int play(const char* file, int runs, const std::vector<std::string>& command)
{
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    bench::initEngine("disk");
    const double seconds = audioSeconds(file);
    std::vector<double> decoder;
    for (int i = 0; i < runs; ++i)
        decoder.push_back(100 * decoderCpu(file) / seconds);
    BASS_Free();

    std::vector<double> engine, floor, ratio, decoderRatio;
    for (int i = 0; i < runs; ++i) {
        double e = 0, f = 0;
        for (int k = 0; k < 2; ++k) {
            if ((i + k) % 2 == 0) {
                bench::initEngine("dummy");
                const uint32_t h = bench::openStream(file);
                BASS_StreamPlay(h, 0, 0);
                e = bench::pollFor10s([h] { return BASS_ChannelGetLevel(h); });
                BASS_StreamFree(h);
                BASS_Free();
            } else {
                f = 100 * reference(command).cpuSeconds / seconds;
            }
        }
        engine.push_back(e);
        floor.push_back(f);
        ratio.push_back(e / f);
        decoderRatio.push_back(decoder[size_t(i)] / f);
    }
    std::printf(
        "%s: %.1f s of audio, %d runs; CPU in %% of one core while playing in real time\n", file, seconds, runs);
    print("engine, 10 s real time with a 10 ms level poll:", engine, "%");
    print("engine's decoder thread alone:", decoder, "%");
    print(("decoding floor (" + command[0] + ", whole file):").c_str(), floor, "%");
    print("engine/floor ratio:", ratio, "");
    print("decoder thread/floor ratio:", decoderRatio, "");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bench::programName = "zk_bench_formats";
    if (argc < 6 || std::string(argv[4]) != "--") {
        std::fprintf(stderr, "usage: zk_bench_formats open|play FILE RUNS -- COMMAND...\n");
        return 2;
    }
    const std::string mode = argv[1];
    const int runs = std::max(1, std::atoi(argv[3]));
    const std::vector<std::string> command(argv + 5, argv + argc);
    if (mode == "open")
        return openTimes(argv[2], runs, command);
    if (mode == "play")
        return play(argv[2], runs, command);
    std::fprintf(stderr, "zk_bench_formats: unknown mode %s\n", mode.c_str());
    return 2;
}
