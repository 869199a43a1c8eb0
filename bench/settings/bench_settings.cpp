// The settings file at its largest: a saved play list of 65,535 paths of about
// 80 bytes, each an existing file of a generated tree.
//   bench_settings WORKDIR [RUNS] [--cold]
// Makes WORKDIR/tree once (WORKDIR/tree.done marks it complete) and
// WORKDIR/ZKApps.ini on every start, then measures RUNS rounds, in alternating
// order:
//   startup     the read phase of start-up, through the calls the window makes:
//               the file read a piece at a time with the File keys taken out as
//               they come (ReadProfileAndPlayList), DropMissingFiles, the play list
//               replaced, the window and option keys and the shuffle list read,
//               and RestoreSelection with PosAlbum and PosSong (the rebuild, and
//               the saved album's songs listed and its song selected);
//   floor start one thread reads the same file with one read call, finds the File
//               keys' values and stats every one of them;
//   save        the whole save, through the calls the window's SaveSettings makes:
//               its state copied, the play list included, and SaveSettingsFile
//               (the file read past its play list, the window and option sections
//               written, the new list written straight to the new file, which is
//               flushed and renamed into place);
//   floor write one write call of the file's size to a fresh file, then fsync,
//               since the save's durability costs the same flush.
// With --cold only start-up and its floor are measured, each after the page cache
// was dropped (sync; echo 3 > /proc/sys/vm/drop_caches, root only).
// Prints the medians with min-max and the medians (min-max) of the paired ratios:
// "save/floor ratio", "startup/floor ratio", and "startup ms".
#include "CommaText.h"
#include "DropMissingFiles.h"
#include "PlayList.h"
#include "PrivateProfile.h"
#include "RestoreSelection.h"
#include "SettingsFile.h"
#include "SettingsKeys.h"
#include "SettingsStore.h"
#include "BenchStats.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using bench::dropCaches;
using bench::median;
using bench::Stats;
using bench::stats;


constexpr std::size_t kEntries = 65535;
constexpr std::size_t kPathSize = 80;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

[[noreturn]] void fail(const std::string& what)
{
    std::perror(what.c_str());
    std::exit(1);
}

// 128 artists of 16 albums of 32 songs, less one; each path padded to about
// kPathSize bytes.
std::vector<std::string> makeTree(const std::string& work)
{
    const std::string root = work + "/tree";
    const bool done = ::access((work + "/tree.done").c_str(), F_OK) == 0;
    if (!done)
        ::mkdir(root.c_str(), 0755);
    std::vector<std::string> paths;
    paths.reserve(kEntries);
    for (std::size_t i = 0; i < kEntries; ++i) {
        char folder[64];
        std::snprintf(folder, sizeof folder, "/Artist_%03zu/Album %02zu", i / 512, i / 32 % 16);
        const std::string dir = root + folder;
        if (!done && i % 32 == 0) {
            ::mkdir(dir.substr(0, dir.rfind('/')).c_str(), 0755);
            ::mkdir(dir.c_str(), 0755);
        }
        char head[32];
        std::snprintf(head, sizeof head, "/%02zu - Song ", i % 32 + 1);
        std::string path = dir + head;
        const std::string tail = "_" + std::to_string(i) + ".mp3";
        if (path.size() + tail.size() < kPathSize)
            path.append(kPathSize - path.size() - tail.size(), 'x');
        path += tail;
        if (!done) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0)
                fail(path);
            ::close(fd);
        }
        paths.push_back(std::move(path));
    }
    if (!done) {
        const int fd = ::open((work + "/tree.done").c_str(), O_WRONLY | O_CREAT, 0644);
        ::close(fd);
    }
    return paths;
}

TSettingsSections sectionNames()
{
    return TSettingsSections(SectionPrefix("ZK AMP 3.7"));
}

// Where one save spent its time, in milliseconds.
struct SaveTimes {
    double copy = 0, save = 0;
};

// The window's save (TFormMain::SaveSettings): its state copied on the UI thread,
// the play list included, then what the writer thread runs (SaveSettingsFile): the
// file read past its play list, the window and option sections written anew, and
// the new file written with the list straight from the state, flushed and renamed
// into place.
SaveTimes saveSettings(
    const std::string& file, const std::vector<std::string>& playList, const std::vector<std::string>& history)
{
    SaveTimes t;
    auto step = Clock::now();
    TSettingsState state;
    state.Window = { DesignLeft, DesignTop, false };
    state.Options.Shuffle = true;
    state.ShuffleList = history;
    state.PosAlbum = 7;
    state.PosSong = 3;
    state.Files = TPathList(playList);
    t.copy = msSince(step);
    step = Clock::now();
    SaveSettingsFile(file, sectionNames(), state);
    t.save = msSince(step);
    return t;
}

struct Startup {
    double load = 0, drop = 0, rebuild = 0, total = 0;
};

// The read phase of start-up, in the window's order (TFormMain::FormShow with
// LoadSavedPlayList): the play list first, then the window and the options, then
// the rebuild with the saved album and song.
Startup startup(const std::string& file)
{
    Startup t;
    const TSettingsSections s = sectionNames();
    const auto t0 = Clock::now();
    auto step = t0;
    std::vector<std::string> saved;
    const TPrivateProfile profile = ReadProfileAndPlayList(file, s.SongFileList, saved);
    t.load = msSince(step);

    step = Clock::now();
    DropMissingFiles(saved);
    t.drop = msSince(step);
    TPlayList list;
    list.ClearPlayList();
    list.SongFileList = std::move(saved);

    int sum = profile.ReadInteger(s.Window, KeyLeft, DesignLeft) + profile.ReadInteger(s.Window, KeyTop, DesignTop);
    for (const auto& [key, def] : { std::pair { KeyMinimised, false }, { KeyLoop, DefaultLoop },
             { KeyShuffle, DefaultShuffle }, { KeyAutoPlay, DefaultAutoPlay },
             { KeyInclSubFolders, DefaultInclSubFolders }, { KeyMinimizeToTray, DefaultMinimizeToTray },
             { KeyCompact, DefaultCompact }, { KeyInvElasped, DefaultInvElasped } })
        sum += profile.ReadBool(key == KeyMinimised ? s.Window : s.Options, key, def);
    list.ShuffleHistory.Assign(SplitCommaText(profile.ReadString(s.Options, KeyShuffleList, DefaultShuffleList)));

    step = Clock::now();
    const int posAlbum = profile.ReadInteger(s.SongFileList, KeyPosAlbum, DefaultPosAlbum);
    const int posSong = profile.ReadInteger(s.SongFileList, KeyPosSong, DefaultPosSong);
    RestoreSelection(list, posAlbum, posSong);
    t.rebuild = msSince(step);
    t.total = msSince(t0);

    sum += posAlbum + posSong;
    if (list.SongFileList.size() != kEntries || list.ShuffleHistory.Empty() || list.AlbumList.ItemIndex != posAlbum
        || list.SongList.ItemIndex != posSong || sum != DesignLeft + DesignTop + 3 + 10) {
        std::fprintf(stderr, "start-up read %zu files, %zu history entries, at %d;%d, checksum %d\n",
            list.SongFileList.size(), list.ShuffleHistory.Count(), list.AlbumList.ItemIndex, list.SongList.ItemIndex,
            sum);
        std::exit(1);
    }
    return t;
}

double floorWrite(const std::string& path, const std::string& bytes, bool flush = true)
{
    const auto t0 = Clock::now();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())
        || (flush && ::fsync(fd) != 0))
        fail(path);
    ::close(fd);
    return msSince(t0);
}

// One thread: the file read with one call, then every saved path stated, as a
// minimal start-up that checks the list would do.
double floorStartup(const std::string& path, std::string& buffer)
{
    const auto t0 = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0 || ::read(fd, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size()))
        fail(path);
    ::close(fd);
    std::size_t present = 0;
    std::string value;
    for (std::size_t at = 0; at < buffer.size();) {
        std::size_t end = buffer.find('\n', at);
        if (end == std::string::npos)
            end = buffer.size();
        if (buffer.compare(at, 4, "File") == 0) {
            const std::size_t eq = buffer.find('=', at);
            if (eq != std::string::npos && eq < end) {
                std::size_t stop = end;
                if (stop > eq + 1 && buffer[stop - 1] == '\r')
                    --stop;
                value.assign(buffer, eq + 1, stop - eq - 1);
                struct stat st;
                present += ::stat(value.c_str(), &st) == 0 && S_ISREG(st.st_mode);
            }
        }
        at = end + 1;
    }
    if (present != kEntries) {
        std::fprintf(stderr, "floor start-up found %zu files\n", present);
        std::exit(1);
    }
    return msSince(t0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s WORKDIR [RUNS]\n", argv[0]);
        return 2;
    }
    // Paths in the play list are absolute, as the player's are; the tree's names
    // depend on the folder's length, so it is always given the same way.
    char real[PATH_MAX];
    if (!::realpath(argv[1], real))
        fail(argv[1]);
    const std::string work = real;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const bool cold = argc > 3 && std::string(argv[3]) == "--cold";

    // The play list in play-list order, as the window saves it.
    TPlayList sorted;
    sorted.SongFileList = makeTree(work);
    sorted.RebuildAlbums();
    const std::vector<std::string>& playList = sorted.SongFileList;
    std::vector<std::string> history;
    for (int i = 0; i < 300; ++i)
        history.push_back(std::to_string(i % 97) + ";" + std::to_string(i % 31));

    // Another program's section ahead of the player's, kept by every save.
    const std::string file = work + "/ZKApps.ini";
    const std::string floorFile = work + "/floor.bin";
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string other = "[Another Program]\r\nWindow=1\r\n";
        if (fd < 0 || ::write(fd, other.data(), other.size()) != static_cast<ssize_t>(other.size()))
            fail(file);
        ::close(fd);
    }
    saveSettings(file, playList, history);
    const std::string bytes = TPrivateProfile(file).Text();
    std::string buffer(bytes.size(), '\0');
    std::size_t pathBytes = 0;
    for (const std::string& p : playList)
        pathBytes += p.size();

    // One round unmeasured, so that every measured one meets warm caches.
    floorWrite(floorFile, bytes);
    saveSettings(file, playList, history);
    floorStartup(file, buffer);
    startup(file);

    if (cold) {
        if (!dropCaches()) {
            std::printf("cold: cannot drop the page cache here (needs root and a writable "
                        "/proc/sys/vm/drop_caches); cold rows skipped\n");
            return 3;
        }
        std::vector<double> ours, floor, ratio, drop;
        for (int r = 0; r < runs; ++r) {
            double o = 0, f = 0;
            for (int k = 0; k < 2; ++k) {
                dropCaches();
                if ((r + k) % 2 == 0) {
                    const Startup t = startup(file);
                    o = t.total;
                    drop.push_back(t.drop);
                } else {
                    f = floorStartup(file, buffer);
                }
            }
            ours.push_back(o);
            floor.push_back(f);
            ratio.push_back(o / f);
        }
        const Stats so = stats(ours), sf = stats(floor), sr = stats(ratio), sd = stats(drop);
        std::printf("cold, %d rounds, page cache dropped before each run\n", runs);
        std::printf("startup read:        %8.1f ms (%.1f-%.1f), of which DropMissingFiles %.1f (%.1f-%.1f)\n", so.median,
            so.min, so.max, sd.median, sd.min, sd.max);
        std::printf("floor start-up:      %8.1f ms (%.1f-%.1f)\n", sf.median, sf.min, sf.max);
        std::printf("startup/floor ratio: %.2f (%.2f-%.2f)\n", sr.median, sr.min, sr.max);
        return 0;
    }

    std::vector<double> save, write, floorStart, ratio, startRatio, unflushed;
    std::vector<SaveTimes> saves;
    std::vector<Startup> starts;
    for (int r = 0; r < runs; ++r) {
        double s, w, f;
        if (r % 2 == 0) {
            w = floorWrite(floorFile, bytes);
            auto t0 = Clock::now();
            saves.push_back(saveSettings(file, playList, history));
            s = msSince(t0);
            f = floorStartup(file, buffer);
            starts.push_back(startup(file));
        } else {
            auto t0 = Clock::now();
            saves.push_back(saveSettings(file, playList, history));
            s = msSince(t0);
            w = floorWrite(floorFile, bytes);
            starts.push_back(startup(file));
            f = floorStartup(file, buffer);
        }
        save.push_back(s);
        write.push_back(w);
        floorStart.push_back(f);
        ratio.push_back(s / w);
        startRatio.push_back(starts.back().total / f);
        unflushed.push_back(floorWrite(floorFile, bytes, false));
    }
    ::unlink(floorFile.c_str());

    const auto part = [&](double Startup::*field) {
        std::vector<double> v;
        for (const Startup& s : starts)
            v.push_back(s.*field);
        return median(v);
    };
    const auto savePart = [&](double SaveTimes::*field) {
        std::vector<double> v;
        for (const SaveTimes& s : saves)
            v.push_back(s.*field);
        return median(v);
    };
    std::vector<double> total;
    for (const Startup& s : starts)
        total.push_back(s.total);
    const Stats ss = stats(save), sw = stats(write), sr = stats(ratio), st = stats(total), sf = stats(floorStart),
                sq = stats(startRatio);
    std::printf("settings file: %zu bytes, %zu entries, %.1f bytes per path, %d rounds, warm\n", bytes.size(),
        playList.size(), static_cast<double>(pathBytes) / static_cast<double>(playList.size()), runs);
    std::printf("save:                %8.1f ms (%.1f-%.1f)  (the state's copy %.1f, SaveSettingsFile %.1f)\n", ss.median,
        ss.min, ss.max, savePart(&SaveTimes::copy), savePart(&SaveTimes::save));
    std::printf("floor write + fsync: %8.1f ms (%.1f-%.1f)  (one write call)\n", sw.median, sw.min, sw.max);
    std::printf("  without the fsync: %8.1f ms  (for comparison only)\n", median(unflushed));
    std::printf("startup read:        %8.1f ms (%.1f-%.1f)  (read with the File keys %.1f, DropMissingFiles %.1f, "
                "RestoreSelection %.1f)\n",
        st.median, st.min, st.max, part(&Startup::load), part(&Startup::drop),
        part(&Startup::rebuild));
    std::printf("floor start-up:      %8.1f ms (%.1f-%.1f)  (one read call, one stat per entry, one thread)\n", sf.median,
        sf.min, sf.max);
    std::printf("save/floor ratio: %.2f (%.2f-%.2f)\n", sr.median, sr.min, sr.max);
    std::printf("startup/floor ratio: %.2f (%.2f-%.2f)\n", sq.median, sq.min, sq.max);
    std::printf("startup ms: %.1f\n", st.median);
    return 0;
}
