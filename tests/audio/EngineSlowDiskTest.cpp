// The engine with a disk that does not answer: the commands the UI thread gives never wait
// for a read, a stream freed while its decoder thread waits for one is released once the
// read returns, and streams opened on other threads, at the same time as the UI thread's
// calls and across the engine's end, are handed over whole or freed.
//
// The reads are held through the engine's read hook (FileReadWatch): a held read stays held
// until the test lets it go, so "the call came back while the read was held" is a fact, not
// a matter of timing. A held read lets go by itself after a generous deadline, so that a call
// that does wait for it fails the test instead of hanging it.
#include "AudioTestKit.h"
#include "Bass.h"
#include "FormatKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

uint32_t openFile(const std::string& path)
{
    return BASS_StreamCreateFile(false, path.c_str(), 0, 0, 0);
}

// 36 s of MPEG 1 Layer I at 48 kHz mono, 384 KB: the decoder reads it in many 64 KiB reads,
// and a seek far from the start needs a read of its own.
constexpr int kLongFrames = 4500;
constexpr uint64_t kMonoFrame = 2;

struct Command {
    const char* name;
    std::function<bool(uint32_t h, uint64_t target)> call;
};

// A long song, whose decoder reads it in many reads, so that a seek far from the start
// needs a read of its own: of each reader, MPEG (libmpg123) and two that libsndfile reads.
struct LongSong {
    const char* name;
    EncodedSong (*make)(const TempDir& dir);
};

std::ostream& operator<<(std::ostream& os, const LongSong& s)
{
    return os << s.name;
}

const LongSong kLongSongs[] = {
    // A seek's rebuilt samples may differ by one step.
    { "Mpeg",
        [](const TempDir& dir) {
            const std::string path = dir.write("long.mp1", layer1File(kLongFrames));
            return EncodedSong { path, referenceDecode(path), 1 };
        } },
    { "Flac", [](const TempDir& dir) { return encodedTone(dir, "long.flac", 20 * 44100); } },
    { "Vorbis", [](const TempDir& dir) { return encodedTone(dir, "long.ogg", 40 * 44100); } },
};

class SlowDisk : public ::testing::TestWithParam<LongSong> { };

TEST_P(SlowDisk, CommandsReturnWhileTheDecoderWaitsForTheDiskAndTheSoundThenStartsAtTheLastSeek)
{
    TempDir dir;
    const EncodedSong song = GetParam().make(dir);
    ASSERT_FALSE(song.path.empty()) << "scripts/setup installs the encoders";
    const std::string& path = song.path;
    const RefPcm& ref = song.ref;
    const uint64_t frame = ref.frameBytes();
    FileReadWatch reads;
    DiskEngine engine;
    ASSERT_TRUE(engine.ok()) << BASS_ErrorText();
    const uint32_t h = openFile(path);
    ASSERT_NE(h, 0u) << BASS_ErrorText();
    const uint64_t len = BASS_StreamGetLength(h);
    ASSERT_EQ(len, ref.pcm.size());

    // A seek to the middle sends the decoder thread to a part of the file it has not read:
    // that read is held.
    reads.holdNext(path);
    const uint64_t middle = len / 2 / frame * frame;
    ASSERT_TRUE(BASS_ChannelSetPosition(h, middle));
    ASSERT_TRUE(reads.waitHeld()) << "the seek made the decoder thread read";
    EXPECT_NE(reads.heldThread(), std::this_thread::get_id());

    // Near the end, so that the rest plays out quickly; a whole frame.
    const uint64_t last = (len - len / 10) / frame * frame;
    const Command commands[] = {
        { "play", [](uint32_t s, uint64_t) { return BASS_StreamPlay(s, 0, 0) != 0; } },
        { "pause", [](uint32_t s, uint64_t) { return BASS_ChannelPause(s) != 0; } },
        { "resume", [](uint32_t s, uint64_t) { return BASS_ChannelResume(s) != 0; } },
        { "seek while playing", [](uint32_t s, uint64_t to) { return BASS_ChannelSetPosition(s, to) != 0; } },
        { "stop", [](uint32_t s, uint64_t) { return BASS_ChannelStop(s) != 0; } },
        { "seek while stopped", [](uint32_t s, uint64_t to) { return BASS_ChannelSetPosition(s, to) != 0; } },
        { "play again", [](uint32_t s, uint64_t) { return BASS_StreamPlay(s, 0, 0) != 0; } },
    };
    for (const Command& c : commands) {
        EXPECT_TRUE(c.call(h, last)) << c.name << ": " << BASS_ErrorText();
        EXPECT_TRUE(reads.holding()) << c.name << " came back only once the read did";
    }
    // The position is the last seek's at once, and waits there for the decoder.
    EXPECT_EQ(BASS_ChannelGetPosition(h), last);
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
    EXPECT_TRUE(reads.holding());

    reads.release();
    EXPECT_FALSE(reads.releasedByDeadline());
    ASSERT_TRUE(waitForEnd(h));
    // Heard: from the last seek to the end, every sample frame once, nothing from the seek the
    // decoder was held in.
    EXPECT_TRUE(outputIsPieces(engine.finish(), ref.pcm, frame, { { last, len, song.tolerance } }));
}

INSTANTIATE_TEST_SUITE_P(Readers, SlowDisk, ::testing::ValuesIn(kLongSongs),
    [](const auto& info) { return std::string(info.param.name); });

// Freeing a stream, or ending the engine, while the stream's decoder thread waits for the
// disk: the call comes back at once, and the stream (with its file) is released by its
// decoder thread as soon as the read returns.
struct FreeCase {
    const char* name;
    bool wholeEngine;
};

std::ostream& operator<<(std::ostream& os, const FreeCase& c)
{
    return os << c.name;
}

class FreedWhileReading : public ::testing::TestWithParam<FreeCase> { };

TEST_P(FreedWhileReading, TheCallReturnsAndTheDecoderThreadReleasesTheStream)
{
    TempDir dir;
    const std::string path = dir.write("long.mp1", layer1File(kLongFrames));
    FileReadWatch reads;
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    ASSERT_TRUE(BASS_Init(-1, 44100, 32, nullptr)) << BASS_ErrorText();
    ASSERT_TRUE(BASS_Start());
    const uint32_t h = openFile(path);
    ASSERT_NE(h, 0u) << BASS_ErrorText();
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    reads.holdNext(path);
    ASSERT_TRUE(BASS_ChannelSetPosition(h, BASS_StreamGetLength(h) / 2 / kMonoFrame * kMonoFrame));
    ASSERT_TRUE(reads.waitHeld());

    if (GetParam().wholeEngine) {
        EXPECT_TRUE(BASS_Free());
    } else {
        EXPECT_TRUE(BASS_StreamFree(h));
    }
    EXPECT_TRUE(reads.holding()) << "the call waited for the read";
    EXPECT_EQ(BASS_StreamGetLength(h), 0u) << "the handle is gone at once";
    EXPECT_EQ(openDescriptors(path), 1) << "the decoder thread still reads it";

    reads.release();
    EXPECT_TRUE(waitUntil([&] { return openDescriptors(path) == 0; }, 20s)) << "the stream was never released";
    if (!GetParam().wholeEngine) {
        EXPECT_TRUE(BASS_Free());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FreedWhileReading,
    ::testing::Values(FreeCase { "StreamFree", false }, FreeCase { "EngineFree", true }),
    [](const auto& info) { return std::string(info.param.name); });

// Streams opened on other threads while the UI thread plays, seeks and frees: every open
// gives a stream of its own, whole and measured, that the UI thread then plays; each thread
// keeps its own reason for its own failure.
TEST(EngineSlowDisk, StreamsOpenOnOtherThreadsWhileTheUiThreadWorks)
{
    const char* const files[] = { "album44s_part1.mp3", "album44s_part2.mp3", "tone44s_cbr128.mp3", "tone22m_vbr.mp3" };
    uint64_t lengths[4] = {};
    for (int k = 0; k < 4; ++k)
        lengths[k] = referenceDecode(fixturePath(files[k])).pcm.size();
    DummyEngine engine;
    ASSERT_TRUE(engine.ok()) << BASS_ErrorText();

    constexpr int kThreads = 3, kEach = 8;
    struct Opened {
        uint32_t handle = 0;
        int file = 0;
    };
    std::vector<Opened> opened[kThreads];
    std::string missingError[kThreads];
    std::atomic<int> running { kThreads };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const int file = (t + i) % 4;
                opened[t].push_back({ openFile(fixturePath(files[file])), file });
            }
            EXPECT_EQ(openFile(fixturePath("no such file.mp3")), 0u);
            missingError[t] = BASS_ErrorText();
            --running;
        });

    // Meanwhile the UI thread plays a stream of its own, seeks it, fails a call and frees.
    const std::string uiError = "the stream is not playing";
    int rounds = 0;
    while (running.load() > 0 || rounds < 3) {
        const uint32_t mine = openFile(fixturePath(files[rounds % 4]));
        if (mine == 0) {
            ADD_FAILURE() << BASS_ErrorText();
            break;
        }
        EXPECT_FALSE(BASS_ChannelPause(mine));
        EXPECT_EQ(BASS_ErrorText(), uiError);
        EXPECT_TRUE(BASS_StreamPlay(mine, 0, 0));
        EXPECT_TRUE(BASS_ChannelSetPosition(mine, BASS_StreamGetLength(mine) / 2 / 4 * 4));
        EXPECT_TRUE(BASS_StreamFree(mine));
        ++rounds;
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(BASS_ErrorText(), uiError) << "another thread's failure is not this thread's";

    std::vector<uint32_t> handles;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_NE(missingError[t].find("cannot open"), std::string::npos) << missingError[t];
        for (const Opened& o : opened[t]) {
            ASSERT_NE(o.handle, 0u);
            EXPECT_EQ(BASS_StreamGetLength(o.handle), lengths[o.file]) << files[o.file];
            EXPECT_EQ(BASS_ChannelIsActive(o.handle), BASS_ACTIVE_STOPPED);
            handles.push_back(o.handle);
        }
    }
    std::sort(handles.begin(), handles.end());
    EXPECT_EQ(std::adjacent_find(handles.begin(), handles.end()), handles.end()) << "a handle was given twice";
    // One of them plays on the UI thread as any stream does.
    ASSERT_TRUE(BASS_StreamPlay(opened[0][0].handle, 0, 0));
    EXPECT_TRUE(BASS_ChannelSetPosition(opened[0][0].handle, lengths[opened[0][0].file] - 4000));
    EXPECT_TRUE(waitForEnd(opened[0][0].handle));
    for (uint32_t h : handles)
        EXPECT_TRUE(BASS_StreamFree(h));
    for (const char* f : files)
        EXPECT_TRUE(waitUntil([&] { return openDescriptors(fixturePath(f)) == 0; }, 20s)) << f;
}

// An open on another thread that is still reading when the engine ends (and, in one case,
// when a new engine has started) gives no stream: it is freed inside the call, which
// returns 0, and its file is let go.
class OpenAcrossTheEnd : public ::testing::TestWithParam<bool> { };

TEST_P(OpenAcrossTheEnd, GivesNoStreamAndLetsTheFileGo)
{
    const bool startedAgain = GetParam();
    TempDir dir;
    const std::string path = dir.write("long.mp1", layer1File(kLongFrames));
    FileReadWatch reads;
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    ASSERT_TRUE(BASS_Init(-1, 44100, 32, nullptr)) << BASS_ErrorText();
    reads.holdNext(path);
    uint32_t handle = 1;
    std::string why;
    std::thread opener([&] {
        handle = openFile(path);
        why = BASS_ErrorText();
    });
    ASSERT_TRUE(reads.waitHeld());
    EXPECT_TRUE(BASS_Free());
    if (startedAgain) {
        ASSERT_TRUE(BASS_Init(-1, 44100, 32, nullptr)) << BASS_ErrorText();
    }
    reads.release();
    opener.join();
    EXPECT_EQ(handle, 0u);
    EXPECT_NE(why.find("ended"), std::string::npos) << why;
    EXPECT_TRUE(waitUntil([&] { return openDescriptors(path) == 0; }, 20s)) << "the stream was never released";
    if (startedAgain) {
        // The new engine works as ever.
        const uint32_t h = openFile(path);
        EXPECT_NE(h, 0u) << BASS_ErrorText();
        EXPECT_TRUE(BASS_Free());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenAcrossTheEnd, ::testing::Bool(),
    [](const auto& info) { return std::string(info.param ? "EngineStartedAgain" : "EngineEnded"); });

} // namespace
