#pragma once
// The frames of a FLAC stream as the engine checks them, without decoding: walked from the
// first frame on, as far as they are asked for, through a FileReader of their own. A frame is
// whole when its header's CRC-8 and its own CRC-16 hold and its channels and sample size are the
// stream's; whole frames that follow each other without a byte between them, each starting at
// the sample where the one before ends, make a run. Reading through a run, the library gives
// exactly its frames, in their place; anything else (a frame lost or broken, bytes between
// frames, a frame out of its place, as a copy of another one is) ends a run, and the walk finds
// the next one: a whole frame that a whole frame follows, further on in the stream.
#include "FileReader.h"

#include <cstdint>
#include <memory>
#include <vector>

class FlacFrameWalk {
public:
    // A whole frame: its first sample, its sample count, where it starts in the file, and the
    // run it belongs to.
    struct Frame {
        uint64_t first;
        uint32_t samples;
        uint64_t offset;
        uint32_t run;
    };

    // Reads the metadata blocks; null when they do not lead to frames. `count` is the stream's
    // length in samples: frames past it are not walked.
    static std::unique_ptr<FlacFrameWalk> open(int fd, uint64_t count);

    // The byte offset of the first frame: everything before it is the stream's header.
    uint64_t audioStart() const { return m_audioStart; }
    // The whole frame holding sample `sample`, walked up to there; null when no whole frame
    // does.
    const Frame* frameAt(uint64_t sample);
    // True when one run holds samples [from, to), walked up to there.
    bool inOneRun(uint64_t from, uint64_t to);

private:
    FlacFrameWalk(int fd, uint64_t count);
    struct Header {
        uint64_t first;
        uint32_t samples;
        size_t length;
    };
    // The frame header at file offset `at`, if one is there whose CRC-8 holds and whose
    // channels and sample size are the stream's.
    bool headerAt(uint64_t at, Header& h);
    // Where the frame at `at` (with header h) ends, as the next frame in its place begins or as
    // the stream ends; 0 when neither is within reach. `whole` tells whether the frame's CRC-16
    // holds up to there.
    uint64_t frameEnd(uint64_t at, const Header& h, bool& whole);
    // Walks on until the frame holding sample `sample` is known, or the stream ends.
    void walkTo(uint64_t sample);
    // Takes the next frame, or finds where the next run starts.
    void step();
    // The offset of the first byte 0xFF at or after `from` and before `limit` that a byte
    // 0xF8 or 0xF9 follows (as every frame starts); `limit` when there is none.
    uint64_t nextSync(uint64_t from, uint64_t limit);
    // The bytes of the file from offset `at` on, through a window kept at hand: `got` of them,
    // at least `need` unless the file ends first.
    const unsigned char* bytes(uint64_t at, size_t need, size_t& got);

    FileReader m_reader;
    uint64_t m_fileSize = 0;
    uint64_t m_count;
    uint64_t m_audioStart = 0;
    // From STREAMINFO.
    uint32_t m_minBlock = 0;
    uint32_t m_maxBlock = 0;
    uint32_t m_maxFrameBytes = 0;
    int m_channels = 0;
    int m_bits = 0;
    bool m_variable = false; // frames carry their first sample's number, not the frame's

    std::vector<Frame> m_frames; // whole frames, in the order walked
    uint64_t m_pos = 0; // the byte offset the walk goes on from
    uint64_t m_expect = 0; // the first sample the next frame of the run must have
    uint32_t m_run = 0;
    bool m_done = false;
    uint64_t m_walked = 0; // every sample below this is known to be in a whole frame or not

    std::vector<unsigned char> m_window;
    uint64_t m_windowAt = 0;
};
