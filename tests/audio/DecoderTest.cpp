// The decoder's sequence of sample frames, checked without any output device: the length it
// measures when it opens a file is exactly what reading produces, that sequence is what
// libmpg123 plays for the file in its first format, and a seek continues with the frame
// asked for. Every kind of fixture is checked, and many damaged variants of each.
#include "AudioTestKit.h"
#include "Mpg123Decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

struct Base {
    const char* name;
    std::string bytes;
};

std::string fixture(const char* name)
{
    return readFile(fixturePath(name));
}

// Every kind of file the player meets, and the kinds that used to measure or seek wrong:
// songs of different rates joined into one file, a Layer I song and a Layer II song each
// followed by a Layer III song at the same rate, two songs of one format joined, and a Xing
// header without the LAME extension.
std::vector<Base> bases()
{
    return {
        { "cbr128_lame", fixture("tone44s_cbr128.mp3") },
        { "noinfo", fixture("tone44s_noinfo.mp3") },
        { "vbr_mpeg2", fixture("tone22m_vbr.mp3") },
        { "mpeg25", fixture("tone8m_mpeg25.mp3") },
        { "layer2", fixture("tone44s_layer2.mp2") },
        { "layer1", layer1File(200) },
        { "bare_xing", withoutLameExtension(fixture("tone22m_vbr.mp3")) },
        { "joined_rates",
            fixture("tone44s_cbr128.mp3") + fixture("tone22m_vbr.mp3") + fixture("tone8m_mpeg25.mp3") },
        { "layer1_then_layer3", layer1File(150, 44100, true) + fixture("tone44s_noinfo.mp3") },
        { "layer2_then_layer3", fixture("tone44s_layer2.mp2") + fixture("tone44s_noinfo.mp3") },
        { "joined_same_format", fixture("tone44s_cbr128.mp3") + fixture("tone44s_cbr128.mp3") },
    };
}

// Where the info frame keeps the announced frame count and the encoder's delay and padding;
// npos when the file has none.
size_t xingFrames(const std::string& f)
{
    for (const char* tag : { "Xing", "Info" }) {
        const size_t at = f.find(tag);
        if (at != std::string::npos && at < 2048 && (static_cast<unsigned char>(f[at + 7]) & 1))
            return at + 8;
    }
    return std::string::npos;
}

size_t lameDelays(const std::string& f)
{
    const size_t at = f.find("LAME");
    return at != std::string::npos && at < 2048 ? at + 21 : std::string::npos;
}

void putBigEndian32(std::string& f, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        f[at + static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}

struct Variant {
    std::string name;
    std::string bytes;
};

// The damaged variants of one file: cuts, flipped bytes, junk, frames beyond the announced
// end, and info frames whose counts disagree with the file.
std::vector<Variant> variants(const Base& base)
{
    const std::string& f = base.bytes;
    std::vector<Variant> out;
    out.push_back({ "whole", f });
    for (const size_t keep : { f.size() / 10, f.size() / 2 + 77, f.size() * 97 / 100, size_t(1500) })
        out.push_back({ "cut" + std::to_string(keep), f.substr(0, keep) });
    for (const unsigned seed : { 1u, 2u, 3u }) {
        for (const int flips : { 1, 5, 60 }) {
            std::mt19937 rng(seed * 1000 + static_cast<unsigned>(flips));
            std::string g = f;
            for (int i = 0; i < flips; ++i)
                g[rng() % g.size()] = static_cast<char>(rng());
            out.push_back({ "flip" + std::to_string(flips) + "_seed" + std::to_string(seed), g });
        }
    }
    for (const size_t junk : { size_t(100), size_t(3000) }) {
        std::mt19937 rng(static_cast<unsigned>(junk));
        std::string j(junk, '\0');
        for (char& c : j)
            c = static_cast<char>(rng());
        std::string g = f;
        g.insert(g.size() / 3, j);
        out.push_back({ "junk" + std::to_string(junk), g });
    }
    out.push_back({ "tail_again", f + f.substr(f.size() / 2) });
    if (const size_t at = xingFrames(f); at != std::string::npos) {
        const uint32_t frames = (uint32_t(uint8_t(f[at])) << 24) | (uint32_t(uint8_t(f[at + 1])) << 16)
            | (uint32_t(uint8_t(f[at + 2])) << 8) | uint32_t(uint8_t(f[at + 3]));
        for (const uint32_t announced : { 1u, frames / 2, frames * 2, 0x80000000u }) {
            std::string g = f;
            putBigEndian32(g, at, announced);
            out.push_back({ "announces" + std::to_string(announced), g });
        }
    }
    if (const size_t at = lameDelays(f); at != std::string::npos) {
        for (const uint32_t delays : { 0xFFFFFFu, 0x000FFFu, 0xFFF000u, 0u }) {
            std::string g = f;
            g[at] = static_cast<char>(delays >> 16);
            g[at + 1] = static_cast<char>(delays >> 8);
            g[at + 2] = static_cast<char>(delays);
            out.push_back({ "delays" + std::to_string(delays), g });
        }
    }
    return out;
}

class DecoderSequence : public ::testing::TestWithParam<size_t> { };

TEST_P(DecoderSequence, LengthAtOpenIsWhatReadingProducesAndWhatLibmpg123Plays)
{
    const Base base = bases()[GetParam()];
    TempDir dir;
    int opened = 0;
    for (const Variant& v : variants(base)) {
        SCOPED_TRACE(std::string(base.name) + "/" + v.name);
        const std::string path = dir.write(v.name + ".mp3", v.bytes);
        const RefPcm ref = referenceDecodeFirstFormat(path);
        std::string why;
        auto d = Mpg123Decoder::open(path.c_str(), why);
        if (!d) {
            EXPECT_TRUE(ref.pcm.empty()) << "libmpg123 plays " << ref.pcm.size() << " bytes of a file refused with: " << why;
            continue;
        }
        ++opened;
        EXPECT_EQ(d->rate(), ref.rate);
        EXPECT_EQ(d->channels(), ref.channels);
        const uint64_t length = d->lengthFrames() * d->frameBytes();
        const std::string out = readToEnd(*d);
        EXPECT_EQ(out.size(), length) << "measured at open against read through";
        EXPECT_EQ(out.size(), ref.pcm.size()) << "against libmpg123";
        EXPECT_TRUE(out == ref.pcm) << "the sequence is what libmpg123 plays, byte for byte";
        EXPECT_EQ(d->lengthFrames() * d->frameBytes(), length) << "reading does not change the length";
    }
    EXPECT_GT(opened, 10);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, DecoderSequence, ::testing::Range(size_t(0), bases().size()),
    [](const auto& info) { return std::string(bases()[info.param].name); });

TEST(DecoderSequence, FormatChangesAreFoundOnlyWhereTheyAre)
{
    TempDir dir;
    for (const Base& b : bases()) {
        SCOPED_TRACE(b.name);
        std::string why;
        auto d = Mpg123Decoder::open(dir.write(std::string(b.name) + ".mp3", b.bytes).c_str(), why);
        ASSERT_TRUE(d) << why;
        const std::string name = b.name;
        EXPECT_EQ(d->mixedFormats(),
            name == "joined_rates" || name == "layer1_then_layer3" || name == "layer2_then_layer3");
    }
}

// A seek continues with the sample frame asked for: what follows is the rest of the
// sequence. On a file of one format libmpg123 may round a few samples one step differently
// after a seek (its synthesis restarts a few frames before the target); a file whose format
// changes decodes from its beginning again, so there the samples are exact.
class DecoderSeek : public ::testing::TestWithParam<size_t> { };

TEST_P(DecoderSeek, ContinuesWithTheFrameAskedForAndKeepsTheLength)
{
    const Base base = bases()[GetParam()];
    TempDir dir;
    std::vector<Variant> all = variants(base);
    for (size_t i = 0; i < all.size(); i += 3) {
        const Variant& v = all[i];
        SCOPED_TRACE(std::string(base.name) + "/" + v.name);
        const std::string path = dir.write(v.name + ".mp3", v.bytes);
        std::string why;
        auto d = Mpg123Decoder::open(path.c_str(), why);
        if (!d)
            continue;
        const std::string whole = readToEnd(*d);
        const size_t fb = d->frameBytes();
        const uint64_t frames = d->lengthFrames();
        const int tolerance = d->mixedFormats() ? 0 : 1;
        std::mt19937 rng(static_cast<unsigned>(i));
        // After the end, backwards, the very start, the last frame, and anywhere.
        for (const uint64_t target : { frames / 3, frames / 5, uint64_t(0), frames - 1, uint64_t(rng() % frames),
                 frames / 2 + 1 }) {
            SCOPED_TRACE(target);
            d->seek(target);
            EXPECT_EQ(d->position(), target);
            const std::string rest = readToEnd(*d);
            EXPECT_TRUE(samePcm(rest, whole.substr(target * fb), tolerance));
            EXPECT_EQ(d->lengthFrames(), frames);
        }
        // A seek that replaces one still on its way.
        d->seek(frames - 2);
        d->seek(frames / 4);
        EXPECT_TRUE(samePcm(readToEnd(*d), whole.substr(frames / 4 * fb), tolerance));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, DecoderSeek, ::testing::Range(size_t(0), bases().size()),
    [](const auto& info) { return std::string(bases()[info.param].name); });

// A Layer III song that follows a Layer II song in one file, at the same rate and channel
// count and with the same 1152 samples a frame: a seek anywhere, and right after the join
// above all, continues with exactly the samples that decoding from the start gives there.
// A Layer III frame needs the frames before it (its bit reservoir and the synthesis state);
// a decoder that took the file for one format rebuilt too few of them after a seek.
struct JoinedLayers {
    const char* name;
    const char* second; // the Layer III fixture joined after the Layer II one
};

std::ostream& operator<<(std::ostream& os, const JoinedLayers& j)
{
    return os << j.name;
}

class LayerTwoThenThree : public ::testing::TestWithParam<JoinedLayers> { };

TEST_P(LayerTwoThenThree, SeeksAroundTheJoinGiveTheDecodeFromThere)
{
    TempDir dir;
    const std::string first = fixture("tone44s_layer2.mp2");
    const std::string path = dir.write("joined.mp3", first + fixture(GetParam().second));
    const RefPcm ref = referenceDecodeFirstFormat(path);
    const RefPcm layer2 = referenceDecode(fixturePath("tone44s_layer2.mp2"));
    ASSERT_EQ(ref.rate, 44100);
    ASSERT_EQ(ref.channels, 2);
    const size_t fb = ref.frameBytes();
    // The joined file plays the Layer II song whole, then the Layer III song.
    ASSERT_GT(ref.pcm.size(), layer2.pcm.size());
    ASSERT_EQ(ref.pcm.compare(0, layer2.pcm.size(), layer2.pcm), 0);
    const uint64_t join = layer2.pcm.size() / fb;
    const uint64_t total = ref.pcm.size() / fb;

    std::string why;
    auto d = Mpg123Decoder::open(path.c_str(), why);
    ASSERT_TRUE(d) << why;
    EXPECT_EQ(d->lengthFrames(), total) << "the length at open is what libmpg123 plays";
    EXPECT_TRUE(readToEnd(*d) == ref.pcm) << "playing through";
    EXPECT_EQ(d->lengthFrames(), total);

    // Each seek is made on a decoder that has just decoded Layer II: freshly opened, or
    // having played a little of the first song; and on one that has played to the end.
    enum class Before { Opened, PlayedALittle, PlayedThrough };
    const struct {
        const char* where;
        uint64_t frame;
    } targets[] = {
        { "inside the Layer II song", join / 2 + 7 },
        { "the last sample frame of Layer II", join - 1 },
        { "the join", join },
        { "just after the join", join + 1 },
        { "the second Layer III frame", join + 1152 },
        { "a few Layer III frames in", join + 3 * 1152 + 17 },
        { "deep in the Layer III song", join + (total - join) * 3 / 4 },
        { "the last sample frame", total - 1 },
    };
    for (const Before before : { Before::Opened, Before::PlayedALittle, Before::PlayedThrough }) {
        for (const auto& t : targets) {
            SCOPED_TRACE(std::string(t.where) + ", seek made after "
                + (before == Before::Opened ? "opening" : before == Before::PlayedALittle ? "playing a little" : "playing through"));
            auto s = Mpg123Decoder::open(path.c_str(), why);
            ASSERT_TRUE(s) << why;
            if (before == Before::PlayedALittle) {
                std::vector<uint8_t> buf(4 * 1152 * fb);
                bool atEnd = false;
                ASSERT_EQ(s->read(buf.data(), buf.size(), atEnd), buf.size());
            } else if (before == Before::PlayedThrough) {
                readToEnd(*s);
            }
            s->seek(t.frame);
            EXPECT_EQ(s->position(), t.frame);
            EXPECT_TRUE(samePcm(readToEnd(*s), ref.pcm.substr(t.frame * fb), 0));
            EXPECT_EQ(s->lengthFrames(), total);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, LayerTwoThenThree,
    ::testing::Values(JoinedLayers { "WithoutInfoFrame", "tone44s_noinfo.mp3" },
        JoinedLayers { "WithInfoFrame", "tone44s_cbr128.mp3" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecoderSeek, TheEndMovesNothing)
{
    TempDir dir;
    std::string why;
    auto d = Mpg123Decoder::open(fixturePath("tone44s_cbr128.mp3").c_str(), why);
    ASSERT_TRUE(d) << why;
    const std::string whole = readToEnd(*d);
    d->seek(d->lengthFrames());
    EXPECT_EQ(d->position(), d->lengthFrames());
    bool atEnd = false;
    std::vector<uint8_t> buf(4096);
    EXPECT_EQ(d->read(buf.data(), buf.size(), atEnd), 0u);
    EXPECT_TRUE(atEnd);
    d->seek(10);
    EXPECT_EQ(readToEnd(*d).size(), whole.size() - 10 * d->frameBytes());
}

} // namespace
