#pragma once
// What must hold for every file the engine's decoders open, whatever its bytes: it gives no
// stream (with a reason), or a stream of one or two channels at a sane rate whose reading
// produces exactly its length, from the start and after any seek, in a bounded number of
// reads; and whose frames are one sequence: reading it again in reads of other sizes gives the
// same frames, and a seek continues with the frames reading through gives from there. The
// formats fuzzer checks each input with it, and the engine's tests replay the inputs kept from
// fuzzing with it.
#include "Decoder.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace formats_rules {

// Frames read in one go at most: longer streams are checked at their start and their end.
constexpr uint64_t kReadAtMost = uint64_t(1) << 20;

// Reads `frames` frames from where the decoder stands, appending them to `out` when given; the
// sequence must end right after them exactly when endExpected. Reads ask for 2304 frames, or,
// with a `sizes` other than 0, for sizes that it picks (1 to 5,000 frames). Empty, or the rule
// broken.
inline std::string readFrames(
    Decoder& d, uint64_t frames, bool endExpected, std::string* out = nullptr, uint32_t sizes = 0)
{
    const size_t fb = d.frameBytes();
    std::vector<uint8_t> buf(5000 * fb);
    uint64_t got = 0;
    bool atEnd = false;
    // A seek that decodes its way forward does at least a second's worth per read.
    const uint64_t calls = 1000 + frames / 64 + (sizes ? frames : 0);
    for (uint64_t call = 0; call < calls && !atEnd && got < frames; ++call) {
        uint64_t size = 2304;
        if (sizes) {
            sizes = sizes * 1664525u + 1013904223u;
            size = 1 + (sizes >> 8) % 5000;
        }
        const uint64_t want = std::min<uint64_t>(frames - got, size);
        const size_t n = d.read(buf.data(), static_cast<size_t>(want) * fb, atEnd);
        if (n % fb != 0)
            return "a read gave part of a sample frame";
        if (out)
            out->append(reinterpret_cast<const char*>(buf.data()), n);
        got += n / fb;
    }
    if (got != frames)
        return "reading gave " + std::to_string(got) + " sample frames where " + std::to_string(frames) + " were due";
    if (endExpected && !atEnd && d.read(buf.data(), buf.size(), atEnd) != 0)
        return "reading went on past the length";
    if (atEnd != endExpected)
        return endExpected ? "the sequence did not end at its length" : "the sequence ended before its length";
    return {};
}

// Where `got` (read from sample frame `at` on) leaves `whole` (read through from the start),
// within what `whole` holds; empty when it does not.
inline std::string differs(const std::string& got, uint64_t at, const std::string& whole, size_t fb, const char* how)
{
    const size_t from = static_cast<size_t>(at) * fb;
    if (from >= whole.size())
        return {};
    const size_t n = std::min(got.size(), whole.size() - from);
    const auto mismatch = std::mismatch(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(n), whole.begin() + static_cast<std::ptrdiff_t>(from));
    if (mismatch.first == got.begin() + static_cast<std::ptrdiff_t>(n))
        return {};
    const auto frame = at + static_cast<uint64_t>(mismatch.first - got.begin()) / fb;
    return std::string(how) + " gave other frames than reading through from sample frame " + std::to_string(frame) + " on";
}

// Checks the file at path; `pick` chooses the place of one seek and the sizes of the reads of
// the second reading.
inline std::string check(const std::string& path, uint32_t pick)
{
    std::string error;
    const std::unique_ptr<Decoder> d = openDecoder(path.c_str(), error);
    if (!d)
        return error.empty() ? "no stream and no reason" : "";
    if (d->rate() < 1000 || d->rate() > 768000)
        return "rate " + std::to_string(d->rate());
    if (d->channels() != 1 && d->channels() != 2)
        return "channels " + std::to_string(d->channels());
    if (d->source().channels < d->channels())
        return "fewer channels in the file than in the stream";
    const uint64_t length = d->lengthFrames();
    if (length == 0)
        return "a stream of no frames";
    const size_t fb = d->frameBytes();
    const uint64_t first = std::min(length, kReadAtMost);
    std::string whole;
    std::string broken = readFrames(*d, first, length <= kReadAtMost, &whole);
    if (!broken.empty())
        return broken;
    // The file opened again and read in reads of other sizes.
    const std::unique_ptr<Decoder> again = openDecoder(path.c_str(), error);
    if (!again)
        return "the file did not open again";
    std::string second;
    broken = readFrames(*again, first, length <= kReadAtMost, &second, pick | 1);
    if (broken.empty())
        broken = differs(second, 0, whole, fb, "reading again in reads of other sizes");
    // From the picked place, from places before it, and from near the end.
    const uint64_t picked = pick % length;
    for (const uint64_t target : { picked, picked / 2, picked / 3 * 2, length - std::min<uint64_t>(length, 777) }) {
        if (!broken.empty())
            return broken;
        d->seek(target);
        const uint64_t rest = length - target;
        std::string got;
        broken = readFrames(*d, std::min(rest, kReadAtMost), rest <= kReadAtMost, &got);
        if (broken.empty())
            broken = differs(got, target, whole, fb, ("a seek to sample frame " + std::to_string(target)).c_str());
    }
    if (!broken.empty())
        return broken;
    // Past the end: nothing.
    d->seek(length);
    bool atEnd = false;
    uint8_t buf[64];
    if (d->read(buf, sizeof buf, atEnd) != 0 || !atEnd)
        return "a seek past the end left something to read";
    return {};
}

// LeakSanitizer's suppressions for these files: memory that libsndfile leaves behind inside
// the codec libraries when it gives up opening a malformed file (it returns no handle, so
// there is nothing to free). Only the codec's own allocation is named, so a handle the
// engine failed to close is still reported.
constexpr const char* kLeakSuppressions = "leak:vorbis_info_init\n";

} // namespace formats_rules
