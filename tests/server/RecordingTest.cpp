// How a recording is read against its song: stretches of the song found by exact matching,
// silence passed over, and everything else (a frame lost, repeated or changed) told. Runs
// without a sound server.
#include "Recording.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

namespace {

constexpr size_t kFb = 4;
constexpr size_t kSong = 20000; // frames

const std::string& song()
{
    static const std::string pcm = noisePcm(kSong, 99);
    return pcm;
}

std::string frames(size_t from, size_t to)
{
    return song().substr(from * kFb, (to - from) * kFb);
}

std::string silence(size_t n)
{
    return std::string(n * kFb, '\0');
}

// The frames [from, to) of the song with each sample moved by `step`.
std::string moved(size_t from, size_t to, int step)
{
    std::string out = frames(from, to);
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
        int16_t s;
        std::memcpy(&s, &out[i], 2);
        s = static_cast<int16_t>(s + step);
        std::memcpy(&out[i], &s, 2);
    }
    return out;
}

// The alignment in short: each stretch as "[from,to)" with "~n" for n inexact frames, the
// silence before it as "+n ", and "!" when the recording holds something else.
std::string shape(const Alignment& a)
{
    std::ostringstream s;
    size_t at = 0;
    for (const Stretch& r : a.runs) {
        if (r.recAt > at)
            s << "+" << r.recAt - at << " ";
        s << "[" << r.refAt << "," << r.refEnd() << ")";
        if (r.inexact)
            s << "~" << r.inexact;
        s << " ";
        at = r.recEnd();
    }
    if (!a.problem.empty())
        s << "!";
    std::string out = s.str();
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

struct AlignCase {
    const char* name;
    std::string (*recording)();
    const char* shape;
    bool continuous; // the stretches continue one another
};

std::ostream& operator<<(std::ostream& os, const AlignCase& c)
{
    return os << c.name;
}

class RecordingAlignment : public ::testing::TestWithParam<AlignCase> { };

TEST_P(RecordingAlignment, FindsTheSongsStretchesAndNothingElse)
{
    const Alignment a = alignRecording(GetParam().recording(), song());
    EXPECT_EQ(shape(a), GetParam().shape) << a.describe();
    if (a.problem.empty() && !a.runs.empty()) {
        EXPECT_EQ(a.continuous(0, a.runs.size() - 1), GetParam().continuous);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordingAlignment,
    ::testing::Values(
        AlignCase { "Whole", [] { return frames(0, kSong); }, "[0,20000)", true },
        AlignCase { "SilenceAround", [] { return silence(300) + frames(0, kSong) + silence(50); }, "+300 [0,20000)", true },
        AlignCase { "AGapOfSilence", [] { return frames(0, 8000) + silence(700) + frames(8000, kSong); },
            "[0,8000) +700 [8000,20000)", true },
        AlignCase { "AFrameLost", [] { return frames(0, 5000) + frames(5001, kSong); }, "[0,5000) [5001,20000)", false },
        AlignCase { "FramesRepeated", [] { return frames(0, 7010) + frames(7000, kSong); }, "[0,7010) [7000,20000)",
            false },
        AlignCase { "AGapAndAFrameLost", [] { return frames(0, 5000) + silence(40) + frames(5001, kSong); },
            "[0,5000) +40 [5001,20000)", false },
        AlignCase { "AJumpAhead", [] { return frames(0, 5000) + silence(100) + frames(12000, kSong); },
            "[0,5000) +100 [12000,20000)", false },
        AlignCase { "AJumpBack", [] { return frames(0, 15000) + frames(3000, kSong); }, "[0,15000) [3000,20000)", false },
        // A step of the least significant bit at the start of a stretch, as after a seek.
        AlignCase { "OneStepOffAfterAJump", [] { return frames(0, 5000) + moved(12000, 12030, 1) + frames(12030, kSong); },
            "[0,5000) [12000,20000)~30", false },
        AlignCase { "OneStepOffInTheMiddle", [] { return frames(0, 9000) + moved(9000, 9001, -1) + frames(9001, kSong); },
            "[0,20000)~1", true },
        AlignCase { "ASampleChanged", [] { return frames(0, 9000) + moved(9000, 9001, 3) + frames(9001, kSong); },
            "[0,9000) !", true },
        AlignCase { "SoundThatIsNotTheSong",
            [] { return frames(0, 4000) + noisePcm(500, 5) + frames(4000, kSong); }, "[0,4000) !", true }),
    [](const ::testing::TestParamInfo<AlignCase>& info) { return std::string(info.param.name); });

// Where the sound stood at a frame of the recording: in a stretch, in a gap after which the
// sound goes on, and in the silence before a jump (counted back from where the sound resumes).
TEST(RecordingAlignment, TellsWhereTheSoundStoodAtAFrameOfTheRecording)
{
    const Alignment a = alignRecording(
        silence(100) + frames(0, 8000) + silence(700) + frames(8000, 12000) + silence(300) + frames(15000, kSong), song());
    ASSERT_EQ(a.runs.size(), 3u) << a.describe();
    EXPECT_EQ(a.gapAfter(0), 700u);
    EXPECT_EQ(a.gapAfter(1), 300u);
    const size_t gap1 = 100 + 8000, gap2 = gap1 + 700 + 4000;
    const struct {
        size_t recFrame;
        int64_t heard;
    } cases[] = {
        { 0, 0 },
        { 99, 0 },
        { 100, 0 },
        { 101, 1 },
        { gap1, 8000 },
        { gap1 + 350, 8000 },
        { gap1 + 700, 8000 },
        { gap1 + 705, 8005 },
        { gap2, 15000 - 300 },
        { gap2 + 299, 15000 - 1 },
        { gap2 + 300, 15000 },
        { gap2 + 310, 15010 },
        { 1000000, int64_t(kSong) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(a.refHeardAt(c.recFrame), c.heard) << "at recording frame " << c.recFrame;
}

} // namespace
