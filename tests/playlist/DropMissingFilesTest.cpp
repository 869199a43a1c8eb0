#include "DropMissingFiles.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <linux/capability.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace {

using Strings = std::vector<std::string>;

// Each entry of a saved play list and whether it names a file now.
struct Entry {
    const char* what;
    std::string path;
    bool kept;
};

TEST(DropMissingFiles, KeepsOnlyRegularFilesInTheirOrder)
{
    TempDir dir;
    dir.write("a.mp3");
    dir.write("sub/b.mp3");
    dir.write("\xE9t\xE9 \xFF.mp3");
    dir.mkdir("folder.mp3");
    ASSERT_EQ(::symlink(dir.at("a.mp3").c_str(), dir.at("link.mp3").c_str()), 0);
    ASSERT_EQ(::symlink(dir.at("sub").c_str(), dir.at("folderlink.mp3").c_str()), 0);
    ASSERT_EQ(::symlink(dir.at("gone.mp3").c_str(), dir.at("dangling.mp3").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.at("fifo.mp3").c_str(), 0644), 0);

    const Entry entries[] = {
        { "a file", dir.at("a.mp3"), true },
        { "a missing file", dir.at("missing.mp3"), false },
        { "a file in a folder", dir.at("sub/b.mp3"), true },
        { "a folder", dir.at("folder.mp3"), false },
        { "the same file again", dir.at("a.mp3"), true },
        { "a link to a file", dir.at("link.mp3"), true },
        { "a link to a folder", dir.at("folderlink.mp3"), false },
        { "a dangling link", dir.at("dangling.mp3"), false },
        { "a FIFO", dir.at("fifo.mp3"), false },
        { "a name that is not UTF-8", dir.at("\xE9t\xE9 \xFF.mp3"), true },
        { "a file named as a folder", dir.at("a.mp3/"), false },
        { "a file below a file", dir.at("a.mp3/x.mp3"), false },
        { "the empty text", "", false },
        { "a NUL byte after an existing name", dir.at("a.mp3") + "\0.mp3"s, false },
        { "a missing folder", dir.at("nowhere/c.mp3"), false },
        { "a folder named in the other case", dir.at("SUB/b.mp3"), false },
        { "the last entry", dir.at("sub/b.mp3"), true },
    };
    Strings list, expected;
    for (const Entry& e : entries) {
        list.push_back(e.path);
        if (e.kept)
            expected.push_back(e.path);
    }
    DropMissingFiles(list);
    EXPECT_EQ(list, expected);
    for (const Entry& e : entries) {
        Strings one { e.path };
        DropMissingFiles(one);
        EXPECT_EQ(one.size(), e.kept ? 1u : 0u) << e.what;
    }
}

TEST(DropMissingFiles, LooksAtTheFilesAsTheyAreNow)
{
    TempDir dir;
    const Strings all = { dir.write("1.mp3"), dir.write("2.mp3"), dir.write("3.mp3") };
    Strings list = all;
    DropMissingFiles(list);
    EXPECT_EQ(list, all);
    ::unlink(all[1].c_str());
    DropMissingFiles(list);
    EXPECT_EQ(list, (Strings { all[0], all[2] }));
    ::unlink(all[0].c_str());
    ::unlink(all[2].c_str());
    DropMissingFiles(list);
    EXPECT_TRUE(list.empty());
    DropMissingFiles(list);
    EXPECT_TRUE(list.empty());
}

// A saved play list as start-up meets it, folder after folder, long enough to be
// shared out: folders of one, two, three and hundreds of entries, with missing
// entries among existing ones, and runs of entries in folders that are gone, are
// files, or hold a link to a folder in their path.
TEST(DropMissingFiles, ALongListFolderByFolderKeepsItsOrder)
{
    TempDir dir;
    dir.mkdir("real");
    ASSERT_EQ(::symlink(dir.at("real").c_str(), dir.at("linked").c_str()), 0);
    const std::string aFile = dir.write("plain.mp3");
    struct Folder {
        std::string path; // with the trailing '/'
        int entries;
        int everyMissing; // every n-th entry does not exist; 0: none missing
        bool exists;      // the folder can hold files at all
    };
    const Folder folders[] = {
        { dir.at("one/"), 1, 0, true },
        { dir.at("two/"), 2, 2, true },
        { dir.at("three/"), 3, 0, true },
        { dir.at("gone/"), 5, 0, false },
        { dir.at("big/"), 700, 7, true },
        { dir.at("real/"), 40, 3, true },
        { dir.at("linked/"), 40, 3, true }, // the same files through a link
        { aFile + "/", 4, 0, false },
        { dir.at("all missing/"), 20, 1, true },
        { dir.at("\xE9t\xE9/"), 9, 4, true },
    };
    Strings list, expected;
    for (const Folder& f : folders) {
        for (int i = 0; i < f.entries; ++i) {
            const std::string name = "song " + std::to_string(i) + ".mp3";
            const bool missing = !f.exists || (f.everyMissing && i % f.everyMissing == 0);
            if (!missing && f.path != dir.at("linked/"))
                dir.write(f.path.substr(dir.path().size() + 1) + name);
            list.push_back(f.path + name);
            if (!missing)
                expected.push_back(f.path + name);
        }
        dir.mkdir(f.exists ? f.path.substr(dir.path().size() + 1) + "a folder.mp3" : "unused");
        list.push_back(f.path + "a folder.mp3"); // folders count as missing
        list.push_back(f.path);                  // so does the folder itself
        list.push_back(f.path + "x.mp3" + "\0"s); // and a name no file can have
    }
    ASSERT_GT(list.size(), 800u);
    for (int round = 0; round < 5; ++round) {
        Strings copy = list;
        DropMissingFiles(copy);
        ASSERT_EQ(copy, expected) << "round " << round;
    }
}

// The saved play list at start-up: a library none of whose files is there (its
// drive not mounted yet, a share offline, the mount point an empty folder) is
// kept whole; one of which any file is there, even the very last of a long list
// on a second drive, is checked as DropMissingFiles checks it.
TEST(DropMissingSavedFiles, KeepsAListNoneOfWhoseFilesExistsAndChecksAnyOther)
{
    TempDir dir;
    dir.mkdir("mnt/usb"); // the mount point, nothing mounted on it
    dir.mkdir("home/music");
    dir.mkdir("home/music/a folder.mp3");
    ASSERT_EQ(::mkfifo(dir.at("home/music/fifo.mp3").c_str(), 0644), 0);
    const std::string there = dir.write("home/music/there.mp3");
    // A long library on the drive, folder after folder, long enough to be shared out.
    Strings library;
    for (int album = 0; album < 40; ++album)
        for (int song = 0; song < 25; ++song)
            library.push_back(dir.at("mnt/usb/Music/Album " + std::to_string(album) + "/" + std::to_string(song) + ".mp3"));

    const struct {
        const char* what;
        Strings saved;
        Strings after;
        bool keptWhole;
    } cases[] = {
        { "an empty list", {}, {}, false },
        { "one song, its drive absent", { library[0] }, { library[0] }, true },
        { "a whole library, its drive absent", library, library, true },
        { "none a file: a folder and a FIFO among the absent songs",
            { library[0], dir.at("home/music/a folder.mp3"), dir.at("home/music/fifo.mp3"), library[1] },
            { library[0], dir.at("home/music/a folder.mp3"), dir.at("home/music/fifo.mp3"), library[1] }, true },
        { "a library on two drives, one of them there", [&] { Strings l = library; l.push_back(there); return l; }(),
            { there }, false },
        { "the one file there first", [&] { Strings l { there }; l.insert(l.end(), library.begin(), library.end()); return l; }(),
            { there }, false },
        { "one song there, in the middle", { library[0], there, library[1] }, { there }, false },
        { "every song there", { there, there }, { there, there }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Strings list = c.saved;
        EXPECT_EQ(DropMissingSavedFiles(list), c.keptWhole);
        EXPECT_EQ(list, c.after);
    }

    // The drive comes: the same list is checked as any other, song by song.
    for (int song = 0; song < 25; song += 2)
        dir.write("mnt/usb/Music/Album 7/" + std::to_string(song) + ".mp3");
    Strings list = library;
    EXPECT_FALSE(DropMissingSavedFiles(list));
    ASSERT_EQ(list.size(), 13u);
    EXPECT_EQ(list.front(), library[7 * 25]);
    EXPECT_EQ(list.back(), library[7 * 25 + 24]);
}

// The start-up's check one song at a time, as the rule reads: a song is there when
// its path names a regular file after links; when none of the list is there, the
// list is kept whole.
Strings checkedOneByOne(const Strings& saved)
{
    Strings kept;
    for (const std::string& path : saved) {
        struct stat st;
        if (path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            kept.push_back(path);
    }
    return kept.empty() ? saved : kept;
}

// Gives up the rights that let root read and search every folder (the effective
// capabilities of this thread), so that folder permissions hold as for any user.
// True when they hold now.
bool bindToPermissions()
{
    if (::geteuid() != 0)
        return true;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    data[0].effective = data[1].effective = 0;
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Runs DropMissingSavedFiles and the check one song at a time on saved in a child
// process bound to folder permissions; the child's answers come back as the kept
// entries' indexes, the two lists one after the other.
struct ChildAnswer {
    bool bound = false;
    Strings byFolder, oneByOne;
};

ChildAnswer checkInBoundChild(const Strings& saved)
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string out(1, bindToPermissions() ? 'B' : 'F');
        const auto put = [&](const Strings& list) {
            std::size_t at = 0;
            for (const std::string& kept : list) {
                while (saved[at] != kept)
                    ++at;
                out += std::to_string(at) + ',';
            }
            out += ';';
        };
        Strings list = saved;
        DropMissingSavedFiles(list);
        put(list);
        put(checkedOneByOne(saved));
        const bool written = ::write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    std::string in;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        in.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ChildAnswer answer;
    if (in.empty())
        return answer;
    answer.bound = in[0] == 'B';
    Strings* into = &answer.byFolder;
    std::size_t index = 0;
    for (std::size_t i = 1; i < in.size(); ++i) {
        if (in[i] == ';') {
            into = &answer.oneByOne;
        } else if (in[i] == ',') {
            into->push_back(saved[index]);
            index = 0;
        } else {
            index = index * 10 + static_cast<std::size_t>(in[i] - '0');
        }
    }
    return answer;
}

// A library as a start-up meets it some time after the list was saved: songs
// deleted, renamed, replaced by a folder or a FIFO, folders gone, renamed, made a
// file, or closed to their reader; links; names no file can have. Each song of the
// saved list is there or not as its row says, for a process that folder permissions
// hold and for one they do not (root), and the check by folder gives exactly what
// the check one song at a time gives, in both.
TEST(DropMissingSavedFiles, GivesWhatTheCheckOneSongAtATimeGives)
{
    TempDir dir;
    const std::string lib = dir.mkdir("Music");
    const auto song = [&](const std::string& rel) { return dir.write("Music/" + rel, "ID3"); };
    const auto at = [&](const std::string& rel) { return lib + "/" + rel; };
    struct Row {
        const char* what;
        std::string path;
        bool thereForAll;  // for a process that folder permissions hold
        bool thereForRoot; // for root, whom they do not
    };
    std::vector<Row> rows;
    const auto add = [&](const char* what, const std::string& path, bool forAll, bool forRoot) {
        rows.push_back({ what, path, forAll, forRoot });
    };
    // A folder of songs, some deleted, some renamed.
    for (int i = 0; i < 12; ++i) {
        const std::string name = "Album A/" + std::to_string(i) + " Song.mp3";
        if (i % 4 == 1) {
            add("deleted", at(name), false, false);
        } else if (i % 4 == 2) {
            song("Album A/" + std::to_string(i) + " Song (renamed).mp3");
            add("renamed", at(name), false, false);
        } else {
            song(name);
            add("there", at(name), true, true);
        }
    }
    add("the other letter case of a song that is there", at("Album A/0 SONG.MP3"), false, false);
    ::mkdir(at("Album A/4 Song.mp3.d").c_str(), 0755);
    add("a folder named as the song", at("Album A/4 Song.mp3.d"), false, false);
    // Songs replaced by what is no regular file, and links.
    song("Mixed/real.mp3");
    song("Mixed/other.mp3");
    ::mkdir(at("Mixed/was a song.mp3").c_str(), 0755);
    ASSERT_EQ(::mkfifo(at("Mixed/fifo.mp3").c_str(), 0644), 0);
    ASSERT_EQ(::symlink(at("Mixed/real.mp3").c_str(), at("Mixed/link.mp3").c_str()), 0);
    ASSERT_EQ(::symlink(at("Album A").c_str(), at("Mixed/folder link.mp3").c_str()), 0);
    ASSERT_EQ(::symlink(at("Mixed/gone.mp3").c_str(), at("Mixed/dangling.mp3").c_str()), 0);
    ASSERT_EQ(::symlink("fifo.mp3", at("Mixed/fifo link.mp3").c_str()), 0);
    add("a song", at("Mixed/real.mp3"), true, true);
    add("a folder in its place", at("Mixed/was a song.mp3"), false, false);
    add("a FIFO in its place", at("Mixed/fifo.mp3"), false, false);
    add("a link to a song", at("Mixed/link.mp3"), true, true);
    add("a link to a folder", at("Mixed/folder link.mp3"), false, false);
    add("a dangling link", at("Mixed/dangling.mp3"), false, false);
    add("a link to a FIFO", at("Mixed/fifo link.mp3"), false, false);
    add("the folder itself", at("Mixed/"), false, false);
    add("the folder's own entry", at("Mixed/."), false, false);
    add("a name longer than any file's", at("Mixed/" + std::string(300, 'x') + ".mp3"), false, false);
    add("a NUL byte in the name", at("Mixed/real.mp3") + std::string(1, '\0') + "x", false, false);
    add("another song", at("Mixed/other.mp3"), true, true);
    // Folders that vanished, were renamed, became a file.
    add("a folder that vanished", at("Gone/1.mp3"), false, false);
    add("a folder that vanished, its second song", at("Gone/2.mp3"), false, false);
    song("Renamed (2024)/1.mp3");
    add("a renamed folder", at("Renamed/1.mp3"), false, false);
    add("a renamed folder, its second song", at("Renamed/2.mp3"), false, false);
    song("Now a file");
    add("a folder that is now a file", at("Now a file/1.mp3"), false, false);
    add("a folder that is now a file, again", at("Now a file/2.mp3"), false, false);
    add("a folder path longer than any path", at(std::string(5000, 'y') + "/1.mp3"), false, false);
    add("a folder path longer than any path, again", at(std::string(5000, 'y') + "/2.mp3"), false, false);
    // Folders closed to their reader: neither read nor searched, searched but not
    // read (its songs are there), read but not searched (its songs are listed but
    // cannot be reached, so are not there).
    struct Closed {
        const char* folder;
        mode_t mode;
        bool there;
    };
    const Closed closed[] = { { "Locked", 0000, false }, { "Search only", 0111, true }, { "Read only", 0444, false } };
    for (const Closed& c : closed) {
        for (int i = 0; i < 3; ++i) {
            const std::string name = std::string(c.folder) + "/" + std::to_string(i) + ".mp3";
            song(name);
            add(c.folder, at(name), c.there, true);
        }
        ::mkdir(at(std::string(c.folder) + "/sub").c_str(), 0755);
        song(std::string(c.folder) + "/sub/1.mp3");
        song(std::string(c.folder) + "/sub/2.mp3");
        add("below a closed folder", at(std::string(c.folder) + "/sub/1.mp3"), c.there, true);
        add("below a closed folder, again", at(std::string(c.folder) + "/sub/2.mp3"), c.there, true);
    }
    add("a song alone in its folder", song("Single/one.mp3"), true, true);
    add("the last song, in the first folder again", at("Album A/0 Song.mp3"), true, true);
    for (const Closed& c : closed)
        ASSERT_EQ(::chmod(at(c.folder).c_str(), c.mode), 0);

    Strings saved, forAll, forRoot;
    for (const Row& r : rows) {
        saved.push_back(r.path);
        if (r.thereForAll)
            forAll.push_back(r.path);
        if (r.thereForRoot)
            forRoot.push_back(r.path);
    }

    // In this process, on the pool's threads.
    const bool isRoot = ::geteuid() == 0;
    const Strings here = checkedOneByOne(saved);
    EXPECT_EQ(here, isRoot ? forRoot : forAll);
    Strings list = saved;
    EXPECT_FALSE(DropMissingSavedFiles(list));
    EXPECT_EQ(list, here);

    // In a process that folder permissions hold.
    const ChildAnswer child = checkInBoundChild(saved);
    ASSERT_TRUE(child.bound);
    EXPECT_EQ(child.oneByOne, forAll);
    EXPECT_EQ(child.byFolder, child.oneByOne);
    for (const Row& r : rows) {
        const bool kept = std::find(child.byFolder.begin(), child.byFolder.end(), r.path) != child.byFolder.end();
        EXPECT_EQ(kept, r.thereForAll) << r.what;
    }

    // A list of which nothing can be reached by its reader is kept whole.
    const Strings unreachable = { at("Gone/1.mp3"), at("Locked/0.mp3"), at("Locked/1.mp3"), at("Read only/0.mp3"),
        at("Read only/1.mp3"), at("Mixed/fifo.mp3") };
    const ChildAnswer none = checkInBoundChild(unreachable);
    EXPECT_EQ(none.byFolder, unreachable);
    EXPECT_EQ(none.oneByOne, unreachable);
    list = unreachable;
    EXPECT_EQ(DropMissingSavedFiles(list), !isRoot);
    EXPECT_EQ(list, checkedOneByOne(unreachable));
}

// The folder events of one folder, from inotify: how often it was opened for
// reading and how often its entries were read.
struct FolderEvents {
    int opened = 0, read = 0;
};

// A saved list whose folders hold several songs each is checked from one listing
// per folder: each folder is opened for reading once and read, and no song is
// opened.
TEST(DropMissingFiles, LearnsEachFoldersSongsFromOneListing)
{
    TempDir dir;
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    std::map<int, std::string> folders;
    Strings saved, expected;
    for (int f = 0; f < 24; ++f) {
        const std::string folder = "Album " + std::to_string(f);
        for (int s = 0; s < 6; ++s) {
            const std::string name = folder + "/" + std::to_string(s) + ".mp3";
            if (s == 3 && f % 2 == 0) {
                saved.push_back(dir.at(name)); // deleted
                continue;
            }
            saved.push_back(dir.write(name));
            expected.push_back(saved.back());
        }
        const int wd = ::inotify_add_watch(watch, dir.at(folder).c_str(), IN_OPEN | IN_ACCESS | IN_ONLYDIR);
        ASSERT_GE(wd, 0);
        folders[wd] = folder;
    }

    Strings list = saved;
    DropMissingFiles(list);
    EXPECT_EQ(list, expected);

    std::map<std::string, FolderEvents> seen;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            ASSERT_EQ(e->len, 0u) << "a song was opened or read: " << e->name;
            FolderEvents& events = seen[folders[e->wd]];
            events.opened += (e->mask & IN_OPEN) != 0;
            events.read += (e->mask & IN_ACCESS) != 0;
        }
    }
    ::close(watch);
    for (const auto& [wd, folder] : folders) {
        EXPECT_EQ(seen[folder].opened, 1) << folder;
        EXPECT_GE(seen[folder].read, 1) << folder;
    }
}

} // namespace
