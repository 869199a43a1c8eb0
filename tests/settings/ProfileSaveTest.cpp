// Saving: the whole file replaced in one step, or not at all.
#include "ProfileTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace {

using Names = std::vector<std::string>;

const std::string kOld = "[Other]\r\nkeep=me\r\n[ZK AMP Window]\r\nLeft=5\r\n";

// What Save did: "saved", or the text of the error it raised.
std::string saveResult(const TPrivateProfile& profile)
{
    try {
        profile.Save();
        return "saved";
    } catch (const EProfileWriteError& e) {
        const std::runtime_error& base = e; // the error reaches handlers of runtime_error
        return base.what();
    } catch (...) {
        return "another exception";
    }
}

std::string unableToWrite(const std::string& path)
{
    return "Unable to write to " + path;
}

ino_t inodeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(ProfileSave, AFileWithoutWriteBitsIsReadOnlyAndStaysAsItWas)
{
    for (const int mode : { 0444, 0400, 0555, 0000 }) {
        TempDir dir;
        const std::string path = dir.write("ZKApps.ini", kOld);
        ::chmod(path.c_str(), static_cast<mode_t>(mode));
        TPrivateProfile profile(path);
        profile.WriteInteger("ZK AMP Window", "Left", 190);
        EXPECT_EQ(saveResult(profile), unableToWrite(path)) << std::oct << mode;
        EXPECT_EQ(modeOf(path), mode) << std::oct << mode;
        EXPECT_EQ(folderNames(dir.path()), Names { "ZKApps.ini" }) << std::oct << mode;
        ::chmod(path.c_str(), 0600);
        EXPECT_EQ(readFile(path), kOld) << std::oct << mode;

        // Once it may be written, the same profile saves, unless it could not be
        // read in the first place.
        if (mode & 0400 || ::geteuid() == 0) {
            EXPECT_EQ(saveResult(profile), "saved");
            EXPECT_EQ(readFile(path), "[Other]\r\nkeep=me\r\n[ZK AMP Window]\r\nLeft=190\r\n");
        }
    }
}

// A folder the user may not write, checked as the user nobody when the tests run
// as root (root writes any folder). A writable folder beside it shows that the
// child can save at all.
TEST(ProfileSave, AFolderThatCannotBeWrittenFailsAndKeepsTheFile)
{
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const std::string open = dir.mkdir("open");
    const std::string locked = dir.mkdir("locked");
    for (const char* file : { "open/ZKApps.ini", "locked/ZKApps.ini" })
        ::chmod(dir.write(file, kOld).c_str(), 0666);
    const std::string empty = dir.mkdir("empty");
    ::chmod(open.c_str(), 0777);
    ::chmod(locked.c_str(), 0555);
    ::chmod(empty.c_str(), 0555);

    const auto saveIn = [](const std::string& folder) {
        return runAsUser([folder] {
            TPrivateProfile profile(folder + "/ZKApps.ini");
            profile.WriteString("ZK AMP Window", "Left", "190");
            return saveOutcome(profile);
        });
    };
    EXPECT_EQ(saveIn(open), SavedWithoutError);
    EXPECT_EQ(readFile(open + "/ZKApps.ini"), "[Other]\r\nkeep=me\r\n[ZK AMP Window]\r\nLeft=190\r\n");

    EXPECT_EQ(saveIn(locked), FailedWithTheRightText);
    EXPECT_EQ(readFile(locked + "/ZKApps.ini"), kOld);
    EXPECT_EQ(folderNames(locked), Names { "ZKApps.ini" });

    EXPECT_EQ(saveIn(empty), FailedWithTheRightText); // a first save, nothing to replace
    EXPECT_EQ(folderNames(empty), Names {});
}

// A file the user may write but not read: its contents are unknown, so replacing
// it would lose them.
TEST(ProfileSave, AFileThatCouldNotBeReadIsNotReplaced)
{
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    const std::string path = dir.write("ZKApps.ini", kOld);
    ::chmod(path.c_str(), 0222);
    const int outcome = runAsUser([path] {
        TPrivateProfile profile(path);
        if (profile.ReadString("Other", "keep", "d") != "d")
            return 20;
        profile.WriteString("ZK AMP Window", "Left", "190");
        return saveOutcome(profile);
    });
    EXPECT_EQ(outcome, FailedWithTheRightText);
    ::chmod(path.c_str(), 0600);
    EXPECT_EQ(readFile(path), kOld);
    EXPECT_EQ(folderNames(dir.path()), Names { "ZKApps.ini" });
}

// A profile whose text is far larger than the file size limit of the child that
// saves it: the write fails part way, as on a full disk.
TPrivateProfile largeProfile(const std::string& path)
{
    TPrivateProfile profile(path);
    for (int i = 1; i <= 200; ++i)
        profile.WriteString("ZK AMP SongFileList", "File" + std::to_string(i), std::string(100, 'x'));
    return profile;
}

void limitFileSize(rlim_t bytes)
{
    const rlimit size { bytes, bytes };
    const rlimit noCore { 0, 0 };
    ::setrlimit(RLIMIT_FSIZE, &size);
    ::setrlimit(RLIMIT_CORE, &noCore);
}

// The same list as largeProfile's, written by SaveWithSection straight to the file
// after the profile's own text, which fits in the limit below; read without the
// section's lines, as the player's saves read the file.
int streamedSaveOutcome(const std::string& path)
{
    TPrivateProfile profile(path, "ZK AMP SongFileList", [](auto, auto) { return true; });
    try {
        profile.SaveWithSection("ZK AMP SongFileList", [](const TPrivateProfile::LineWriter& write) {
            for (int i = 1; i <= 200; ++i)
                write("File" + std::to_string(i), std::string(100, 'x'));
        });
        return SavedWithoutError;
    } catch (const EProfileWriteError& e) {
        return std::string(e.what()) == unableToWrite(path) ? FailedWithTheRightText : FailedWithAnotherText;
    } catch (...) {
        return FailedOtherwise;
    }
}

TEST(ProfileSave, AWriteErrorPartWayLeavesTheOldFileAndNoOtherFile)
{
    for (const bool streamed : { false, true })
        for (const bool existing : { true, false }) {
            SCOPED_TRACE(testing::Message() << "streamed " << streamed << ", existing " << existing);
            TempDir dir;
            const std::string path = dir.at("ZKApps.ini");
            if (existing)
                dir.write("ZKApps.ini", kOld);
            const int outcome = runAsUser(
                [path, streamed] {
                    std::signal(SIGXFSZ, SIG_IGN); // the write then fails with EFBIG
                    limitFileSize(4096);
                    return streamed ? streamedSaveOutcome(path) : saveOutcome(largeProfile(path));
                },
                false);
            EXPECT_EQ(outcome, FailedWithTheRightText);
            EXPECT_EQ(folderNames(dir.path()), existing ? Names { "ZKApps.ini" } : Names {});
            if (existing) {
                EXPECT_EQ(readFile(path), kOld);
            }
        }
}

TEST(ProfileSave, ACrashPartWayLeavesTheOldFileAndNoOtherFile)
{
    for (const bool existing : { true, false }) {
        TempDir dir;
        const std::string path = dir.at("ZKApps.ini");
        if (existing)
            dir.write("ZKApps.ini", kOld);
        const int outcome = runAsUser(
            [path] {
                std::signal(SIGXFSZ, SIG_DFL); // the write past the limit ends the process
                limitFileSize(4096);
                return saveOutcome(largeProfile(path));
            },
            false);
        EXPECT_EQ(outcome, 100 + SIGXFSZ) << existing;
        EXPECT_EQ(folderNames(dir.path()), existing ? Names { "ZKApps.ini" } : Names {}) << existing;
        if (existing) {
            EXPECT_EQ(readFile(path), kOld);
        }
    }
}

TEST(ProfileSave, AFileLeftByACrashedSaveIsReplaced)
{
    TempDir dir;
    const std::string path = dir.write("ZKApps.ini", kOld);
    dir.write(".ZKApps.ini.new", "half a fi");
    TPrivateProfile profile(path);
    profile.WriteString("ZK AMP Window", "Top", "1");
    ASSERT_EQ(saveResult(profile), "saved");
    EXPECT_EQ(folderNames(dir.path()), Names { "ZKApps.ini" });
    EXPECT_EQ(readFile(path), kOld + "Top=1\r\n");
}

TEST(ProfileSave, TheFileIsReplacedNotRewrittenInPlaceAndKeepsItsPermissions)
{
    for (const int mode : { 0600, 0640, 0604, 0644, 0664, 0666, 0700, 0755 }) {
        TempDir dir;
        const std::string path = dir.write("ZKApps.ini", kOld);
        ::chmod(path.c_str(), static_cast<mode_t>(mode));
        const ino_t before = inodeOf(path);
        TPrivateProfile profile(path);
        profile.WriteString("ZK AMP Window", "Top", "1");
        ASSERT_EQ(saveResult(profile), "saved") << std::oct << mode;
        EXPECT_EQ(modeOf(path), mode) << std::oct << mode;
        EXPECT_NE(inodeOf(path), before) << std::oct << mode;
        EXPECT_EQ(readFile(path), kOld + "Top=1\r\n") << std::oct << mode;
        EXPECT_EQ(folderNames(dir.path()), Names { "ZKApps.ini" }) << std::oct << mode;
    }
}

TEST(ProfileSave, ANewFileGetsTheUsualModeLessTheUmask)
{
    struct Case {
        mode_t umask;
        int mode;
    };
    for (const Case c : { Case { 022, 0644 }, Case { 027, 0640 }, Case { 077, 0600 }, Case { 002, 0644 },
             Case { 0, 0644 }, Case { 0266, 0400 } }) {
        TempDir dir;
        const mode_t previous = ::umask(c.umask);
        TPrivateProfile profile(dir.at("ZKApps.ini"));
        profile.WriteString("S", "a", "1");
        const std::string result = saveResult(profile);
        ::umask(previous);
        ASSERT_EQ(result, "saved");
        EXPECT_EQ(modeOf(dir.at("ZKApps.ini")), c.mode) << std::oct << c.umask;
    }
}

TEST(ProfileSave, MissingFoldersAreMade)
{
    TempDir dir;
    TPrivateProfile profile(dir.at("config/zk/ZKApps.ini"));
    profile.WriteString("S", "a", "1");
    ASSERT_EQ(saveResult(profile), "saved");
    EXPECT_EQ(readFile(dir.at("config/zk/ZKApps.ini")), "[S]\r\na=1\r\n");
    EXPECT_EQ(modeOf(dir.at("config")) & 0700, 0700);
}

struct LinkCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links; // link path -> link text, below the scratch folder
    std::string target; // the file the links lead to
    bool targetExists;
};

TEST(ProfileSave, ALinkStaysALinkAndTheFileItLeadsToIsReplaced)
{
    const LinkCase cases[] = {
        { "relative link", { { "conf/ZKApps.ini", "../real/settings.ini" } }, "real/settings.ini", true },
        { "absolute link", { { "conf/ZKApps.ini", "@/real/settings.ini" } }, "real/settings.ini", true },
        { "chain of links",
            { { "conf/ZKApps.ini", "hop" }, { "conf/hop", "@/real/hop2" }, { "real/hop2", "settings.ini" } },
            "real/settings.ini", true },
        { "dangling link", { { "conf/ZKApps.ini", "../real/new.ini" } }, "real/new.ini", false },
    };
    for (const LinkCase& c : cases) {
        TempDir dir;
        dir.mkdir("conf");
        dir.mkdir("real");
        if (c.targetExists) {
            dir.write(c.target, kOld);
            ::chmod(dir.at(c.target).c_str(), 0640);
        }
        for (const auto& [link, text] : c.links) {
            const std::string resolved = text[0] == '@' ? dir.path() + text.substr(1) : text;
            ASSERT_EQ(::symlink(resolved.c_str(), dir.at(link).c_str()), 0) << c.what;
        }
        const Names confBefore = folderNames(dir.at("conf"));
        Names realAfter = folderNames(dir.at("real"));
        if (!c.targetExists)
            realAfter.push_back(c.target.substr(c.target.rfind('/') + 1));
        std::sort(realAfter.begin(), realAfter.end());

        TPrivateProfile profile(dir.at("conf/ZKApps.ini"));
        EXPECT_EQ(profile.ReadString("Other", "keep", "d"), c.targetExists ? "me" : "d") << c.what;
        profile.WriteString("ZK AMP Window", "Top", "1");
        ASSERT_EQ(saveResult(profile), "saved") << c.what;

        for (const auto& [link, text] : c.links) {
            struct stat st;
            ASSERT_EQ(::lstat(dir.at(link).c_str(), &st), 0) << c.what;
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.what << ": " << link;
        }
        EXPECT_EQ(folderNames(dir.at("conf")), confBefore) << c.what;
        EXPECT_EQ(folderNames(dir.at("real")), realAfter) << c.what;
        EXPECT_EQ(readFile(dir.at(c.target)), profile.Text()) << c.what;
        if (c.targetExists) {
            EXPECT_EQ(modeOf(dir.at(c.target)), 0640) << c.what;
        }
    }
}

TEST(ProfileSave, SomethingOtherThanAFileInItsPlaceIsNotReplaced)
{
    TempDir dir;
    const std::string folder = dir.mkdir("ZKApps.ini");
    const std::string fifo = dir.at("fifo.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string& path : { folder, fifo }) {
        TPrivateProfile profile(path); // a FIFO must not block the load
        EXPECT_EQ(profile.ReadString("S", "a", "d"), "d");
        profile.WriteString("S", "a", "1");
        EXPECT_EQ(saveResult(profile), unableToWrite(path));
    }
    struct stat st;
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(folderNames(dir.path()), (Names { "ZKApps.ini", "fifo.ini" }));
}

// SaveWithSection writes one section straight to the new file. Whatever the file
// held before, and whether it was read whole or without that section's lines, the
// bytes are those that EraseEverySection, WriteString for each line and Save give:
// an open last line ended, refused lines left out, a header only with a line under
// it, runs of lines past the writer's buffer and a value longer than it.
TEST(ProfileSave, ASectionWrittenStraightToTheFileIsWhatItsWritesWouldMake)
{
    using Lines = std::vector<std::pair<std::string, std::string>>;
    const std::string section = "ZK AMP SongFileList";
    const std::string files[] = {
        "",
        kOld,
        "[Other]\r\nk=1",
        "top line\r[ZK AMP SongFileList]\rFile1=/a\r[Other]\rk=1\r",
        "[zk amp songfilelist] old\r\nPosAlbum=0\r\nFile1=/old.mp3\r\n; note\r\nno equals\r\n\r\n\r\n[Mid]\nm=1\n"
        "[ ZK AMP SONGFILELIST ]\nFile1=/merged.mp3\n[After]\na=1",
        "[Other]\nk=1\n[ZK AMP SongFileList]\r\nFile1=/last.mp3\r\n\r\n  ",
        "[ZK AMP SongFileList]\nFile1=/open.mp3",
    };
    Lines many;
    for (int i = 1; i <= 3000; ++i)
        many.emplace_back("File" + std::to_string(i), "/music/album " + std::to_string(i / 12) + "/\xE9t\xE9.mp3");
    const std::vector<Lines> lineSets = {
        { { "PosAlbum", "3" }, { "PosSong", "-1" }, { "File1", "/a/b.mp3" } },
        {},
        { { "Bad", "two\nlines" }, { "Cr\r", "x" }, { "  Trimmed \t", " kept as given " } },
        { { "Huge", std::string(100000, 'v') }, { "After", "1" } },
        many,
    };
    for (std::size_t f = 0; f < std::size(files); ++f)
        for (std::size_t l = 0; l < lineSets.size(); ++l)
            for (const bool partial : { false, true }) {
                SCOPED_TRACE(testing::Message() << "file " << f << ", lines " << l << ", partial " << partial);
                TempDir dir;
                TPrivateProfile expected = profileOf(dir, files[f]);
                expected.EraseEverySection(section);
                for (const auto& [key, value] : lineSets[l])
                    expected.WriteString(section, key, value);
                const std::string want = expected.Text();

                TPrivateProfile profile = partial
                    ? TPrivateProfile(dir.at("ZKApps.ini"), section, [](auto, auto) { return true; })
                    : TPrivateProfile(dir.at("ZKApps.ini"));
                profile.SaveWithSection(section, [&](const TPrivateProfile::LineWriter& write) {
                    for (const auto& [key, value] : lineSets[l])
                        write(key, value);
                });
                ASSERT_EQ(readFile(dir.at("ZKApps.ini")), want);
                EXPECT_EQ(profile.ReadString(section, "File1", "none"), "none");
                EXPECT_EQ(folderNames(dir.path()), Names { "ZKApps.ini" });
            }
}

// SaveWithSection fails as Save does and leaves the old file and nothing else: a
// profile read without another section's lines, lines that throw part way, a file
// that could not be read (a write that fails part way is with Save's, above).
TEST(ProfileSave, ASectionWrittenStraightToTheFileFailsAsSaveDoes)
{
    const std::string section = "ZK AMP SongFileList";
    const auto lines = [](int count) {
        return [count](const TPrivateProfile::LineWriter& write) {
            for (int i = 1; i <= count; ++i)
                write("File" + std::to_string(i), std::string(100, 'x'));
        };
    };
    const auto takeAll = [](auto, auto) { return true; };
    {
        TempDir dir;
        const std::string path = dir.write("ZKApps.ini", kOld);
        TPrivateProfile profile(path, "Other", takeAll);
        EXPECT_THROW(profile.SaveWithSection(section, lines(1)), std::logic_error);
        EXPECT_EQ(readFile(path), kOld);
    }
    {
        TempDir dir;
        const std::string path = dir.write("ZKApps.ini", kOld);
        TPrivateProfile profile(path, section, takeAll);
        EXPECT_THROW(profile.SaveWithSection(section,
                         [](const TPrivateProfile::LineWriter& write) {
                             for (int i = 1; i <= 2000; ++i)
                                 write("File" + std::to_string(i), std::string(100, 'x'));
                             throw std::runtime_error("stop");
                         }),
            std::runtime_error);
        EXPECT_EQ(readFile(path), kOld);
        EXPECT_EQ(folderNames(dir.path()), Names { "ZKApps.ini" });
    }
    {
        TempDir dir;
        ::chmod(dir.path().c_str(), 0777);
        const std::string path = dir.write("ZKApps.ini", kOld);
        ::chmod(path.c_str(), 0222);
        EXPECT_EQ(runAsUser([&] { return streamedSaveOutcome(path); }), FailedWithTheRightText);
        ::chmod(path.c_str(), 0600);
        EXPECT_EQ(readFile(path), kOld);
        EXPECT_EQ(folderNames(dir.path()), Names { "ZKApps.ini" });
    }
}

// Files that are no settings file at all: random bytes, every byte value, files
// cut short. They load, read as missing, keep every byte through a save, and take
// a new section at their end.
TEST(ProfileSave, AnyBytesLoadAndSurviveASave)
{
    std::vector<std::string> files = {
        "",
        "[",
        "[ZK AMP Window",
        "[Other]\r\nLef",
        "\r",
        "\n\n\r\r\n",
        "\0\0\0"s,
        "[\0]\0=\0"s,
        "=\r=\n[]\r\n=",
        std::string(70000, '['),
        std::string(5000, '=') + "\n" + std::string(5000, ']'),
    };
    std::string every;
    for (int b = 0; b < 256; ++b)
        every += static_cast<char>(b);
    files.push_back(every);
    std::mt19937 rng(20240611);
    for (const std::size_t size : { 1u, 2u, 17u, 4096u, 65536u }) {
        std::string bytes(size, '\0');
        for (char& c : bytes)
            c = static_cast<char>(rng() & 0xFF);
        files.push_back(bytes);
    }

    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& bytes = files[i];
        TempDir dir;
        TPrivateProfile profile = profileOf(dir, bytes);
        EXPECT_EQ(profile.ReadString("ZK AMP Window", "Left", "d"), "d") << i;
        EXPECT_EQ(profile.ReadInteger("ZK AMP Window", "Left", 190), 190) << i;
        EXPECT_EQ(profile.Text(), bytes) << i;
        ASSERT_EQ(saveResult(profile), "saved") << i;
        EXPECT_EQ(readFile(profile.FileName()), bytes) << i;

        profile.WriteInteger("ZK AMP Window", "Left", 190);
        const bool ended = bytes.empty() || bytes.back() == '\n' || bytes.back() == '\r';
        const std::string expected = bytes + (ended ? "" : "\r\n") + "[ZK AMP Window]\r\nLeft=190\r\n";
        ASSERT_EQ(saveResult(profile), "saved") << i;
        EXPECT_EQ(readFile(profile.FileName()), expected) << i;
        EXPECT_EQ(TPrivateProfile(profile.FileName()).ReadInteger("ZK AMP Window", "Left", 0), 190) << i;
        EXPECT_EQ(folderNames(dir.path()), Names { "ZKApps.ini" }) << i;
    }
}

// A settings file cut off at any byte reads each value either whole, cut short, or
// not at all, and keeps exactly the bytes that are there.
TEST(ProfileSave, AFileCutShortAtAnyByteReadsWhatIsThere)
{
    const std::string full = "[ZK AMP Window]\r\nLeft=190\r\nTop=103\r\n[ZK AMP SongFileList]\r\nPosAlbum=12\r\n"
                             "File1=/music/a b/\xE9t\xE9.mp3\r\nFile2=\"/quoted.mp3\"\r\n";
    struct Key {
        const char* section;
        const char* key;
        std::string value;
    };
    const Key keys[] = {
        { "ZK AMP Window", "Left", "190" },
        { "ZK AMP Window", "Top", "103" },
        { "ZK AMP SongFileList", "PosAlbum", "12" },
        { "ZK AMP SongFileList", "File1", "/music/a b/\xE9t\xE9.mp3" },
        { "ZK AMP SongFileList", "File2", "/quoted.mp3" },
    };
    TempDir dir;
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        const std::string bytes = full.substr(0, cut);
        const TPrivateProfile profile = profileOf(dir, bytes);
        EXPECT_EQ(profile.Text(), bytes) << cut;
        for (const Key& k : keys) {
            const std::string value = profile.ReadString(k.section, k.key, "<missing>");
            // A quoted value cut before its closing quote keeps its opening one.
            const bool shortened
                = k.value.compare(0, value.size(), value) == 0 || ("\"" + k.value).compare(0, value.size(), value) == 0;
            EXPECT_TRUE(value == "<missing>" || shortened) << cut << ' ' << k.key << '=' << value;
        }
        if (cut == full.size()) {
            for (const Key& k : keys)
                EXPECT_EQ(profile.ReadString(k.section, k.key, "<missing>"), k.value);
        }
    }
}

} // namespace
