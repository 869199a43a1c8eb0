#include "Recording.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <unordered_map>

namespace {

constexpr size_t kFrameBytes = 4;
// The window looked up in the reference: 8 sample frames of noise, 256 bits.
constexpr size_t kWindow = 8;
// How far past a place where the sound leaves the reference the next exact window may lie
// (frames taken one step of the least significant bit off): after a seek, libmpg123 rebuilds
// its decoder's state from a few MPEG frames before the target.
constexpr size_t kMaxInexact = 4 * 1152;
constexpr size_t kNone = static_cast<size_t>(-1);

std::vector<uint32_t> framesOf(const std::string& pcm)
{
    std::vector<uint32_t> frames(pcm.size() / kFrameBytes);
    std::memcpy(frames.data(), pcm.data(), frames.size() * kFrameBytes);
    return frames;
}

uint64_t windowKey(const std::vector<uint32_t>& frames, size_t at)
{
    uint64_t h = 1469598103934665603ULL;
    for (size_t i = 0; i < kWindow; ++i)
        h = (h ^ frames[at + i]) * 1099511628211ULL;
    return h;
}

// Both channels within one step of each other.
bool nearly(uint32_t a, uint32_t b)
{
    int16_t s[2], t[2];
    std::memcpy(s, &a, 4);
    std::memcpy(t, &b, 4);
    return std::abs(s[0] - t[0]) <= 1 && std::abs(s[1] - t[1]) <= 1;
}

} // namespace

Alignment alignRecording(const std::string& recording, const std::string& reference)
{
    Alignment out;
    const std::vector<uint32_t> rec = framesOf(recording), ref = framesOf(reference);
    // Each window of the reference by its key; one that occurs twice is no use for finding.
    std::unordered_map<uint64_t, size_t> where;
    where.reserve(ref.size());
    for (size_t at = 0; at + kWindow <= ref.size(); ++at) {
        auto [it, inserted] = where.emplace(windowKey(ref, at), at);
        if (!inserted)
            it->second = kNone;
    }
    auto find = [&](size_t recAt) -> size_t {
        if (recAt + kWindow > rec.size())
            return kNone;
        const auto it = where.find(windowKey(rec, recAt));
        if (it == where.end() || it->second == kNone)
            return kNone;
        return std::equal(rec.begin() + recAt, rec.begin() + recAt + kWindow, ref.begin() + it->second) ? it->second
                                                                                                             : kNone;
    };

    size_t o = 0;
    size_t expect = kNone; // the reference frame that continues the sound
    bool inRun = false;
    while (o < rec.size()) {
        if (expect != kNone && expect < ref.size() && rec[o] == ref[expect]) {
            if (!inRun) {
                out.runs.push_back({ o, expect, 0, 0 });
                inRun = true;
            }
            ++out.runs.back().frames;
            ++o;
            ++expect;
            continue;
        }
        inRun = false;
        if (rec[o] == 0) {
            ++o; // silence: the sound may go on where it left off, or elsewhere
            continue;
        }
        // Sound that does not continue the reference: find where it comes from.
        size_t skip = 0, p = kNone;
        for (; skip <= kMaxInexact && o + skip < rec.size(); ++skip) {
            p = find(o + skip);
            if (p == kNone || p < skip)
                continue;
            bool close = true;
            for (size_t i = 0; i < skip && close; ++i)
                close = nearly(rec[o + i], ref[p - skip + i]);
            if (close)
                break;
            p = kNone;
        }
        if (p == kNone) {
            std::ostringstream why;
            why << "recording frame " << o << " (" << o * 1000 / 44100 << " ms) is sound that is not the song";
            out.problem = why.str();
            return out;
        }
        size_t inexact = 0;
        for (size_t i = 0; i < skip; ++i)
            inexact += rec[o + i] != ref[p - skip + i];
        // Frames one step off in the middle of a run continue that run.
        if (!out.runs.empty() && out.runs.back().recEnd() == o && out.runs.back().refEnd() == p - skip) {
            out.runs.back().frames += skip;
            out.runs.back().inexact += inexact;
        } else {
            out.runs.push_back({ o, p - skip, skip, inexact });
        }
        inRun = true;
        o += skip;
        expect = p;
    }
    return out;
}

int64_t Alignment::refHeardAt(size_t recFrame) const
{
    // The first stretch that ends after the frame.
    size_t k = 0;
    while (k < runs.size() && runs[k].recEnd() <= recFrame)
        ++k;
    if (k < runs.size() && runs[k].recAt <= recFrame)
        return static_cast<int64_t>(runs[k].refAt + (recFrame - runs[k].recAt));
    // In silence: after stretch k - 1, before stretch k.
    if (k > 0 && (k == runs.size() || runs[k].refAt == runs[k - 1].refEnd()))
        return static_cast<int64_t>(runs[k - 1].refEnd());
    if (k == runs.size())
        return 0;
    return std::max<int64_t>(0, static_cast<int64_t>(runs[k].refAt) - static_cast<int64_t>(runs[k].recAt - recFrame));
}

bool Alignment::continuous(size_t first, size_t last) const
{
    for (size_t i = first; i < last; ++i)
        if (runs[i + 1].refAt != runs[i].refEnd())
            return false;
    return true;
}

std::string Alignment::describe() const
{
    std::ostringstream s;
    s << runs.size() << " stretches (recording frame: song frames [from, to), frames a step off):";
    for (size_t i = 0; i < runs.size() && i < 40; ++i) {
        const Stretch& r = runs[i];
        s << "\n  " << r.recAt << ": [" << r.refAt << ", " << r.refEnd() << ")";
        if (r.inexact)
            s << ", " << r.inexact << " a step off";
        if (i + 1 < runs.size())
            s << ", then " << gapAfter(i) << " silent";
    }
    if (!problem.empty())
        s << "\n  " << problem;
    return s.str();
}

std::string noisePcm(size_t frames, uint32_t seed)
{
    std::string pcm(frames * kFrameBytes, '\0');
    uint32_t x = seed ? seed : 1;
    for (size_t i = 0; i < frames * 2; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const auto sample = static_cast<int16_t>(static_cast<int>(x % 12001) - 6000);
        std::memcpy(&pcm[i * 2], &sample, 2);
    }
    return pcm;
}
