#pragma once
// Songs in the formats libsndfile reads, made for each test by the reference encoders (flac,
// oggenc, opusenc, sox) from tones built in code, and decoded to 16-bit PCM by the reference
// decoders (flac -d, oggdec, opusdec, sox) to compare the engine's output with. scripts/setup
// installs the tools.
#include "AudioTestKit.h"

#include <cstdint>
#include <string>
#include <vector>

// Sample values in -1..1, interleaved: `frames` sample frames of `channels` channels.
struct Samples {
    int rate = 0;
    int channels = 0;
    std::vector<double> values;
    size_t frames() const { return channels ? values.size() / static_cast<size_t>(channels) : 0; }
};

// A tone of its own per channel (a cosine, so the first sample is not zero: 440, 660, 550,
// 110, 770, 880, 990 and 1100 Hz for channels 1 to 8) at `level` of full scale, swelling
// slowly, so that no stretch repeats one before it and a sample frame out of place shows.
Samples toneSamples(size_t frames, int rate, int channels, double level = 0.4);
// A square wave per channel at full scale: a lossy coding overshoots it.
Samples squareSamples(size_t frames, int rate, int channels);
// Sample frames [from, to) of s.
Samples sliceSamples(const Samples& s, size_t from, size_t to);

// How a WAV file stores its samples.
enum class WavKind {
    Pcm16,
    Pcm24,
    Float32,
    // 16-bit samples in a WAVE_FORMAT_EXTENSIBLE header with a channel mask (`mask`).
    Pcm16Mask,
};

// A WAV file built in code (little-endian RIFF); integer samples rounded from s. `mask`
// is the channel mask of Pcm16Mask.
std::string wavFile(const Samples& s, WavKind kind, uint32_t mask = 0);
// 16-bit PCM as the WAV's integer samples are (rounded), interleaved native-endian.
std::string pcm16(const Samples& s);

// Encodes the WAV file at `wav` into `out`, by the name of `out`: .flac with flac, .ogg and
// .oga with oggenc, .opus with opusenc, .aif and .aiff with sox, .wav a copy. True on
// success.
bool encodeSong(const std::string& wav, const std::string& out);

// The reference decoders, each to raw signed 16-bit little-endian PCM.
enum class RefDecoder {
    Flac, // flac -d (16-bit files)
    Oggdec, // oggdec, to 16 bits
    Opusdec, // opusdec at 48 kHz without dither
    Sox, // sox without dither, to 16 bits (anything else: 24-bit and float files)
};
// Decodes path with the reference decoder; rate and channels are what the caller says the
// output holds. Empty PCM when the decoder fails.
RefPcm referenceDecodeWith(RefDecoder decoder, const std::string& path, int rate, int channels);

// The left and right of a mix-down as the engine makes it: front channels to their side,
// centre ones to both at 1/sqrt 2, side and rear ones to their side at 1/sqrt 2, the LFE to
// neither, each side scaled so that its weights sum to 1; rounded to 16 bits.
enum class Place { FrontLeft, FrontRight, Center, Lfe, RearLeft, RearRight };
std::string mixDownPcm(const std::string& pcm, const std::vector<Place>& places);

// The pages of an Ogg stream, as they are in the file.
std::vector<std::string> oggPages(const std::string& file);
// The granule position of a page.
int64_t oggGranule(const std::string& page);
// A page with its granule position replaced and its checksum made right again.
std::string withOggGranule(std::string page, int64_t granule);

// A song a reference encoder made from a tone built in code, with the reference decode.
struct EncodedSong {
    std::string path;
    RefPcm ref;
    int tolerance = 0; // how far the engine's samples may be from the reference's
};
// A stereo tone of `frames` sample frames at 44.1 kHz, 16 bits, encoded into `name` in dir
// (the format by the name's extension: .flac, .ogg, .opus, .wav, .aiff), and decoded by the
// format's reference decoder. Empty path when a tool failed.
EncodedSong encodedTone(
    const TempDir& dir, const std::string& name, size_t frames, const std::string& flacOptions = "");

// One kind of damage to a file of one of the formats, and what reading the damaged file
// must give.
struct Damage {
    enum class Expect {
        NoStream, // the open fails
        Whole, // the intact file's sound, all of it
        Prefix, // the intact file's sound up to where the damage begins, shorter than it
        HeaderCount, // the intact file's sound up to the smaller count the header gives
        WholeAndMore, // the intact file's sound, then at most a block of the decoder's own
        GapThenRest, // the intact file's sound, with silence where the damage is, all in place
        Samples, // as many sample frames as the intact file has, of whatever the bytes say
    };
    const char* name;
    const char* intact; // the intact file's name: damageSource(intact) makes it
    Expect expect;
    bool lengthDecoded; // whether the length must be found by decoding at the open
    uint64_t count; // HeaderCount: the count the header gives
    std::string (*damage)(const std::string& intact); // the damaged file's bytes
};
// Every kind of damage for every format.
const std::vector<Damage>& damages();
std::ostream& operator<<(std::ostream& os, const Damage& d);
// The intact file a damage starts from, by its name: an 8-second stereo tone at 44.1 kHz,
// encoded once for the test program into a scratch folder that goes with it.
const EncodedSong& damageSource(const std::string& intact);

// Damaged songs kept as fuzzing makes them (tests/data/audio/damaged): short songs of a few
// notes with bytes flipped, overwritten, cut out, inserted or copied in from elsewhere in the
// file. Their names, each a file of that folder.
const std::vector<std::string>& keptDamagedSongs();
