// What the engine sends to the output, checked through SDL's disk driver against a direct
// libmpg123 decode of the same file: whole songs, pauses, seeks, volume, and files that are
// damaged before or while they play.
#include "AudioTestKit.h"
#include "Bass.h"
#include "PcmPeak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

struct SongFile {
    const char* name;
    int rate;
    int channels;
};

std::ostream& operator<<(std::ostream& os, const SongFile& f)
{
    return os << f.name;
}

// One file of each kind the player meets: MPEG 1, 2 and 2.5, Layers I, II and III, CBR and
// VBR, with and without an info frame. "layer1" is built in code.
const SongFile kSongs[] = {
    { "tone44s_cbr128.mp3", 44100, 2 },
    { "tone44s_noinfo.mp3", 44100, 2 },
    { "tone22m_vbr.mp3", 22050, 1 },
    { "tone8m_mpeg25.mp3", 8000, 1 },
    { "tone44s_layer2.mp2", 44100, 2 },
    { "layer1", 48000, 1 },
};

std::string songPath(const SongFile& f, const TempDir& dir)
{
    if (std::string(f.name) == "layer1")
        return dir.write("layer1.mp1", layer1File(200));
    return fixturePath(f.name);
}

class WholeSong : public ::testing::TestWithParam<SongFile> { };

TEST_P(WholeSong, PlaysExactlyTheDecodedPcmEndsAtTheLengthAndSeeks)
{
    TempDir dir;
    const std::string path = songPath(GetParam(), dir);
    const RefPcm ref = referenceDecode(path);
    ASSERT_EQ(ref.rate, GetParam().rate);
    ASSERT_EQ(ref.channels, GetParam().channels);
    ASSERT_GT(ref.pcm.size(), 0u);
    DiskEngine engine;
    ASSERT_TRUE(engine.ok()) << BASS_ErrorText();
    const uint32_t h = BASS_StreamCreateFile(false, path.c_str(), 0, 0, 0);
    ASSERT_NE(h, 0u) << BASS_ErrorText();
    EXPECT_EQ(BASS_StreamGetLength(h), ref.pcm.size());
    EXPECT_EQ(BASS_ChannelGetPosition(h), 0u);
    int freq = 0;
    ASSERT_TRUE(BASS_ChannelGetAttributes(h, &freq, nullptr, nullptr));
    EXPECT_EQ(freq, GetParam().rate);
    EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(h, ref.pcm.size()),
        double(ref.pcm.size()) / (GetParam().rate * 2.0 * GetParam().channels));

    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    ASSERT_TRUE(waitForEnd(h)) << "position " << BASS_ChannelGetPosition(h) << " length " << BASS_StreamGetLength(h);
    EXPECT_EQ(BASS_ChannelGetPosition(h), ref.pcm.size());
    // The next block after the end is silence (a loaded machine may keep the output
    // from handing it out for a while), and the position stays at the end.
    EXPECT_TRUE(waitUntil([&] { return BASS_ChannelGetLevel(h) == 0; }, 20s)) << "silence after the end";
    EXPECT_EQ(BASS_ChannelGetPosition(h), BASS_StreamGetLength(h));

    // A seek lands on the sample frame asked for in every kind of file. After a seek
    // libmpg123 may round a few samples of some files one step differently from playing
    // through (its synthesis starts from another state); one step is allowed here, while a
    // frame too early or too late would be off by thousands.
    const size_t fb = ref.frameBytes();
    const size_t target = (ref.pcm.size() / fb) * 3 / 7 * fb;
    ASSERT_TRUE(BASS_ChannelSetPosition(h, target));
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    ASSERT_TRUE(waitForEnd(h));

    EXPECT_TRUE(outputIsPieces(engine.finish(), ref.pcm, fb, { { 0, ref.pcm.size() }, { target, ref.pcm.size(), 1 } }));
}

INSTANTIATE_TEST_SUITE_P(EveryKind, WholeSong, ::testing::ValuesIn(kSongs));

// The main fixture: 2 s of a stereo tone at 44.1 kHz.
const char* const kTone = "tone44s_cbr128.mp3";
constexpr size_t kFrame = 4;

struct Session {
    RefPcm ref = referenceDecode(fixturePath(kTone));
    DiskEngine engine;
    uint32_t h = 0;
    explicit Session(int delayMs = 2)
        : engine(delayMs)
    {
        if (engine.ok())
            h = BASS_StreamCreateFile(false, fixturePath(kTone).c_str(), 0, 0, 0);
    }
    bool waitPast(uint64_t pos)
    {
        return waitUntil([&] { return BASS_ChannelGetPosition(h) >= pos; }, 20s);
    }
};

TEST(EngineOutput, PauseKeepsThePositionAndResumeContinuesSeamlessly)
{
    Session s;
    ASSERT_NE(s.h, 0u) << BASS_ErrorText();
    ASSERT_TRUE(BASS_StreamPlay(s.h, 0, 0));
    ASSERT_TRUE(s.waitPast(s.ref.pcm.size() / 3));
    ASSERT_TRUE(BASS_ChannelPause(s.h));
    const uint64_t paused = BASS_ChannelGetPosition(s.h);
    EXPECT_EQ(paused % kFrame, 0u);
    EXPECT_EQ(BASS_ChannelGetLevel(s.h), 0u);
    std::this_thread::sleep_for(40ms); // the device writes silence meanwhile
    EXPECT_EQ(BASS_ChannelGetPosition(s.h), paused);
    EXPECT_FALSE(BASS_ChannelPause(s.h)) << "already paused";
    ASSERT_TRUE(BASS_ChannelResume(s.h));
    EXPECT_FALSE(BASS_ChannelResume(s.h)) << "already playing";
    ASSERT_TRUE(waitForEnd(s.h));

    EXPECT_TRUE(outputIsPieces(s.engine.finish(), s.ref.pcm, kFrame, { { 0, paused }, { paused, s.ref.pcm.size() } }));
}

// Seeks in each state the player uses them: while stopped (before Play), while paused, while
// playing, and Stop followed by a rewind to 0. Each must continue with exactly the sample
// frame asked for.
enum class SeekWhen { Stopped, Paused, Playing, StopAndRewind };

struct SeekCase {
    const char* name;
    SeekWhen when;
    uint64_t target; // byte position asked for
};

std::ostream& operator<<(std::ostream& os, const SeekCase& c)
{
    return os << c.name;
}

class Seek : public ::testing::TestWithParam<SeekCase> { };

TEST_P(Seek, ContinuesWithTheRequestedSampleFrame)
{
    const SeekCase& c = GetParam();
    Session s;
    ASSERT_NE(s.h, 0u) << BASS_ErrorText();
    const size_t end = s.ref.pcm.size();
    const size_t landing = c.target - c.target % kFrame; // rounded down to its frame
    const bool playing = c.when == SeekWhen::Playing;

    uint64_t before = 0; // where the sound before the seek ends
    if (c.when != SeekWhen::Stopped) {
        ASSERT_TRUE(BASS_StreamPlay(s.h, 0, 0));
        ASSERT_TRUE(s.waitPast(end / 4));
        if (c.when == SeekWhen::Paused) {
            ASSERT_TRUE(BASS_ChannelPause(s.h));
        } else if (c.when == SeekWhen::StopAndRewind) {
            ASSERT_TRUE(BASS_ChannelStop(s.h));
        }
        before = BASS_ChannelGetPosition(s.h);
        if (!playing) {
            std::this_thread::sleep_for(20ms);
            EXPECT_EQ(BASS_ChannelGetPosition(s.h), before) << "a paused or stopped stream keeps its position";
        }
    }
    ASSERT_TRUE(BASS_ChannelSetPosition(s.h, c.target));
    if (playing)
        EXPECT_GE(BASS_ChannelGetPosition(s.h), landing);
    else
        EXPECT_EQ(BASS_ChannelGetPosition(s.h), landing);
    if (c.when == SeekWhen::Paused) {
        ASSERT_TRUE(BASS_ChannelResume(s.h));
    } else if (!playing) {
        EXPECT_FALSE(BASS_ChannelResume(s.h)) << "a stopped stream does not resume";
        ASSERT_TRUE(BASS_StreamPlay(s.h, 0, 0));
    }

    std::vector<Piece> expected;
    if (c.when == SeekWhen::Stopped)
        expected = { { landing, end } };
    else
        expected = { { 0, playing ? kOpenEnd : before }, { landing, end } };
    ASSERT_TRUE(waitForEnd(s.h));
    EXPECT_EQ(BASS_ChannelGetPosition(s.h), end);
    EXPECT_TRUE(outputIsPieces(s.engine.finish(), s.ref.pcm, kFrame, expected));
}

INSTANTIATE_TEST_SUITE_P(States, Seek,
    ::testing::Values(SeekCase { "StoppedMidFrame", SeekWhen::Stopped, 60001 * kFrame + 3 },
        SeekCase { "PausedForward", SeekWhen::Paused, 70001 * kFrame },
        SeekCase { "PausedBackward", SeekWhen::Paused, 3333 * kFrame + 1 },
        SeekCase { "PlayingForward", SeekWhen::Playing, 61111 * kFrame },
        SeekCase { "PlayingBackward", SeekWhen::Playing, 7777 * kFrame },
        SeekCase { "StopThenRewindToStart", SeekWhen::StopAndRewind, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EngineOutput, SeekPastTheEndClampsToTheEnd)
{
    Session s;
    ASSERT_NE(s.h, 0u) << BASS_ErrorText();
    const uint64_t len = BASS_StreamGetLength(s.h);
    // The player's seek arrives as a signed 32-bit value widened; a negative one is huge.
    for (const uint64_t target : { len, len + 1, len + 1000000, uint64_t(int64_t(-16)) }) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(BASS_ChannelSetPosition(s.h, target));
        EXPECT_EQ(BASS_ChannelGetPosition(s.h), len);
        EXPECT_EQ(BASS_StreamGetLength(s.h), len);
    }
    // Playing from the end runs out at once; 16 bytes before it plays exactly those 4 frames.
    ASSERT_TRUE(BASS_StreamPlay(s.h, 0, 0));
    ASSERT_TRUE(waitForEnd(s.h));
    ASSERT_TRUE(BASS_ChannelSetPosition(s.h, len - 16));
    ASSERT_TRUE(waitForEnd(s.h));
    EXPECT_EQ(BASS_ChannelGetPosition(s.h), len);
    // Play after the end stays at the end; flush starts again from the beginning.
    ASSERT_TRUE(BASS_StreamPlay(s.h, 0, 0));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(BASS_ChannelGetPosition(s.h), len);
    ASSERT_TRUE(BASS_StreamPlay(s.h, 1, 0));
    ASSERT_TRUE(waitForEnd(s.h));
    EXPECT_TRUE(outputIsPieces(s.engine.finish(), s.ref.pcm, kFrame, { { len - 16, len }, { 0, len } }));
}

// The volume applies to every sample that goes out: 0 is silence, 100 the decoded PCM.
class Volume : public ::testing::TestWithParam<int> { };

TEST_P(Volume, ScalesEverySampleWritten)
{
    const int volume = GetParam();
    Session s;
    ASSERT_NE(s.h, 0u) << BASS_ErrorText();
    ASSERT_TRUE(BASS_ChannelSetAttributes(s.h, -1, volume, -1));
    ASSERT_TRUE(BASS_StreamPlay(s.h, 0, 0));
    ASSERT_TRUE(waitForEnd(s.h)) << "the position moves also when nothing is heard";
    const std::string out = s.engine.finish();
    if (volume == 0) {
        EXPECT_EQ(out.find_first_not_of('\0'), std::string::npos);
        EXPECT_GE(out.size(), s.ref.pcm.size());
        return;
    }
    std::string scaled = s.ref.pcm;
    for (size_t i = 0; i + 1 < scaled.size(); i += 2) {
        int16_t v;
        std::memcpy(&v, &scaled[i], 2);
        v = static_cast<int16_t>(v * volume / 100);
        std::memcpy(&scaled[i], &v, 2);
    }
    EXPECT_TRUE(outputIsPieces(out, scaled, kFrame, { { 0, scaled.size() } }));
}

INSTANTIATE_TEST_SUITE_P(Levels, Volume, ::testing::Values(0, 37, 100));

// The reference PCM as the output hands it out at a stream volume and an output volume:
// the stream's volume first, then the output's, each rounded toward zero. The output volume
// is on a desktop mixer's scale: the samples go out at its cube, in steps of 1/32768.
std::string scaledPcm(const std::string& pcm, int streamVolume, float outputVolume, bool muted = false)
{
    const double gain = muted ? 0.0 : double(outputVolume) * outputVolume * outputVolume;
    const int steps = static_cast<int>(std::lround(gain * 32768));
    std::string out = pcm;
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
        int16_t v;
        std::memcpy(&v, &out[i], 2);
        v = static_cast<int16_t>(v * streamVolume / 100);
        v = static_cast<int16_t>(v * steps / 32768);
        std::memcpy(&out[i], &v, 2);
    }
    return out;
}

// The output volume on top of the stream's: every sample goes out at both, so a stream at
// volume 0 (Mute) stays silent at any output volume, and 0.5, half on the mixer's scale, is
// an eighth of every sample; the output's mute silences it all.
struct OutputVolumeCase {
    const char* name;
    int streamVolume;
    float outputVolume;
    bool outputMuted = false;
};

std::ostream& operator<<(std::ostream& os, const OutputVolumeCase& c)
{
    return os << c.name;
}

class OutputVolume : public ::testing::TestWithParam<OutputVolumeCase> { };

TEST_P(OutputVolume, ScalesEverySampleAfterTheStreamsVolume)
{
    const OutputVolumeCase& c = GetParam();
    Session s;
    ASSERT_NE(s.h, 0u) << BASS_ErrorText();
    ASSERT_TRUE(BASS_ChannelSetAttributes(s.h, -1, c.streamVolume, -1));
    ASSERT_TRUE(BASS_SetVolume(c.outputVolume));
    ASSERT_TRUE(BASS_SetMute(c.outputMuted));
    ASSERT_TRUE(BASS_StreamPlay(s.h, 0, 0));
    ASSERT_TRUE(waitForEnd(s.h)) << "the position moves also when nothing is heard";
    const std::string out = s.engine.finish();
    const std::string expected = scaledPcm(s.ref.pcm, c.streamVolume, c.outputVolume, c.outputMuted);
    if (pcmPeak(expected) == 0) {
        EXPECT_EQ(out.find_first_not_of('\0'), std::string::npos);
        EXPECT_GE(out.size(), s.ref.pcm.size());
        return;
    }
    EXPECT_TRUE(outputIsPieces(out, expected, kFrame, { { 0, expected.size() } }));
    const double gain = double(c.outputVolume) * c.outputVolume * c.outputVolume;
    EXPECT_NEAR(pcmPeak(out), pcmPeak(s.ref.pcm) * c.streamVolume / 100 * gain, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, OutputVolume,
    ::testing::Values(OutputVolumeCase { "Half", 100, 0.5f }, OutputVolumeCase { "HalfOfAStreamAt37", 37, 0.5f },
        OutputVolumeCase { "FivePerCent", 100, 0.05f }, OutputVolumeCase { "ThreeQuartersAt80", 80, 0.75f },
        OutputVolumeCase { "Full", 100, 1.0f }, OutputVolumeCase { "Silence", 100, 0.0f },
        OutputVolumeCase { "StreamMutedUnderThreeQuarters", 0, 0.75f },
        OutputVolumeCase { "OutputMutedAtThreeQuarters", 100, 0.75f, true }),
    [](const auto& info) { return std::string(info.param.name); });

// A change while the stream plays is heard from the next output block on: what went out
// before the call is at the old volume, everything the output hands out after it returns
// at the new one.
TEST(EngineOutput, OutputVolumeChangesFromTheNextBlockOn)
{
    Session s;
    ASSERT_NE(s.h, 0u) << BASS_ErrorText();
    ASSERT_TRUE(BASS_StreamPlay(s.h, 0, 0));
    ASSERT_TRUE(s.waitPast(s.ref.pcm.size() / 3));
    const uint64_t before = BASS_ChannelGetPosition(s.h);
    ASSERT_TRUE(BASS_SetVolume(0.5f));
    const uint64_t after = BASS_ChannelGetPosition(s.h);
    ASSERT_TRUE(waitForEnd(s.h));
    const std::string out = s.engine.finish();

    // Where the output leaves the full-volume reference, walking past the silence of a
    // decoder that the machine's load held back.
    const std::string& full = s.ref.pcm;
    const std::string half = scaledPcm(full, 100, 0.5f);
    const std::string silent(kFrame, '\0');
    size_t at = 0; // the reference's byte the output has come to
    for (size_t o = 0; o + kFrame <= out.size() && at < full.size(); o += kFrame) {
        if (out.compare(o, kFrame, full, at, kFrame) == 0)
            at += kFrame;
        else if (out.compare(o, kFrame, silent) != 0)
            break;
    }
    EXPECT_GE(at, before);
    EXPECT_LE(at, after);
    // From there on, every sample at half on the mixer's scale.
    std::string heard = full.substr(0, at) + half.substr(at);
    EXPECT_TRUE(outputIsPieces(out, heard, kFrame, { { 0, heard.size() } }));
}

std::string readAll(const std::string& path)
{
    return readFile(path);
}

// The main fixture with junkBytes of random bytes inserted just after its middle.
std::string withJunkInside(size_t junkBytes, unsigned seed)
{
    std::string data = readAll(fixturePath(kTone));
    std::mt19937 rng(seed);
    std::string junk(junkBytes, '\0');
    for (char& c : junk)
        c = static_cast<char>(rng());
    data.insert(data.size() / 2 + 13, junk);
    return data;
}

TEST(EngineOutput, TruncatedFilePlaysWhatDecodesAndEnds)
{
    TempDir dir;
    const std::string whole = readAll(fixturePath(kTone));
    // Cut in the middle of a frame, and right after the first frames.
    for (const size_t keep : { whole.size() * 3 / 5 + 77, size_t(1500) }) {
        SCOPED_TRACE(keep);
        const std::string path = dir.write("cut" + std::to_string(keep) + ".mp3", whole.substr(0, keep));
        const RefPcm ref = referenceDecode(path);
        DiskEngine engine;
        ASSERT_TRUE(engine.ok());
        const uint32_t h = BASS_StreamCreateFile(false, path.c_str(), 0, 0, 0);
        ASSERT_NE(h, 0u) << BASS_ErrorText();
        ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
        ASSERT_TRUE(waitForEnd(h));
        EXPECT_EQ(BASS_StreamGetLength(h), ref.pcm.size());
        EXPECT_TRUE(outputIsPieces(engine.finish(), ref.pcm, kFrame, { { 0, ref.pcm.size() } }));
    }
}

// Damaged data inside a file: libmpg123 resyncs over a short stretch and the song plays on
// to its end; past a long stretch the song ends there, normally.
struct Damage {
    const char* name;
    size_t junkBytes;
    bool playsOn;
};

class DamagedFile : public ::testing::TestWithParam<Damage> { };

TEST_P(DamagedFile, PlaysWhatDecodesAndEnds)
{
    TempDir dir;
    const std::string path = dir.write("damaged.mp3", withJunkInside(GetParam().junkBytes, 7));
    const RefPcm clean = referenceDecode(fixturePath(kTone));
    const RefPcm ref = referenceDecodeFirstFormat(path);
    // The first half is the undamaged song's.
    ASSERT_EQ(ref.pcm.compare(0, clean.pcm.size() * 2 / 5, clean.pcm, 0, clean.pcm.size() * 2 / 5), 0);

    DiskEngine engine;
    ASSERT_TRUE(engine.ok());
    const uint32_t h = BASS_StreamCreateFile(false, path.c_str(), 0, 0, 0);
    ASSERT_NE(h, 0u) << BASS_ErrorText();
    const uint64_t length = BASS_StreamGetLength(h);
    EXPECT_EQ(length, ref.pcm.size());
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    ASSERT_TRUE(waitForEnd(h));
    EXPECT_EQ(BASS_StreamGetLength(h), length);
    EXPECT_TRUE(outputIsPieces(engine.finish(), ref.pcm, kFrame, { { 0, ref.pcm.size() } }));
    const bool endPlayed = ref.pcm.find(clean.pcm.substr(clean.pcm.size() - 20000)) != std::string::npos;
    if (GetParam().playsOn) {
        EXPECT_GT(length, clean.pcm.size() * 9 / 10);
        EXPECT_TRUE(endPlayed) << "the frames after the damage play too";
    } else {
        EXPECT_LT(length, clean.pcm.size() * 7 / 10);
        EXPECT_FALSE(endPlayed);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DamagedFile,
    ::testing::Values(Damage { "ShortStretch", 500, true }, Damage { "LongStretch", 20000, false }),
    [](const auto& info) { return std::string(info.param.name); });

// Files whose format changes inside: songs of different rates joined into one file, and a
// Layer I song followed by a Layer III song at the same rate. The stream keeps the first
// song's format (libmpg123 converts what follows); its length is right from the moment it
// opens, it plays exactly what libmpg123 plays in that format, a seek while playing lands
// on the frame asked for, and no seek changes the length.
struct JoinedFile {
    const char* name;
    std::string (*bytes)();
    int rate;
};

std::ostream& operator<<(std::ostream& os, const JoinedFile& f)
{
    return os << f.name;
}

const JoinedFile kJoined[] = {
    { "ThreeRates",
        [] {
            return readAll(fixturePath(kTone)) + readAll(fixturePath("tone22m_vbr.mp3"))
                + readAll(fixturePath("tone8m_mpeg25.mp3"));
        },
        44100 },
    { "LayerOneThenLayerThree", [] { return layer1File(300, 44100, true) + readAll(fixturePath("tone44s_noinfo.mp3")); },
        44100 },
    { "LayerTwoThenLayerThree",
        [] { return readAll(fixturePath("tone44s_layer2.mp2")) + readAll(fixturePath("tone44s_noinfo.mp3")); }, 44100 },
};

class FormatChangesInside : public ::testing::TestWithParam<JoinedFile> { };

TEST_P(FormatChangesInside, LengthAtOpenIsWhatPlaysAndSeeksLandExactly)
{
    TempDir dir;
    const std::string path = dir.write("joined.mp3", GetParam().bytes());
    const RefPcm ref = referenceDecodeFirstFormat(path);
    ASSERT_EQ(ref.rate, GetParam().rate);
    const size_t fb = ref.frameBytes();
    DiskEngine engine;
    ASSERT_TRUE(engine.ok());
    const uint32_t h = BASS_StreamCreateFile(false, path.c_str(), 0, 0, 0);
    ASSERT_NE(h, 0u) << BASS_ErrorText();
    const uint64_t len = BASS_StreamGetLength(h);
    EXPECT_EQ(len, ref.pcm.size());
    int freq = 0;
    ASSERT_TRUE(BASS_ChannelGetAttributes(h, &freq, nullptr, nullptr));
    EXPECT_EQ(freq, GetParam().rate);

    // A seek while stopped answers at once with the position asked for, although the
    // decoder works its way there from the start of the file.
    const uint64_t stoppedAt = len / fb * 2 / 3 * fb;
    ASSERT_TRUE(BASS_ChannelSetPosition(h, stoppedAt));
    EXPECT_EQ(BASS_ChannelGetPosition(h), stoppedAt);
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    ASSERT_TRUE(waitForEnd(h));
    EXPECT_EQ(BASS_StreamGetLength(h), len);
    // From the start, with a seek back into the first song while playing.
    const uint64_t back = len / fb / 5 * fb;
    ASSERT_TRUE(BASS_StreamPlay(h, 1, 0));
    ASSERT_TRUE(waitUntil([&] { return BASS_ChannelGetPosition(h) >= len / 2; }, 20s));
    ASSERT_TRUE(BASS_ChannelSetPosition(h, back));
    ASSERT_TRUE(waitForEnd(h));
    EXPECT_EQ(BASS_ChannelGetPosition(h), len);
    EXPECT_EQ(BASS_StreamGetLength(h), len) << "the length does not depend on what was sought";
    EXPECT_TRUE(outputIsPieces(
        engine.finish(), ref.pcm, fb, { { stoppedAt, len }, { 0, kOpenEnd }, { back, len } }));
}

INSTANTIATE_TEST_SUITE_P(Kinds, FormatChangesInside, ::testing::ValuesIn(kJoined),
    [](const auto& info) { return std::string(info.param.name); });

// A Layer III song after a Layer II song in one file, both 44.1 kHz stereo with 1152 samples
// a frame: every seek, the first one made right after the stream opened included, goes on
// with exactly the samples that playing from the start gives at that place, whether it
// lands in the Layer II song, at the join or deep in the Layer III song.
TEST(EngineOutput, LayerThreeAfterLayerTwoSeeksLandOnTheDecodeFromThere)
{
    TempDir dir;
    const std::string path = dir.write(
        "joined.mp3", readAll(fixturePath("tone44s_layer2.mp2")) + readAll(fixturePath("tone44s_noinfo.mp3")));
    const RefPcm ref = referenceDecodeFirstFormat(path);
    const size_t join = referenceDecode(fixturePath("tone44s_layer2.mp2")).pcm.size();
    ASSERT_EQ(ref.rate, 44100);
    ASSERT_EQ(ref.channels, 2);
    ASSERT_GT(ref.pcm.size(), join);
    const size_t len = ref.pcm.size();

    DiskEngine engine;
    ASSERT_TRUE(engine.ok());
    const uint32_t h = BASS_StreamCreateFile(false, path.c_str(), 0, 0, 0);
    ASSERT_NE(h, 0u) << BASS_ErrorText();
    EXPECT_EQ(BASS_StreamGetLength(h), len);
    // Byte targets, in the order they are sought; each is played to the end.
    const struct {
        const char* where;
        size_t target;
    } seeks[] = {
        { "deep in the Layer III song, first thing after the open", join + (len - join) / kFrame * 3 / 4 * kFrame },
        { "a few Layer III frames after the join", join + (3 * 1152 + 17) * kFrame },
        { "right after the join", join + kFrame },
        { "the join", join },
        { "inside the Layer II song", join / kFrame / 2 * kFrame },
    };
    std::vector<Piece> expected;
    for (const auto& s : seeks) {
        SCOPED_TRACE(s.where);
        // Stopped, as the player stops a song at its end: a stream that played out is still
        // playing, and would go on from the target at once.
        ASSERT_TRUE(BASS_ChannelStop(h));
        ASSERT_TRUE(BASS_ChannelSetPosition(h, s.target));
        EXPECT_EQ(BASS_ChannelGetPosition(h), s.target);
        ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
        ASSERT_TRUE(waitForEnd(h));
        expected.push_back({ s.target, len });
    }
    // From the start: playing through gives the length the stream announced at its open.
    ASSERT_TRUE(BASS_StreamPlay(h, 1, 0));
    ASSERT_TRUE(waitForEnd(h));
    EXPECT_EQ(BASS_ChannelGetPosition(h), len);
    EXPECT_EQ(BASS_StreamGetLength(h), len);
    expected.push_back({ 0, len });
    EXPECT_TRUE(outputIsPieces(engine.finish(), ref.pcm, kFrame, expected));
}

// Decoding that stopped on an error inside the file (a long stretch of damage) is the end of
// the song; a seek to that end, or past it, plays nothing of the file again.
TEST(EngineOutput, SeekToTheEndAfterADecodingErrorPlaysNothingMore)
{
    TempDir dir;
    const std::string path = dir.write("damaged.mp3", withJunkInside(20000, 11));
    const RefPcm ref = referenceDecodeFirstFormat(path);
    DiskEngine engine;
    ASSERT_TRUE(engine.ok());
    const uint32_t h = BASS_StreamCreateFile(false, path.c_str(), 0, 0, 0);
    ASSERT_NE(h, 0u) << BASS_ErrorText();
    const uint64_t len = BASS_StreamGetLength(h);
    EXPECT_EQ(len, ref.pcm.size());
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    ASSERT_TRUE(waitForEnd(h));
    for (const uint64_t target : { len, len + 4000 }) {
        ASSERT_TRUE(BASS_ChannelSetPosition(h, target));
        EXPECT_EQ(BASS_ChannelGetPosition(h), len);
        ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
        std::this_thread::sleep_for(50ms); // long enough for a replay to reach the output
        EXPECT_EQ(BASS_ChannelGetPosition(h), len);
    }
    EXPECT_EQ(BASS_StreamGetLength(h), len);
    EXPECT_TRUE(outputIsPieces(engine.finish(), ref.pcm, kFrame, { { 0, len } }));
}

// A file that disappears or shrinks while it plays never stops the engine: the song ends
// (position reaches length) within a bounded time, and the stream can still be moved and
// freed.
enum class Change { Delete, TruncateFifth, TruncateEmpty };

class FileChangesWhilePlaying : public ::testing::TestWithParam<Change> { };

TEST_P(FileChangesWhilePlaying, EndsNormally)
{
    TempDir dir;
    const std::string path = dir.write("song.mp3", readAll(fixturePath(kTone)));
    DiskEngine engine(4);
    ASSERT_TRUE(engine.ok());
    const uint32_t h = BASS_StreamCreateFile(false, path.c_str(), 0, 0, 0);
    ASSERT_NE(h, 0u) << BASS_ErrorText();
    const uint64_t len = BASS_StreamGetLength(h);
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return BASS_ChannelGetPosition(h) > 0; }, 10s));
    switch (GetParam()) {
    case Change::Delete:
        ASSERT_EQ(::unlink(path.c_str()), 0);
        break;
    case Change::TruncateFifth:
        ASSERT_EQ(::truncate(path.c_str(), 6600), 0);
        break;
    case Change::TruncateEmpty:
        ASSERT_EQ(::truncate(path.c_str(), 0), 0);
        break;
    }
    ASSERT_TRUE(waitForEnd(h));
    if (GetParam() == Change::Delete)
        EXPECT_EQ(BASS_StreamGetLength(h), len) << "an open file plays on after it is deleted";
    else
        EXPECT_LE(BASS_StreamGetLength(h), len);
    // Seeking into the missing part and playing again ends as well.
    ASSERT_TRUE(BASS_ChannelSetPosition(h, len / 2 + 400));
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    ASSERT_TRUE(waitForEnd(h));
    ASSERT_TRUE(BASS_ChannelSetPosition(h, 0));
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    ASSERT_TRUE(waitForEnd(h));
    EXPECT_TRUE(BASS_StreamFree(h));
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileChangesWhilePlaying,
    ::testing::Values(Change::Delete, Change::TruncateFifth, Change::TruncateEmpty), [](const auto& info) {
        switch (info.param) {
        case Change::Delete:
            return std::string("Deleted");
        case Change::TruncateFifth:
            return std::string("TruncatedToAFifth");
        case Change::TruncateEmpty:
            return std::string("TruncatedToNothing");
        }
        return std::string("Unknown");
    });

} // namespace
