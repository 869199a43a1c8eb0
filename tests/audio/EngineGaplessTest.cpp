// One stream following another without a gap (BASS_ChannelSetNext), checked through SDL's
// disk driver: an album cut from one tone plays back as that one tone, in one format or
// several, each position ends at its seam, and every call that changes what plays before the
// seam drops the queue.
#include "AudioTestKit.h"
#include "Bass.h"
#include "BassDiagnostics.h"
#include "FormatKit.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr size_t kFrame = 4; // 16-bit stereo

uint32_t openFile(const std::string& path)
{
    return BASS_StreamCreateFile(false, path.c_str(), 0, 0, 0);
}

// The album: one stereo tone of 105,000 sample frames cut at 37,000 and 71,111 and each
// part encoded by LAME on its own (see tests/data/audio).
const char* const kParts[] = { "album44s_part1.mp3", "album44s_part2.mp3", "album44s_part3.mp3" };
constexpr size_t kPartFrames[] = { 37000, 34111, 33889 };

// One song of an album: its file and the PCM it must play as.
struct AlbumPart {
    std::string path;
    std::string pcm;
    int tolerance = 0; // how far a sample may be from pcm's
};

// Songs of one rate and channel count that run into each other, in one format or several.
struct Album {
    const char* name;
    std::vector<AlbumPart> (*make)(const TempDir& dir);
};

std::ostream& operator<<(std::ostream& os, const Album& a)
{
    return os << a.name;
}

// The tone cut at the given sample frames, each part encoded into the format its name
// gives; lossless parts play back as the tone itself, lossy ones as their reference decode.
std::vector<AlbumPart> cutTone(const TempDir& dir, size_t frames, int rate, const std::vector<size_t>& cuts,
    const std::vector<std::string>& names)
{
    const Samples tone = toneSamples(frames, rate, 2);
    std::vector<AlbumPart> parts;
    for (size_t k = 0; k < names.size(); ++k) {
        const size_t from = k == 0 ? 0 : cuts[k - 1];
        const size_t to = k < cuts.size() ? cuts[k] : frames;
        const Samples part = sliceSamples(tone, from, to);
        const std::string wav = dir.write(names[k] + ".source.wav", wavFile(part, WavKind::Pcm16));
        AlbumPart p { dir.at(names[k]), pcm16(part), 0 };
        if (!encodeSong(wav, p.path))
            return {};
        if (names[k].ends_with(".opus")) {
            p.pcm = referenceDecodeWith(RefDecoder::Opusdec, p.path, 48000, 2).pcm;
            p.tolerance = 1;
        }
        parts.push_back(p);
    }
    return parts;
}

const Album kAlbums[] = {
    // The files record the encoder's delay and padding: each decodes to exactly the samples
    // it was cut from.
    { "Mpeg",
        [](const TempDir&) {
            std::vector<AlbumPart> parts;
            for (size_t k = 0; k < 3; ++k) {
                const RefPcm ref = referenceDecode(fixturePath(kParts[k]));
                if (ref.rate != 44100 || ref.channels != 2 || ref.pcm.size() != kPartFrames[k] * kFrame)
                    return std::vector<AlbumPart> {};
                parts.push_back({ fixturePath(kParts[k]), ref.pcm, 0 });
            }
            return parts;
        } },
    { "Flac", [](const TempDir& d) { return cutTone(d, 70001, 44100, { 33333 }, { "a.flac", "b.flac" }); } },
    { "FlacWavAiff",
        [](const TempDir& d) { return cutTone(d, 90000, 44100, { 30001, 61111 }, { "a.flac", "b.wav", "c.aiff" }); } },
    { "MpegThenFlac",
        [](const TempDir& d) {
            std::vector<AlbumPart> parts = cutTone(d, 40000, 44100, {}, { "b.flac" });
            parts.insert(parts.begin(), { fixturePath(kParts[0]), referenceDecode(fixturePath(kParts[0])).pcm, 0 });
            return parts;
        } },
    { "Opus", [](const TempDir& d) { return cutTone(d, 96000, 48000, { 47000 }, { "a.opus", "b.opus" }); } },
};

class AlbumCutFromOneTone : public ::testing::TestWithParam<Album> { };

TEST_P(AlbumCutFromOneTone, PlaysBackAsOneSignal)
{
    TempDir dir;
    const std::vector<AlbumPart> parts = GetParam().make(dir);
    ASSERT_GE(parts.size(), 2u) << "a part could not be made; scripts/setup installs the encoders";
    const size_t count = parts.size();
    std::string whole; // the parts' PCM one after another
    std::vector<size_t> seams; // byte offsets in `whole` where a part begins
    std::vector<Piece> pieces;
    for (size_t k = 0; k < count; ++k) {
        if (k > 0)
            seams.push_back(whole.size());
        pieces.push_back({ whole.size(), whole.size() + parts[k].pcm.size(), parts[k].tolerance });
        whole += parts[k].pcm;
    }

    // Near real time: after each seam the test has the length of a part (about 0.8 s) to
    // queue the next one, as a player has the length of a song.
    DiskEngine engine(10);
    ASSERT_TRUE(engine.ok()) << BASS_ErrorText();
    std::vector<uint32_t> h(count, 0);
    h[0] = openFile(parts[0].path);
    ASSERT_NE(h[0], 0u) << BASS_ErrorText();
    // The output is held whenever the test queues a part (here until the first is queued),
    // so that the playing part cannot run out first however slow the machine is; the seams
    // come with the output running.
    ASSERT_TRUE(BASS_Stop());
    ASSERT_TRUE(BASS_StreamPlay(h[0], 0, 0));
    EXPECT_EQ(BASS_ChannelIsActive(h[0]), BASS_ACTIVE_PLAYING);
    // Opened while the first part plays, as a player opens the next song ahead.
    for (size_t k = 1; k < count; ++k) {
        h[k] = openFile(parts[k].path);
        ASSERT_NE(h[k], 0u) << BASS_ErrorText();
    }
    for (size_t k = 0; k + 1 < count; ++k) {
        SCOPED_TRACE(k);
        const uint64_t len = BASS_StreamGetLength(h[k]);
        ASSERT_EQ(len, parts[k].pcm.size());
        ASSERT_TRUE(BASS_Stop());
        ASSERT_TRUE(BASS_ChannelSetNext(h[k], h[k + 1])) << BASS_ErrorText();
        EXPECT_EQ(BASS_ChannelGetNext(h[k]), h[k + 1]);
        EXPECT_EQ(BASS_ChannelIsActive(h[k + 1]), BASS_ACTIVE_STOPPED);
        ASSERT_TRUE(BASS_Start());

        // Until the seam, the next part has not started; from the moment the playing part's
        // position equals its length, the next part plays. Each look reads the two in the
        // order that would catch the other stepping early.
        bool startedEarly = false, lateToTakeOver = false;
        ASSERT_TRUE(waitUntil(
            [&] {
                const uint64_t nextPos = BASS_ChannelGetPosition(h[k + 1]);
                const uint64_t pos = BASS_ChannelGetPosition(h[k]);
                if (nextPos > 0 && pos != len)
                    startedEarly = true;
                if (pos != len)
                    return false;
                if (BASS_ChannelIsActive(h[k + 1]) != BASS_ACTIVE_PLAYING)
                    lateToTakeOver = true;
                return true;
            },
            20s))
            << "position " << BASS_ChannelGetPosition(h[k]) << " of " << len;
        EXPECT_FALSE(startedEarly) << "the next part moved before the playing one reached its length";
        EXPECT_FALSE(lateToTakeOver) << "the playing part ended without the next part playing";
        EXPECT_EQ(BASS_ChannelIsActive(h[k]), BASS_ACTIVE_STOPPED);
        EXPECT_EQ(BASS_ChannelGetNext(h[k]), 0u) << "the queue is used up";
        EXPECT_EQ(BASS_ChannelGetLevel(h[k]), 0u) << "the ended part is no longer measured";
        EXPECT_LT(BASS_ChannelGetPosition(h[k + 1]), BASS_StreamGetLength(h[k + 1]));
        // What a player does when it notices the end: stop the old song and rewind it. The
        // next part plays on untouched.
        EXPECT_TRUE(BASS_ChannelStop(h[k]));
        EXPECT_TRUE(BASS_ChannelSetPosition(h[k], 0));
        EXPECT_EQ(BASS_ChannelIsActive(h[k + 1]), BASS_ACTIVE_PLAYING);
    }
    ASSERT_TRUE(waitForEnd(h[count - 1], 20s));
    EXPECT_EQ(BASS_ChannelGetPosition(h[count - 1]), parts[count - 1].pcm.size());
    EXPECT_EQ(BASS_ChannelGetPosition(h[0]), 0u) << "the rewound first part stays where it was put";

    const std::string out = engine.finish();
    EXPECT_TRUE(outputIsPieces(out, whole, kFrame, pieces));
    for (size_t k = 0; k < seams.size(); ++k)
        EXPECT_EQ(silenceBefore(out, whole, seams[k], kFrame, parts[k + 1].tolerance), 0u)
            << "silence inserted at the seam at byte " << seams[k];
}

INSTANTIATE_TEST_SUITE_P(Formats, AlbumCutFromOneTone, ::testing::ValuesIn(kAlbums),
    [](const auto& info) { return std::string(info.param.name); });

// Queueing that cannot work without a gap, or makes no sense, is refused, says why, and
// leaves what is queued as it was; the playing stream plays on to its end and the offered
// stream stays stopped at 0.
struct Refusal {
    const char* name;
    // Returns the stream to offer as next; may change the playing stream `h` first.
    uint32_t (*offer)(uint32_t h, const TempDir& dir);
    bool formatDiffers = false;
};

std::ostream& operator<<(std::ostream& os, const Refusal& r)
{
    return os << r.name;
}

const Refusal kRefusals[] = {
    { "OtherRate", [](uint32_t, const TempDir&) { return openFile(fixturePath("tone22m_vbr.mp3")); }, true },
    { "OtherChannelCount",
        [](uint32_t, const TempDir& dir) { return openFile(dir.write("mono44.mp1", layer1File(60, 44100, false))); },
        true },
    { "ItselfNext", [](uint32_t h, const TempDir&) { return h; } },
    { "NextNotAtItsStart",
        [](uint32_t, const TempDir&) {
            const uint32_t n = openFile(fixturePath(kParts[1]));
            BASS_ChannelSetPosition(n, 4000);
            return n;
        } },
    { "NoSuchStream", [](uint32_t, const TempDir&) { return uint32_t(999999); } },
    { "FreedStream",
        [](uint32_t, const TempDir&) {
            const uint32_t n = openFile(fixturePath(kParts[1]));
            BASS_StreamFree(n);
            return n;
        } },
    { "PlayingStreamPaused",
        [](uint32_t h, const TempDir&) {
            BASS_ChannelPause(h);
            return openFile(fixturePath(kParts[1]));
        } },
    { "PlayingStreamStopped",
        [](uint32_t h, const TempDir&) {
            BASS_ChannelStop(h);
            return openFile(fixturePath(kParts[1]));
        } },
    { "PlayingStreamAtItsEnd",
        [](uint32_t h, const TempDir&) {
            BASS_ChannelSetPosition(h, BASS_StreamGetLength(h));
            return openFile(fixturePath(kParts[1]));
        } },
};

class RefusedNext : public ::testing::TestWithParam<Refusal> { };

TEST_P(RefusedNext, FailsWithAReasonAndChangesNothing)
{
    TempDir dir;
    DiskEngine engine;
    ASSERT_TRUE(engine.ok()) << BASS_ErrorText();
    const uint32_t h = openFile(fixturePath(kParts[0]));
    ASSERT_NE(h, 0u) << BASS_ErrorText();
    // The output is held while the offers are made, so that the playing stream cannot run
    // out meanwhile however slow the machine is.
    ASSERT_TRUE(BASS_Stop());
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));

    const uint32_t next = GetParam().offer(h, dir);
    const bool playing = BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING;
    const uint64_t nextPos = BASS_ChannelGetPosition(next);
    EXPECT_FALSE(BASS_ChannelSetNext(h, next));
    EXPECT_STRNE(BASS_ErrorText(), "");
    EXPECT_EQ(BASS_ChannelGetNext(h), 0u);
    if (GetParam().formatDiffers) {
        EXPECT_NE(std::string(BASS_ErrorText()).find("format"), std::string::npos) << BASS_ErrorText();
    }

    // With a stream queued before, the refused call keeps it.
    const uint32_t good = openFile(fixturePath(kParts[2]));
    ASSERT_NE(good, 0u);
    if (playing) {
        ASSERT_TRUE(BASS_ChannelSetNext(h, good)) << BASS_ErrorText();
        EXPECT_FALSE(BASS_ChannelSetNext(h, next));
        EXPECT_EQ(BASS_ChannelGetNext(h), good);
        ASSERT_TRUE(BASS_ChannelSetNext(h, 0));
        EXPECT_EQ(BASS_ChannelGetNext(h), 0u);
    } else {
        EXPECT_FALSE(BASS_ChannelSetNext(h, good)) << "nothing can follow a stream that does not play";
        if (BASS_ChannelIsActive(h) == BASS_ACTIVE_PAUSED)
            ASSERT_TRUE(BASS_ChannelResume(h));
        else
            ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    }
    ASSERT_TRUE(BASS_Start());
    ASSERT_TRUE(waitForEnd(h, 20s));
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    if (next != h) {
        EXPECT_EQ(BASS_ChannelIsActive(next), BASS_ACTIVE_STOPPED);
        EXPECT_EQ(BASS_ChannelGetPosition(next), nextPos) << "the offered stream was left where it was";
    }
    EXPECT_EQ(BASS_ChannelGetPosition(good), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedNext, ::testing::ValuesIn(kRefusals),
    [](const auto& info) { return std::string(info.param.name); });

// Three streams of one format: h[0] plays with h[1] queued after it; h[2] is open as well.
// ref is the three decoded one after another, start[k] where stream k begins in it.
struct Trio {
    uint32_t h[3] = { 0, 0, 0 };
    uint64_t len[3] = { 0, 0, 0 };
    size_t start[3] = { 0, 0, 0 };
    std::string ref;
    uint64_t mark = 0; // a position the case's action notes for its expected output
};

// What a case does with the queue standing, which stream must then play to its end (-1:
// none), and the pieces of Trio::ref the output must be.
struct QueueCase {
    const char* name;
    void (*act)(Trio& t);
    int playsToEnd;
    std::vector<Piece> (*expected)(const Trio& t);
    // The stream that must be left stopped where it stood (-1: none), and that position.
    int leftStopped;
    uint64_t leftAt;
};

std::ostream& operator<<(std::ostream& os, const QueueCase& c)
{
    return os << c.name;
}

const QueueCase kQueueCases[] = {
    { "StopThePlayingStream",
        [](Trio& t) {
            ASSERT_TRUE(BASS_ChannelStop(t.h[0]));
            t.mark = BASS_ChannelGetPosition(t.h[0]);
            EXPECT_EQ(BASS_ChannelGetNext(t.h[0]), 0u);
        },
        -1, [](const Trio& t) { return std::vector<Piece> { { 0, t.mark } }; }, 1, 0 },
    { "PauseAndResumeThePlayingStream",
        [](Trio& t) {
            ASSERT_TRUE(BASS_ChannelPause(t.h[0]));
            EXPECT_EQ(BASS_ChannelIsActive(t.h[0]), BASS_ACTIVE_PAUSED);
            EXPECT_EQ(BASS_ChannelGetNext(t.h[0]), 0u);
            ASSERT_TRUE(BASS_ChannelResume(t.h[0]));
        },
        0, [](const Trio& t) { return std::vector<Piece> { { 0, t.len[0] } }; }, 1, 0 },
    { "SeekThePlayingStream",
        [](Trio& t) {
            t.mark = t.len[0] - 40000;
            ASSERT_TRUE(BASS_ChannelSetPosition(t.h[0], t.mark));
            EXPECT_EQ(BASS_ChannelGetNext(t.h[0]), 0u);
        },
        0, [](const Trio& t) { return std::vector<Piece> { { 0, kOpenEnd }, { t.mark, t.len[0], 1 } }; }, 1, 0 },
    { "FreeThePlayingStream",
        [](Trio& t) {
            ASSERT_TRUE(BASS_StreamFree(t.h[0]));
            EXPECT_EQ(BASS_ChannelGetNext(t.h[0]), 0u);
        },
        -1, [](const Trio&) { return std::vector<Piece> { { 0, kOpenEnd } }; }, 1, 0 },
    { "FreeTheQueuedStream",
        [](Trio& t) {
            ASSERT_TRUE(BASS_StreamFree(t.h[1]));
            EXPECT_EQ(BASS_ChannelGetNext(t.h[0]), 0u);
        },
        0, [](const Trio& t) { return std::vector<Piece> { { 0, t.len[0] } }; }, -1, 0 },
    { "SeekTheQueuedStream",
        [](Trio& t) {
            ASSERT_TRUE(BASS_ChannelSetPosition(t.h[1], 4000));
            EXPECT_EQ(BASS_ChannelGetNext(t.h[0]), 0u);
        },
        0, [](const Trio& t) { return std::vector<Piece> { { 0, t.len[0] } }; }, 1, 4000 },
    { "ClearTheQueue",
        [](Trio& t) {
            ASSERT_TRUE(BASS_ChannelSetNext(t.h[0], 0));
            EXPECT_EQ(BASS_ChannelGetNext(t.h[0]), 0u);
        },
        0, [](const Trio& t) { return std::vector<Piece> { { 0, t.len[0] } }; }, 1, 0 },
    { "PlayTheQueuedStreamAtOnce",
        [](Trio& t) {
            ASSERT_TRUE(BASS_StreamPlay(t.h[1], 0, 0));
            EXPECT_EQ(BASS_ChannelGetNext(t.h[0]), 0u);
            EXPECT_EQ(BASS_ChannelIsActive(t.h[0]), BASS_ACTIVE_STOPPED);
        },
        1,
        [](const Trio& t) {
            return std::vector<Piece> { { 0, kOpenEnd }, { t.start[1], t.start[1] + t.len[1] } };
        },
        -1, 0 },
    { "QueueAnotherInstead",
        [](Trio& t) {
            ASSERT_TRUE(BASS_ChannelSetNext(t.h[0], t.h[2]));
            EXPECT_EQ(BASS_ChannelGetNext(t.h[0]), t.h[2]);
        },
        2,
        [](const Trio& t) {
            return std::vector<Piece> { { 0, t.len[0] }, { t.start[2], t.start[2] + t.len[2] } };
        },
        1, 0 },
    { "NothingChanges", [](Trio&) {}, 1,
        [](const Trio& t) { return std::vector<Piece> { { 0, t.start[1] + t.len[1] } }; }, -1, 0 },
};

class Queue : public ::testing::TestWithParam<QueueCase> { };

TEST_P(Queue, ChangesBeforeTheSeamDropOrReplaceTheQueue)
{
    const QueueCase& c = GetParam();
    Trio t;
    // The playing stream is eight seconds long: the disk driver plays faster than real
    // time, and the output must be held before its seam also when a loaded machine keeps
    // this thread waiting for a while.
    const TempDir dir;
    const std::string files[] = { longToneFile(dir, 8), fixturePath(kParts[0]), fixturePath(kParts[1]) };
    for (size_t k = 0; k < 3; ++k) {
        const RefPcm ref = referenceDecode(files[k]);
        ASSERT_EQ(ref.rate, 44100);
        t.start[k] = t.ref.size();
        t.ref += ref.pcm;
    }
    // Near real time (a block every 10 ms): after a quarter of the first stream has played,
    // the test has most of a second to hold the output before the seam, however loaded the
    // machine.
    DiskEngine engine(10);
    ASSERT_TRUE(engine.ok()) << BASS_ErrorText();
    for (size_t k = 0; k < 3; ++k) {
        t.h[k] = openFile(files[k]);
        ASSERT_NE(t.h[k], 0u) << BASS_ErrorText();
        t.len[k] = BASS_StreamGetLength(t.h[k]);
    }
    // The output is held (BASS_Stop) while the queue is set and while the case changes it,
    // so that the change surely comes before the seam however slow the machine is. Holding
    // the output keeps the queue.
    ASSERT_TRUE(BASS_Stop());
    ASSERT_TRUE(BASS_StreamPlay(t.h[0], 0, 0));
    ASSERT_TRUE(BASS_ChannelSetNext(t.h[0], t.h[1])) << BASS_ErrorText();
    ASSERT_TRUE(BASS_Start());
    ASSERT_TRUE(waitUntil([&] { return BASS_ChannelGetPosition(t.h[0]) >= t.len[0] / 4; }, 20s));
    ASSERT_TRUE(BASS_Stop());
    ASSERT_EQ(BASS_ChannelGetNext(t.h[0]), t.h[1]) << "a quarter played and the output held without touching the queue";

    c.act(t);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(BASS_Start());
    if (c.playsToEnd >= 0) {
        const uint32_t last = t.h[c.playsToEnd];
        ASSERT_TRUE(waitForEnd(last, 20s));
        EXPECT_EQ(BASS_ChannelIsActive(last), BASS_ACTIVE_STOPPED);
    }
    if (c.leftStopped >= 0) {
        EXPECT_EQ(BASS_ChannelIsActive(t.h[c.leftStopped]), BASS_ACTIVE_STOPPED);
        EXPECT_EQ(BASS_ChannelGetPosition(t.h[c.leftStopped]), c.leftAt);
    }
    EXPECT_TRUE(outputIsPieces(engine.finish(), t.ref, kFrame, c.expected(t)));
}

INSTANTIATE_TEST_SUITE_P(Cases, Queue, ::testing::ValuesIn(kQueueCases),
    [](const auto& info) { return std::string(info.param.name); });

// A change to either stream at any moment around the seam, with the output running, as a
// player's commands and song changes may come: the change either lands before the seam
// (the queue is dropped, the queued stream never starts) or after it (the queued stream
// has taken over and the change meets the ended stream), never half of each; a freed
// stream is never used again. The moment varies from six output blocks before the seam to
// five after it.
enum class Change { FreeFirst, FreeNext, StopFirst, PauseFirst, RewindFirst };

// A seam that falls exactly on the edge of an output block hands out the last byte of the
// playing stream and no byte of the queued one in the same block: until the next block the
// queued stream plays at position 0. The engine names it as the stream it plays from that
// moment on, so that nobody takes a position of 0 for "not started yet".
TEST(EngineGapless, TheStreamHeardIsNamedTheMomentTheSeamPassesAlsoOnABlocksEdge)
{
    // A block every 20 ms: the moment after the seam lasts that long. The disk driver writes
    // each block to its file at once, so a seam is heard as it is handed out.
    DiskEngine engine(20);
    ASSERT_TRUE(engine.ok()) << BASS_ErrorText();
    const uint64_t block = uint64_t(BassDiagnosticBlockFrames(44100)) * kFrame; // the output block at 44.1 kHz
    EXPECT_EQ(BASS_ChannelGetPlaying(), 0u) << "nothing has played yet";
    int caughtAtZero = 0;
    for (int attempt = 0; attempt < 20 && caughtAtZero < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        const uint32_t a = openFile(fixturePath(kParts[1]));
        const uint32_t b = openFile(fixturePath(kParts[2]));
        ASSERT_NE(a, 0u);
        ASSERT_NE(b, 0u);
        const uint64_t lenA = BASS_StreamGetLength(a);
        // A whole number of blocks before the end: the seam falls on a block's edge.
        ASSERT_TRUE(BASS_Stop());
        ASSERT_TRUE(BASS_StreamPlay(a, 0, 0));
        ASSERT_TRUE(BASS_ChannelSetPosition(a, lenA - 8 * block));
        ASSERT_TRUE(BASS_ChannelSetNext(a, b)) << BASS_ErrorText();
        EXPECT_EQ(BASS_ChannelGetPlaying(), a);
        ASSERT_TRUE(BASS_Start());
        // Asked without a pause between the asks, so as not to sleep through the moment.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (BASS_ChannelGetPlaying() != b && std::chrono::steady_clock::now() < deadline) { }
        ASSERT_EQ(BASS_ChannelGetPlaying(), b);
        // Held at once, so that what is read next is the state right after the seam.
        ASSERT_TRUE(BASS_Stop());
        EXPECT_EQ(BASS_ChannelGetPosition(a), lenA) << "a has played out when b is named";
        EXPECT_EQ(BASS_ChannelIsActive(b), BASS_ACTIVE_PLAYING);
        if (BASS_ChannelGetPosition(b) == 0)
            ++caughtAtZero;
        ASSERT_TRUE(BASS_Start());
        EXPECT_TRUE(BASS_StreamFree(a));
        EXPECT_EQ(BASS_ChannelGetPlaying(), b) << "freeing the earlier stream leaves the one heard";
        EXPECT_TRUE(BASS_StreamFree(b));
        EXPECT_EQ(BASS_ChannelGetPlaying(), 0u);
    }
    // The moment the test is about: b plays, named as the stream heard, at position 0.
    EXPECT_GE(caughtAtZero, 1) << "no attempt caught the block after the seam";
}

TEST(EngineGapless, ChangesAroundTheSeamLandOnOneSideOfIt)
{
    DiskEngine engine;
    ASSERT_TRUE(engine.ok()) << BASS_ErrorText();
    const uint64_t block = uint64_t(BassDiagnosticBlockFrames(44100)) * kFrame; // the output block at 44.1 kHz
    for (const Change change : { Change::FreeFirst, Change::FreeNext, Change::StopFirst, Change::PauseFirst,
             Change::RewindFirst }) {
        for (int blocks = -6; blocks < 6; ++blocks) {
            SCOPED_TRACE(::testing::Message() << "change " << int(change) << " at block " << blocks);
            const uint32_t a = openFile(fixturePath(kParts[1]));
            const uint32_t b = openFile(fixturePath(kParts[2]));
            ASSERT_NE(a, 0u);
            ASSERT_NE(b, 0u);
            const uint64_t lenA = BASS_StreamGetLength(a);
            // Sixteen blocks before the end, so that the seam comes within milliseconds; the
            // output is held until b is queued, however long the machine takes to get there.
            ASSERT_TRUE(BASS_ChannelSetPosition(a, lenA - 16 * block));
            ASSERT_TRUE(BASS_Stop());
            ASSERT_TRUE(BASS_StreamPlay(a, 0, 0));
            ASSERT_TRUE(BASS_ChannelSetNext(a, b)) << BASS_ErrorText();
            ASSERT_TRUE(BASS_Start());
            if (blocks < 0)
                ASSERT_TRUE(waitUntil([&] { return BASS_ChannelGetPosition(a) >= lenA - uint64_t(-blocks) * block; }, 20s));
            else
                ASSERT_TRUE(waitUntil([&] { return BASS_ChannelGetPosition(b) >= uint64_t(blocks) * block; }, 20s));

            bool changed = true;
            switch (change) {
            case Change::FreeFirst:
                ASSERT_TRUE(BASS_StreamFree(a));
                break;
            case Change::FreeNext:
                ASSERT_TRUE(BASS_StreamFree(b));
                break;
            case Change::StopFirst:
                ASSERT_TRUE(BASS_ChannelStop(a));
                break;
            case Change::PauseFirst:
                changed = BASS_ChannelPause(a); // fails once the seam has passed
                break;
            case Change::RewindFirst:
                ASSERT_TRUE(BASS_ChannelSetPosition(a, 0));
                break;
            }
            const bool aFreed = change == Change::FreeFirst, bFreed = change == Change::FreeNext;
            const bool bStarted = !bFreed && (BASS_ChannelIsActive(b) == BASS_ACTIVE_PLAYING || BASS_ChannelGetPosition(b) > 0);
            const uint64_t posA = BASS_ChannelGetPosition(a);
            if (aFreed || bFreed) {
                EXPECT_EQ(BASS_ChannelGetPosition(aFreed ? a : b), 0u) << "the freed handle is gone";
                EXPECT_EQ(BASS_ChannelGetNext(a), 0u);
            }
            if (bStarted) {
                // After the seam: a ended at its length, and the change found it stopped there.
                EXPECT_EQ(BASS_ChannelGetNext(a), 0u);
                if (!aFreed) {
                    EXPECT_EQ(BASS_ChannelIsActive(a), BASS_ACTIVE_STOPPED);
                    EXPECT_EQ(posA, change == Change::RewindFirst ? 0u : lenA);
                }
                if (change == Change::PauseFirst) {
                    EXPECT_FALSE(changed) << "a pause after the seam meets a stopped stream";
                }
            } else if (!bFreed) {
                // Before it: the queue is gone and b stays stopped at 0 even once a has ended.
                EXPECT_TRUE(changed);
                EXPECT_EQ(BASS_ChannelGetNext(a), 0u);
                if (change == Change::PauseFirst) {
                    EXPECT_EQ(BASS_ChannelIsActive(a), BASS_ACTIVE_PAUSED);
                    ASSERT_TRUE(BASS_ChannelResume(a));
                }
                if (!aFreed) {
                    EXPECT_LT(posA, lenA);
                    if (change != Change::StopFirst) {
                        EXPECT_TRUE(waitForEnd(a, 20s));
                    }
                }
                EXPECT_EQ(BASS_ChannelIsActive(b), BASS_ACTIVE_STOPPED);
                EXPECT_EQ(BASS_ChannelGetPosition(b), 0u);
            } else {
                EXPECT_TRUE(waitForEnd(a, 20s)) << "with the queued stream freed, a plays on to its end";
            }
            if (!aFreed) {
                EXPECT_TRUE(BASS_StreamFree(a));
            }
            if (!bFreed) {
                EXPECT_TRUE(BASS_StreamFree(b));
            }
        }
    }
    // The engine goes on as before.
    const uint32_t h = openFile(fixturePath(kParts[0]));
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    ASSERT_TRUE(waitForEnd(h, 20s));
    const RefPcm ref = referenceDecode(fixturePath(kParts[0]));
    const std::string out = engine.finish();
    // The output waits in silence, a frame at a time, where the machine's load held the
    // decoder thread back (the disk driver runs faster than real time): compared without
    // silent frames, the output ends with the whole song and nothing after it.
    const auto sound = [frame = ref.frameBytes()](const std::string& pcm) {
        std::string kept;
        for (size_t at = 0; at + frame <= pcm.size(); at += frame)
            if (std::any_of(pcm.begin() + static_cast<std::ptrdiff_t>(at),
                    pcm.begin() + static_cast<std::ptrdiff_t>(at + frame), [](char b) { return b != 0; }))
                kept.append(pcm, at, frame);
        return kept;
    };
    const std::string heard = sound(out), song = sound(ref.pcm);
    ASSERT_GE(heard.size(), song.size());
    EXPECT_EQ(heard.compare(heard.size() - song.size(), song.size(), song), 0)
        << "the last song played whole, and nothing after it";
}

} // namespace
