// The engine's life cycle, its answers to bad handles and bad files, its attributes and its
// level readings, on SDL's dummy driver (real-time output that goes nowhere).
#include "AudioTestKit.h"
#include "Bass.h"
#include "BassDiagnostics.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

const char* const kTone = "tone44s_cbr128.mp3"; // left 440 Hz at 1/2, right 660 Hz at 1/4
const char* const kMono = "tone22m_vbr.mp3"; // 1 kHz at 1/2

uint32_t openFixture(const char* name)
{
    return BASS_StreamCreateFile(false, fixturePath(name).c_str(), 0, 0, 0);
}

TEST(EngineLifeCycle, InitStartStopFreeAndInitAgain)
{
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    EXPECT_FALSE(BASS_Start()) << "nothing runs before BASS_Init";
    EXPECT_FALSE(BASS_Free());
    EXPECT_EQ(openFixture(kTone), 0u) << "no stream before BASS_Init";

    ASSERT_TRUE(BASS_Init(-1, 44100, 32, nullptr)) << BASS_ErrorText();
    EXPECT_FALSE(BASS_Init(-1, 44100, 32, nullptr)) << "a second BASS_Init fails";
    EXPECT_TRUE(BASS_Start());
    const uint32_t h = openFixture(kTone);
    ASSERT_NE(h, 0u) << BASS_ErrorText();
    EXPECT_TRUE(BASS_Stop());
    EXPECT_TRUE(BASS_Free());
    EXPECT_EQ(BASS_StreamGetLength(h), 0u) << "BASS_Free frees every stream";

    ASSERT_TRUE(BASS_Init(-1, 0, 0, nullptr)) << BASS_ErrorText();
    const uint32_t again = openFixture(kTone);
    EXPECT_NE(again, 0u);
    EXPECT_NE(again, h) << "handles are not reused";
    EXPECT_EQ(BASS_StreamGetLength(h), 0u);
    EXPECT_TRUE(BASS_Free());
}

// The output volume: refused before BASS_Init and out of range, kept in steps of 1/65536 (a
// mixer's volume), and back at full at every BASS_Init; so is the output's mute.
TEST(EngineLifeCycle, OutputVolumeIsCheckedKeptInStepsAndFullAtEveryInit)
{
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    EXPECT_FALSE(BASS_SetVolume(0.5f)) << "nothing before BASS_Init";
    EXPECT_EQ(BASS_GetVolume(), -1.0f);

    ASSERT_TRUE(BASS_Init(-1, 44100, 32, nullptr)) << BASS_ErrorText();
    EXPECT_EQ(BASS_GetVolume(), 1.0f);
    const struct {
        float set;
        bool ok;
        float kept; // what BASS_GetVolume answers afterwards
    } cases[] = {
        { 0.5f, true, 0.5f },
        { 0.75f, true, 0.75f },
        { 0.05f, true, 3277.0f / 65536 }, // 3276.8 steps, rounded
        { 1.0f / 131072, true, 1.0f / 65536 }, // half a step rounds up
        { 0.0f, true, 0.0f },
        { -0.01f, false, 0.0f },
        { 1.01f, false, 0.0f },
        { std::nanf(""), false, 0.0f },
        { 1.0f, true, 1.0f },
        { 0.3f, true, 19661.0f / 65536 }, // 19660.8 steps
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(bool(BASS_SetVolume(c.set)), c.ok);
        EXPECT_EQ(BASS_GetVolume(), c.kept);
    }
    EXPECT_EQ(BASS_GetMute(), 0);
    EXPECT_TRUE(BASS_SetMute(1));
    EXPECT_EQ(BASS_GetMute(), 1);
    EXPECT_EQ(BASS_GetVolume(), 19661.0f / 65536) << "the mute leaves the volume as it was";
    EXPECT_TRUE(BASS_Free());
    EXPECT_EQ(BASS_GetVolume(), -1.0f);
    EXPECT_FALSE(BASS_SetMute(1));
    ASSERT_TRUE(BASS_Init(-1, 44100, 32, nullptr)) << BASS_ErrorText();
    EXPECT_EQ(BASS_GetVolume(), 1.0f) << "a new start is at full volume";
    EXPECT_EQ(BASS_GetMute(), 0) << "and not muted";
    EXPECT_TRUE(BASS_Free());
}

// Without an audio system that can be used (no driver of SDL's starts) or a device number
// that names none, BASS_Init fails and leaves nothing behind: a later BASS_Init with a
// working driver succeeds. When SDL refused, the reason is SDL's own, in its words, for the
// player to show under its own line.
struct NoDevice {
    const char* name;
    const char* driver;
    int device;
    bool sdlRefuses;
};

std::ostream& operator<<(std::ostream& os, const NoDevice& c)
{
    return os << c.name;
}

class InitWithoutDevice : public ::testing::TestWithParam<NoDevice> { };

TEST_P(InitWithoutDevice, FailsCleanly)
{
    const NoDevice& c = GetParam();
    TempDir dir;
    {
        ScopedEnv driver("SDL_AUDIODRIVER", c.driver);
        ScopedEnv file("SDL_DISKAUDIOFILE", dir.at("out.raw"));
        EXPECT_FALSE(BASS_Init(c.device, 44100, 32, nullptr));
        EXPECT_STRNE(BASS_ErrorText(), "");
        if (c.sdlRefuses) {
            EXPECT_STREQ(BASS_ErrorText(), SDL_GetError());
        }
        EXPECT_FALSE(BASS_Start());
        EXPECT_EQ(openFixture(kTone), 0u);
        EXPECT_FALSE(BASS_Free());
    }
    DummyEngine engine;
    EXPECT_TRUE(engine.ok()) << BASS_ErrorText();
}

INSTANTIATE_TEST_SUITE_P(Cases, InitWithoutDevice,
    ::testing::Values(NoDevice { "UnknownDriver", "no-such-driver", -1, true },
        NoDevice { "NoSuchDeviceNumber", "dummy", 99, false }, NoDevice { "DeviceZero", "dummy", 0, false }),
    [](const auto& info) { return std::string(info.param.name); });

// A device that cannot be opened (SDL's disk driver writing into a folder that is not there)
// does not keep the engine from starting: the play that needs it fails with SDL's reason,
// and every later play tries again, so the play after the device came plays.
TEST(EngineLifeCycle, ADeviceThatCannotOpenIsMetAtPlayAndAPlayAfterItCameOpensIt)
{
    TempDir dir;
    const ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    const ScopedEnv file("SDL_DISKAUDIOFILE", dir.at("later/out.raw"));
    ASSERT_TRUE(BASS_Init(-1, 44100, 32, nullptr)) << BASS_ErrorText();
    EXPECT_TRUE(BASS_Start());
    const uint32_t h = openFixture(kTone);
    ASSERT_NE(h, 0u) << BASS_ErrorText();
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(BASS_StreamPlay(h, 0, 0));
        EXPECT_STREQ(BASS_ErrorText(), SDL_GetError());
        EXPECT_STRNE(BASS_ErrorText(), "");
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
        EXPECT_EQ(BassDiagnosticOpenDevice(), 0u);
    }
    dir.mkdir("later");
    EXPECT_TRUE(BASS_StreamPlay(h, 0, 0)) << BASS_ErrorText();
    EXPECT_TRUE(waitUntil([&] { return BASS_ChannelGetPosition(h) > 0; }, 20s));
    EXPECT_TRUE(BASS_Free());
}

// Every call on a handle that is not a live stream does nothing and returns its failure
// value; the player makes such calls after a failed open and after freeing a song.
enum class BadHandle { Zero, NeverIssued, Freed, FailedOpen, AfterFree };
const char* const kBadHandleNames[] = { "Zero", "NeverIssued", "Freed", "FailedOpen", "AfterFree" };

class InvalidHandle : public ::testing::TestWithParam<BadHandle> { };

TEST_P(InvalidHandle, EveryCallIsHarmless)
{
    DummyEngine engine;
    ASSERT_TRUE(engine.ok());
    const uint32_t live = openFixture(kTone);
    ASSERT_NE(live, 0u);
    uint32_t h = 0;
    switch (GetParam()) {
    case BadHandle::Zero:
        break;
    case BadHandle::NeverIssued:
        h = live + 1000;
        break;
    case BadHandle::Freed:
        h = openFixture(kMono);
        ASSERT_NE(h, 0u);
        ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
        ASSERT_TRUE(BASS_StreamFree(h));
        break;
    case BadHandle::FailedOpen:
        h = BASS_StreamCreateFile(false, "/nonexistent/song.mp3", 0, 0, 0);
        ASSERT_EQ(h, 0u);
        break;
    case BadHandle::AfterFree:
        h = live;
        BASS_Free();
        break;
    }
    int freq = -7, volume = -7, pan = -7;
    EXPECT_FALSE(BASS_StreamPlay(h, 0, 0));
    EXPECT_FALSE(BASS_ChannelPause(h));
    EXPECT_FALSE(BASS_ChannelResume(h));
    EXPECT_FALSE(BASS_ChannelStop(h));
    EXPECT_FALSE(BASS_ChannelSetPosition(h, 0));
    EXPECT_EQ(BASS_ChannelGetPosition(h), 0u);
    EXPECT_EQ(BASS_StreamGetLength(h), 0u);
    EXPECT_EQ(BASS_ChannelGetLevel(h), 0u);
    EXPECT_FALSE(BASS_ChannelGetAttributes(h, &freq, &volume, &pan));
    EXPECT_EQ(freq, -7);
    EXPECT_FALSE(BASS_ChannelSetAttributes(h, -1, 0, -1));
    EXPECT_EQ(BASS_ChannelBytes2Seconds(h, 176400), 0.0);
    BASS_CHANNELINFO info;
    info.freq = 7;
    EXPECT_FALSE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.freq, 7u);
    EXPECT_FALSE(BASS_StreamFree(h));
    if (GetParam() != BadHandle::AfterFree) {
        // The live stream is untouched by all of that.
        EXPECT_TRUE(BASS_ChannelGetAttributes(live, nullptr, &volume, nullptr));
        EXPECT_EQ(volume, 100);
        EXPECT_GT(BASS_StreamGetLength(live), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, InvalidHandle,
    ::testing::Values(
        BadHandle::Zero, BadHandle::NeverIssued, BadHandle::Freed, BadHandle::FailedOpen, BadHandle::AfterFree),
    [](const auto& info) { return std::string(kBadHandleNames[int(info.param)]); });

// Files with nothing to play give no stream, quickly and without a crash.
struct BadFile {
    const char* name;
    std::string (*make)(const TempDir&);
};

std::ostream& operator<<(std::ostream& os, const BadFile& c)
{
    return os << c.name;
}

std::string randomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

std::string id3v2Tag()
{
    // "ID3", version 3.0, no flags, size 1024 as a synch-safe integer, then padding.
    std::string tag = std::string("ID3\x03\x00\x00\x00\x00\x08\x00", 10);
    return tag + std::string(1024, '\0');
}

std::string id3v1Tag()
{
    std::string tag = "TAG" + std::string("Title") + std::string(25, ' ');
    tag.resize(128, ' ');
    return tag;
}

const BadFile kBadFiles[] = {
    { "Empty", [](const TempDir& d) { return d.write("empty.mp3"); } },
    { "RandomBytes", [](const TempDir& d) { return d.write("random.mp3", randomBytes(65536, 1)); } },
    { "MoreRandomBytes", [](const TempDir& d) { return d.write("random2.mp3", randomBytes(300000, 2)); } },
    { "Zeros", [](const TempDir& d) { return d.write("zeros.mp3", std::string(8192, '\0')); } },
    { "Text", [](const TempDir& d) { return d.write("text.mp3", "This is not a song.\n"); } },
    { "Id3v2Only", [](const TempDir& d) { return d.write("id3v2.mp3", id3v2Tag()); } },
    { "Id3v1Only", [](const TempDir& d) { return d.write("id3v1.mp3", id3v1Tag()); } },
    { "BothTagsOnly", [](const TempDir& d) { return d.write("tags.mp3", id3v2Tag() + id3v1Tag()); } },
    { "Folder", [](const TempDir& d) { return d.mkdir("folder.mp3"); } },
    { "Missing", [](const TempDir& d) { return d.at("missing.mp3"); } },
    { "Fifo",
        [](const TempDir& d) {
            const std::string p = d.at("fifo.mp3");
            ::mkfifo(p.c_str(), 0600);
            return p;
        } },
};

class BadInput : public ::testing::TestWithParam<BadFile> { };

TEST_P(BadInput, GivesNoStream)
{
    TempDir dir;
    const std::string path = GetParam().make(dir);
    DummyEngine engine;
    ASSERT_TRUE(engine.ok());
    EXPECT_EQ(BASS_StreamCreateFile(false, path.c_str(), 0, 0, 0), 0u);
    EXPECT_STRNE(BASS_ErrorText(), "");
    // The engine is unharmed.
    EXPECT_NE(openFixture(kTone), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadInput, ::testing::ValuesIn(kBadFiles), [](const auto& info) { return std::string(info.param.name); });

TEST(EngineStreams, UnsupportedOpenArgumentsAreRefused)
{
    DummyEngine engine;
    ASSERT_TRUE(engine.ok());
    const std::string path = fixturePath(kTone);
    EXPECT_EQ(BASS_StreamCreateFile(true, path.c_str(), 0, 0, 0), 0u);
    EXPECT_EQ(BASS_StreamCreateFile(false, path.c_str(), 10, 0, 0), 0u);
    EXPECT_EQ(BASS_StreamCreateFile(false, path.c_str(), 0, 1000, 0), 0u);
    EXPECT_EQ(BASS_StreamCreateFile(false, nullptr, 0, 0, 0), 0u);
    EXPECT_EQ(BASS_StreamCreateFile(false, "", 0, 0, 0), 0u);
}

TEST(EngineStreams, PathsAreByteStrings)
{
    TempDir dir;
    // Not valid UTF-8: the name must reach the file system unchanged.
    const std::string path = dir.write("caf\xe9 \xff.mp3", readFile(fixturePath(kTone)));
    DummyEngine engine;
    ASSERT_TRUE(engine.ok());
    const uint32_t h = BASS_StreamCreateFile(false, path.c_str(), 0, 0, 0);
    EXPECT_NE(h, 0u) << BASS_ErrorText();
}

// Only the volume can change; a value out of range or a rate or pan change fails and
// changes nothing.
struct AttrCase {
    int freq, volume, pan;
    bool ok;
    int volumeAfter;
};

class Attributes : public ::testing::TestWithParam<AttrCase> { };

TEST_P(Attributes, SetThenGet)
{
    const AttrCase& c = GetParam();
    DummyEngine engine;
    ASSERT_TRUE(engine.ok());
    const uint32_t h = openFixture(kTone);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(BASS_ChannelSetAttributes(h, -1, 60, -1));
    EXPECT_EQ(bool(BASS_ChannelSetAttributes(h, c.freq, c.volume, c.pan)), c.ok);
    int freq = 0, volume = 0, pan = 99;
    ASSERT_TRUE(BASS_ChannelGetAttributes(h, &freq, &volume, &pan));
    EXPECT_EQ(freq, 44100);
    EXPECT_EQ(volume, c.volumeAfter);
    EXPECT_EQ(pan, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, Attributes,
    ::testing::Values(AttrCase { -1, 0, -1, true, 0 }, AttrCase { -1, 100, -1, true, 100 },
        AttrCase { -1, 1, -1, true, 1 }, AttrCase { -1, -1, -1, true, 60 }, AttrCase { 44100, 30, 0, true, 30 },
        AttrCase { -1, 101, -1, false, 60 }, AttrCase { -1, -2, -1, false, 60 }, AttrCase { 22050, 30, -1, false, 60 },
        AttrCase { -1, 30, 50, false, 60 }, AttrCase { 0, 30, -1, false, 60 }));

// What an MPEG stream reports of its file: the coding, its own channels, no bit depth (it is
// lossy) and the bit rate of the file's size over its playing time.
TEST(EngineStreams, InfoOfAnMpegStream)
{
    DummyEngine engine;
    ASSERT_TRUE(engine.ok());
    const struct {
        const char* file;
        uint32_t freq, chans;
    } cases[] = { { kTone, 44100, 2 }, { kMono, 22050, 1 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const uint32_t h = openFixture(c.file);
        ASSERT_NE(h, 0u);
        BASS_CHANNELINFO info;
        ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
        EXPECT_STREQ(info.codec, "MPEG");
        EXPECT_EQ(info.freq, c.freq);
        EXPECT_EQ(info.chans, c.chans);
        EXPECT_EQ(info.origchans, c.chans);
        EXPECT_EQ(info.origres, 0u);
        const double seconds = BASS_ChannelBytes2Seconds(h, BASS_StreamGetLength(h));
        EXPECT_NEAR(info.bitrate, readFile(fixturePath(c.file)).size() * 8 / seconds / 1000, 1.0);
        EXPECT_FALSE(BASS_ChannelGetInfo(h, nullptr));
    }
    // The 128 kbit/s song is about that, its info frame included.
    BASS_CHANNELINFO info;
    ASSERT_TRUE(BASS_ChannelGetInfo(openFixture(kTone), &info));
    EXPECT_NEAR(info.bitrate, 128, 4);
}

// Bytes to seconds follows each stream's own format.
TEST(EngineStreams, BytesToSecondsUsesTheStreamsFormat)
{
    DummyEngine engine;
    ASSERT_TRUE(engine.ok());
    const uint32_t stereo = openFixture(kTone);
    const uint32_t mono = openFixture(kMono);
    ASSERT_NE(stereo, 0u);
    ASSERT_NE(mono, 0u);
    EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(stereo, 176400), 1.0);
    EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(mono, 44100), 1.0);
    EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(stereo, 0), 0.0);
    // 2 s and 1.5 s of tone: the lengths are exact, so the durations are too.
    EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(stereo, BASS_StreamGetLength(stereo)), 2.0);
    EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(mono, BASS_StreamGetLength(mono)), 1.5);
}

// Levels while a tone of known amplitude plays: half of full scale reads about 64, a quarter
// about 32. The coded tones come out a few percent off their nominal amplitude, so the exact
// expectation is taken from the decoded PCM: the median peak of 10 ms blocks.
// The output volume (BASS_SetVolume) comes after the level: the meter shows the stream.
struct LevelCase {
    const char* file;
    int volume;
    int nominalLeft, nominalRight;
    float outputVolume = 1.0f;
};

std::ostream& operator<<(std::ostream& os, const LevelCase& c)
{
    return os << c.file << " at " << c.volume << ", output at " << c.outputVolume;
}

int medianBlockLevel(const RefPcm& ref, int channel)
{
    const size_t frames = ref.pcm.size() / ref.frameBytes();
    const size_t block = static_cast<size_t>(ref.rate / 100);
    std::vector<int> levels;
    for (size_t start = 0; start + block <= frames; start += block) {
        int peak = 0;
        for (size_t f = start; f < start + block; ++f) {
            int16_t v;
            std::memcpy(&v, &ref.pcm[f * ref.frameBytes() + 2 * size_t(channel % ref.channels)], 2);
            peak = std::max(peak, std::abs(int(v)));
        }
        levels.push_back(peak * 128 / 32767);
    }
    std::sort(levels.begin(), levels.end());
    return levels[levels.size() / 2];
}

class Level : public ::testing::TestWithParam<LevelCase> { };

TEST_P(Level, FollowsTheTone)
{
    const LevelCase& c = GetParam();
    const RefPcm ref = referenceDecode(fixturePath(c.file));
    const int refLeft = medianBlockLevel(ref, 0), refRight = medianBlockLevel(ref, 1);
    ASSERT_NEAR(refLeft, c.nominalLeft, 6);
    ASSERT_NEAR(refRight, c.nominalRight, 6);

    DummyEngine engine;
    ASSERT_TRUE(engine.ok());
    const uint32_t h = openFixture(c.file);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(BASS_ChannelGetLevel(h), 0u) << "stopped";
    ASSERT_TRUE(BASS_ChannelSetAttributes(h, -1, c.volume, -1));
    ASSERT_TRUE(BASS_SetVolume(c.outputVolume));
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    // Past the tone's onset, read the level as the player's meter does. On a busy
    // machine the output thread may hand over no new block between the readings, so
    // every reading must come from the steady part of the tone: the first blocks
    // of an encoded tone swing wider than the rest.
    const uint64_t steady = BASS_StreamGetLength(h) / 4;
    ASSERT_TRUE(waitUntil([&] { return BASS_ChannelGetPosition(h) > steady; }, 20s));
    std::vector<int> left, right;
    for (int i = 0; i < 15; ++i) {
        const uint32_t level = BASS_ChannelGetLevel(h);
        left.push_back(int(level & 0xFFFF));
        right.push_back(int(level >> 16));
        std::this_thread::sleep_for(10ms);
    }
    std::sort(left.begin(), left.end());
    std::sort(right.begin(), right.end());
    EXPECT_NEAR(left[left.size() / 2], refLeft * c.volume / 100, 3);
    EXPECT_NEAR(right[right.size() / 2], refRight * c.volume / 100, 3);
    EXPECT_LE(left.back(), 128);

    ASSERT_TRUE(BASS_ChannelPause(h));
    EXPECT_EQ(BASS_ChannelGetLevel(h), 0u) << "paused";
    ASSERT_TRUE(BASS_ChannelResume(h));
    if (c.volume > 0) {
        EXPECT_TRUE(waitUntil([&] { return BASS_ChannelGetLevel(h) != 0; }, 5s)) << "playing again";
    }
    ASSERT_TRUE(BASS_Stop());
    EXPECT_EQ(BASS_ChannelGetLevel(h), 0u) << "output held";
    ASSERT_TRUE(BASS_Start());
    ASSERT_TRUE(BASS_ChannelStop(h));
    EXPECT_EQ(BASS_ChannelGetLevel(h), 0u) << "stopped";
}

INSTANTIATE_TEST_SUITE_P(Tones, Level,
    ::testing::Values(LevelCase { kTone, 100, 64, 32 }, LevelCase { kTone, 50, 64, 32 },
        LevelCase { kMono, 100, 64, 64 }, LevelCase { kTone, 0, 64, 32 }, LevelCase { kTone, 100, 64, 32, 0.5f },
        LevelCase { kTone, 50, 64, 32, 0.0f }));

// Holding the output hands the device nothing more: the position goes as far as what the
// device held (the dummy driver plays it in its own time) and stays there.
TEST(EngineStreams, OutputHeldByStopDoesNotMoveThePosition)
{
    DummyEngine engine;
    ASSERT_TRUE(engine.ok());
    const uint32_t h = openFixture(kTone);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return BASS_ChannelGetPosition(h) > 0; }, 5s));
    ASSERT_TRUE(BASS_Stop());
    const uint64_t held = BassDiagnosticHandedOut(h);
    EXPECT_LE(BASS_ChannelGetPosition(h), held);
    EXPECT_TRUE(waitUntil([&] { return BASS_ChannelGetPosition(h) == held; }, 5s)) << "what the device held is heard";
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(BASS_ChannelGetPosition(h), held);
    EXPECT_EQ(BassDiagnosticHandedOut(h), held);
    ASSERT_TRUE(BASS_Start());
    EXPECT_TRUE(waitUntil([&] { return BASS_ChannelGetPosition(h) > held; }, 5s));
}

// The names of SDL's audio threads in this process (SDL names them "SDLAudioP" and a
// number).
std::vector<std::string> sdlAudioThreads()
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        // A thread that ends between the listing and this read reads as nothing (getline
        // takes the read's error for the end of the stream).
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("SDLAudioP", 0) == 0)
            names.push_back(name);
    }
    return names;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& n : names)
        out += n + " ";
    return out;
}

// The output device runs while a stream plays and for a while after it falls quiet (a
// pause, a stop, all output held, the stream freed), so that what the device still holds is
// heard; once it has been quiet for kBassIdleCloseSeconds of its own time, the engine closes
// it on its next call (the player's caption tick), and the audio thread that woke to write
// silence is gone. The disk driver runs faster than real time, so the wait is short.
TEST(EngineStreams, TheDeviceRunsWhileAStreamPlaysAndClosesOnceIdle)
{
    DiskEngine engine;
    ASSERT_TRUE(engine.ok());
    EXPECT_TRUE(waitUntil([] { return sdlAudioThreads().empty(); }, 20s))
        << "started, nothing plays: " << joined(sdlAudioThreads());
    const uint32_t h = openFixture(kTone);
    ASSERT_NE(h, 0u);
    const struct {
        const char* step;
        int (*call)(uint32_t);
        bool quiet; // the device stays for a while, then closes
    } steps[] = {
        { "play", [](uint32_t s) { return BASS_StreamPlay(s, 0, 0); }, false },
        { "pause", BASS_ChannelPause, true },
        { "resume", BASS_ChannelResume, false },
        { "stop", BASS_ChannelStop, true },
        { "play again", [](uint32_t s) { return BASS_StreamPlay(s, 0, 0); }, false },
        { "hold all output", [](uint32_t) { return BASS_Stop(); }, true },
        { "let output run", [](uint32_t) { return BASS_Start(); }, false },
        { "free", BASS_StreamFree, true },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        ASSERT_TRUE(step.call(h)) << BASS_ErrorText();
        EXPECT_NE(BassDiagnosticOpenDevice(), 0u) << "open right after the step";
        // SDL names the thread as it starts; on a loaded machine that can take a moment to
        // show in /proc.
        EXPECT_TRUE(waitUntil([&] { return sdlAudioThreads().size() == 1; }, 20s)) << joined(sdlAudioThreads());
        if (!step.quiet)
            continue;
        // Polled as the player's caption tick does; the freed handle is the player's stale one.
        EXPECT_TRUE(waitUntil(
            [&] {
                BASS_ChannelGetPosition(h);
                return BassDiagnosticOpenDevice() == 0;
            },
            60s));
        // SDL ends its thread inside the close; on a loaded machine the thread can take a
        // moment to leave /proc.
        EXPECT_TRUE(waitUntil([] { return sdlAudioThreads().empty(); }, 20s)) << joined(sdlAudioThreads());
    }
}

TEST(EngineStreams, PlayingAnotherStreamStopsTheFirst)
{
    DummyEngine engine;
    ASSERT_TRUE(engine.ok());
    const uint32_t a = openFixture(kTone);
    const uint32_t b = openFixture(kMono); // another format: the device is reopened
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_TRUE(BASS_StreamPlay(a, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return BASS_ChannelGetPosition(a) > 0; }, 5s));
    ASSERT_TRUE(BASS_StreamPlay(b, 0, 0));
    const uint64_t aStopped = BASS_ChannelGetPosition(a);
    EXPECT_FALSE(BASS_ChannelPause(a)) << "the first stream no longer plays";
    EXPECT_EQ(BASS_ChannelGetLevel(a), 0u);
    ASSERT_TRUE(waitUntil([&] { return BASS_ChannelGetPosition(b) > 0; }, 5s));
    EXPECT_EQ(BASS_ChannelGetPosition(a), aStopped);
    // Back to the first: it continues where it stopped.
    ASSERT_TRUE(BASS_StreamPlay(a, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return BASS_ChannelGetPosition(a) > aStopped; }, 5s));
    // Freeing the playing stream silences the device; the other stream lives on.
    ASSERT_TRUE(BASS_StreamFree(a));
    EXPECT_GT(BASS_StreamGetLength(b), 0u);
    EXPECT_TRUE(BASS_StreamPlay(b, 0, 0));
}

} // namespace
