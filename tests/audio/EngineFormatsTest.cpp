// The formats libsndfile reads (FLAC, Ogg Vorbis, Ogg Opus, WAV, AIFF), through the engine
// and SDL's disk driver, against the reference decoders: the whole song, its length at the
// open, a seek, what the stream reports of its file; which files the name sends where; the
// mix-down of more than two channels; and damaged files of every kind keeping the length
// contract.
#include "Bass.h"
#include "BassDiagnostics.h"
#include "FormatKit.h"
#include "SndfileDecoder.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace std::chrono_literals;

namespace {

uint32_t openFile(const std::string& path)
{
    return BASS_StreamCreateFile(false, path.c_str(), 0, 0, 0);
}

// One song per kind: made from a tone (or, "hot", a square wave at full scale, which a lossy
// coding overshoots) in a WAV of the given kind, encoded into the format the file's name
// gives, and decoded by the reference decoder.
struct FormatSong {
    const char* name;
    const char* file;
    int rate;
    int channels;
    WavKind source;
    bool hot;
    RefDecoder reference;
    int outRate;
    int tolerance; // how far a sample may be from the reference decoder's
    const char* codec; // what BASS_ChannelGetInfo names
    uint32_t origres;
};

std::ostream& operator<<(std::ostream& os, const FormatSong& s)
{
    return os << s.name;
}

const FormatSong kSongs[] = {
    { "Flac", "song.flac", 44100, 2, WavKind::Pcm16, false, RefDecoder::Flac, 44100, 0, "FLAC", 16 },
    // 24 bits: the library keeps the top 16, sox rounds.
    { "Flac24", "song.flac", 48000, 2, WavKind::Pcm24, false, RefDecoder::Sox, 48000, 1, "FLAC", 24 },
    { "FlacMono", "mono.flac", 22050, 1, WavKind::Pcm16, false, RefDecoder::Flac, 22050, 0, "FLAC", 16 },
    { "Vorbis", "song.ogg", 44100, 2, WavKind::Pcm16, false, RefDecoder::Oggdec, 44100, 1, "Vorbis", 0 },
    { "VorbisMonoOga", "mono.oga", 22050, 1, WavKind::Pcm16, false, RefDecoder::Oggdec, 22050, 1, "Vorbis", 0 },
    // oggdec clips what overshoots full scale, as the engine does; wrapped samples would be off
    // by up to 65535.
    { "VorbisFullScale", "hot.ogg", 44100, 2, WavKind::Pcm16, true, RefDecoder::Oggdec, 44100, 1, "Vorbis", 0 },
    // Opus decodes at 48 kHz whatever rate went in.
    { "Opus", "song.opus", 44100, 2, WavKind::Pcm16, false, RefDecoder::Opusdec, 48000, 1, "Opus", 0 },
    { "WavUpperCase", "SONG.WAV", 44100, 2, WavKind::Pcm16, false, RefDecoder::Sox, 44100, 0, "WAV", 16 },
    { "Wav24", "song24.wav", 96000, 2, WavKind::Pcm24, false, RefDecoder::Sox, 96000, 1, "WAV", 24 },
    // Floats: scaled by 32767 here, by 32768 by sox.
    { "WavFloat", "float.wav", 44100, 2, WavKind::Float32, false, RefDecoder::Sox, 44100, 1, "WAV",
        32 | BASS_ORIGRES_FLOAT },
    { "Aiff", "song.aiff", 44100, 2, WavKind::Pcm16, false, RefDecoder::Sox, 44100, 0, "AIFF", 16 },
    { "Aif24", "song24.Aif", 48000, 2, WavKind::Pcm24, false, RefDecoder::Sox, 48000, 1, "AIFF", 24 },
};

class WholeFormatSong : public ::testing::TestWithParam<FormatSong> { };

TEST_P(WholeFormatSong, PlaysTheReferenceDecodeEndsAtTheLengthAndSeeks)
{
    const FormatSong& c = GetParam();
    TempDir dir;
    const size_t frames = static_cast<size_t>(c.rate) * 3 / 2;
    const Samples source = c.hot ? squareSamples(frames, c.rate, c.channels) : toneSamples(frames, c.rate, c.channels);
    const std::string wav = dir.write("source.wav", wavFile(source, c.source));
    const std::string path = dir.at(c.file);
    ASSERT_TRUE(encodeSong(wav, path)) << "scripts/setup installs the encoders";
    const RefPcm ref = referenceDecodeWith(c.reference, path, c.outRate, c.channels);
    ASSERT_GT(ref.pcm.size(), 0u) << "scripts/setup installs the reference decoders";

    DiskEngine engine;
    ASSERT_TRUE(engine.ok()) << BASS_ErrorText();
    const uint32_t h = openFile(path);
    ASSERT_NE(h, 0u) << BASS_ErrorText();
    EXPECT_EQ(BASS_StreamGetLength(h), ref.pcm.size()) << "the length at the open is the reference decoder's";
    int freq = 0;
    ASSERT_TRUE(BASS_ChannelGetAttributes(h, &freq, nullptr, nullptr));
    EXPECT_EQ(freq, c.outRate);
    BASS_CHANNELINFO info;
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.freq, uint32_t(c.outRate));
    EXPECT_EQ(info.chans, uint32_t(c.channels));
    EXPECT_EQ(info.origchans, uint32_t(c.channels));
    EXPECT_EQ(info.origres, c.origres);
    EXPECT_STREQ(info.codec, c.codec);
    // The file's size over its playing time.
    const double seconds = double(ref.pcm.size()) / ref.frameBytes() / c.outRate;
    EXPECT_NEAR(info.bitrate, readFile(path).size() * 8 / seconds / 1000, 1.0);

    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    ASSERT_TRUE(waitForEnd(h)) << "position " << BASS_ChannelGetPosition(h) << " length " << BASS_StreamGetLength(h);
    EXPECT_EQ(BASS_ChannelGetPosition(h), ref.pcm.size());
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);

    // A seek into the middle continues with the reference's samples from there.
    const size_t fb = ref.frameBytes();
    const size_t target = (ref.pcm.size() / fb) * 4 / 9 * fb;
    ASSERT_TRUE(BASS_ChannelSetPosition(h, target));
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    ASSERT_TRUE(waitForEnd(h));

    EXPECT_TRUE(outputIsPieces(
        engine.finish(), ref.pcm, fb, { { 0, ref.pcm.size(), c.tolerance }, { target, ref.pcm.size(), c.tolerance } }));
}

INSTANTIATE_TEST_SUITE_P(Formats, WholeFormatSong, ::testing::ValuesIn(kSongs),
    [](const auto& info) { return std::string(info.param.name); });

// The file's name, not what it holds, picks its reader: libsndfile for .flac, .ogg, .oga,
// .opus, .wav, .aif and .aiff in any case (which then reads whatever format it finds inside),
// libmpg123 for every other name; a file its reader cannot read is not tried with the other.
struct Naming {
    const char* name;
    const char* file; // may name a folder on the way
    const char* content; // "flac", "ogg" (Vorbis) or "mp3"
    const char* codec; // what BASS_ChannelGetInfo names; null: the open fails
};

std::ostream& operator<<(std::ostream& os, const Naming& n)
{
    return os << n.name;
}

const Naming kNamings[] = {
    { "FlacUpperCase", "SONG.FLAC", "flac", "FLAC" },
    { "VorbisMixedCase", "song.OgA", "ogg", "Vorbis" },
    { "VorbisNamedWav", "song.wav", "ogg", "Vorbis" },
    { "FlacNamedOpus", "song.opus", "flac", "FLAC" },
    // libsndfile reads MPEG audio too, under its own name for it.
    { "MpegNamedFlac", "song.flac", "mp3", "MPEG-1/2 Audio" },
    { "FlacNamedMp3", "song.mp3", "flac", nullptr },
    { "FlacWithoutExtension", "song", "flac", nullptr },
    { "FlacNamedLastMp3", "song.flac.mp3", "flac", nullptr },
    { "FlacInAFolderNamedFlac", "album.flac/song", "flac", nullptr },
    { "MpegNamedMp2", "song.mp2", "mp3", "MPEG" },
};

class NamePicksTheReader : public ::testing::TestWithParam<Naming> { };

TEST_P(NamePicksTheReader, AndTheOtherIsNotTried)
{
    const Naming& n = GetParam();
    TempDir dir;
    std::string bytes;
    if (std::string(n.content) == "mp3") {
        bytes = readFile(fixturePath("tone44s_cbr128.mp3"));
    } else {
        const std::string wav = dir.write("source.wav", wavFile(toneSamples(22050, 44100, 2), WavKind::Pcm16));
        const std::string encoded = dir.at(std::string("encoded.") + n.content);
        ASSERT_TRUE(encodeSong(wav, encoded)) << "scripts/setup installs the encoders";
        bytes = readFile(encoded);
    }
    const std::string path = dir.write(n.file, bytes);
    DummyEngine engine;
    ASSERT_TRUE(engine.ok()) << BASS_ErrorText();
    const uint32_t h = openFile(path);
    if (!n.codec) {
        EXPECT_EQ(h, 0u);
        EXPECT_STRNE(BASS_ErrorText(), "");
        return;
    }
    ASSERT_NE(h, 0u) << BASS_ErrorText();
    BASS_CHANNELINFO info;
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_STREQ(info.codec, n.codec);
    EXPECT_GT(BASS_StreamGetLength(h), 0u);
}

INSTANTIATE_TEST_SUITE_P(Names, NamePicksTheReader, ::testing::ValuesIn(kNamings),
    [](const auto& info) { return std::string(info.param.name); });

// More than two channels are mixed down to two: front channels to their side, centre ones to
// both, side and rear ones to their side, the LFE to neither. The channels' places come from
// the file (WAV's channel mask) or the format's own order (Vorbis' for Ogg, WAV's else).
struct Surround {
    const char* name;
    const char* file;
    int channels;
    WavKind source;
    uint32_t mask;
    RefDecoder reference;
    std::vector<Place> places; // of the reference decoder's channels
    int tolerance;
};

std::ostream& operator<<(std::ostream& os, const Surround& s)
{
    return os << s.name;
}

using P = Place;
const std::vector<Place> kWavSix = { P::FrontLeft, P::FrontRight, P::Center, P::Lfe, P::RearLeft, P::RearRight };
const std::vector<Place> kVorbisSix = { P::FrontLeft, P::Center, P::FrontRight, P::RearLeft, P::RearRight, P::Lfe };

const Surround kSurrounds[] = {
    { "Flac51", "six.flac", 6, WavKind::Pcm16Mask, 0x3F, RefDecoder::Flac, kWavSix, 1 },
    { "Vorbis51", "six.ogg", 6, WavKind::Pcm16Mask, 0x3F, RefDecoder::Oggdec, kVorbisSix, 2 },
    { "Opus51", "six.opus", 6, WavKind::Pcm16Mask, 0x3F, RefDecoder::Opusdec, kVorbisSix, 2 },
    // No channel mask: the places of WAV's order.
    { "Wav51WithoutMask", "six.wav", 6, WavKind::Pcm16, 0, RefDecoder::Sox, kWavSix, 1 },
    // Four channels whose mask says front left, front right, centre, LFE, where WAV's own
    // order for four would say front left and right, rear left and right.
    { "WavQuadWithMask", "quad.wav", 4, WavKind::Pcm16Mask, 0x0F, RefDecoder::Sox,
        { P::FrontLeft, P::FrontRight, P::Center, P::Lfe }, 1 },
};

class MixDown : public ::testing::TestWithParam<Surround> { };

TEST_P(MixDown, GivesTwoChannelsOfTheRightPlaces)
{
    const Surround& c = GetParam();
    TempDir dir;
    const std::string wav
        = dir.write("source.wav", wavFile(toneSamples(48000, 48000, c.channels, 0.3), c.source, c.mask));
    const std::string path = dir.at(c.file);
    ASSERT_TRUE(encodeSong(wav, path)) << "scripts/setup installs the encoders";
    const RefPcm ref = referenceDecodeWith(c.reference, path, 48000, c.channels);
    ASSERT_GT(ref.pcm.size(), 0u);
    const std::string expected = mixDownPcm(ref.pcm, c.places);

    DiskEngine engine;
    ASSERT_TRUE(engine.ok()) << BASS_ErrorText();
    const uint32_t h = openFile(path);
    ASSERT_NE(h, 0u) << BASS_ErrorText();
    BASS_CHANNELINFO info;
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.chans, 2u);
    EXPECT_EQ(info.origchans, uint32_t(c.channels));
    EXPECT_EQ(BASS_StreamGetLength(h), expected.size());
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    ASSERT_TRUE(waitForEnd(h));
    EXPECT_TRUE(outputIsPieces(engine.finish(), expected, 4, { { 0, expected.size(), c.tolerance } }));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, MixDown, ::testing::ValuesIn(kSurrounds), [](const auto& info) { return std::string(info.param.name); });

// Damaged files through the engine: a file that cannot play gives no stream; every other one
// has the decoder's length from the open on, plays to exactly that length, hands out exactly
// that many bytes, and ends there again after a seek to the middle and one near the end.
class DamagedStream : public ::testing::TestWithParam<Damage> { };

TEST_P(DamagedStream, KeepsTheLengthContract)
{
    const Damage& damage = GetParam();
    const EncodedSong& source = damageSource(damage.intact);
    ASSERT_FALSE(source.path.empty()) << "an encoder failed; scripts/setup installs them";
    TempDir dir;
    const std::string ext = source.path.substr(source.path.rfind('.'));
    const std::string path = dir.write(std::string(damage.name) + ext, damage.damage(readFile(source.path)));

    DiskEngine engine(1, DiskSink::File);
    ASSERT_TRUE(engine.ok()) << BASS_ErrorText();
    const uint32_t h = openFile(path);
    if (damage.expect == Damage::Expect::NoStream) {
        EXPECT_EQ(h, 0u);
        EXPECT_STRNE(BASS_ErrorText(), "");
        return;
    }
    ASSERT_NE(h, 0u) << BASS_ErrorText();
    std::string error;
    const auto decoder = SndfileDecoder::open(path.c_str(), error);
    ASSERT_TRUE(decoder) << error;
    const uint64_t length = BASS_StreamGetLength(h);
    ASSERT_EQ(length, decoder->lengthFrames() * decoder->frameBytes());
    const uint64_t fb = decoder->frameBytes();

    const uint64_t starts[] = { 0, length / 2 / fb * fb, length - 100 * fb };
    for (const uint64_t start : starts) {
        SCOPED_TRACE(start);
        ASSERT_TRUE(BASS_ChannelSetPosition(h, start));
        ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
        ASSERT_TRUE(waitForEnd(h)) << "position " << BASS_ChannelGetPosition(h) << " of " << length;
        EXPECT_EQ(BASS_StreamGetLength(h), length) << "the length never changes";
        EXPECT_EQ(BassDiagnosticHandedOut(h), length) << "exactly the length was handed out";
        EXPECT_TRUE(waitUntil([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }, 20s));
        EXPECT_EQ(BASS_ChannelGetPosition(h), length);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedStream, ::testing::ValuesIn(damages()),
    [](const auto& info) { return std::string(info.param.name); });

// The damaged songs kept from fuzzing through the engine: played from the start, and again
// from a seek into the middle, they are exactly what the decoder opened afresh reads through.
class KeptDamagedStream : public ::testing::TestWithParam<std::string> { };

TEST_P(KeptDamagedStream, PlaysWhatAFreshReadGives)
{
    const std::string path = fixturePath("damaged/" + GetParam());
    std::string error;
    const auto decoder = SndfileDecoder::open(path.c_str(), error);
    ASSERT_TRUE(decoder) << error;
    const std::string fresh = readToEnd(*decoder);
    const size_t fb = decoder->frameBytes();
    ASSERT_EQ(fresh.size(), decoder->lengthFrames() * fb);

    DiskEngine engine;
    ASSERT_TRUE(engine.ok()) << BASS_ErrorText();
    const uint32_t h = openFile(path);
    ASSERT_NE(h, 0u) << BASS_ErrorText();
    ASSERT_EQ(BASS_StreamGetLength(h), fresh.size());
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    ASSERT_TRUE(waitForEnd(h));
    const size_t target = fresh.size() / fb * 4 / 9 * fb;
    ASSERT_TRUE(BASS_ChannelSetPosition(h, target));
    ASSERT_TRUE(BASS_StreamPlay(h, 0, 0));
    ASSERT_TRUE(waitForEnd(h));
    EXPECT_TRUE(outputIsPieces(engine.finish(), fresh, fb, { { 0, fresh.size(), 0 }, { target, fresh.size(), 0 } }));
}

INSTANTIATE_TEST_SUITE_P(Songs, KeptDamagedStream, ::testing::ValuesIn(keptDamagedSongs()),
    [](const auto& info) { return info.param.substr(0, info.param.find('.')); });

} // namespace
