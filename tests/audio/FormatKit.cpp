/*
 * Builds audio for the tests: tones made as doubles, written as WAV bytes, turned into other
 * formats and back into 16-bit PCM by the reference tools through runTool, and then damaged in
 * ways specific to each format. encodedTone chains wavFile, encodeSong and referenceDecodeWith.
 * damageSource keeps one encodedTone per intact file name, in a TempDir that lives as long as the
 * program, and each Damage's function then rewrites a copy of those bytes. The Ogg and FLAC
 * helpers walk the files' own framing (page headers, metadata block headers), so the damage hits a
 * chosen structure rather than a random byte.
 */
#include "FormatKit.h"

#include "RunTool.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <random>

namespace {

// Indexed by channel modulo 8, so a ninth channel reuses the first channel's tone.
constexpr double kToneHz[] = { 440, 660, 550, 110, 770, 880, 990, 1100 };

// Low byte first whatever the host's byte order, as RIFF wants.
void put16(std::string& out, uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

// Low half first, so 0x11223344 comes out as the bytes 44 33 22 11.
void put32(std::string& out, uint32_t v)
{
    put16(out, static_cast<uint16_t>(v & 0xFFFF));
    put16(out, static_cast<uint16_t>(v >> 16));
}

// Clamped before scaling, so values outside -1..1 saturate and -1 maps to -32767, never -32768;
// 0.5 gives lround(16383.5) = 16384.
int16_t toInt16(double v)
{
    return static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
}

// Everything from the last dot on, dot included, with ASCII capitals lowered: "Song.FLAC" gives
// ".flac" and a name with no dot gives "".
std::string extensionOf(const std::string& path)
{
    const size_t dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

} // namespace

// Each frame's time is i / rate. The swell runs between 0.5 and 1 at 0.7 Hz and is 1 at t = 0, so
// every channel's first sample equals level (0.4 by default).
Samples toneSamples(size_t frames, int rate, int channels, double level)
{
    Samples s { rate, channels, {} };
    s.values.reserve(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double swell = 0.75 + 0.25 * std::cos(2 * M_PI * 0.7 * t);
        for (int c = 0; c < channels; ++c)
            s.values.push_back(level * swell * std::cos(2 * M_PI * kToneHz[c % 8] * t));
    }
    return s;
}

// Each channel switches at half its tone's frequency between ±0.999 and starts at +0.999, since
// cos(0) = 1.
Samples squareSamples(size_t frames, int rate, int channels)
{
    Samples s { rate, channels, {} };
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        for (int c = 0; c < channels; ++c)
            s.values.push_back(std::cos(2 * M_PI * kToneHz[c % 8] / 2 * t) >= 0 ? 0.999 : -0.999);
    }
    return s;
}

// from and to count frames and are multiplied by the channel count; the caller must keep from <=
// to <= s.frames().
Samples sliceSamples(const Samples& s, size_t from, size_t to)
{
    const size_t ch = static_cast<size_t>(s.channels);
    Samples out { s.rate, s.channels, {} };
    out.values.assign(s.values.begin() + static_cast<std::ptrdiff_t>(from * ch),
        s.values.begin() + static_cast<std::ptrdiff_t>(to * ch));
    return out;
}

// Uses the same rounding as the WAV's 16-bit samples, but in the host's byte order rather than
// little-endian.
std::string pcm16(const Samples& s)
{
    std::string out;
    out.reserve(s.values.size() * 2);
    for (const double v : s.values) {
        const int16_t x = toInt16(v);
        out.append(reinterpret_cast<const char*>(&x), 2);
    }
    return out;
}

std::string wavFile(const Samples& s, WavKind kind, uint32_t mask)
{
    // Bytes per sample: 3 for Pcm24, 4 for Float32, and 2 for both 16-bit kinds.
    const uint16_t bytes = kind == WavKind::Pcm24 ? 3 : kind == WavKind::Float32 ? 4 : 2;
    const uint16_t channels = static_cast<uint16_t>(s.channels);
    std::string data;
    data.reserve(s.values.size() * bytes);
    for (const double v : s.values) {
        if (kind == WavKind::Float32) {
            const float f = static_cast<float>(v);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            put32(data, bits);
        } else if (kind == WavKind::Pcm24) {
            // Scaled to the 24-bit maximum; the unsigned cast keeps the two's-complement bits, so
            // -1 becomes 0xFF8001 in the low three bytes, which are written low first.
            const auto x = static_cast<int32_t>(std::lround(std::clamp(v, -1.0, 1.0) * 8388607));
            const auto u = static_cast<uint32_t>(x);
            data.push_back(static_cast<char>(u & 0xFF));
            data.push_back(static_cast<char>((u >> 8) & 0xFF));
            data.push_back(static_cast<char>((u >> 16) & 0xFF));
        } else {
            put16(data, static_cast<uint16_t>(toInt16(v)));
        }
    }
    std::string fmt;
    const bool extensible = kind == WavKind::Pcm16Mask;
    // Format tag: 0xFFFE for extensible, 3 for IEEE float, 1 for integer PCM.
    put16(fmt, extensible ? 0xFFFE : kind == WavKind::Float32 ? 3 : 1);
    put16(fmt, channels);
    put32(fmt, static_cast<uint32_t>(s.rate));
    // Byte rate and block align: 44100 Hz stereo 16-bit gives 176400 bytes a second and 4 bytes a
    // frame.
    put32(fmt, static_cast<uint32_t>(s.rate) * channels * bytes);
    put16(fmt, static_cast<uint16_t>(channels * bytes));
    put16(fmt, static_cast<uint16_t>(bytes * 8));
    // The extension makes the fmt body 40 bytes instead of 16.
    if (extensible) {
        put16(fmt, 22); // the extension's size
        put16(fmt, static_cast<uint16_t>(bytes * 8)); // valid bits
        put32(fmt, mask);
        // KSDATAFORMAT_SUBTYPE_PCM
        static const unsigned char pcmGuid[16] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71 };
        fmt.append(reinterpret_cast<const char*>(pcmGuid), 16);
    }
    std::string wav = "RIFF";
    // The RIFF size counts everything after its own field: "WAVE", both chunk headers and both
    // bodies. A 16-byte fmt and 1000 data bytes give 1036.
    put32(wav, static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + data.size()));
    wav += "WAVEfmt ";
    put32(wav, static_cast<uint32_t>(fmt.size()));
    wav += fmt;
    wav += "data";
    put32(wav, static_cast<uint32_t>(data.size()));
    wav += data;
    return wav;
}

// An unknown extension leaves rc at -1, so the result is false without any tool being run. opusenc
// takes its input before its output.
bool encodeSong(const std::string& wav, const std::string& out)
{
    const std::string ext = extensionOf(out);
    int rc = -1;
    if (ext == ".flac")
        rc = runTool({ "flac", "--silent", "--force", "-o", out, wav });
    else if (ext == ".ogg" || ext == ".oga")
        rc = runTool({ "oggenc", "--quiet", "-o", out, wav });
    else if (ext == ".opus")
        rc = runTool({ "opusenc", "--quiet", wav, out });
    else if (ext == ".aif" || ext == ".aiff")
        rc = runTool({ "sox", wav, "-t", "aiff", out });
    else if (ext == ".wav")
        rc = runTool({ "cp", wav, out });
    return rc == 0;
}

// A failing tool returns a default RefPcm with empty pcm. On success, rate and channels are copied
// from the arguments, not read from the file.
RefPcm referenceDecodeWith(RefDecoder decoder, const std::string& path, int rate, int channels)
{
    TempDir dir;
    const std::string raw = dir.at("ref.raw");
    int rc = -1;
    switch (decoder) {
    case RefDecoder::Flac:
        rc = runTool({ "flac", "--silent", "--decode", "--force", "--force-raw-format", "--endian=little",
            "--sign=signed", "-o", raw, path });
        break;
    case RefDecoder::Oggdec:
        rc = runTool({ "oggdec", "--quiet", "--raw", "--bits=16", "--endianness=0", "--sign=1", "-o", raw, path });
        break;
    case RefDecoder::Opusdec:
        rc = runTool({ "opusdec", "--quiet", "--rate", "48000", "--no-dither", path, raw });
        break;
    case RefDecoder::Sox:
        rc = runTool({ "sox", "-D", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", raw });
        break;
    }
    RefPcm ref;
    if (rc != 0)
        return ref;
    ref.rate = rate;
    ref.channels = channels;
    ref.pcm = readFile(raw);
    // Every decoder here writes little-endian, so on a big-endian host each byte pair is swapped
    // to give native order, like pcm16.
    if constexpr (std::endian::native == std::endian::big) {
        for (size_t i = 0; i + 1 < ref.pcm.size(); i += 2)
            std::swap(ref.pcm[i], ref.pcm[i + 1]);
    }
    return ref;
}

// Each channel gets a left and right weight from its Place, and each output side is divided by the
// sum of its weights. For front left, front right, centre, LFE, rear left and rear right, that sum
// is 1 + 0.7071 + 0.7071 = 2.414 per side; plain stereo passes through unchanged.
std::string mixDownPcm(const std::string& pcm, const std::vector<Place>& places)
{
    const size_t n = places.size();
    std::vector<double> left(n), right(n);
    double sumLeft = 0, sumRight = 0;
    const double half = std::sqrt(0.5);
    for (size_t c = 0; c < n; ++c) {
        switch (places[c]) {
        case Place::FrontLeft:
            left[c] = 1;
            break;
        case Place::FrontRight:
            right[c] = 1;
            break;
        case Place::Center:
            left[c] = right[c] = half;
            break;
        case Place::Lfe:
            break;
        case Place::RearLeft:
            left[c] = half;
            break;
        case Place::RearRight:
            right[c] = half;
            break;
        }
        sumLeft += left[c];
        sumRight += right[c];
    }
    std::string out;
    // Frames of n 16-bit channels; bytes left over after the last whole frame are ignored.
    const size_t frames = pcm.size() / (2 * n);
    for (size_t f = 0; f < frames; ++f) {
        double l = 0, r = 0;
        for (size_t c = 0; c < n; ++c) {
            int16_t x;
            std::memcpy(&x, &pcm[(f * n + c) * 2], 2);
            l += left[c] * x;
            r += right[c] * x;
        }
        for (const double v : { l / sumLeft, r / sumRight }) {
            // Clamped to the 16-bit range before rounding, then appended in host order.
            const auto x = static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
            out.append(reinterpret_cast<const char*>(&x), 2);
        }
    }
    return out;
}

std::vector<std::string> oggPages(const std::string& file)
{
    std::vector<std::string> pages;
    size_t at = 0;
    // Each page header is 27 bytes, with its segment count at byte 26 and the lacing values that
    // follow summing to the body size. The walk stops at the first position that does not start
    // with "OggS", or whose segment table runs past the end.
    while (at + 27 <= file.size() && file.compare(at, 4, "OggS") == 0) {
        const size_t segments = static_cast<unsigned char>(file[at + 26]);
        if (at + 27 + segments > file.size())
            break;
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i)
            body += static_cast<unsigned char>(file[at + 27 + i]);
        const size_t size = 27 + segments + body;
        // substr stops at the end of the file, so a last page cut short is kept as far as it goes,
        // and the loop then ends.
        pages.push_back(file.substr(at, size));
        at += size;
    }
    return pages;
}

// Bytes 6 to 13 of the page, little-endian; the loop starts from the top byte and shifts each
// lower one in.
int64_t oggGranule(const std::string& page)
{
    uint64_t g = 0;
    for (int i = 7; i >= 0; --i)
        g = (g << 8) | static_cast<unsigned char>(page[6 + static_cast<size_t>(i)]);
    return static_cast<int64_t>(g);
}

std::string withOggGranule(std::string page, int64_t granule)
{
    for (size_t i = 0; i < 8; ++i)
        page[6 + i] = static_cast<char>((static_cast<uint64_t>(granule) >> (8 * i)) & 0xFF);
    // The page's checksum: CRC-32 with the polynomial 0x04c11db7, no reflection, over the
    // page with the checksum field zero.
    for (size_t i = 22; i < 26; ++i)
        page[i] = '\0';
    // Starts at 0 and has no final inversion; each byte enters the top of the register.
    uint32_t crc = 0;
    for (const char ch : page) {
        crc ^= static_cast<uint32_t>(static_cast<unsigned char>(ch)) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    for (size_t i = 0; i < 4; ++i)
        page[22 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    return page;
}

namespace {

// STREAMINFO's total sample count (36 bits) in a FLAC file made by flac: the first metadata
// block, right after "fLaC" and its 4-byte header.
void setFlacTotal(std::string& f, uint64_t total)
{
    // 4 bytes of "fLaC" and 4 of block header make 8. In STREAMINFO, the block and frame sizes
    // fill 10 bytes, and sample rate, channels and bits per sample fill 28 bits more, so the
    // count's top 4 bits are the low nibble of byte 13. The high nibble, which holds
    // bits-per-sample bits, is kept. The low 32 bits follow big-endian.
    const size_t at = 8 + 13;
    f[at] = static_cast<char>((static_cast<unsigned char>(f[at]) & 0xF0) | ((total >> 32) & 0x0F));
    for (size_t i = 0; i < 4; ++i)
        f[at + 1 + i] = static_cast<char>((total >> (24 - 8 * i)) & 0xFF);
}

// The metadata blocks of a FLAC file: each block's offset (its 4-byte header) and type, up to
// the first audio frame, whose offset is the last entry (type -1).
std::vector<std::pair<size_t, int>> flacBlocks(const std::string& f)
{
    // After "fLaC", each header byte holds the last-block flag in bit 7 and the type in bits 0 to
    // 6, followed by a 24-bit big-endian length. The walk ends after the block that has the flag
    // set.
    std::vector<std::pair<size_t, int>> blocks;
    size_t at = 4;
    for (;;) {
        const auto header = static_cast<unsigned char>(f[at]);
        const size_t size = (size_t(uint8_t(f[at + 1])) << 16) | (size_t(uint8_t(f[at + 2])) << 8) | uint8_t(f[at + 3]);
        blocks.push_back({ at, header & 0x7F });
        at += 4 + size;
        if (header & 0x80)
            break;
    }
    blocks.push_back({ at, -1 });
    return blocks;
}

// The seek points of a FLAC file's SEEKTABLE sent to random places.
std::string withBrokenSeekTable(std::string f)
{
    // A fixed seed, so the damaged file is the same on every run.
    std::mt19937 rng(7);
    for (const auto& [at, type] : flacBlocks(f)) {
        if (type != 3)
            continue;
        const size_t size = (size_t(uint8_t(f[at + 1])) << 16) | (size_t(uint8_t(f[at + 2])) << 8) | uint8_t(f[at + 3]);
        // Each point: sample number (8 bytes), byte offset (8), samples in the frame (2).
        for (size_t p = at + 4; p + 18 <= at + 4 + size; p += 18)
            for (size_t i = 8; i < 16; ++i)
                f[p + i] = static_cast<char>(i < 12 ? 0 : rng());
    }
    return f;
}

// The byte where WAV's "data" chunk size is kept.
size_t wavDataSize(const std::string& f)
{
    // Goes by the first "data" in the file, which in files made by wavFile is the data chunk's id.
    return f.find("data") + 4;
}

void putLittle32(std::string& f, size_t at, uint32_t v)
{
    for (size_t i = 0; i < 4; ++i)
        f[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string randomlyOverwritten(std::string f, size_t from, size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    // Stops at the end of the file, so a range that runs past it changes only what exists; the
    // seed makes the bytes repeatable.
    for (size_t i = from; i < from + count && i < f.size(); ++i)
        f[i] = static_cast<char>(rng());
    return f;
}

std::string joined(const std::vector<std::string>& pages, size_t from, size_t to)
{
    std::string out;
    // Pages [from, to), with to cut down to the page count.
    for (size_t i = from; i < to && i < pages.size(); ++i)
        out += pages[i];
    return out;
}

} // namespace

EncodedSong encodedTone(const TempDir& dir, const std::string& name, size_t frames, const std::string& flacOptions)
{
    EncodedSong song;
    // Always a stereo 44.1 kHz tone at the default level, written as 16-bit WAV next to the
    // output.
    const std::string wav = dir.write(name + ".source.wav", wavFile(toneSamples(frames, 44100, 2), WavKind::Pcm16));
    const std::string out = dir.at(name);
    const std::string ext = extensionOf(name);
    // flacOptions only counts for .flac and is passed to flac as a single argument; every other
    // case goes through encodeSong.
    const bool ok = ext == ".flac" && !flacOptions.empty()
        ? runTool({ "flac", "--silent", "--force", flacOptions, "-o", out, wav }) == 0
        : encodeSong(wav, out);
    if (!ok)
        return song;
    if (ext == ".flac")
        song.ref = referenceDecodeWith(RefDecoder::Flac, out, 44100, 2);
    else if (ext == ".ogg")
        song.ref = referenceDecodeWith(RefDecoder::Oggdec, out, 44100, 2);
    else if (ext == ".opus")
        song.ref = referenceDecodeWith(RefDecoder::Opusdec, out, 48000, 2);
    else
        song.ref = referenceDecodeWith(RefDecoder::Sox, out, 44100, 2);
    // Lossy formats may differ from their reference by 1; the others must match exactly.
    song.tolerance = ext == ".ogg" || ext == ".opus" ? 1 : 0;
    // path is set only when the reference decode gave bytes, so an empty path covers a failure of
    // either the encoder or the decoder.
    if (!song.ref.pcm.empty())
        song.path = out;
    return song;
}

namespace {

// 8 seconds at 44.1 kHz: 352800 frames.
constexpr size_t kDamageFrames = 8 * 44100;

std::string truncatedToHalf(const std::string& f)
{
    // Half plus one byte, so even a 1-byte file keeps a byte: 1001 bytes keep 501.
    return f.substr(0, f.size() / 2 + 1);
}

std::string flacWithTotal(const std::string& f, uint64_t total)
{
    std::string g = f;
    setFlacTotal(g, total);
    return g;
}

std::string wavWithDataSize(const std::string& f, uint32_t size)
{
    std::string g = f;
    putLittle32(g, wavDataSize(g), size);
    return g;
}

// An Ogg stream's pages up to the first that holds audio (granule position above 0).
size_t oggHeaderPages(const std::vector<std::string>& pages)
{
    size_t n = 0;
    // Counts only the leading run of pages with granule 0.
    while (n < pages.size() && oggGranule(pages[n]) == 0)
        ++n;
    return n;
}

std::string oggWithoutMiddlePage(const std::string& f)
{
    // Half way between the headers and the last page.
    const std::vector<std::string> pages = oggPages(f);
    // With 2 header pages and 42 pages in all, mid is 22, and page 22 is left out.
    const size_t mid = (oggHeaderPages(pages) + pages.size()) / 2;
    return joined(pages, 0, mid) + joined(pages, mid + 1, pages.size());
}

std::string oggGarbageInside(const std::string& f)
{
    // Garbage inside a page breaks its checksum: the page is lost as a missing one is.
    return randomlyOverwritten(f, f.size() / 2, 500, 2);
}

std::string oggLastGranuleLies(const std::string& f)
{
    std::vector<std::string> pages = oggPages(f);
    // The last page claims ten times its granule; the checksum is redone so that the page is still
    // accepted.
    pages.back() = withOggGranule(pages.back(), oggGranule(pages.back()) * 10);
    return joined(pages, 0, pages.size());
}

std::string oggHeadersOnly(const std::string& f)
{
    const std::vector<std::string> pages = oggPages(f);
    return joined(pages, 0, oggHeaderPages(pages));
}

} // namespace

const std::vector<Damage>& damages()
{
    using E = Damage::Expect;
    // Built once, on the first call. The lambdas capture nothing, so they convert to the plain
    // function pointer that Damage holds. kDamageFrames / 3 is 117600 frames. The WAV sizes count
    // 4 bytes per stereo 16-bit frame, so "more" claims twice the real data. WavNoSamples sets the
    // size to 0 and ends the file right after that field.
    static const std::vector<Damage> table = {
        { "FlacTruncated", "intact.flac", E::Prefix, true, 0, truncatedToHalf },
        { "FlacGarbageInside", "intact.flac", E::GapThenRest, false, 0,
            [](const std::string& f) { return randomlyOverwritten(f, f.size() / 2, 3000, 1); } },
        { "FlacCountsMoreThanItHolds", "intact.flac", E::Whole, true, 0,
            [](const std::string& f) { return flacWithTotal(f, 2 * kDamageFrames); } },
        { "FlacCountsLessThanItHolds", "intact.flac", E::HeaderCount, false, kDamageFrames / 3,
            [](const std::string& f) { return flacWithTotal(f, kDamageFrames / 3); } },
        { "FlacWithoutACount", "intact.flac", E::Whole, true, 0,
            [](const std::string& f) { return flacWithTotal(f, 0); } },
        { "FlacBrokenSeekTable", "intact.flac", E::Whole, false, 0,
            [](const std::string& f) { return withBrokenSeekTable(f); } },
        { "FlacNoFrames", "intact.flac", E::NoStream, false, 0,
            [](const std::string& f) { return f.substr(0, flacBlocks(f).back().first); } },
        { "VorbisTruncated", "intact.ogg", E::Prefix, true, 0, truncatedToHalf },
        { "VorbisMissingPage", "intact.ogg", E::GapThenRest, false, 0, oggWithoutMiddlePage },
        { "VorbisGarbageInside", "intact.ogg", E::GapThenRest, false, 0, oggGarbageInside },
        { "VorbisLastGranuleLies", "intact.ogg", E::WholeAndMore, true, 0, oggLastGranuleLies },
        { "VorbisHeadersOnly", "intact.ogg", E::NoStream, false, 0, oggHeadersOnly },
        { "OpusTruncated", "intact.opus", E::Prefix, true, 0, truncatedToHalf },
        { "OpusMissingPage", "intact.opus", E::GapThenRest, false, 0, oggWithoutMiddlePage },
        { "OpusGarbageInside", "intact.opus", E::GapThenRest, false, 0, oggGarbageInside },
        { "OpusLastGranuleLies", "intact.opus", E::WholeAndMore, true, 0, oggLastGranuleLies },
        { "OpusHeadersOnly", "intact.opus", E::NoStream, false, 0, oggHeadersOnly },
        { "WavTruncated", "intact.wav", E::Prefix, false, 0, truncatedToHalf },
        { "WavCountsMoreThanItHolds", "intact.wav", E::Whole, false, 0,
            [](const std::string& f) { return wavWithDataSize(f, uint32_t(kDamageFrames * 4 * 2)); } },
        { "WavCountsLessThanItHolds", "intact.wav", E::HeaderCount, false, kDamageFrames / 3,
            [](const std::string& f) { return wavWithDataSize(f, uint32_t(kDamageFrames / 3 * 4)); } },
        { "WavNoSamples", "intact.wav", E::NoStream, false, 0,
            [](const std::string& f) { return wavWithDataSize(f, 0).substr(0, wavDataSize(f) + 4); } },
        // PCM has no way to tell garbage from sound: it plays as the samples it makes.
        { "WavGarbageInside", "intact.wav", E::Samples, false, 0,
            [](const std::string& f) { return randomlyOverwritten(f, f.size() / 2, 3000, 3); } },
        { "AiffTruncated", "intact.aiff", E::Prefix, false, 0, truncatedToHalf },
        // The COMM chunk's frame count (after its channel count); libsndfile goes by the size
        // of the sound data chunk.
        { "AiffCountsMoreThanItHolds", "intact.aiff", E::Whole, false, 0,
            [](const std::string& f) {
                std::string g = f;
                // Past the 4-byte id, the 4-byte size and the 2-byte channel count.
                const size_t at = g.find("COMM") + 10;
                for (size_t i = 0; i < 4; ++i)
                    g[at + i] = static_cast<char>(((kDamageFrames * 2) >> (24 - 8 * i)) & 0xFF);
                return g;
            } },
    };
    return table;
}

// Lets gtest print a Damage by its name.
std::ostream& operator<<(std::ostream& os, const Damage& d)
{
    return os << d.name;
}

const EncodedSong& damageSource(const std::string& intact)
{
    // Both are static: each intact file is encoded on its first request only, and a failed
    // encoding is kept as well, with its empty path. References to map elements stay valid as more
    // are added.
    static const TempDir dir;
    static std::map<std::string, EncodedSong> made;
    auto it = made.find(intact);
    if (it == made.end()) {
        // flac's seek table: a point every tenth of the song.
        const std::string options = extensionOf(intact) == ".flac" ? "--seekpoint=10x" : "";
        it = made.emplace(intact, encodedTone(dir, intact, kDamageFrames, options)).first;
    }
    return it->second;
}

const std::vector<std::string>& keptDamagedSongs()
{
    // Names only; the files live in the folder the header names.
    static const std::vector<std::string> songs = {
        "flac_bits_flipped_truncated.flac",
        "flac_block_copied_in.flac",
        "flac_bytes_cut_out.flac",
        "flac_bytes_inserted.flac",
        "flac_bytes_overwritten.flac",
        "opus_bit_flipped.opus",
        "opus_block_copied_in.opus",
        "opus_bytes_cut_out.opus",
        "opus_bytes_overwritten.opus",
        "vorbis_block_copied_in.ogg",
        "vorbis_block_copied_over.ogg",
        "vorbis_page_broken.ogg",
    };
    return songs;
}
