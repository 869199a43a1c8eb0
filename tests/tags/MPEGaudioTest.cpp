// TMPEGaudio: header fields and tables, the two-header frame search with its
// second pass, Xing and VBRI headers, bit rate, duration and the verdict.
#include "MPEGaudio.h"

#include "TagFixtures.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <limits>

#include <cmath>
#include <fcntl.h>
#include <unistd.h>

using namespace fixture;

namespace {

struct Loaded {
    bool result;
    TMPEGaudio reader;
};

Loaded LoadStream(const Bytes& bytes)
{
    TempDir dir;
    Loaded loaded{false, {}};
    loaded.result = loaded.reader.LoadFromFile(dir.write("s.mp3", bytes));
    return loaded;
}

void ExpectCleared(const TMPEGaudio& r)
{
    EXPECT_FALSE(r.Frame.Found);
    EXPECT_EQ(r.FileSize, 0);
    EXPECT_FALSE(r.Vbr.Found);
    EXPECT_EQ(r.Vbr.Frames, 0);
    EXPECT_EQ(r.Vbr.Bytes, 0);
    EXPECT_EQ(r.Frame.VersionId, 1);
    EXPECT_EQ(r.Frame.LayerId, 0);
    EXPECT_EQ(r.Frame.SampleRateIndex, 3);
    EXPECT_EQ(r.Frame.ChannelMode, 4);
    EXPECT_EQ(r.Frame.ModeExtension, 4);
    EXPECT_EQ(r.Frame.Emphasis, 2);
    EXPECT_EQ(r.VersionText(), "MPEG ?");
    EXPECT_EQ(r.LayerText(), "Layer ?");
    EXPECT_EQ(r.ChannelModeText(), "Unknown");
    EXPECT_EQ(r.BitRate(), 0);
    EXPECT_EQ(r.SampleRate(), 0);
    EXPECT_EQ(r.Duration(), 0.0);
    EXPECT_FALSE(r.IsValid());
    EXPECT_FALSE(r.Tag1.TagFound);
    EXPECT_EQ(r.Tag1.GenreId, 255);
    EXPECT_FALSE(r.Tag2.TagFound);
    EXPECT_EQ(r.Tag2.Size, 0);
}

Header Mpeg1Layer3(int mode = kJointStereo)
{
    Header h; // 128 kbit/s, 44100 Hz: 417-byte frames
    h.mode = mode;
    return h;
}

// MPEG 1 Layer I at 48000 Hz has a coefficient of 48, so a Xing average comes
// out as Bytes / Frames kbit/s exactly.
Header Mpeg1Layer1At48k()
{
    Header h;
    h.layer = kLayer1;
    h.sampleRateIndex = 1;
    h.bitRateIndex = 4; // 128 kbit/s
    h.mode = kStereo;
    return h;
}

TEST(MPEGaudio, NewReaderIsCleared)
{
    TMPEGaudio reader;
    ExpectCleared(reader);
}

TEST(MPEGaudio, FilesThatCannotBeReadAreNotExamined)
{
    TempDir dir;
    const std::string paths[] = {
        dir.at("missing.mp3"),
        dir.write("empty.mp3"),
        dir.write("short.mp3", Frames(Mpeg1Layer3(), 1).substr(0, 127)),
        dir.mkdir("folder.mp3"),
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        TMPEGaudio reader;
        EXPECT_FALSE(reader.LoadFromFile(path));
        ExpectCleared(reader);
    }
}

// Header decoding ------------------------------------------------------------

class MPEGaudioHeader : public ::testing::TestWithParam<Header> {};

TEST_P(MPEGaudioHeader, EveryFieldIsDecoded)
{
    const Header& h = GetParam();
    Loaded l = LoadStream(Frames(h, 6));
    ASSERT_TRUE(l.result);
    const TFrameHeader& f = l.reader.Frame;
    ASSERT_TRUE(f.Found);
    EXPECT_EQ(f.Position, 0);
    EXPECT_EQ(f.VersionId, h.version);
    EXPECT_EQ(f.LayerId, h.layer);
    EXPECT_EQ(f.Protected, h.crc);
    EXPECT_EQ(f.BitRateIndex, h.bitRateIndex);
    EXPECT_EQ(f.SampleRateIndex, h.sampleRateIndex);
    EXPECT_EQ(f.Padding, h.padding);
    EXPECT_EQ(f.Private, h.privateBit);
    EXPECT_EQ(f.ChannelMode, h.mode);
    EXPECT_EQ(f.ModeExtension, h.modeExtension);
    EXPECT_EQ(f.Copyright, h.copyright);
    EXPECT_EQ(f.Original, h.original);
    EXPECT_EQ(f.Emphasis, h.emphasis);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MPEGaudioHeader,
    ::testing::Values(Header{kMpeg1, kLayer3, true, 9, 0, true, true, kStereo, 2, true, true, 1},
                      Header{kMpeg1, kLayer3, false, 9, 0, false, false, kJointStereo, 0, false, false, 0},
                      Header{kMpeg2, kLayer2, false, 14, 2, false, true, kMono, 3, false, true, 3},
                      Header{kMpeg25, kLayer1, true, 1, 1, true, false, kDualChannel, 1, true, false, 0},
                      Header{kMpeg2, kLayer3, true, 8, 0, true, false, kJointStereo, 3, false, false, 3}));

TEST(MPEGaudio, TablesForEveryRecognisedHeader)
{
    // Each stream is two frames at the player's frame length: the second
    // header is only found when the length is worked out right.
    TempDir dir;
    const std::string path = dir.at("t.mp3");
    int checked = 0;
    for (int version : {kMpeg25, kMpeg2, kMpeg1})
        for (int layer : {kLayer3, kLayer2, kLayer1})
            for (int bitRate = 1; bitRate <= 14; ++bitRate)
                for (int sampleRate = 0; sampleRate <= 2; ++sampleRate)
                    for (bool padding : {false, true}) {
                        Header h;
                        h.version = version;
                        h.layer = layer;
                        h.bitRateIndex = bitRate;
                        h.sampleRateIndex = sampleRate;
                        h.padding = padding;
                        SCOPED_TRACE(::testing::Message() << "version " << version << " layer " << layer
                                                          << " bit rate " << bitRate << " sample rate "
                                                          << sampleRate << " padding " << padding);
                        dir.write("t.mp3", Frames(h, 2) + Zeros(200));
                        TMPEGaudio reader;
                        ASSERT_TRUE(reader.LoadFromFile(path));
                        ASSERT_TRUE(reader.Frame.Found);
                        EXPECT_EQ(reader.Frame.Position, 0);
                        EXPECT_EQ(mpeg::FrameLength(reader.Frame), FrameLength(h));
                        EXPECT_EQ(reader.BitRate(), StandardBitRate(version, layer, bitRate));
                        EXPECT_EQ(reader.SampleRate(), StandardSampleRate(version, sampleRate));
                        EXPECT_EQ(reader.VersionText(),
                                  version == kMpeg1 ? "MPEG 1" : version == kMpeg2 ? "MPEG 2" : "MPEG 2.5");
                        EXPECT_EQ(reader.LayerText(),
                                  layer == kLayer1 ? "Layer I" : layer == kLayer2 ? "Layer II" : "Layer III");
                        ++checked;
                    }
    EXPECT_EQ(checked, 3 * 3 * 14 * 3 * 2);
}

TEST(MPEGaudio, ChannelModeTexts)
{
    const char* texts[] = {"Stereo", "Joint Stereo", "Dual Channel", "Mono"};
    for (int mode = 0; mode < 4; ++mode) {
        Loaded l = LoadStream(Frames(Mpeg1Layer3(mode), 4));
        ASSERT_TRUE(l.reader.Frame.Found);
        EXPECT_EQ(l.reader.ChannelModeText(), texts[mode]);
    }
}

TEST(MPEGaudio, WorkedFrameLengths)
{
    Header h = Mpeg1Layer3();
    EXPECT_EQ(mpeg::FrameLength(mpeg::DecodeFrameHeader(reinterpret_cast<const unsigned char*>(HeaderBytes(h).data()))),
              417);
    h.padding = true;
    EXPECT_EQ(mpeg::FrameLength(mpeg::DecodeFrameHeader(reinterpret_cast<const unsigned char*>(HeaderBytes(h).data()))),
              418);
    Header lsf;
    lsf.version = kMpeg2;
    lsf.bitRateIndex = 8; // 64 kbit/s
    lsf.sampleRateIndex = 0; // 22050 Hz
    EXPECT_EQ(mpeg::FrameLength(mpeg::DecodeFrameHeader(reinterpret_cast<const unsigned char*>(HeaderBytes(lsf).data()))),
              208);
    // The longest MPEG 1 frame is the last search position.
    Header longest;
    longest.layer = kLayer2;
    longest.bitRateIndex = 14; // 384 kbit/s
    longest.sampleRateIndex = 2; // 32000 Hz
    longest.padding = true;
    EXPECT_EQ(FrameLength(longest), mpeg::kMaxFrameLength);
}

// Headers the test refuses: the stream is loaded, but no frame is found and
// the whole reader, tag readers included, is cleared.
struct RefusedCase {
    const char* name;
    int byte;
    unsigned char value;
};

class MPEGaudioRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(MPEGaudioRefused, LeavesALoadedButClearedReader)
{
    const Header good = Mpeg1Layer3();
    Bytes header = HeaderBytes(good);
    header[std::size_t(GetParam().byte)] = char(GetParam().value);
    Bytes stream;
    for (int i = 0; i < 6; ++i)
        stream += header + Zeros(std::size_t(FrameLength(good)) - 4);
    V1 v1;
    v1.title = "Tagged";
    Loaded l = LoadStream(Id3Tag(3, Id3Text("TIT2", "T")) + stream + Id3v1(v1));
    EXPECT_TRUE(l.result);
    ExpectCleared(l.reader);
}

INSTANTIATE_TEST_SUITE_P(Cases, MPEGaudioRefused,
                         ::testing::Values(RefusedCase{"NoSyncByte0", 0, 0xFE},
                                           RefusedCase{"NoSyncByte1", 1, 0xDB},      // top bits 110
                                           RefusedCase{"ReservedVersion", 1, 0xEB},  // version 1
                                           RefusedCase{"ReservedLayer", 1, 0xF9},    // layer 0
                                           RefusedCase{"FreeFormat", 2, 0x00},       // bit rate index 0
                                           RefusedCase{"ForbiddenBitRate", 2, 0xF0}, // bit rate index 15
                                           RefusedCase{"ReservedSampleRate", 2, 0x9C},
                                           RefusedCase{"ReservedEmphasis", 3, 0x42}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// Frame search -------------------------------------------------------------

TEST(MPEGaudio, SearchStartsAfterTheID3v2Tag)
{
    const Bytes tag = Id3Tag(3, Id3Text("TIT2", "x"), 500);
    const Bytes audio = Bytes("junk!!!") + Frames(Mpeg1Layer3(), 10);
    Loaded l = LoadStream(tag + audio);
    ASSERT_TRUE(l.result);
    ASSERT_TRUE(l.reader.Frame.Found);
    EXPECT_EQ(l.reader.Tag2.Size, std::int64_t(tag.size()));
    EXPECT_EQ(l.reader.Frame.Position, 7); // counted from the end of the tag
    EXPECT_EQ(l.reader.FileSize, std::int64_t(tag.size() + audio.size()));
    EXPECT_DOUBLE_EQ(l.reader.Duration(), double(audio.size() - 7) * 8 / 128 / 1000);
}

TEST(MPEGaudio, TagsOfEverySizeAreSkipped)
{
    // The stream starts right after tags of sizes around the reader's 8 KiB
    // read steps; its first frame carries a Xing header.
    const Bytes stream = VbrStream(Mpeg1Layer3(), Xing(100, 41800), 12);
    for (std::size_t padding : {0u, 1000u, 4700u, 4734u, 4735u, 5000u, 8170u, 8182u, 8192u, 12000u, 70000u}) {
        SCOPED_TRACE(padding);
        const Bytes tag = Id3Tag(3, Id3Text("TIT2", "Title"), padding);
        Loaded l = LoadStream(tag + stream);
        ASSERT_TRUE(l.reader.Frame.Found);
        EXPECT_EQ(l.reader.Tag2.Size, std::int64_t(tag.size()));
        EXPECT_EQ(l.reader.Tag2.Title, "Title");
        EXPECT_EQ(l.reader.Frame.Position, 0);
        EXPECT_TRUE(l.reader.Vbr.Found);
        EXPECT_EQ(l.reader.Vbr.Frames, 100);
        EXPECT_TRUE(l.reader.IsValid());
    }
}

TEST(MPEGaudio, OversizedID3v2TagCountsAsAbsent)
{
    Bytes tag = Id3Tag(3, Id3Text("TIT2", "x"), 100000); // declared far beyond the file
    tag.resize(30);
    const Bytes audio = Frames(Mpeg1Layer3(), 10);
    Loaded l = LoadStream(tag + audio);
    ASSERT_TRUE(l.reader.Frame.Found);
    EXPECT_TRUE(l.reader.Tag2.TagFound);
    EXPECT_EQ(l.reader.Tag2.Size, 0);
    EXPECT_EQ(l.reader.Frame.Position, 30); // searched from byte 0
}

TEST(MPEGaudio, CandidateWithoutValidFollowerIsSkipped)
{
    const Header h = Mpeg1Layer3();
    // A lone header at 5 (its follower would be zeros), a header at 100 whose
    // follower is off by one byte, then the real stream at 1000.
    Bytes audio = Zeros(1000);
    audio.replace(5, 4, HeaderBytes(h));
    audio.replace(100, 4, HeaderBytes(h));
    audio.replace(100 + 417 + 1, 4, HeaderBytes(h));
    audio += Frames(h, 8);
    Loaded l = LoadStream(audio);
    ASSERT_TRUE(l.reader.Frame.Found);
    EXPECT_EQ(l.reader.Frame.Position, 1000);
}

// Where the search can reach in the first pass, and what the second pass
// from the middle of the file finds.
struct ReachCase {
    const char* name;
    std::size_t leadingJunk;
    int frames;
    bool found;
    bool secondPass;
};

class MPEGaudioReach : public ::testing::TestWithParam<ReachCase> {};

TEST_P(MPEGaudioReach, FirstAndSecondPass)
{
    const ReachCase& c = GetParam();
    const std::int64_t frameLength = 417;
    const Bytes tag = Id3Tag(3, Id3Text("TIT2", "x"), 200);
    const Bytes audio = Zeros(c.leadingJunk) + Frames(Mpeg1Layer3(), c.frames);
    Loaded l = LoadStream(tag + audio);
    ASSERT_TRUE(l.result);
    ASSERT_EQ(l.reader.Frame.Found, c.found);
    if (!c.found) {
        ExpectCleared(l.reader);
        return;
    }
    const std::int64_t tagSize = std::int64_t(tag.size());
    const std::int64_t fileSize = tagSize + std::int64_t(audio.size());
    std::int64_t expected = std::int64_t(c.leadingJunk);
    if (c.secondPass) {
        // The second buffer starts at (file size - tag size) / 2, counted from
        // the start of the file; the first frame header at or after it wins.
        const std::int64_t start = (fileSize - tagSize) / 2;
        std::int64_t frame = tagSize + std::int64_t(c.leadingJunk);
        while (frame < start)
            frame += frameLength;
        expected = frame - start;
    }
    EXPECT_EQ(l.reader.Frame.Position, expected);
    EXPECT_DOUBLE_EQ(l.reader.Duration(), double(fileSize - tagSize - expected) * 8 / 128 / 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MPEGaudioReach,
    ::testing::Values(ReachCase{"LastFirstPassPosition", 1729, 10, true, false},
                      ReachCase{"BeyondFirstPassFoundFromTheMiddle", 1730, 40, true, true},
                      ReachCase{"FarBeyondFirstPass", 3000, 40, true, true},
                      // The audio part is shorter than one buffer: no second pass.
                      ReachCase{"ShortFileGetsOnePass", 1730, 4, false, false},
                      // A full buffer of junk and a middle that holds no frames.
                      ReachCase{"NoFramesInEitherBuffer", 20000, 3, false, false}),
    [](const ::testing::TestParamInfo<ReachCase>& info) { return std::string(info.param.name); });

TEST(MPEGaudio, FollowerBeyondTheBufferDoesNotCount)
{
    // A frame of 1729 bytes at the last position: its follower would start
    // exactly at the end of the 3458-byte buffer.
    Header h;
    h.layer = kLayer2;
    h.bitRateIndex = 14;
    h.sampleRateIndex = 2;
    h.padding = true;
    ASSERT_EQ(FrameLength(h), 1729);
    Loaded l = LoadStream(Zeros(1729) + Frames(h, 1) + HeaderBytes(h) + Zeros(200));
    EXPECT_TRUE(l.result);
    ExpectCleared(l.reader);
}

// Xing and VBRI ------------------------------------------------------------

TEST(MPEGaudio, XingWorkedValues)
{
    for (std::uint32_t frames : {100u, 7u, 38281u}) {
        SCOPED_TRACE(frames);
        Loaded l = LoadStream(VbrStream(Mpeg1Layer3(), Xing(frames, 418 * frames), 6));
        ASSERT_TRUE(l.reader.Vbr.Found);
        EXPECT_EQ(l.reader.Vbr.Frames, frames);
        EXPECT_EQ(l.reader.Vbr.Bytes, 418 * frames);
        EXPECT_EQ(l.reader.BitRate(), 128);
        EXPECT_DOUBLE_EQ(l.reader.Duration(), 144.0 * frames * 8 / 44100);
        EXPECT_TRUE(l.reader.IsValid());
    }
}

TEST(MPEGaudio, XingWithZeroFramesUsesTableAndFileLength)
{
    Header h = Mpeg1Layer3();
    h.bitRateIndex = 11; // 192 kbit/s
    const Bytes stream = VbrStream(h, Xing(0, 123456), 20);
    Loaded l = LoadStream(stream);
    ASSERT_TRUE(l.reader.Frame.Found);
    EXPECT_TRUE(l.reader.Vbr.Found); // still labelled variable bit rate
    EXPECT_EQ(l.reader.Vbr.Frames, 0);
    EXPECT_EQ(l.reader.BitRate(), 192);
    EXPECT_DOUBLE_EQ(l.reader.Duration(), double(stream.size()) * 8 / 192 / 1000);
}

// The frame count is signed, the byte count unsigned. A frame count with its top
// bit set falls back to the table bit rate and the file-size duration, like a
// count of 0, and the stream stays valid; a byte count of 2 GiB or more is a
// large count.
struct CountCase {
    const char* name;
    bool vbri;
    std::uint32_t frames;
    std::uint32_t bytes;
    std::int32_t expectFrames;
    std::int64_t expectBytes;
};

class MPEGaudioVbrCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(MPEGaudioVbrCounts, FramesAreSignedAndBytesUnsigned)
{
    const CountCase& c = GetParam();
    Header h = Mpeg1Layer3();
    h.bitRateIndex = 9; // 128 kbit/s
    const Bytes stream = VbrStream(h, c.vbri ? Vbri(c.bytes, c.frames) : Xing(c.frames, c.bytes), 20);
    Loaded l = LoadStream(stream);
    ASSERT_TRUE(l.reader.Vbr.Found);
    EXPECT_EQ(l.reader.Vbr.Frames, c.expectFrames);
    EXPECT_EQ(l.reader.Vbr.Bytes, c.expectBytes);
    EXPECT_EQ(l.reader.BitRate(), 128);
    EXPECT_DOUBLE_EQ(l.reader.Duration(), double(stream.size()) * 8 / 128 / 1000);
    EXPECT_TRUE(l.reader.IsValid());
}

INSTANTIATE_TEST_SUITE_P(Cases, MPEGaudioVbrCounts,
                         ::testing::Values(CountCase{"XingTopBitFrames", false, 0x80000000u, 0xFFFFFFFFu,
                                                     std::numeric_limits<std::int32_t>::min(), 0xFFFFFFFFLL},
                                           CountCase{"XingAllOnesFrames", false, 0xFFFFFFFFu, 20000u, -1, 20000},
                                           CountCase{"VbriTopBitFrames", true, 0x80000001u, 0x90000000u,
                                                     std::numeric_limits<std::int32_t>::min() + 1, 0x90000000LL}),
                         [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

// The Xing and VBRI headers are looked for at one offset that depends on the
// version and the channel mode.
struct OffsetCase {
    const char* name;
    int version;
    int mode;
    int offset;
};

class MPEGaudioVbrOffset : public ::testing::TestWithParam<OffsetCase> {
protected:
    Header MakeHeader() const
    {
        Header h;
        h.version = GetParam().version;
        h.mode = GetParam().mode;
        h.bitRateIndex = 8;
        return h;
    }
};

TEST_P(MPEGaudioVbrOffset, XingAndVbriFoundOnlyAtTheirOffset)
{
    const Header h = MakeHeader();
    ASSERT_EQ(VbrOffset(h), GetParam().offset);
    ASSERT_EQ(mpeg::VbrHeaderOffset(mpeg::DecodeFrameHeader(reinterpret_cast<const unsigned char*>(HeaderBytes(h).data()))),
              GetParam().offset);
    for (int offset : {13, 21, 36}) {
        SCOPED_TRACE(offset);
        const bool expected = offset == GetParam().offset;
        Loaded xing = LoadStream(Frame(h, Xing(50, 20000), std::size_t(offset)) + Frames(h, 5));
        ASSERT_TRUE(xing.reader.Frame.Found);
        EXPECT_EQ(xing.reader.Vbr.Found, expected);
        EXPECT_EQ(xing.reader.Vbr.Frames, expected ? 50 : 0);
        EXPECT_EQ(xing.reader.Vbr.Bytes, expected ? 20000 : 0);
        // VBRI stores the bytes first, then the frames.
        Loaded vbri = LoadStream(Frame(h, Vbri(30000, 60), std::size_t(offset)) + Frames(h, 5));
        ASSERT_TRUE(vbri.reader.Frame.Found);
        EXPECT_EQ(vbri.reader.Vbr.Found, expected);
        EXPECT_EQ(vbri.reader.Vbr.Frames, expected ? 60 : 0);
        EXPECT_EQ(vbri.reader.Vbr.Bytes, expected ? 30000 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MPEGaudioVbrOffset,
                         ::testing::Values(OffsetCase{"Mpeg1Stereo", kMpeg1, kStereo, 36},
                                           OffsetCase{"Mpeg1JointStereo", kMpeg1, kJointStereo, 36},
                                           OffsetCase{"Mpeg1DualChannel", kMpeg1, kDualChannel, 36},
                                           OffsetCase{"Mpeg1Mono", kMpeg1, kMono, 21},
                                           OffsetCase{"Mpeg2Stereo", kMpeg2, kJointStereo, 21},
                                           OffsetCase{"Mpeg2Mono", kMpeg2, kMono, 13},
                                           OffsetCase{"Mpeg25Stereo", kMpeg25, kStereo, 21},
                                           OffsetCase{"Mpeg25Mono", kMpeg25, kMono, 13}),
                         [](const ::testing::TestParamInfo<OffsetCase>& info) { return std::string(info.param.name); });

TEST(MPEGaudio, XingTagIsCaseSensitive)
{
    Loaded l = LoadStream(VbrStream(Mpeg1Layer3(), "xing" + Xing(50, 20000).substr(4), 6));
    ASSERT_TRUE(l.reader.Frame.Found);
    EXPECT_FALSE(l.reader.Vbr.Found);
}

// Bit rate average, rounding and the verdict -------------------------------

struct AverageCase {
    const char* name;
    std::uint32_t frames;
    std::uint32_t bytes;
    int bitRate;
    bool valid;
};

class MPEGaudioAverage : public ::testing::TestWithParam<AverageCase> {};

TEST_P(MPEGaudioAverage, RoundsHalvesToEvenAndChecksLimits)
{
    const AverageCase& c = GetParam();
    Loaded l = LoadStream(VbrStream(Mpeg1Layer1At48k(), Xing(c.frames, c.bytes), 6));
    ASSERT_TRUE(l.reader.Vbr.Found);
    EXPECT_EQ(l.reader.BitRate(), c.bitRate);
    EXPECT_EQ(l.reader.IsValid(), c.valid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MPEGaudioAverage,
    ::testing::Values(
        // Bytes / Frames kbit/s; Layer I at 48000 Hz: 0.008 s per frame.
        AverageCase{"HalfDownToEven", 2 * 100, 257 * 100, 128, true},       // 128.5
        AverageCase{"HalfUpToEven", 2 * 100, 259 * 100, 130, true},         // 129.5
        AverageCase{"HalfUpToEvenBelow", 2 * 100, 255 * 100, 128, true},    // 127.5
        AverageCase{"HalfDownAgain", 2 * 100, 261 * 100, 130, true},        // 130.5
        AverageCase{"AboveHalf", 1000, 128501, 129, true},
        AverageCase{"BelowHalf", 1000, 128499, 128, true},
        AverageCase{"BelowLowest", 100, 700, 7, false},
        AverageCase{"Lowest", 100, 800, 8, true},
        AverageCase{"Highest", 100, 44800, 448, true},
        AverageCase{"AboveHighest", 100, 44900, 449, false},
        AverageCase{"TooShort", 12, 12 * 128, 128, false},                  // 0.096 s
        AverageCase{"JustLongEnough", 13, 13 * 128, 128, true},             // 0.104 s
        // Far above the range of the result: held at 65535, never wrapped
        // round into a plausible 128.
        AverageCase{"HeldAtTheTop", 100, 6566400, 65535, false},
        AverageCase{"ZeroBytes", 100, 0, 0, false}),
    [](const ::testing::TestParamInfo<AverageCase>& info) { return std::string(info.param.name); });

TEST(MPEGaudio, AverageSubtractsThePaddingOfTheFirstFrame)
{
    Header h = Mpeg1Layer1At48k();
    h.padding = true; // 4 bytes for Layer I
    Loaded l = LoadStream(VbrStream(h, Xing(100, 100 * 132), 6));
    EXPECT_EQ(l.reader.BitRate(), 128);
    Header h3 = Mpeg1Layer3();
    // 1 byte for Layer III: (420 - 1) × 44100 / 144 / 1000 = 128.3, where
    // 420 bytes alone would give 128.6.
    h3.padding = true;
    Loaded l3 = LoadStream(VbrStream(h3, Xing(100, 100 * 420), 6));
    EXPECT_EQ(l3.reader.BitRate(), 128);
}

TEST(MPEGaudio, RoundHalfEven)
{
    const double cases[][2] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {2.4999, 2}, {2.5001, 3}, {-0.5, 0}, {-1.5, -2}, {7, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(mpeg::RoundHalfEven(c[0]), c[1]) << c[0];
}

TEST(MPEGaudio, ConstantBitRateDurationLimit)
{
    // 128 kbit/s: 1600 bytes of file play for exactly 0.1 s.
    const Bytes frames = Frames(Mpeg1Layer3(), 3);
    for (std::size_t size : {1599u, 1600u}) {
        Loaded l = LoadStream(frames + Zeros(size - frames.size()));
        ASSERT_TRUE(l.reader.Frame.Found);
        EXPECT_FALSE(l.reader.Vbr.Found);
        EXPECT_EQ(l.reader.BitRate(), 128);
        EXPECT_EQ(l.reader.IsValid(), size == 1600) << size;
    }
}

TEST(MPEGaudio, DurationIgnoresTheID3v1Tag)
{
    V1 v1;
    v1.title = "Tail";
    const Bytes audio = Frames(Mpeg1Layer3(), 20);
    Loaded l = LoadStream(audio + Id3v1(v1));
    EXPECT_TRUE(l.reader.Tag1.TagFound);
    EXPECT_EQ(l.reader.Tag1.Title, "Tail");
    EXPECT_DOUBLE_EQ(l.reader.Duration(), double(audio.size() + 128) * 8 / 128 / 1000);
    EXPECT_TRUE(l.reader.IsValid());
}

TEST(MPEGaudio, LoadingAgainReplacesTheEarlierResult)
{
    TempDir dir;
    TMPEGaudio reader;
    ASSERT_TRUE(reader.LoadFromFile(dir.write("1.mp3", VbrStream(Mpeg1Layer3(), Xing(100, 41800), 10))));
    ASSERT_TRUE(reader.IsValid());
    ASSERT_TRUE(reader.LoadFromFile(dir.write("2.mp3", Zeros(5000))));
    ExpectCleared(reader);
    ASSERT_FALSE(reader.LoadFromFile(dir.at("missing.mp3")));
    ExpectCleared(reader);
}

// Files of 2 GiB and more -------------------------------------------------

// Writes a sparse file of the given size with pieces at the given offsets.
void WriteSparse(const std::string& path, std::int64_t size,
                 std::initializer_list<std::pair<std::int64_t, Bytes>> pieces)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
    for (const auto& [offset, bytes] : pieces)
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), off_t(offset)), ssize_t(bytes.size()));
    ::close(fd);
}

TEST(MPEGaudio, FilesOfTwoGigabytesAndMore)
{
    TempDir dir;
    const std::int64_t size = (std::int64_t(5) << 30) / 2; // 2.5 GiB
    V1 v1;
    v1.title = "Big";
    const Bytes tail = Id3v1(v1);

    // Frames at the start: the duration comes from the 64-bit file length.
    const std::string first = dir.at("first.mp3");
    WriteSparse(first, size, {{0, Frames(Mpeg1Layer3(), 10)}, {size - 128, tail}});
    TMPEGaudio reader;
    ASSERT_TRUE(reader.LoadFromFile(first));
    EXPECT_EQ(reader.FileSize, size);
    EXPECT_TRUE(reader.Tag1.TagFound);
    ASSERT_TRUE(reader.Frame.Found);
    EXPECT_DOUBLE_EQ(reader.Duration(), double(size) * 8 / 128 / 1000);
    EXPECT_TRUE(reader.IsValid());

    // Frames only in the middle: the second pass seeks past 1 GiB.
    const std::string middle = dir.at("middle.mp3");
    const std::int64_t half = size / 2;
    WriteSparse(middle, size, {{half + 100, Frames(Mpeg1Layer3(), 10)}, {size - 128, tail}});
    ASSERT_TRUE(reader.LoadFromFile(middle));
    ASSERT_TRUE(reader.Frame.Found);
    EXPECT_EQ(reader.Frame.Position, 100);
    EXPECT_EQ(reader.FileSize, size);
}

} // namespace
