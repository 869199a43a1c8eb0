// The output check of the engine's tests accepts silence the output inserted while it
// waited for the decoder, and nothing else: a lost, repeated or changed sample fails it.
#include "AudioTestKit.h"

#include <gtest/gtest.h>

namespace {

// Bytes per frame, so the byte offsets in the cases are frames times four: 160 is frame 40.
constexpr size_t kFb = 4; // 16-bit stereo

// A reference of n frames with no silent frame in it.
std::string reference(size_t n)
{
    std::string ref;
    for (size_t i = 0; i < n; ++i) {
        // For i below 100, left runs 100 to 199 and right -100 to -199, so every frame differs
        // from the others and none is silence.
        const int16_t l = static_cast<int16_t>(100 + i), r = static_cast<int16_t>(-100 - static_cast<int>(i));
        ref.append(reinterpret_cast<const char*>(&l), 2).append(reinterpret_cast<const char*>(&r), 2);
    }
    return ref;
}

std::string silence(size_t frames)
{
    return std::string(frames * kFb, '\0');
}

// output builds a case's output from the reference; pieces and matches are what outputIsPieces is
// given and must answer.
struct MatchCase {
    const char* name;
    std::string (*output)(const std::string& ref);
    std::vector<Piece> pieces;
    bool matches;
};

// Lets gtest print a case by its name instead of its bytes.
std::ostream& operator<<(std::ostream& os, const MatchCase& c)
{
    return os << c.name;
}

class PieceMatcher : public ::testing::TestWithParam<MatchCase> { };

TEST_P(PieceMatcher, AcceptsInsertedSilenceOnly)
{
    // 100 frames of 4 bytes, which is why the pieces end at byte 400.
    const std::string ref = reference(100);
    EXPECT_EQ(static_cast<bool>(outputIsPieces(GetParam().output(ref), ref, kFb, GetParam().pieces)), GetParam().matches);
}

// SilenceInside puts 50 silent frames after frame 40 (byte 160). FrameLost drops bytes 160 to 163,
// and FrameRepeated plays frame 40 twice. SeekWhilePlaying keeps 30 frames, adds 5 silent ones,
// then resumes at byte 240, the start of the second piece. SeekLandsWrong resumes one frame late,
// at 244.
INSTANTIATE_TEST_SUITE_P(Cases, PieceMatcher,
    ::testing::Values(
        MatchCase { "Exact", [](const std::string& r) { return r; }, { { 0, 400 } }, true },
        MatchCase { "SilenceAround", [](const std::string& r) { return silence(7) + r + silence(3); }, { { 0, 400 } },
            true },
        MatchCase { "SilenceInside", [](const std::string& r) { return r.substr(0, 160) + silence(50) + r.substr(160); },
            { { 0, 400 } }, true },
        MatchCase { "FrameLost", [](const std::string& r) { return r.substr(0, 160) + r.substr(164); }, { { 0, 400 } },
            false },
        MatchCase { "FrameRepeated", [](const std::string& r) { return r.substr(0, 164) + r.substr(160); },
            { { 0, 400 } }, false },
        MatchCase { "SampleChanged",
            [](const std::string& r) {
                std::string o = r;
                // Flips the lowest bit of byte 201, one byte of frame 50's left sample.
                o[201] ^= 1;
                return o;
            },
            { { 0, 400 } }, false },
        MatchCase { "SoundAfterTheEnd", [](const std::string& r) { return r + r.substr(0, 4); }, { { 0, 400 } }, false },
        MatchCase { "SeekWhilePlaying",
            [](const std::string& r) { return r.substr(0, 120) + silence(5) + r.substr(240); },
            { { 0, kOpenEnd }, { 240, 400 } }, true },
        MatchCase { "SeekLandsWrong", [](const std::string& r) { return r.substr(0, 120) + r.substr(244); },
            { { 0, kOpenEnd }, { 240, 400 } }, false }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
