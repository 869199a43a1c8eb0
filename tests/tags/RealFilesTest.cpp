// The readers on small files made by a real encoder (tests/data/tags, made by
// make_fixtures.sh there), checked against what the encoder was told and
// against libmpg123's own reading of the same files.
#include "ID3v1.h"
#include "ID3v2.h"
#include "MPEGaudio.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <mpg123.h>

#include <cmath>
#include <memory>

namespace {

const std::string kDir = std::string(ZK_TEST_DATA_DIR) + "/tags/";

struct RealFile {
    const char* name;
    const char* version;
    const char* layer;
    const char* mode;
    int sampleRate;
    bool vbr;
    int bitRate; // the constant rate, or 0 for variable bit rate files
};

// What libmpg123 reports for a file.
struct DecoderView {
    int version = -1;
    int layer = 0;
    long rate = 0;
    int mode = -1;
    int bitRate = 0;
    int vbr = -1;
    double seconds = 0;
};

DecoderView ReadWithLibmpg123(const std::string& path)
{
    DecoderView view;
    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> handle(mpg123_new(nullptr, &error), mpg123_delete);
    if (!handle)
        return view;
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    if (mpg123_open(handle.get(), path.c_str()) != MPG123_OK)
        return view;
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(handle.get(), &rate, &channels, &encoding) != MPG123_OK)
        return view;
    mpg123_frameinfo2 info{};
    if (mpg123_info2(handle.get(), &info) != MPG123_OK)
        return view;
    mpg123_scan(handle.get());
    view.version = info.version;
    view.layer = info.layer;
    view.rate = info.rate;
    view.mode = info.mode;
    view.bitRate = info.bitrate;
    view.vbr = info.vbr;
    view.seconds = double(mpg123_length(handle.get())) / double(rate);
    mpg123_close(handle.get());
    return view;
}

class RealFiles : public ::testing::TestWithParam<RealFile> {
protected:
    static void SetUpTestSuite() { mpg123_init(); }
};

TEST_P(RealFiles, StreamReaderAgreesWithTheEncoderAndLibmpg123)
{
    const RealFile& f = GetParam();
    const std::string path = kDir + f.name;
    TMPEGaudio reader;
    ASSERT_TRUE(reader.LoadFromFile(path));
    ASSERT_TRUE(reader.IsValid());
    EXPECT_EQ(reader.VersionText(), f.version);
    EXPECT_EQ(reader.LayerText(), f.layer);
    EXPECT_EQ(reader.ChannelModeText(), f.mode);
    EXPECT_EQ(reader.SampleRate(), f.sampleRate);
    EXPECT_EQ(reader.Vbr.Found, f.vbr);
    if (!f.vbr) {
        EXPECT_EQ(reader.BitRate(), f.bitRate);
    }
    // Every file holds one second of tone; the encoder adds up to a few
    // frames of delay and padding, and the reader counts trailing tags in.
    EXPECT_GT(reader.Duration(), 0.99);
    EXPECT_LT(reader.Duration(), 1.25);

    const DecoderView decoder = ReadWithLibmpg123(path);
    const char* versions[] = {"MPEG 1", "MPEG 2", "MPEG 2.5"};
    const char* layers[] = {"", "Layer I", "Layer II", "Layer III"};
    const char* modes[] = {"Stereo", "Joint Stereo", "Dual Channel", "Mono"};
    ASSERT_GE(decoder.version, 0) << "libmpg123 could not read the file";
    EXPECT_EQ(reader.VersionText(), versions[decoder.version]);
    EXPECT_EQ(reader.LayerText(), layers[decoder.layer]);
    EXPECT_EQ(reader.ChannelModeText(), modes[decoder.mode]);
    EXPECT_EQ(reader.SampleRate(), decoder.rate);
    EXPECT_EQ(reader.Vbr.Found, decoder.vbr == MPG123_VBR);
    if (!f.vbr) {
        EXPECT_EQ(reader.BitRate(), decoder.bitRate);
    }
    EXPECT_NEAR(reader.Duration(), decoder.seconds, 0.25);
    // The average of a variable-bit-rate file matches its audio bytes over
    // the time libmpg123 decodes from them.
    if (f.vbr) {
        const double audioBytes = double(reader.FileSize - reader.Tag2.Size - (reader.Tag1.TagFound ? 128 : 0));
        EXPECT_NEAR(reader.BitRate(), audioBytes * 8 / decoder.seconds / 1000, reader.BitRate() * 0.1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, RealFiles,
    ::testing::Values(RealFile{"cbr128_joint_44100.mp3", "MPEG 1", "Layer III", "Joint Stereo", 44100, false, 128},
                      RealFile{"vbr_v2_stereo_44100_id3v2.mp3", "MPEG 1", "Layer III", "Stereo", 44100, true, 0},
                      RealFile{"cbr192_dual_48000_noinfo.mp3", "MPEG 1", "Layer III", "Dual Channel", 48000, false, 192},
                      RealFile{"vbr_v5_mono_32000.mp3", "MPEG 1", "Layer III", "Mono", 32000, true, 0},
                      RealFile{"mpeg2_vbr_joint_24000.mp3", "MPEG 2", "Layer III", "Joint Stereo", 24000, true, 0},
                      RealFile{"mpeg2_cbr64_mono_22050_id3v1.mp3", "MPEG 2", "Layer III", "Mono", 22050, false, 64},
                      RealFile{"mpeg25_cbr16_mono_8000_both.mp3", "MPEG 2.5", "Layer III", "Mono", 8000, false, 16}),
    [](const ::testing::TestParamInfo<RealFile>& info) {
        std::string name = info.param.name;
        name = name.substr(0, name.find('.'));
        return name;
    });

TEST(RealFiles, UntaggedFilesHaveNoTags)
{
    for (const char* name : {"cbr128_joint_44100.mp3", "cbr192_dual_48000_noinfo.mp3", "vbr_v5_mono_32000.mp3"}) {
        TMPEGaudio reader;
        ASSERT_TRUE(reader.LoadFromFile(kDir + name));
        EXPECT_FALSE(reader.Tag1.TagFound) << name;
        EXPECT_FALSE(reader.Tag2.TagFound) << name;
        EXPECT_EQ(reader.Tag2.Size, 0) << name;
        EXPECT_EQ(reader.Frame.Position, 0) << name;
    }
}

TEST(RealFiles, Latin1ID3v2TagAndID3v11Tag)
{
    // lame --add-id3v2 --id3v2-latin1 --tt "Both Tags" --ta "ZK AMP" --tn 7 --tg Blues
    TMPEGaudio reader;
    ASSERT_TRUE(reader.LoadFromFile(kDir + "mpeg25_cbr16_mono_8000_both.mp3"));
    EXPECT_TRUE(reader.Tag2.TagFound);
    EXPECT_EQ(reader.Tag2.TagVersion, 3);
    EXPECT_EQ(reader.Tag2.Size, 147);
    EXPECT_EQ(reader.Frame.Position, 0); // the audio starts right after the tag
    EXPECT_EQ(reader.Tag2.Title, "Both Tags");
    EXPECT_EQ(reader.Tag2.Artist, "ZK AMP");
    EXPECT_EQ(reader.Tag2.Track, 7);
    EXPECT_EQ(reader.Tag2.Genre, "Blues");
    EXPECT_EQ(reader.Tag2.Album, "");
    EXPECT_EQ(reader.Tag2.Comment, "");

    EXPECT_TRUE(reader.Tag1.TagFound);
    EXPECT_EQ(reader.Tag1.TagVersion, 2);
    EXPECT_EQ(reader.Tag1.Title, "Both Tags");
    EXPECT_EQ(reader.Tag1.Artist, "ZK AMP");
    EXPECT_EQ(reader.Tag1.Track, 7);
    EXPECT_EQ(reader.Tag1.GenreId, 0); // Blues
}

TEST(RealFiles, Utf16ID3v2TagKeepsItsBytes)
{
    // lame --id3v2-only --tt "Test Tone" --ta "ZK AMP" --tl Fixtures --ty 2024 --tn 3/12 --tg Rock
    //      --tc "made by lame": lame writes these texts as UTF-16 with a byte order mark.
    TID3v2 tag;
    ASSERT_TRUE(tag.LoadFromFile(kDir + "vbr_v2_stereo_44100_id3v2.mp3"));
    EXPECT_TRUE(tag.TagFound);
    EXPECT_EQ(tag.TagVersion, 3);
    EXPECT_EQ(tag.Size, 266);
    EXPECT_EQ(tag.Title, std::string("\xFF\xFET\0e\0s\0t\0 \0T\0o\0n\0e", 19));
    EXPECT_EQ(tag.Year, std::string("\xFF\xFE" "2\0" "0\0" "2\0" "4", 9));
    // "3/12" in UTF-16: the part before the slash ends at a zero byte after
    // the byte order mark and the digit, and does not parse as a number.
    EXPECT_EQ(tag.Track, 0);
    EXPECT_EQ(tag.Genre, "Rock"); // written in Latin-1 by the encoder
    EXPECT_EQ(tag.Comment, std::string("\xFF\xFEm\0a\0d\0e\0 \0b\0y\0 \0l\0a\0m\0e", 25));
}

TEST(RealFiles, ID3v1OnlyFile)
{
    // lame --id3v1-only --tt One --ta Tagged --ty 1999 --tn 5 --tg Jazz
    TID3v1 tag;
    ASSERT_TRUE(tag.LoadFromFile(kDir + "mpeg2_cbr64_mono_22050_id3v1.mp3"));
    EXPECT_TRUE(tag.TagFound);
    EXPECT_EQ(tag.TagVersion, 2);
    EXPECT_EQ(tag.Title, "One");
    EXPECT_EQ(tag.Artist, "Tagged");
    EXPECT_EQ(tag.Album, "");
    EXPECT_EQ(tag.Year, "1999");
    EXPECT_EQ(tag.Comment, "");
    EXPECT_EQ(tag.Track, 5);
    EXPECT_EQ(tag.GenreId, 8); // Jazz
    TID3v2 v2;
    ASSERT_TRUE(v2.LoadFromFile(kDir + "mpeg2_cbr64_mono_22050_id3v1.mp3"));
    EXPECT_FALSE(v2.TagFound);
}

} // namespace
