// Measures the engine's song change without a gap (BASS_ChannelSetNext). One mode per run:
//   zk_bench_gapless gap FIRST SECOND [RUNS]   the silence at the seam, in sample frames:
//                                              FIRST plays its last 2 s on SDL's disk driver
//                                              with SECOND queued after it; the output file is
//                                              searched for the last 1024 sample frames of
//                                              FIRST and the first 1024 of SECOND, as
//                                              libmpg123 decodes them, and the frames between
//                                              are counted (0 is the target)
//   zk_bench_gapless open FILE [RUNS]          the cost of opening the next song ahead while
//                                              FILE plays on the dummy driver: wall and CPU
//                                              milliseconds of BASS_StreamCreateFile on FILE
//                                              (the player runs it on a worker thread) plus
//                                              BASS_ChannelSetNext (on the player's UI thread),
//                                              both on the calling thread here
// Each measure prints its median (min-max) over RUNS runs (default 11).
#include "Bass.h"
#include "BenchStats.h"
#include "EngineKit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mpg123.h>
#include <sstream>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using bench::die;
using bench::initEngine;
using bench::openStream;
using bench::Stats;
using bench::stats;


using Clock = std::chrono::steady_clock;

void print(const char* what, const std::vector<double>& v, const char* unit)
{
    const Stats s = stats(v);
    std::printf("%-48s %10.3f %s (%.3f-%.3f), %zu runs\n", what, s.median, unit, s.min, s.max, v.size());
}

double threadCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

bool waitUntil(bool (*pred)(uint32_t, uint64_t), uint32_t h, uint64_t arg)
{
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (!pred(h, arg)) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The whole file as libmpg123 decodes it with gapless decoding, every frame from the start
// of the file through the decoder, as the engine plays it.
std::string decode(const char* path, int& channels)
{
    mpg123_init();
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    if (!h)
        die("mpg123_new failed");
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.);
    mpg123_param(h, MPG123_PREFRAMES, 16, 0.);
    mpg123_format_none(h);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    long rate = 0;
    int enc = 0;
    if (mpg123_open(h, path) != MPG123_OK || mpg123_getformat(h, &rate, &channels, &enc) != MPG123_OK)
        die(std::string("libmpg123 cannot decode ") + path);
    std::string pcm;
    unsigned char buf[16384];
    for (;;) {
        size_t done = 0;
        const int rc = mpg123_read(h, buf, sizeof buf, &done);
        pcm.append(reinterpret_cast<const char*>(buf), done);
        if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT)
            break;
    }
    mpg123_delete(h);
    return pcm;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int gap(const char* first, const char* second, int runs)
{
    int channels = 0, channels2 = 0;
    const std::string ref1 = decode(first, channels);
    const std::string ref2 = decode(second, channels2);
    const size_t fb = static_cast<size_t>(channels) * 2;
    constexpr size_t kWindow = 1024;
    if (ref1.size() < 2 * kWindow * fb || ref2.size() < 2 * kWindow * fb)
        die("the songs are too short");
    const std::string tail = ref1.substr(ref1.size() - kWindow * fb);
    const std::string head = ref2.substr(0, kWindow * fb);

    char dir[] = "/tmp/zk-bench-gapless-XXXXXX";
    if (!mkdtemp(dir))
        die("cannot make a temporary folder");
    const std::string outPath = std::string(dir) + "/out.raw";
    setenv("SDL_DISKAUDIOFILE", outPath.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "2", 0);

    std::vector<double> gaps;
    for (int run = 0; run < runs; ++run) {
        initEngine("disk");
        const uint32_t a = openStream(first);
        const uint32_t b = openStream(second);
        const uint64_t lenA = BASS_StreamGetLength(a);
        const uint64_t twoSeconds = 2 * 44100 * fb;
        BASS_ChannelSetPosition(a, lenA > twoSeconds ? (lenA - twoSeconds) / fb * fb : 0);
        if (!BASS_StreamPlay(a, 0, 0))
            die(std::string("cannot play: ") + BASS_ErrorText());
        if (!BASS_ChannelSetNext(a, b))
            die(std::string("the second song cannot follow the first: ") + BASS_ErrorText());
        // Until the second song has played 2 * kWindow sample frames.
        if (!waitUntil([](uint32_t h, uint64_t at) { return BASS_ChannelGetPosition(h) >= at; }, b, 2 * kWindow * fb))
            die("the second song did not start");
        BASS_Free();
        const std::string out = readFile(outPath);
        const size_t t = out.find(tail);
        const size_t h = t == std::string::npos ? t : out.find(head, t + tail.size());
        if (t == std::string::npos || h == std::string::npos)
            die("the seam is not in the output: the end of the first song or the start of the second is not there unchanged");
        const size_t between = h - (t + tail.size());
        if (out.find_first_not_of('\0', t + tail.size()) < h)
            die("other sound between the songs");
        gaps.push_back(double(between / fb));
    }
    unlink(outPath.c_str());
    rmdir(dir);
    print("gap at the seam (silent sample frames)", gaps, "frames");
    return 0;
}

int openAhead(const char* file, int runs)
{
    initEngine("dummy");
    const uint32_t playing = openStream(file);
    if (!BASS_StreamPlay(playing, 0, 0))
        die(std::string("cannot play: ") + BASS_ErrorText());
    std::vector<double> createWall, setNextWall, totalWall, totalCpu;
    for (int run = 0; run < runs; ++run) {
        const double cpu0 = threadCpuMs();
        const auto t0 = Clock::now();
        const uint32_t next = BASS_StreamCreateFile(false, file, 0, 0, 0);
        const auto t1 = Clock::now();
        if (!next || !BASS_ChannelSetNext(playing, next))
            die(std::string("cannot queue ") + file + ": " + BASS_ErrorText());
        const auto t2 = Clock::now();
        const double cpu1 = threadCpuMs();
        createWall.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        setNextWall.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        totalWall.push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
        totalCpu.push_back(cpu1 - cpu0);
        BASS_ChannelSetNext(playing, 0);
        BASS_StreamFree(next);
    }
    BASS_Free();
    std::printf("%s\n", file);
    print("  BASS_StreamCreateFile, wall", createWall, "ms");
    print("  BASS_ChannelSetNext, wall", setNextWall, "ms");
    print("  opening the next song ahead, wall", totalWall, "ms");
    print("  opening the next song ahead, CPU", totalCpu, "ms");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bench::programName = "zk_bench_gapless";
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "gap" && argc >= 4)
        return gap(argv[2], argv[3], argc > 4 ? std::max(1, std::atoi(argv[4])) : 11);
    if (mode == "open" && argc >= 3)
        return openAhead(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 11);
    std::fprintf(stderr, "usage: zk_bench_gapless gap FIRST SECOND [RUNS] | open FILE [RUNS]\n");
    return 2;
}
