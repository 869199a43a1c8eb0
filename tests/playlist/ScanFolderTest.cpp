#include "ScanFolder.h"

#include "DropMissingFiles.h"
#include "PathRules.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sched.h>
#include <thread>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Strings = std::vector<std::string>;

Strings sorted(Strings v)
{
    std::sort(v.begin(), v.end());
    return v;
}

struct MaskCase {
    const char* name;
    const char* mask;
    bool matches;
};

TEST(MatchesMask, StarQuestionMarkAndCase)
{
    const MaskCase cases[] = {
        {"a.mp3", "*.mp3", true},
        {"A.MP3", "*.mp3", true},
        {"a.Mp3", "*.MP3", true},
        {".mp3", "*.mp3", true},
        {"a.b.mp3", "*.mp3", true},
        {"a.mp3x", "*.mp3", false},
        {"a.mp", "*.mp3", false},
        {"a.mp3", "?.mp3", true},
        {"ab.mp3", "?.mp3", false},
        {"", "*", true},
        {"abcbc", "a*bc", true}, // needs the star to give back what it took
        {"abcb", "a*bc", false},
        {"x", "", false},
        {"\xE9.mp3", "*.MP3", true},
        {"\xC9.mp3", "\xE9.mp3", false}, // only ASCII letters fold
        {"mp3", "*.mp3", false}, // shorter than the ending
        {"a.mp3.MP3", "*.mp3", true},
        {"a.AIFF", "*.aif", false},
        {"a.AIFF", "*.aiff", true},
        {"a.flac", "**.flac", true},
        {"a.opus", "*.op?s", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << c.name << " ~ " << c.mask;
}

TEST(SplitMasks, SplitsFromTheLeftAtSemicolons)
{
    using V = std::vector<std::string_view>;
    EXPECT_EQ(SplitMasks("*.mp1;*.mp2;*.mp3"), (V{"*.mp1", "*.mp2", "*.mp3"}));
    EXPECT_EQ(SplitMasks("*.mp3"), (V{"*.mp3"}));
    EXPECT_EQ(SplitMasks("a;"), (V{"a", ""}));
    // All Audio Formats adds the other formats to MPEG's, and nothing else.
    V all = SplitMasks(AudioFileMasks);
    for (const std::string_view mask : SplitMasks(OtherAudioFileMasks))
        all.push_back(mask);
    EXPECT_EQ(SplitMasks(AllAudioFileMasks), all);
}

// A tree with every kind of entry the search meets.
class ScanTree : public ::testing::Test {
protected:
    TempDir dir;
    std::string root; // with trailing '/'

    void SetUp() override
    {
        root = dir.path() + "/";
        dir.write("a.mp3");
        dir.write("B.MP3");
        dir.write("c.Mp2");
        dir.write("d.mp1");
        dir.write("e.wav");
        dir.write("readme.txt");
        dir.write(".hidden.mp3");            // hidden files are loaded
        dir.write("sub/f.mp3");
        dir.write("sub/deeper/g.mp3");
        dir.write("sub/.dotdir/h.mp3");      // hidden folders are not searched
        dir.write(".dot/i.mp3");
        dir.write("album.mp3/j.mp3");        // a folder named like a file
        dir.write("odd\xff\xfe/\x80name.mp3"); // names that are not valid UTF-8
        ::mkfifo(dir.at("fifo.mp3").c_str(), 0600);
        ::symlink(dir.at("a.mp3").c_str(), dir.at("link.mp3").c_str());
        ::symlink(dir.at("missing.mp3").c_str(), dir.at("dangling.mp3").c_str());
        ::symlink(dir.path().c_str(), dir.at("sub/loop").c_str());  // back to the root
        ::symlink(dir.at("sub").c_str(), dir.at("sub/deeper/up").c_str());
        ::symlink(dir.at("sub/deeper").c_str(), dir.at("alias").c_str()); // a second way in
        makeSocket(dir.at("socket.mp3"));
    }

    static void makeSocket(const std::string& path)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        ASSERT_LT(path.size(), sizeof(addr.sun_path));
        std::copy(path.begin(), path.end(), addr.sun_path);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        ::close(fd);
    }
};

TEST_F(ScanTree, FindsMatchingFilesInEveryVisibleFolderOnce)
{
    Strings list = {"kept"};
    const std::size_t count = ScanFolder(root, AudioFileMasks, true, list);
    ASSERT_EQ(list.front(), "kept"); // appends
    list.erase(list.begin());
    EXPECT_EQ(count, list.size());

    // Folders reachable through links (sub/deeper also as alias, sub also as
    // alias/up) are searched once, by whichever way the search meets first:
    // every real file appears exactly once.
    Strings real;
    for (const std::string& p : list) {
        char buf[PATH_MAX];
        ASSERT_NE(::realpath(p.c_str(), buf), nullptr) << p;
        real.push_back(buf);
    }
    char rootBuf[PATH_MAX];
    ASSERT_NE(::realpath(dir.path().c_str(), rootBuf), nullptr);
    const std::string r = std::string(rootBuf) + "/";
    EXPECT_EQ(sorted(real), sorted({
        r + "a.mp3",
        r + "a.mp3", // link.mp3 names a.mp3
        r + "B.MP3",
        r + "c.Mp2",
        r + "d.mp1",
        r + ".hidden.mp3",
        r + "sub/f.mp3",
        r + "sub/deeper/g.mp3",
        r + "album.mp3/j.mp3",
        r + "odd\xff\xfe/\x80name.mp3",
    }));
    EXPECT_NE(std::find(list.begin(), list.end(), root + "link.mp3"), list.end());
}

// The play list as the rebuild orders it.
Strings playListOrder(Strings v)
{
    SortPaths(v);
    return v;
}

TEST_F(ScanTree, AFolderReachedDirectlyAndThroughLinksIsListedByItsDirectPath)
{
    // sub/deeper is also alias, sub also alias/up, the root also sub/loop: whatever
    // thread meets a link first, the direct paths are the ones listed.
    const Strings expected = playListOrder({
        root + "a.mp3",
        root + "B.MP3",
        root + "c.Mp2",
        root + "d.mp1",
        root + ".hidden.mp3",
        root + "link.mp3",
        root + "sub/f.mp3",
        root + "sub/deeper/g.mp3",
        root + "album.mp3/j.mp3",
        root + "odd\xff\xfe/\x80name.mp3",
    });
    for (int i = 0; i < 50; ++i) {
        Strings list;
        ScanFolder(root, AudioFileMasks, true, list);
        ASSERT_EQ(playListOrder(list), expected) << "scan " << i;
    }
}

TEST_F(ScanTree, WithoutSubFoldersOnlyTheFolderItself)
{
    Strings list;
    const std::size_t count = ScanFolder(root, AudioFileMasks, false, list);
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(sorted(list), sorted({root + "a.mp3", root + "B.MP3", root + "c.Mp2", root + "d.mp1",
                                    root + ".hidden.mp3", root + "link.mp3"}));
}

TEST(ScanFolder, EachMatchingMaskAppendsTheFile)
{
    TempDir dir;
    dir.write("x.mp3");
    Strings list;
    EXPECT_EQ(ScanFolder(dir.path() + "/", "*.mp3;X.*;*.wav;", false, list), 2u);
    EXPECT_EQ(list, (Strings{dir.at("x.mp3"), dir.at("x.mp3")}));
}

TEST(ScanFolder, AMissingFolderFindsNothing)
{
    TempDir dir;
    Strings list;
    EXPECT_EQ(ScanFolder(dir.at("nowhere/"), AudioFileMasks, true, list), 0u);
    EXPECT_TRUE(list.empty());
}

TEST(ScanFolder, AFolderWithoutFilesOfItsOwnFindsThoseBelowOnlyWithSubFolders)
{
    TempDir dir;
    dir.write("a/b/c/x.mp3");
    Strings list;
    EXPECT_EQ(ScanFolder(dir.path() + "/", AudioFileMasks, false, list), 0u);
    EXPECT_EQ(ScanFolder(dir.path() + "/", AudioFileMasks, true, list), 1u);
    EXPECT_EQ(list, (Strings{dir.at("a/b/c/x.mp3")}));
}

// Runs the search as an unprivileged user when the test runs as root, since
// root reads every folder whatever its permissions.
Strings scanWithoutPrivileges(const std::string& folder)
{
    if (::geteuid() != 0) {
        Strings list;
        ScanFolder(folder, AudioFileMasks, true, list);
        return list;
    }
    int fds[2];
    if (::pipe(fds) != 0)
        return {"<pipe failed>"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        Strings list;
        ScanFolder(folder, AudioFileMasks, true, list);
        std::string out;
        for (const auto& p : list)
            out += p + '\n';
        const bool ok = ::write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
        ::_exit(ok ? 0 : 3);
    }
    ::close(fds[1]);
    std::string data;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        data.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {"<child failed>"};
    Strings list;
    std::size_t start = 0, end;
    while ((end = data.find('\n', start)) != std::string::npos) {
        list.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    return list;
}

TEST(ScanFolder, AnUnreadableFolderContributesNothingAndTheSearchGoesOn)
{
    TempDir dir;
    dir.write("a/1.mp3");
    dir.write("locked/2.mp3");
    dir.write("z/3.mp3");
    for (const char* d : {"", "/a", "/z"})
        ::chmod((dir.path() + d).c_str(), 0755);
    for (const char* f : {"/a/1.mp3", "/z/3.mp3"})
        ::chmod((dir.path() + f).c_str(), 0644);
    ::chmod(dir.at("locked").c_str(), 0);
    EXPECT_EQ(sorted(scanWithoutPrivileges(dir.path() + "/")), (Strings{dir.at("a/1.mp3"), dir.at("z/3.mp3")}));
}

// Folders outside the searched one, reached only through links: each is listed by
// the link path whose bytes come first, links inside them are followed in turn, and
// a link into a folder that another link reaches as well gives that folder its own
// name.
TEST(ScanFolder, FoldersReachedOnlyThroughLinksAreListedByTheFirstLinkPath)
{
    TempDir dir;
    const std::string root = dir.path() + "/lib/";
    dir.write("lib/own.mp3");
    dir.write("outside/t/x.mp3");
    dir.write("outside/t/inner/y.mp3");
    dir.write("outside/t/more/nothing.txt");
    dir.write("further/z.mp3");
    for (const char* link : {"b_link", "a_link", "B_upper", "\xC3\xA9_link"})
        ASSERT_EQ(::symlink(dir.at("outside/t").c_str(), (root + link).c_str()), 0);
    ASSERT_EQ(::symlink(dir.at("outside/t/inner").c_str(), (root + "c_inner").c_str()), 0);
    ASSERT_EQ(::symlink(dir.at("further").c_str(), dir.at("outside/t/more/on").c_str()), 0);
    ASSERT_EQ(::symlink(dir.at("lib").c_str(), dir.at("further/back").c_str()), 0); // a loop through two links

    const Strings expected = playListOrder({
        root + "own.mp3",
        root + "B_upper/x.mp3",          // 'B' comes before 'a', '\xC3' after 'b'
        root + "c_inner/y.mp3",          // its own link, though B_upper/inner reaches it too
        root + "B_upper/more/on/z.mp3",  // a link inside a linked folder
    });
    for (int i = 0; i < 50; ++i) {
        Strings list;
        EXPECT_EQ(ScanFolder(root, AudioFileMasks, true, list), expected.size());
        ASSERT_EQ(playListOrder(list), expected) << "scan " << i;
    }
}

// A generated tree large enough for every thread of the search to take part: wide
// folders (more entries than one read of a folder returns), deep chains (deeper
// than the folders the search keeps open), empty folders and folders of files that
// are not audio.
class LargeTree : public ::testing::Test {
protected:
    TempDir dir;
    std::string root;
    Strings audio; // every audio file made, as the search must list it

    void SetUp() override
    {
        root = dir.path() + "/";
        namespace fs = std::filesystem;
        auto file = [&](const std::string& rel, bool isAudio) {
            const std::string full = root + rel;
            std::FILE* f = std::fopen(full.c_str(), "w");
            ASSERT_NE(f, nullptr) << full;
            std::fclose(f);
            if (isAudio)
                audio.push_back(full);
        };
        // 40 artists of 8 albums of 6 songs, with a cover each.
        for (int a = 0; a < 40; ++a)
            for (int b = 0; b < 8; ++b) {
                const std::string album = "Artist " + std::to_string(a) + "/Album_" + std::to_string(b) + "/";
                fs::create_directories(root + album);
                for (int s = 0; s < 6; ++s)
                    file(album + std::to_string(s) + (s % 2 ? ".MP3" : ".mp2"), true);
                file(album + "cover.jpg", false);
            }
        // One folder of 1,500 sub-folders with long names, one file each.
        for (int w = 0; w < 1500; ++w) {
            const std::string sub = "wide/a folder with a rather long name number " + std::to_string(w) + "/";
            fs::create_directories(root + sub);
            file(sub + "song.mp1", true);
        }
        // A chain of 300 folders, a file at every level.
        std::string chain = "deep/";
        for (int d = 0; d < 300; ++d) {
            chain += "d" + std::to_string(d % 10) + "/";
            fs::create_directories(root + chain);
            file(chain + "x.mp3", true);
        }
        fs::create_directories(root + "empty/empty/empty");
        fs::create_directories(root + ".hidden/skipped");
        file(".hidden/skipped/no.mp3", false);
    }
};

TEST_F(LargeTree, EveryFileOnceAndTheSameResultEveryTime)
{
    const Strings expected = playListOrder(audio);
    for (int i = 0; i < 12; ++i) {
        Strings list;
        ASSERT_EQ(ScanFolder(root, AudioFileMasks, true, list), expected.size()) << "scan " << i;
        ASSERT_EQ(playListOrder(list), expected) << "scan " << i;
    }
}

// Folders renamed, made, emptied and removed while the search runs: each search
// ends, lists no file twice, and finds every file of the part of the tree that
// stays as it is.
TEST_F(LargeTree, ATreeChangedDuringTheSearchEndsWithoutHarm)
{
    namespace fs = std::filesystem;
    Strings steady;
    for (const std::string& p : audio)
        if (p.compare(root.size(), 7, "Artist ") == 0)
            steady.push_back(p);
    std::sort(steady.begin(), steady.end());
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        std::error_code ec;
        for (int round = 0; !stop; ++round) {
            const std::string a = root + "wide/a folder with a rather long name number " + std::to_string(round % 1500);
            fs::rename(a, root + "wide/moved", ec);
            fs::rename(root + "wide/moved", a, ec);
            fs::create_directories(root + "churn/" + std::to_string(round % 7) + "/x", ec);
            std::FILE* f = std::fopen((root + "churn/" + std::to_string(round % 7) + "/x/s.mp3").c_str(), "w");
            if (f)
                std::fclose(f);
            fs::remove_all(root + "churn/" + std::to_string((round + 3) % 7), ec);
            fs::remove_all(root + "deep/d0/d1/d2/d3", ec);
            if (round % 5 == 0) {
                fs::create_directories(root + "deep/d0/d1/d2/d3/d4", ec);
                fs::create_symlink(root + "deep", root + "deep/d0/d1/d2/d3/d4/loop", ec);
            }
        }
    });
    for (int i = 0; i < 20; ++i) {
        Strings list;
        ScanFolder(root, AudioFileMasks, true, list);
        Strings sortedList = sorted(list);
        EXPECT_EQ(std::adjacent_find(sortedList.begin(), sortedList.end()), sortedList.end()) << "scan " << i;
        EXPECT_TRUE(std::includes(sortedList.begin(), sortedList.end(), steady.begin(), steady.end()))
            << "scan " << i;
    }
    stop = true;
    changer.join();
}

// The ways the search may share a tree out: threads from the start, and walks that
// widen to more threads after some folders, wherever they stand then.
const struct {
    const char* what;
    ScanWalkers walkers;
} kWalkerCases[] = {
    { "one thread", { 1, 1, 0, 0 } },
    { "two threads", { 2, 2, 0, 0 } },
    { "the pool's width", { WorkPoolWidth, WorkPoolWidth, 0, 0 } },
    { "one thread, then the pool's width after the first folder", { 1, WorkPoolWidth, 0, 1 } },
    { "one thread, then the pool's width after 37 folders", { 1, WorkPoolWidth, 0, 37 } },
    { "two threads, then four after 300 folders", { 2, 4, 0, 300 } },
    { "as this machine says", MachineScanWalkers() },
};

// Whatever the number of threads, and wherever a walk widens, the search finds the
// same paths, and the play list made of them is the same.
TEST_F(LargeTree, TheSameListWhateverTheThreads)
{
    const Strings expected = playListOrder(audio);
    Strings first;
    for (int round = 0; round < 3; ++round)
        for (const auto& c : kWalkerCases) {
            SCOPED_TRACE(c.what);
            Strings list;
            ASSERT_EQ(ScanFolder(root, AudioFileMasks, true, list, c.walkers), expected.size());
            ASSERT_EQ(playListOrder(list), expected);
            if (first.empty())
                first = sorted(list);
            ASSERT_EQ(sorted(list), first);
        }
}

// Links to folders met by different threads, or after a walk widened, are still
// followed by the path whose bytes come first.
TEST_F(ScanTree, TheSameListWhateverTheThreads)
{
    Strings expected;
    ScanFolder(root, AudioFileMasks, true, expected, kWalkerCases[0].walkers);
    expected = playListOrder(expected);
    ASSERT_EQ(expected.size(), 10u);
    for (int round = 0; round < 10; ++round)
        for (const auto& c : kWalkerCases) {
            SCOPED_TRACE(c.what);
            Strings list;
            ScanFolder(root, AudioFileMasks, true, list, c.walkers);
            ASSERT_EQ(playListOrder(list), expected);
        }
}

TEST(MachineScanWalkers, TwoThreadsAtTheStartTheWholePoolOnceReadsWait)
{
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    const ScanWalkers walkers = MachineScanWalkers();
    EXPECT_EQ(walkers.start, CPU_COUNT(&all) > 1 ? 2u : 1u);
    EXPECT_EQ(walkers.widened, WorkPoolWidth);
    EXPECT_GT(walkers.waitsToWiden, 0u);
    EXPECT_EQ(walkers.foldersToWiden, 0u);
}

// The voluntary context switches of each of the pool's threads ("zk-walk"): a
// thread that took part in a walk was woken for it. Empty when one of them is not
// asleep (a thread still on its way back from a walk).
std::map<std::string, long> poolThreadWakeUps()
{
    std::map<std::string, long> wakeUps;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "zk-walk")
            continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("State:", 0) == 0 && line.find('S') == std::string::npos)
                return {};
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                wakeUps[task.path().filename().string()] = std::stol(line.substr(line.find(':') + 1));
        }
    }
    return wakeUps;
}

// The pool's threads once every one of them sleeps and none woke over many looks in
// a row (a thread on its way back from a walk may wait for the pool's lock once more).
std::map<std::string, long> settledPoolThreads()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::map<std::string, long> last;
    int same = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::map<std::string, long> now = poolThreadWakeUps();
        same = !now.empty() && now == last ? same + 1 : 0;
        if (same == 200)
            return now;
        last = std::move(now);
        std::this_thread::yield();
    }
    return {};
}

// A tree in memory, walked by a caller that has one core to run on: the walk is the
// processor's work, and the pool's threads would only queue for that core, so the
// calling thread walks it alone.
TEST_F(LargeTree, ATreeInMemoryOnOneCoreIsWalkedByTheCallingThreadAlone)
{
    const Strings expected = playListOrder(audio);
    Strings list;
    ScanFolder(root, AudioFileMasks, true, list, kWalkerCases[2].walkers); // the pool is there, the tree in memory
    ASSERT_EQ(playListOrder(list), expected);
    const std::map<std::string, long> before = settledPoolThreads();
    ASSERT_FALSE(before.empty());

    cpu_set_t all, one;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    CPU_SET(static_cast<unsigned>(std::max(0, ::sched_getcpu())), &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    ScanWalkers walkers = MachineScanWalkers();
    // Reads that wait for the disk would widen the walk (the files were just
    // written, and a busy machine may write them out meanwhile): not this time.
    walkers.waitsToWiden = 0;
    list.clear();
    ScanFolder(root, AudioFileMasks, true, list, walkers);
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(walkers.start, 1u);

    EXPECT_EQ(playListOrder(list), expected);
    EXPECT_EQ(poolThreadWakeUps(), before);
}

} // namespace
