// The libsndfile decoder's sequence of sample frames, checked without any output device: its
// length at the open is what reading produces, whatever the file's header says and however
// the file is damaged; a seek lands on the frame asked for; samples outside full scale are
// clipped, not wrapped.
#include "SndfileDecoder.h"
#include "FormatKit.h"
#include "FormatsRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <unistd.h>

// Under the sanitizers: what libsndfile leaves behind when it gives up on a malformed file.
extern "C" const char* __lsan_default_suppressions()
{
    return formats_rules::kLeakSuppressions;
}

namespace {

std::unique_ptr<SndfileDecoder> openSong(const std::string& path)
{
    std::string error;
    auto d = SndfileDecoder::open(path.c_str(), error);
    EXPECT_TRUE(d) << path << ": " << error;
    return d;
}

// A seek lands on the sample frame asked for: what follows equals the same stretch read from
// the start, in every format and at many places (libsndfile's own Vorbis seek gets the
// first block wrong at some of them).
struct SeekSong {
    const char* name;
};

std::ostream& operator<<(std::ostream& os, const SeekSong& s)
{
    return os << s.name;
}

class SeekLands : public ::testing::TestWithParam<SeekSong> { };

TEST_P(SeekLands, WhereReadingFromTheStartHasTheSameFrames)
{
    TempDir dir;
    const EncodedSong song = encodedTone(dir, GetParam().name, 6 * 44100);
    ASSERT_FALSE(song.path.empty()) << "an encoder failed; scripts/setup installs them";
    auto d = openSong(song.path);
    ASSERT_TRUE(d);
    const std::string whole = readToEnd(*d);
    const size_t fb = d->frameBytes();
    ASSERT_EQ(whole.size(), d->lengthFrames() * fb);
    ASSERT_EQ(whole.size(), song.ref.pcm.size()) << "the length at the open is the reference decoder's";
    EXPECT_TRUE(samePcm(whole, song.ref.pcm, song.tolerance));

    const uint64_t frames = d->lengthFrames();
    std::mt19937 rng(11);
    std::vector<uint64_t> targets = { 0, 1, frames / 2, frames - 4096, frames - 1 };
    for (int i = 0; i < 40; ++i)
        targets.push_back(rng() % frames);
    std::vector<uint8_t> buf(4096 * fb);
    for (const uint64_t target : targets) {
        SCOPED_TRACE(target);
        d->seek(target);
        std::string got;
        bool atEnd = false;
        for (int calls = 0; got.size() < buf.size() && !atEnd && calls < 100000; ++calls) {
            const size_t n = d->read(buf.data(), buf.size() - got.size(), atEnd);
            got.append(reinterpret_cast<const char*>(buf.data()), n);
        }
        ASSERT_TRUE(got == whole.substr(target * fb, buf.size())) << "the frames after the seek differ";
    }
    // Past the end: nothing, at once.
    d->seek(frames + 5);
    bool atEnd = false;
    EXPECT_EQ(d->read(buf.data(), buf.size(), atEnd), 0u);
    EXPECT_TRUE(atEnd);
}

INSTANTIATE_TEST_SUITE_P(Formats, SeekLands,
    ::testing::Values(SeekSong { "song.flac" }, SeekSong { "song.ogg" }, SeekSong { "song.opus" },
        SeekSong { "song.wav" }, SeekSong { "song.aiff" }),
    [](const auto& info) {
        std::string n = info.param.name;
        return n.substr(n.find('.') + 1);
    });

// Damaged files: each opens or not as it must, finds its length the way it must, reads exactly
// that many sample frames, and gives what the table says of the intact file's sound (where
// the library loses sound, silence and the rest in its place); a seek into the middle, and one
// near the end, give what reading through gives from there, exactly up to the length.
class Damaged : public ::testing::TestWithParam<Damage> { };

// The frames of `out` from `from` that agree with `ref` from `refFrom`, within tolerance.
size_t agreeingFrames(
    const std::string& out, size_t from, const std::string& ref, size_t refFrom, size_t fb, int tolerance)
{
    size_t n = 0;
    while ((from + n + 1) * fb <= out.size() && (refFrom + n + 1) * fb <= ref.size()) {
        for (size_t i = 0; i < fb; i += 2) {
            int16_t a, b;
            std::memcpy(&a, &out[(from + n) * fb + i], 2);
            std::memcpy(&b, &ref[(refFrom + n) * fb + i], 2);
            if (std::abs(a - b) > tolerance)
                return n;
        }
        ++n;
    }
    return n;
}

size_t silentFrames(const std::string& out, size_t from, size_t fb)
{
    const std::string silence(fb, '\0');
    size_t n = 0;
    while ((from + n + 1) * fb <= out.size() && out.compare((from + n) * fb, fb, silence) == 0)
        ++n;
    return n;
}

// True when out from frame `from` on is ref from the same frame on, within tolerance, but for
// one stretch of silence of at most `most` frames (none is as good).
::testing::AssertionResult inPlaceWithAGap(
    const std::string& out, size_t from, const std::string& ref, size_t fb, int tolerance, size_t most)
{
    const size_t frames = out.size() / fb;
    const size_t before = agreeingFrames(out, from, ref, from, fb, tolerance);
    const size_t gap = silentFrames(out, from + before, fb);
    const size_t after = agreeingFrames(out, from + before + gap, ref, from + before + gap, fb, tolerance);
    if (from + before + gap + after != frames || gap > most)
        return ::testing::AssertionFailure() << "from " << from << ": " << before << " frames in place, " << gap
                                             << " silent, " << after << " in place, of " << frames - from;
    return ::testing::AssertionSuccess();
}

TEST_P(Damaged, ReadsExactlyItsLengthOfWhatTheTableSays)
{
    const Damage& damage = GetParam();
    using E = Damage::Expect;
    const EncodedSong& source = damageSource(damage.intact);
    ASSERT_FALSE(source.path.empty()) << "an encoder failed; scripts/setup installs them";
    TempDir dir;
    const std::string ext = source.path.substr(source.path.rfind('.'));
    const std::string path = dir.write(std::string(damage.name) + ext, damage.damage(readFile(source.path)));
    std::string error;
    auto d = SndfileDecoder::open(path.c_str(), error);
    if (damage.expect == E::NoStream) {
        EXPECT_FALSE(d);
        EXPECT_FALSE(error.empty());
        return;
    }
    ASSERT_TRUE(d) << error;
    EXPECT_EQ(d->lengthDecoded(), damage.lengthDecoded);
    const size_t fb = d->frameBytes();
    const uint64_t length = d->lengthFrames();
    const std::string out = readToEnd(*d);
    ASSERT_EQ(out.size(), length * fb) << "reading gives exactly the length";

    const std::string& ref = source.ref.pcm;
    const size_t refFrames = ref.size() / fb;
    const int tol = source.tolerance;
    switch (damage.expect) {
    case E::NoStream:
        break;
    case E::Whole:
        EXPECT_TRUE(samePcm(out, ref, tol));
        break;
    case E::Prefix:
        EXPECT_LT(length, refFrames);
        EXPECT_GT(length, refFrames / 4);
        EXPECT_TRUE(samePcm(out, ref.substr(0, out.size()), tol));
        break;
    case E::HeaderCount:
        EXPECT_EQ(length, damage.count);
        EXPECT_TRUE(samePcm(out, ref.substr(0, out.size()), tol));
        break;
    case E::WholeAndMore:
        ASSERT_GE(length, refFrames);
        EXPECT_LT(length, refFrames + 8192);
        EXPECT_TRUE(samePcm(out.substr(0, ref.size()), ref, tol));
        break;
    case E::GapThenRest: {
        ASSERT_EQ(length, refFrames);
        EXPECT_TRUE(inPlaceWithAGap(out, 0, ref, fb, tol, refFrames / 2));
        break;
    }
    case E::Samples:
        EXPECT_EQ(length, refFrames);
        break;
    }

    // Seeks: a stretch read from the middle, and from near the end, are the frames reading
    // through gives from there, and end exactly at the length.
    for (const uint64_t target : { length / 2 + 3, length - 100 }) {
        SCOPED_TRACE(target);
        d->seek(target);
        const std::string rest = readToEnd(*d);
        ASSERT_EQ(rest.size(), (length - target) * fb);
        EXPECT_TRUE(rest == out.substr(target * fb)) << "the frames after the seek differ";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Damaged, ::testing::ValuesIn(damages()), [](const auto& info) { return std::string(info.param.name); });

// The inputs kept from fuzzing (tests/fuzz/run.sh) keep the rules the fuzzer checks.
TEST(FormatsFuzzRegression, EveryKeptInputKeepsTheRules)
{
    namespace fs = std::filesystem;
    TempDir dir;
    int kept = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(ZK_TEST_DATA_DIR) / "audio" / "fuzz")) {
        SCOPED_TRACE(entry.path().string());
        const std::string bytes = readFile(entry.path().string());
        // As the fuzzer names and reads its inputs.
        const std::string path = dir.write("input.flac", bytes);
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        const uint32_t pick
            = bytes.empty() ? 0 : uint32_t(data[bytes.size() / 2]) << 16 | uint32_t(data[bytes.size() - 1]);
        EXPECT_EQ(formats_rules::check(path, pick), "");
        ++kept;
    }
    EXPECT_GT(kept, 0);
}

// The damaged songs kept from fuzzing keep the rules too, from seeks all over them, each after
// others before and after it: reading through gives the frames that reading again in reads of
// other sizes gives, and that every seek continues with.
class KeptDamaged : public ::testing::TestWithParam<std::string> { };

TEST_P(KeptDamaged, SeeksAndOtherReadsGiveWhatReadingThroughGives)
{
    const std::string path = fixturePath("damaged/" + GetParam());
    auto d = openSong(path);
    ASSERT_TRUE(d);
    const uint64_t length = d->lengthFrames();
    for (uint64_t i = 0; i < 24; ++i) {
        const auto pick = static_cast<uint32_t>(length * (2 * i + 1) / 48 + i);
        EXPECT_EQ(formats_rules::check(path, pick), "") << "picked sample frame " << pick;
    }
}

INSTANTIATE_TEST_SUITE_P(Songs, KeptDamaged, ::testing::ValuesIn(keptDamagedSongs()), [](const auto& info) {
    return info.param.substr(0, info.param.find('.'));
});

// A file that shrinks while it is open makes reading end early, where it ended, as with
// MPEG files; the damage rules above are for files as they were opened.
TEST(SndfileDecoder, AFileThatShrinksWhileOpenEndsEarly)
{
    TempDir dir;
    // Longer than the buffers the file is read through.
    for (const char* name : { "shrink.flac", "shrink.wav", "shrink.ogg", "shrink.opus" }) {
        SCOPED_TRACE(name);
        const EncodedSong song = encodedTone(dir, name, 40 * 44100);
        ASSERT_FALSE(song.path.empty());
        auto d = openSong(song.path);
        ASSERT_TRUE(d);
        const size_t fb = d->frameBytes();
        std::vector<uint8_t> buf(2304 * fb);
        bool atEnd = false;
        ASSERT_EQ(d->read(buf.data(), buf.size(), atEnd), buf.size());
        ASSERT_EQ(::truncate(song.path.c_str(), static_cast<off_t>(readFile(song.path).size() / 3)), 0);
        const std::string rest = readToEnd(*d);
        EXPECT_LT(buf.size() + rest.size(), d->lengthFrames() * fb);
        EXPECT_FALSE(d->lastError().empty());
    }
}

// Floating-point samples at full scale and beyond, and ones that are no number: scaled by
// 32767 and rounded, clipped at full scale, and silence for what is no number.
TEST(SndfileDecoder, FloatSamplesAreScaledClippedAndNeverWrap)
{
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    const struct {
        double in;
        int16_t out;
    } cases[] = { { 0.0, 0 }, { 0.5, 16384 }, { -0.5, -16384 }, { 1.0, 32767 }, { -1.0, -32767 }, { 1.5, 32767 },
        { -1.5, -32768 }, { 1000.0, 32767 }, { inf, 32767 }, { -inf, -32768 }, { nan, 0 }, { 1.0 / 32767, 1 },
        { -0.4 / 32767, 0 } };
    Samples s { 44100, 1, {} };
    for (const auto& c : cases)
        for (int i = 0; i < 100; ++i)
            s.values.push_back(c.in);
    TempDir dir;
    const std::string path = dir.write("hot.wav", wavFile(s, WavKind::Float32));
    auto d = openSong(path);
    ASSERT_TRUE(d);
    const std::string out = readToEnd(*d);
    ASSERT_EQ(out.size(), s.values.size() * 2);
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].in);
        int16_t x;
        std::memcpy(&x, &out[k * 200], 2);
        EXPECT_EQ(x, cases[k].out);
    }
}

} // namespace
