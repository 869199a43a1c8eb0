// Replays the inputs kept from fuzzing (tests/data/tags/fuzz) and the real
// fixtures through the three readers, and checks what must hold for any file.
#include "ID3v1.h"
#include "ID3v2.h"
#include "MPEGaudio.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Inputs()
{
    std::vector<std::string> files;
    const fs::path root = fs::path(ZK_TEST_DATA_DIR) / "tags";
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() != ".sh" && entry.path().extension() != ".md")
            files.push_back(entry.path().string());
    return files;
}

TEST(FuzzRegression, EveryKeptInputLoadsWithinTheRules)
{
    const std::vector<std::string> files = Inputs();
    // An empty list would let the loop pass having checked nothing.
    ASSERT_FALSE(files.empty());
    int kept = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        if (path.find("/fuzz/") != std::string::npos)
            ++kept;
        const auto length = std::int64_t(fs::file_size(path));

        TID3v1 v1;
        // Loading succeeds exactly when the file holds at least 128 bytes, tag or not; the text
        // bounds are the fixed field widths of the tag.
        EXPECT_EQ(v1.LoadFromFile(path), length >= 128);
        EXPECT_LE(v1.Title.size(), 30u);
        EXPECT_LE(v1.Comment.size(), 30u);
        EXPECT_LE(v1.Year.size(), 4u);

        TID3v2 v2;
        EXPECT_EQ(v2.LoadFromFile(path), length >= 10);
        EXPECT_LE(v2.Size, length);
        EXPECT_LE(v2.Title.size(), 250u);
        // 246 is the 250 bytes kept of a frame less the encoding byte and the three language bytes
        // of a comment.
        EXPECT_LE(v2.Comment.size(), 246u);

        TMPEGaudio stream;
        const bool loaded = stream.LoadFromFile(path);
        if (length < 128) {
            EXPECT_FALSE(loaded);
        }
        if (stream.Frame.Found) {
            EXPECT_EQ(stream.FileSize, length);
            EXPECT_GE(stream.Frame.Position, 0);
            // A found frame must start early enough that a frame of the greatest length still fits
            // in the read buffer.
            EXPECT_LE(stream.Frame.Position, mpeg::kBufferSize - mpeg::kMaxFrameLength);
            EXPECT_GT(stream.SampleRate(), 0);
        } else {
            EXPECT_FALSE(stream.IsValid());
            EXPECT_EQ(stream.VersionText(), "MPEG ?");
        }
        // A valid stream must give a bit rate between 8 and 448 kbit/s and last at least a tenth
        // of a second.
        if (stream.IsValid()) {
            EXPECT_GE(stream.BitRate(), 8);
            EXPECT_LE(stream.BitRate(), 448);
            EXPECT_GE(stream.Duration(), 0.1);
        }
    }
    std::cout << "replayed " << files.size() << " inputs, " << kept << " kept from fuzzing\n";
}

} // namespace
