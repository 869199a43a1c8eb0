// libFuzzer target for TMPEGaudio (and through it both tag readers).
#include "FuzzFile.h"
#include "MPEGaudio.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TMPEGaudio reader;
    const bool loaded = reader.LoadFromFile(WriteFuzzInput(data, size));
    // Inputs shorter than 128 bytes must never load.
    if (size < 128)
        FUZZ_CHECK(!loaded);
    // Every getter, in any order, on whatever was loaded.
    const std::string texts = reader.VersionText() + reader.LayerText() + reader.ChannelModeText();
    const double duration = reader.Duration();
    const unsigned bitRate = reader.BitRate();
    const unsigned sampleRate = reader.SampleRate();
    // The text getters never return empty, even for unreadable input.
    FUZZ_CHECK(!texts.empty());
    FUZZ_CHECK(std::isfinite(duration) && duration >= 0);
    if (reader.Frame.Found) {
        FUZZ_CHECK(loaded);
        FUZZ_CHECK(reader.FileSize == std::int64_t(size));
        // A found frame starts early enough in the read buffer that a frame of maximum length
        // still fits inside it.
        FUZZ_CHECK(reader.Frame.Position >= 0 && reader.Frame.Position <= mpeg::kBufferSize - mpeg::kMaxFrameLength);
        FUZZ_CHECK(sampleRate > 0);
        FUZZ_CHECK(mpeg::FrameLength(reader.Frame) > 0);
    } else {
        // With no frame, the getters fall back to placeholders and all tag and size state stays
        // reset.
        FUZZ_CHECK(reader.VersionText() == "MPEG ?" && reader.ChannelModeText() == "Unknown");
        FUZZ_CHECK(!reader.Tag1.TagFound && !reader.Tag2.TagFound && reader.FileSize == 0);
        FUZZ_CHECK(bitRate == 0 && duration == 0);
    }
    // A valid stream has a bit rate within 8 to 448 and lasts at least a tenth of a second.
    if (reader.IsValid())
        FUZZ_CHECK(bitRate >= 8 && bitRate <= 448 && duration >= 0.1);
    return 0;
}
