// The player's folder load without a window, against a floor built here and the
// reference a user would run.
//   bench_load ROOT [--print]
//       the player's search and album rebuild once; prints "files albums milliseconds",
//       with --print the play list instead
//   bench_load compare RUNS [--cold] ROOT...
//       for each tree, RUNS rounds of three contenders in turns (the order rotates
//       each round):
//         player     ScanFolder + TPlayList::RebuildAlbums, as the Load command runs them
//         floor      one thread, in this process: opendir/readdir of every folder (hidden
//                    ones skipped, file types from d_type), the same file-name test,
//                    SortPaths, and one pass that counts the albums
//         find|sort  find ROOT -name '.*' -prune -o -type f \( -iname '*.mp1' -o ... \)
//                    -print | LC_ALL=C sort -f, a separate process
//       --cold drops the page cache (sync; echo 3 > /proc/sys/vm/drop_caches, root
//       only) before each contender's run; without it every run meets a warm cache.
//       Prints, per tree, each contender's median wall time with min-max and its median
//       CPU time (all its threads, or the find and sort processes), and the median
//       (min-max) of the round's paired ratios player/floor and player/find|sort.
//   bench_load formats RUNS MPEG_ROOT ALL_ROOT
//       the player's load of MPEG_ROOT as designed against its load of ALL_ROOT (the same
//       tree with songs of every format, bench_gen_library --all-formats) with the option
//       "All Audio Formats" on, in turns; prints both and the median (min-max) of the
//       paired ratios all/MPEG.
#include "PathRules.h"
#include "PlayList.h"
#include "ScanFolder.h"
#include "BenchStats.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using bench::dropCaches;
using bench::Stats;
using bench::stats;


using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double cpuMs(int who)
{
    rusage u{};
    ::getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0
           + static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

struct Result {
    std::size_t files = 0, albums = 0;
    double walkMs = 0; // the search alone, before the sort
};

Result player(const std::string& root, std::string_view masks = AudioFileMasks)
{
    const auto t0 = Clock::now();
    TPlayList list;
    ScanFolder(root, masks, true, list.SongFileList);
    const double walk = msSince(t0);
    list.RebuildAlbums();
    return {list.SongFileList.size(), static_cast<std::size_t>(list.AlbumList.Count()), walk};
}

bool isAudioName(const char* name)
{
    const std::size_t n = std::strlen(name);
    return n >= 4 && name[n - 4] == '.' && (name[n - 3] | 0x20) == 'm' && (name[n - 2] | 0x20) == 'p'
           && (name[n - 1] == '1' || name[n - 1] == '2' || name[n - 1] == '3');
}

void floorWalk(const std::string& folder, std::vector<std::string>& out)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> subs;
    while (const dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (name[0] == '.')
            continue; // ".", ".." and hidden folders; the trees hold no hidden audio
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN || type == DT_LNK) {
            struct stat st;
            if (::fstatat(::dirfd(dir), name, &st, 0) != 0)
                continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR)
            subs.emplace_back(name);
        else if (type == DT_REG && isAudioName(name))
            out.push_back(folder + name);
    }
    ::closedir(dir);
    for (const std::string& s : subs)
        floorWalk(folder + s + '/', out);
}

Result floorLoad(const std::string& root)
{
    const auto t0 = Clock::now();
    std::vector<std::string> paths;
    floorWalk(root, paths);
    const double walk = msSince(t0);
    SortPaths(paths);
    std::size_t albums = 0;
    std::string_view last;
    for (const std::string& p : paths) {
        const std::string_view folder = std::string_view(p).substr(0, p.rfind('/') + 1);
        if (folder != last) {
            ++albums;
            last = folder;
        }
    }
    return {paths.size(), albums, walk};
}

void findSort(const std::string& root)
{
    const std::string cmd = "find '" + root
                            + "' -name '.*' -prune -o -type f \\( -iname '*.mp1' -o -iname '*.mp2' -o -iname '*.mp3' \\) "
                              "-print | LC_ALL=C sort -f >/dev/null";
    const char* argv[] = {"sh", "-c", cmd.c_str(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        std::perror("sh");
        std::exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
}

int compare(int runs, bool cold, const std::vector<std::string>& roots)
{
    if (cold && !dropCaches()) {
        std::printf("cold: cannot drop the page cache here (needs root and a writable "
                    "/proc/sys/vm/drop_caches); cold rows skipped\n");
        return 3;
    }
    for (const std::string& root : roots) {
        const Result a = player(root), b = floorLoad(root);
        if (a.files != b.files || a.albums != b.albums) {
            std::fprintf(stderr, "%s: player %zu files %zu albums, floor %zu files %zu albums\n", root.c_str(), a.files,
                         a.albums, b.files, b.albums);
            return 1;
        }
        std::vector<double> ms[3], cpu[3], vsFloor, vsFind, walk[2];
        for (int r = 0; r < runs; ++r) {
            double t[3];
            for (int k = 0; k < 3; ++k) {
                const int which = (r + k) % 3;
                if (cold)
                    dropCaches();
                const int who = which == 2 ? RUSAGE_CHILDREN : RUSAGE_SELF;
                const double c0 = cpuMs(who);
                const auto t0 = Clock::now();
                if (which == 0)
                    walk[0].push_back(player(root).walkMs);
                else if (which == 1)
                    walk[1].push_back(floorLoad(root).walkMs);
                else
                    findSort(root);
                t[which] = msSince(t0);
                cpu[which].push_back(cpuMs(who) - c0);
            }
            for (int k = 0; k < 3; ++k)
                ms[k].push_back(t[k]);
            vsFloor.push_back(t[0] / t[1]);
            vsFind.push_back(t[0] / t[2]);
        }
        const Stats p = stats(ms[0]), f = stats(ms[1]), s = stats(ms[2]), rf = stats(vsFloor), rs = stats(vsFind);
        std::printf("%s %s: %zu files, %zu albums, %d rounds\n", cold ? "cold" : "warm", root.c_str(), a.files, a.albums,
                    runs);
        std::printf("  player    %8.1f ms (%.1f-%.1f), of which the search %.1f; cpu %.1f ms\n", p.median, p.min, p.max,
                    stats(walk[0]).median, stats(cpu[0]).median);
        std::printf("  floor     %8.1f ms (%.1f-%.1f), of which the walk %.1f; cpu %.1f ms\n", f.median, f.min, f.max,
                    stats(walk[1]).median, stats(cpu[1]).median);
        std::printf("  find|sort %8.1f ms (%.1f-%.1f); cpu %.1f ms\n", s.median, s.min, s.max, stats(cpu[2]).median);
        std::printf("  player/floor %.2f (%.2f-%.2f)  player/find|sort %.2f (%.2f-%.2f)\n", rf.median, rf.min, rf.max,
                    rs.median, rs.min, rs.max);
        std::fflush(stdout);
    }
    return 0;
}

int formats(int runs, const std::string& mpegRoot, const std::string& allRoot)
{
    const Result a = player(mpegRoot), b = player(allRoot, AllAudioFileMasks);
    if (a.files != b.files || a.albums != b.albums) {
        std::fprintf(stderr, "MPEG tree %zu files %zu albums, all formats %zu files %zu albums\n", a.files, a.albums,
                     b.files, b.albums);
        return 1;
    }
    std::vector<double> ms[2], ratio;
    for (int r = 0; r < runs; ++r) {
        double t[2];
        for (int k = 0; k < 2; ++k) {
            const int which = (r + k) % 2;
            const auto t0 = Clock::now();
            if (which == 0)
                player(mpegRoot);
            else
                player(allRoot, AllAudioFileMasks);
            t[which] = msSince(t0);
            ms[which].push_back(t[which]);
        }
        ratio.push_back(t[1] / t[0]);
    }
    const Stats m = stats(ms[0]), all = stats(ms[1]), q = stats(ratio);
    std::printf("warm: %zu files, %zu albums, %d rounds\n", a.files, a.albums, runs);
    std::printf("  MPEG only, as designed   %8.1f ms (%.1f-%.1f)\n", m.median, m.min, m.max);
    std::printf("  all formats, option on   %8.1f ms (%.1f-%.1f)\n", all.median, all.min, all.max);
    std::printf("  all/MPEG %.2f (%.2f-%.2f)\n", q.median, q.min, q.max);
    return 0;
}

std::string folderArg(const char* arg)
{
    std::string root = arg;
    if (root.back() != '/')
        root += '/';
    return root;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && !std::strcmp(argv[1], "formats"))
        return formats(std::max(1, std::atoi(argv[2])), folderArg(argv[3]), folderArg(argv[4]));
    if (argc >= 4 && !std::strcmp(argv[1], "compare")) {
        const int runs = std::max(1, std::atoi(argv[2]));
        bool cold = false;
        std::vector<std::string> roots;
        for (int i = 3; i < argc; ++i) {
            if (!std::strcmp(argv[i], "--cold")) {
                cold = true;
                continue;
            }
            roots.push_back(folderArg(argv[i]));
        }
        return compare(runs, cold, roots);
    }
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s ROOT [--print] | compare RUNS [--cold] ROOT... | formats RUNS MPEG_ROOT ALL_ROOT\n",
                     argv[0]);
        return 2;
    }
    const std::string root = folderArg(argv[1]);
    const auto t0 = Clock::now();
    TPlayList list;
    ScanFolder(root, AudioFileMasks, true, list.SongFileList);
    list.RebuildAlbums();
    const double ms = msSince(t0);
    if (argc > 2 && !std::strcmp(argv[2], "--print")) {
        for (const std::string& p : list.SongFileList)
            std::printf("%s\n", p.c_str());
        return 0;
    }
    std::printf("%zu %d %.1f\n", list.SongFileList.size(), list.AlbumList.Count(), ms);
    return 0;
}
