// Playback on a real sound server (run.sh starts a PulseAudio server of its own with a null
// sink). One contender per run, so that each has a process to itself:
//   zk_bench_server engine FILE SECONDS [BLOCK_FRAMES]  the engine plays FILE through its own
//                                                       server output; BLOCK_FRAMES replaces
//                                                       the engine's own block size
//   zk_bench_server engine-sdl FILE SECONDS [BLOCK_FRAMES]  the same through SDL's PulseAudio
//                                                       driver
//   zk_bench_server bare FILE SECONDS BLOCK_FRAMES      a plain libmpg123 + SDL2 loop:
//                                                       libmpg123 decodes in SDL's callback
//   zk_bench_server first[-sdl] FILE RUNS [BLOCK_FRAMES]  play to the first sound, on a
//                                                       device that the play opens
// Both poll the position every 500 ms, as the player's caption tick does, and nothing else.
// After a second of playing, the run measures SECONDS of it and prints one line:
//   cpu=P wakeups=W server=S pause=Q
// P: this process's CPU in percent of one core; W: the context switches per second (each one
// a wake-up) of the thread that feeds the server: SDL's audio thread, or the server output's
// main loop thread; S: the CPU of the process ZK_BENCH_SERVER_PID names (the sound server) in
// percent of one core; Q: milliseconds from BASS_ChannelPause until the engine's position
// stops, where the sound stops by its reckoning (engine only).
#include "Bass.h"
#include "BassDiagnostics.h"
#include "BenchStats.h"
#include "EngineKit.h"

#include <SDL.h>
#include <mpg123.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using bench::die;
using Clock = std::chrono::steady_clock;

// User and system time of a process or thread from its stat file, in seconds.
double statCpu(const std::string& statPath)
{
    std::ifstream in(statPath);
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    // Fields after the name: state is field 3; utime and stime are fields 14 and 15.
    std::string rest = line.substr(close + 2);
    char* save = nullptr;
    int field = 3;
    double ticks = 0;
    for (char* tok = strtok_r(rest.data(), " ", &save); tok; tok = strtok_r(nullptr, " ", &save), ++field)
        if (field == 14 || field == 15)
            ticks += std::atof(tok);
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// The task folder of the thread that feeds the server in this process: SDL's audio thread
// ("SDLAudioP" and a number) or the engine's server output's main loop ("zk-pulse").
std::string audioThread()
{
    std::string found;
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return found;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(task + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("SDLAudioP", 0) == 0 || name == "zk-pulse")
            found = task;
    }
    closedir(dir);
    return found;
}

long switches(const std::string& task)
{
    std::ifstream in(task + "/status");
    std::string line;
    long total = 0;
    while (std::getline(in, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            total += std::atol(line.c_str() + line.find(':') + 1);
    return total;
}

std::string serverStat()
{
    const char* pid = std::getenv("ZK_BENCH_SERVER_PID");
    if (!pid || !*pid)
        die("ZK_BENCH_SERVER_PID is not set");
    return std::string("/proc/") + pid + "/stat";
}

// Plays on for a second, then measures `seconds` of playing while poll() runs every 500 ms.
template <typename Poll> void measure(double seconds, Poll poll, double& cpu, double& wakeups, double& server)
{
    const auto tick = std::chrono::milliseconds(500);
    auto next = Clock::now();
    const auto settle = next + std::chrono::seconds(1);
    while (Clock::now() < settle) {
        poll();
        next += tick;
        std::this_thread::sleep_until(next);
    }
    const std::string task = audioThread();
    if (task.empty())
        die("no thread that feeds the server");
    const std::string srv = serverStat();
    const long s0 = switches(task);
    const double p0 = statCpu("/proc/self/stat"), v0 = statCpu(srv);
    const auto start = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        poll();
        next += tick;
        std::this_thread::sleep_until(next);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    cpu = 100 * (statCpu("/proc/self/stat") - p0) / wall;
    server = 100 * (statCpu(srv) - v0) / wall;
    wakeups = double(switches(task) - s0) / wall;
}

// Milliseconds from now until the position stops moving (it has stood still for 200 ms).
double untilStill(uint32_t h)
{
    const auto p0 = Clock::now();
    auto movedAt = p0;
    uint64_t last = BASS_ChannelGetPosition(h);
    while (Clock::now() - movedAt < std::chrono::milliseconds(200)) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        const uint64_t pos = BASS_ChannelGetPosition(h);
        if (pos != last) {
            last = pos;
            movedAt = Clock::now();
        }
    }
    return std::chrono::duration<double, std::milli>(movedAt - p0).count();
}

// Starts the engine on the server through its own output, or through SDL's PulseAudio driver.
void startEngine(bool sdl)
{
    BassDiagnosticUseSdlOutput(sdl);
    bench::initEngine("pulseaudio");
    if (BassDiagnosticServerOutput() == sdl)
        die(sdl ? "the engine does not play through SDL" : "the engine's own server output did not start");
}

int engine(const char* file, double seconds, int frames, bool sdl)
{
    BassDiagnosticSetBlockFrames(frames);
    startEngine(sdl);
    const uint32_t h = bench::openStream(file);
    if (!BASS_StreamPlay(h, 0, 0))
        die(std::string("cannot play: ") + BASS_ErrorText());
    double cpu = 0, wakeups = 0, server = 0;
    uint64_t sink = 0;
    measure(seconds, [&] { sink += BASS_ChannelGetPosition(h); }, cpu, wakeups, server);
    BASS_ChannelPause(h);
    const double pause = untilStill(h);
    BASS_StreamFree(h);
    BASS_Free();
    if (sink == 0)
        die("the position never moved");
    std::printf("cpu=%.3f wakeups=%.1f server=%.3f pause=%.2f\n", cpu, wakeups, server, pause);
    return 0;
}

int bare(const char* file, double seconds, int frames)
{
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        die(std::string("SDL audio: ") + SDL_GetError());
    double cpu = 0, wakeups = 0, server = 0;
    uint64_t sink = 0;
    {
        bench::BareLoop loop(file, Uint16(frames));
        measure(seconds, [&] { sink += loop.played(); }, cpu, wakeups, server);
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (sink == 0)
        die("nothing was played");
    std::printf("cpu=%.3f wakeups=%.1f server=%.3f\n", cpu, wakeups, server);
    return 0;
}

// From BASS_StreamPlay on a closed device to the first block handed out and to the first
// sound heard (by the engine's reckoning), RUNS times, each on an engine started anew.
int first(const char* file, int runs, int frames, bool sdl)
{
    BassDiagnosticSetBlockFrames(frames);
    std::vector<double> handed, heard;
    for (int i = 0; i < runs; ++i) {
        startEngine(sdl);
        const uint32_t h = bench::openStream(file);
        if (BassDiagnosticOpenDevice() != 0)
            die("the device is open before the play");
        const auto t0 = Clock::now();
        if (!BASS_StreamPlay(h, 0, 0))
            die(std::string("cannot play: ") + BASS_ErrorText());
        double toHanded = -1;
        while (BASS_ChannelGetPosition(h) == 0) {
            if (toHanded < 0 && BassDiagnosticHandedOut(h) > 0)
                toHanded = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            if (Clock::now() - t0 > std::chrono::seconds(10))
                die("nothing was heard");
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        const double toHeard = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        handed.push_back(toHanded < 0 ? toHeard : toHanded);
        heard.push_back(toHeard);
        BASS_Free();
    }
    const bench::Stats a = bench::stats(handed), b = bench::stats(heard);
    std::printf("first block handed out %.2f ms (%.2f-%.2f), first sound heard %.2f ms (%.2f-%.2f), %d runs\n",
        a.median, a.min, a.max, b.median, b.min, b.max, runs);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bench::programName = "zk_bench_server";
    if (argc < 4) {
        std::fprintf(stderr,
            "usage: zk_bench_server engine[-sdl] FILE SECONDS [BLOCK_FRAMES] | bare FILE SECONDS BLOCK_FRAMES"
            " | first[-sdl] FILE RUNS [BLOCK_FRAMES]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const double seconds = std::atof(argv[3]);
    const int frames = argc > 4 ? std::atoi(argv[4]) : 0;
    if (mode == "engine" || mode == "engine-sdl")
        return engine(argv[2], seconds, frames, mode == "engine-sdl");
    if (mode == "bare" && frames > 0)
        return bare(argv[2], seconds, frames);
    if (mode == "first" || mode == "first-sdl")
        return first(argv[2], std::max(1, std::atoi(argv[3])), frames, mode == "first-sdl");
    die("unknown mode " + mode);
}
