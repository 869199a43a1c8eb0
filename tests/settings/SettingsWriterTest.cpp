// The settings file's writer thread: saves run in order, a waiting save gives way
// to a newer one, every write replaces the whole file, the bytes are those of a
// save made on the spot, and failures reach the caller that waits or the report.
#include "SettingsWriter.h"
#include "ProfileTestKit.h"
#include "SettingsFile.h"
#include "SettingsStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Generous: the machine is shared, and only a broken writer takes this long.
constexpr auto kLimit = 60s;

const TSettingsSections kSections(SectionPrefix("ZK AMP 3.7"));

// Another program's sections around the player's (which stand in the middle, as a
// hand edit may leave them), and a last line without a line ending.
const std::string kBase = "; by hand\n[Other]\n key = value \r\n\n[ZK AMP Window]\r\nLeft=1\r\nStale=1\r\n"
                          "[Bytes \xFF]\rk=\x80\r[Last]\nz=1";

// A state that differs in every section from the states next to it.
TSettingsState stateNumber(int n, std::size_t files = 40)
{
    TSettingsState s;
    s.Window = { n, 1000 - n, n % 2 == 0 };
    s.Options.Loop = n % 3 == 0;
    s.Options.Shuffle = n % 2 == 1;
    s.Options.Compact = n % 5 == 0;
    s.Options.ResumePosition = n % 4 == 0;
    s.Options.Gapless = n % 7 == 0;
    s.ShuffleList = { "0;" + std::to_string(n), "1;2" };
    for (std::size_t i = 0; i < files + static_cast<std::size_t>(n % 3); ++i)
        s.Files.push_back("/music/album " + std::to_string(i / 10) + "/song " + std::to_string(i) + ".mp3");
    for (std::size_t i = 0; i < s.Files.size(); i += 10)
        s.AlbumStarts.push_back(i);
    s.PosAlbum = n % 4;
    s.PosSong = n % 10;
    s.HasResumePlace = s.Options.ResumePosition;
    s.ResumePlace = { std::string(s.Files[0]), 4608LL * n };
    return s;
}

std::vector<std::string> filesOf(const TSettingsState& s)
{
    std::vector<std::string> files;
    for (std::size_t i = 0; i < s.Files.size(); ++i)
        files.emplace_back(s.Files[i]);
    return files;
}

// The file a save made on the spot leaves, by the calls the window made before it
// had a writer thread: the file loaded as it is, each section written, Save.
void saveOnTheSpot(const std::string& path, const TSettingsState& s)
{
    TPrivateProfile profile(path);
    WriteWindowSection(profile, kSections.Window, s.Window);
    TOptionSettings options = s.Options;
    options.ShuffleList = &s.ShuffleList;
    WriteOptionsSection(profile, kSections.Options, options);
    WritePlayListSection(profile, kSections.SongFileList, s.PosAlbum, s.PosSong, filesOf(s),
        s.HasResumePlace ? &s.ResumePlace : nullptr, &s.AlbumStarts);
    profile.Save();
}

// Records the saves that ran, by their own tags, in the order they ran.
struct RunLog {
    std::mutex mutex;
    std::vector<int> ran;
    TSettingsWriter::Save save(int tag)
    {
        return [this, tag] {
            const std::lock_guard<std::mutex> lock(mutex);
            ran.push_back(tag);
        };
    }
    std::vector<int> seen()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return ran;
    }
};

using Tags = std::vector<int>;

TEST(SettingsWriter, WhileOneSaveRunsOnlyTheNewestOfThoseHandedOverRunsNext)
{
    TSettingsWriter writer;
    RunLog log;
    writer.Hold();
    EXPECT_EQ(writer.Post(log.save(1)), 1u);
    ASSERT_TRUE(writer.WaitUntilHeld(kLimit));
    for (int tag = 2; tag <= 50; ++tag)
        EXPECT_EQ(writer.Post(log.save(tag)), static_cast<std::uint64_t>(tag));
    // Held: nothing has run yet.
    EXPECT_EQ(log.seen(), Tags {});
    EXPECT_EQ(writer.Run(), 0u);
    writer.Release();
    writer.Finish();
    EXPECT_EQ(log.seen(), (Tags { 1, 50 }));
    EXPECT_EQ(writer.Run(), 2u);
    EXPECT_EQ(writer.HandedOver(), 50u);

    // With nothing running, a save handed over runs by itself.
    writer.Post(log.save(51));
    writer.Finish();
    EXPECT_EQ(log.seen(), (Tags { 1, 50, 51 }));
}

// Write and Finish wait for the writer even while a test holds it, and Write's save
// runs after the one in progress, the waiting ones giving way to it.
TEST(SettingsWriter, ACallerThatWaitsGetsEverythingHandedOverBeforeItWritten)
{
    struct Row {
        const char* what;
        void (*wait)(TSettingsWriter&, RunLog&);
        Tags ran;
    };
    const Row rows[] = {
        { "Write", [](TSettingsWriter& w, RunLog& log) { w.Write(log.save(9)); }, { 1, 9 } },
        { "Finish", [](TSettingsWriter& w, RunLog&) { w.Finish(); }, { 1, 3 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TSettingsWriter writer;
        RunLog log;
        writer.Hold();
        writer.Post(log.save(1));
        ASSERT_TRUE(writer.WaitUntilHeld(kLimit));
        writer.Post(log.save(2));
        writer.Post(log.save(3));
        row.wait(writer, log);
        EXPECT_EQ(log.seen(), row.ran);
        // The hold is back once nobody waits.
        writer.Post(log.save(10));
        ASSERT_TRUE(writer.WaitUntilHeld(kLimit));
        EXPECT_EQ(log.seen(), row.ran);
        writer.Release();
        writer.Finish();
        EXPECT_EQ(log.seen().back(), 10);
    }
}

TEST(SettingsWriter, TheWriterRunsWhatIsStillWaitingBeforeItGoes)
{
    RunLog log;
    {
        TSettingsWriter writer;
        writer.Hold();
        writer.Post(log.save(1));
        ASSERT_TRUE(writer.WaitUntilHeld(kLimit));
        writer.Post(log.save(2));
    }
    EXPECT_EQ(log.seen(), (Tags { 1, 2 }));
}

// The file's bytes from the writer are those a save on the spot leaves, state after
// state, whichever saves gave way to newer ones.
TEST(SettingsWriter, TheFileIsByteForByteWhatASaveOnTheSpotWrites)
{
    TempDir spot, written;
    spot.write("ZKApps.ini", kBase);
    written.write("ZKApps.ini", kBase);
    TSettingsWriter writer;
    for (int n = 1; n <= 12; ++n) {
        SCOPED_TRACE(n);
        const TSettingsState state = stateNumber(n);
        saveOnTheSpot(spot.at("ZKApps.ini"), state);
        // Each save alone, through Write; then a run of posts of which most give way.
        writer.Write([&] { SaveSettingsFile(written.at("ZKApps.ini"), kSections, state); });
        ASSERT_EQ(readFile(written.at("ZKApps.ini")), readFile(spot.at("ZKApps.ini")));
    }
    writer.Hold();
    for (int n = 13; n <= 40; ++n) {
        writer.Post([n, path = written.at("ZKApps.ini")] { SaveSettingsFile(path, kSections, stateNumber(n)); });
        saveOnTheSpot(spot.at("ZKApps.ini"), stateNumber(n));
    }
    writer.Release();
    writer.Finish();
    EXPECT_EQ(readFile(written.at("ZKApps.ini")), readFile(spot.at("ZKApps.ini")));
    // Other programs' sections keep their bytes; the player's come last.
    const std::string text = readFile(written.at("ZKApps.ini"));
    EXPECT_EQ(text.rfind(
                  "; by hand\n[Other]\n key = value \r\n\n[Bytes \xFF]\rk=\x80\r[Last]\nz=1\r\n[ZK AMP Window]\r\n", 0),
        0u);
    EXPECT_EQ(text.find("Stale"), std::string::npos);
}

// A save reads past the old play list and writes the new one straight to the file;
// the bytes are still those of a save on the spot, whatever the file held (old
// lists in the middle, merged copies, a list at the end with an open last line,
// lines above the first header, no file at all) and whatever the state (no list,
// paths the file cannot hold, no resume place).
TEST(SettingsWriter, EveryFileAndStateIsSavedAsASaveOnTheSpotSavesIt)
{
    const std::optional<std::string> bases[] = {
        std::nullopt,
        "",
        kBase,
        "top\r[ZK AMP SongFileList]\rPosAlbum=1\rFile1=/old/1.mp3\r[Other]\rk=1\r",
        "[ZK AMP SongFileList]\r\nFile1=/old/1.mp3\r\nno equals\r\n; note\r\n\r\n[Mid]\nm=1\n"
        "[zk amp songfilelist] merged\nFile1=/old/2.mp3\n[ZK AMP Options]\nLoop=1\n[After]\na=1",
        "[Other]\nk=1\n[ZK AMP SongFileList]\nPosAlbum=0\nFile1=/old/1.mp3",
    };
    TSettingsState unsavable = stateNumber(4);
    std::vector<std::string> files = filesOf(unsavable);
    files[3] = "/music/two\nlines.mp3";
    files[11] = "/music/" + std::string(3000, 'x') + ".mp3";
    files[12] = "";
    unsavable.Files = TPathList(files);
    TSettingsState empty = stateNumber(3);
    empty.Files = TPathList();
    empty.AlbumStarts.clear();
    empty.HasResumePlace = false;
    const TSettingsState states[] = { stateNumber(1), stateNumber(4), unsavable, empty, stateNumber(8, 7000) };
    for (std::size_t b = 0; b < std::size(bases); ++b)
        for (std::size_t n = 0; n < std::size(states); ++n) {
            SCOPED_TRACE(testing::Message() << "file " << b << ", state " << n);
            TempDir spot, written;
            if (bases[b]) {
                spot.write("ZKApps.ini", *bases[b]);
                written.write("ZKApps.ini", *bases[b]);
            }
            saveOnTheSpot(spot.at("ZKApps.ini"), states[n]);
            SaveSettingsFile(written.at("ZKApps.ini"), kSections, states[n]);
            ASSERT_EQ(readFile(written.at("ZKApps.ini")), readFile(spot.at("ZKApps.ini")));
            EXPECT_EQ(folderNames(written.path()), std::vector<std::string> { "ZKApps.ini" });
        }
}

// A reader that looks at the file all the while many saves are handed over quickly
// sees only whole files, each the file of one of the states, never one older than
// a file it saw before; the newest state is the last one written.
TEST(SettingsWriter, ManyQuickSavesNeverShowATornOrAnOlderFile)
{
    constexpr int kStates = 150;
    TempDir dir;
    const std::string path = dir.write("ZKApps.ini", kBase);
    // Each state's file, made on the spot in a folder of its own.
    std::vector<std::string> files(kStates + 1);
    {
        TempDir spot;
        for (int n = 1; n <= kStates; ++n) {
            spot.write("ZKApps.ini", kBase);
            saveOnTheSpot(spot.at("ZKApps.ini"), stateNumber(n, 400));
            files[static_cast<std::size_t>(n)] = readFile(spot.at("ZKApps.ini"));
        }
    }
    const auto stateOf = [&](const std::string& text) {
        if (text == kBase)
            return 0;
        for (int n = 1; n <= kStates; ++n)
            if (text == files[static_cast<std::size_t>(n)])
                return n;
        return -1;
    };

    std::atomic<bool> done { false };
    std::atomic<bool> looked { false };
    std::vector<int> seen; // the state of each read, in order; -1 for a file of none
    // The reader looks before the first save and once more after the last: on a busy
    // machine it may not get a turn while the saves run at all.
    std::thread reader([&] {
        for (;;) {
            const bool last = done.load();
            const int n = stateOf(readFile(path));
            if (seen.empty() || seen.back() != n)
                seen.push_back(n);
            looked = true;
            if (last)
                break;
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!looked.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    TSettingsWriter writer;
    for (int n = 1; n <= kStates; ++n)
        writer.Post([n, path] { SaveSettingsFile(path, kSections, stateNumber(n, 400)); });
    writer.Finish();
    done = true;
    reader.join();

    EXPECT_EQ(readFile(path), files[kStates]);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 0) << "the first read came after a save";
    EXPECT_EQ(seen.back(), kStates) << "the read after the last save is not its file";
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_NE(seen[i], -1) << "read " << i << " is the file of no state";
        if (i > 0) {
            EXPECT_GT(seen[i], seen[i - 1]) << "read " << i << " went back";
        }
    }
}

// Files that cannot be written fail as a save on the spot fails: Write throws
// "Unable to write to " and the path to its caller; a posted save's error goes to
// the report, with its number, before Finish returns. The file stays as it was.
// Each case runs as the user nobody when the tests run as root, so that the
// folder's permissions count.
TEST(SettingsWriter, AFileThatCannotBeWrittenFailsAsASaveOnTheSpotDoes)
{
    struct Row {
        const char* what;
        // Makes the settings file of dir unwritable and returns its path.
        std::string (*make)(const TempDir& dir);
        bool existing;
    };
    const Row rows[] = {
        { "a read-only file",
            [](const TempDir& d) {
                const std::string path = d.write("ZKApps.ini", kBase);
                ::chmod(path.c_str(), 0444);
                return path;
            },
            true },
        { "a folder nobody may write",
            [](const TempDir& d) {
                const std::string folder = d.mkdir("locked");
                ::chmod(folder.c_str(), 0555);
                return folder + "/ZKApps.ini";
            },
            false },
        { "a file where the folder should be",
            [](const TempDir& d) { return d.write("folder", "not a folder") + "/ZKApps.ini"; }, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        ::chmod(dir.path().c_str(), 0755);
        const std::string path = row.make(dir);
        const int outcome = runAsUser([path] {
            TSettingsWriter writer;
            std::vector<std::pair<std::uint64_t, std::string>> reports;
            writer.SetFailureReport(
                [&](std::uint64_t number, const std::string& text) { reports.emplace_back(number, text); });
            const auto save = [path] { SaveSettingsFile(path, kSections, stateNumber(1)); };
            try {
                writer.Write(save);
                return 20; // written after all
            } catch (const EProfileWriteError& e) {
                if (std::string(e.what()) != "Unable to write to " + path)
                    return 21;
            } catch (...) {
                return 22;
            }
            if (!reports.empty())
                return 23; // Write's failure went to the report too
            const std::uint64_t number = writer.Post(save);
            writer.Finish();
            if (reports.size() != 1 || reports[0].first != number || reports[0].second != "Unable to write to " + path)
                return 24;
            return 0;
        });
        EXPECT_EQ(outcome, 0);
        if (row.existing) {
            EXPECT_EQ(readFile(path), kBase);
            EXPECT_EQ(folderNames(dir.path()), std::vector<std::string> { "ZKApps.ini" });
        } else {
            EXPECT_EQ(readFile(path), "");
        }
    }
}

} // namespace
