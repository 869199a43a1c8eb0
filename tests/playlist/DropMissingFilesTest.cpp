#include "DropMissingFiles.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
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

} // namespace
