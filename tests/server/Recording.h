#pragma once
// A recording of the sound output read against the song it played: where in the song each
// stretch of the recording comes from, found by exact matching, and the silence between.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A stretch of the recording that is the reference's sample frames refAt, refAt + 1, ...
// in order, recorded from frame recAt on. All counts are sample frames.
struct Stretch {
    size_t recAt = 0;
    size_t refAt = 0;
    size_t frames = 0;
    // Frames at the start of the run that differ from the reference by one step of the least
    // significant bit (as the first samples after a seek into a song may, see Bass.h); the
    // rest are exact.
    size_t inexact = 0;
    size_t recEnd() const { return recAt + frames; }
    size_t refEnd() const { return refAt + frames; }
};

struct Alignment {
    std::vector<Stretch> runs;
    // Empty when the recording is nothing but runs of the reference and silent frames;
    // otherwise where and how it is not.
    std::string problem;

    // Where in the reference the sound stood when the recording reached frame recFrame: in a
    // stretch, the reference frame recorded there; in the silence after a stretch, the frame
    // after its last one (the sound stopped there), unless the next stretch does not go on
    // from it (the sound jumps, as after a seek, or has not started): then the frame that
    // stretch starts at, less the silent frames still to come before it, and never below 0.
    int64_t refHeardAt(size_t recFrame) const;
    // The silent frames between run i and the run after it.
    size_t gapAfter(size_t i) const { return runs[i + 1].recAt - runs[i].recEnd(); }
    // The runs from `first` on continue one another (each starts where the one before
    // ended), so that together they play the reference from runs[first].refAt to the end of
    // run `last` without a frame lost or repeated, silence aside.
    bool continuous(size_t first, size_t last) const;
    // A short account of the runs, for a failure message.
    std::string describe() const;
};

// Reads a recording of 16-bit stereo against the reference (both raw PCM, 4 bytes a frame).
// The recording's sound must continue the reference frame by frame; where it does not (the
// start, a seek, a gap after which the sound comes from elsewhere), its next frames are
// looked up in the reference by exact matching of a short window, which the reference's
// noise makes unique. Frames that differ by one step of the least significant bit are taken
// only at the start of a run, before its first exactly matching window.
Alignment alignRecording(const std::string& recording, const std::string& reference);

// Stereo noise of moderate loudness, the same for the same seed: every stretch of a few
// sample frames of it, and of its MPEG encoding decoded, occurs once.
std::string noisePcm(size_t frames, uint32_t seed);
