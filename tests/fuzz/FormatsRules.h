#pragma once
// What must hold for every file the engine's decoders open, whatever its bytes: it gives no
// stream (with a reason), or a stream of one or two channels at a sane rate whose reading
// produces exactly its length, from the start and after any seek, in a bounded number of
// reads. The formats fuzzer checks each input with it, and the engine's tests replay the
// inputs kept from fuzzing with it.
#include "Decoder.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace formats_rules {

// Frames read in one go at most: longer streams are checked at their start and their end.
constexpr uint64_t kReadAtMost = uint64_t(1) << 20;

// Reads `frames` frames from where the decoder stands; the sequence must end right after
// them exactly when endExpected. Empty, or the rule broken.
inline std::string readFrames(Decoder& d, uint64_t frames, bool endExpected)
{
    const size_t fb = d.frameBytes();
    std::vector<uint8_t> buf(2304 * fb);
    uint64_t got = 0;
    bool atEnd = false;
    // A seek that decodes its way forward does at least a second's worth per read.
    const uint64_t calls = 1000 + frames / 64;
    for (uint64_t call = 0; call < calls && !atEnd && got < frames; ++call) {
        const uint64_t want = std::min<uint64_t>(frames - got, 2304);
        const size_t n = d.read(buf.data(), static_cast<size_t>(want) * fb, atEnd);
        if (n % fb != 0)
            return "a read gave part of a sample frame";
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

// Checks the file at path; `pick` chooses the place of one seek.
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
    std::string broken = readFrames(*d, std::min(length, kReadAtMost), length <= kReadAtMost);
    // From the picked place and from near the end.
    for (const uint64_t target : { pick % length, length - std::min<uint64_t>(length, 777) }) {
        if (!broken.empty())
            return broken;
        d->seek(target);
        const uint64_t rest = length - target;
        broken = readFrames(*d, std::min(rest, kReadAtMost), rest <= kReadAtMost);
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
